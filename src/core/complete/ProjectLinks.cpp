#include "complete/ProjectLinks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "complete/CompletePage.h"
#include "complete/MarkupTags.h"
#include "download/AsciiText.h"
#include "download/Url.h"
#include "platform/Files.h"
#include "platform/ReplacingFile.h"

namespace
{

// Saved pages larger than this keep their links as they are.
constexpr std::size_t kMaxPageSize = 64u << 20;

struct Edit
{
    std::size_t nBegin = 0;
    std::size_t nEnd = 0;
    std::string strText;
};

// The way from the folder of fromFile to toFile, as a relative path; empty when there is none.
std::string RelativePath(const std::string& fromFile, const std::string& toFile)
{
    const std::string fromFolder = files::FolderOf(fromFile);
    if (fromFolder == files::FolderOf(toFile)) {
        return files::FileName(toFile);
    }
    return std::filesystem::path(toFile).lexically_relative(fromFolder).generic_string();
}

// The path with every symbolic link and "." or ".." resolved; empty when it does not exist.
std::string resolvedPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> p(::realpath(path.c_str(), nullptr), &std::free);
    return p ? std::string(p.get()) : std::string();
}

// Whether a resolved path lies below a resolved folder.
bool isInside(const std::string& strResolved, const std::string& strResolvedFolder)
{
    if (strResolvedFolder.empty()) {
        return false;
    }
    const std::string prefix = strResolvedFolder.back() == '/' ? strResolvedFolder : strResolvedFolder + "/";
    return strResolved.size() > prefix.size() && strResolved.compare(0, prefix.size(), prefix) == 0;
}

// Where a page rewritten a piece at a time goes. Pieces that repeat the page as it was are held back (as
// a count) until the first that differs, so a page that comes out the same is never written anywhere.
class CRewrittenPage
{
public:
    // nPageSize: the size of the page as it was.
    explicit CRewrittenPage(std::size_t nPageSize)
        : m_nPageSize(nPageSize)
    {}
    virtual ~CRewrittenPage() = default;

    // nAt: where the piece stands in the page as it was, when it is a part of it unchanged (npos for a
    // new text).
    void Put(std::string_view piece, std::size_t nAt)
    {
        if (m_bSame && (nAt == m_nSame || piece.empty() || same(m_nSame, piece))) {
            m_nSame += piece.size();
            return;
        }
        differ();
        put(piece);
    }
    // Called after the last piece; true when the page came out different.
    bool Finish()
    {
        if (m_nSame != m_nPageSize) {
            differ();
        }
        return !m_bSame;
    }

protected:
    // Whether the page as it was holds piece at nAt.
    virtual bool same(std::size_t nAt, std::string_view piece) = 0;
    // Puts out the first n bytes of the page as it was.
    virtual void putOriginal(std::size_t n) = 0;
    virtual void put(std::string_view piece) = 0;

private:
    void differ()
    {
        if (m_bSame) {
            m_bSame = false;
            putOriginal(m_nSame);
        }
    }

    std::size_t m_nPageSize;
    std::size_t m_nSame = 0;
    bool m_bSame = true;
};

// Leads the links of one page to the held pages, a part of the page at a time, as the page is read.
class CLinkRewriter
{
public:
    CLinkRewriter(const std::string& strPageUrl, const std::string& strPageFile, CHeldPages& held, CRewrittenPage& out)
        : m_pageResolver(markup::ResolverFor(strPageUrl))
        , m_resolver(m_pageResolver)
        , m_strPageFile(strPageFile)
        , m_held(held)
        , m_out(out)
    {}

    // Rewrites part, the page from nAt on as far as it has been read, and puts it out as far as the
    // returned size; the next part starts there. bLast: part runs to the end of the page; all of it is
    // put out.
    std::size_t Feed(std::string_view part, std::size_t nAt, bool bLast);

private:
    void onTag(markup::Tag& tag);
    void flush(std::string_view part, std::size_t nAt);

    const url::Resolver m_pageResolver;
    url::Resolver m_resolver;
    const std::string& m_strPageFile;
    CHeldPages& m_held;
    CRewrittenPage& m_out;
    bool m_bBase = false;
    // Edits are made a tag at a time, as the tags come: a page of thousands of links (a top page) never
    // has all of them waiting at once.
    std::vector<Edit> m_edits;
    std::size_t m_nFrom = 0; // in the part: what comes before is put out
};

// Every entry in order; each address key with the file of its first entry and, once looked at, whether
// that file is there.
const char kHeldSchema[] = "CREATE TABLE page(n INTEGER PRIMARY KEY, url TEXT NOT NULL, file TEXT NOT NULL);"
                           "CREATE INDEX page_file ON page(file, n);"
                           "CREATE TABLE address(key TEXT PRIMARY KEY, file TEXT NOT NULL, present INTEGER)"
                           " WITHOUT ROWID;";
enum HeldStatement
{
    kAddPage,
    kAddAddress,
    kFileOf,
    kPresent,
    kPages
};
const std::vector<const char*> kHeldStatements = {
    "INSERT INTO page(n, url, file) VALUES(?1, ?2, ?3)",
    "INSERT OR IGNORE INTO address(key, file) VALUES(?1, ?2)",
    "SELECT file, present FROM address WHERE key = ?1",
    "UPDATE address SET present = ?2 WHERE key = ?1",
    "SELECT url, file, NOT EXISTS(SELECT 1 FROM page AS earlier WHERE earlier.file = page.file AND earlier.n < page.n)"
    " FROM page ORDER BY n",
};

} // namespace

CHeldPages::CHeldPages()
    : m_table(kHeldSchema, kHeldStatements)
{}

CHeldPages::CHeldPages(const std::vector<HeldPage>& held)
    : CHeldPages()
{
    Add(held);
}

void CHeldPages::Add(const HeldPage& page)
{
    CScratchUse(m_table, kAddPage).Integer(1, m_nCount++).Text(2, page.strUrl).Text(3, page.strLocalFile).Run();
    CScratchUse(m_table, kAddAddress).Text(1, AddressKey(page.strUrl)).Text(2, page.strLocalFile).Run();
}

void CHeldPages::Add(const std::vector<HeldPage>& pages)
{
    for (const HeldPage& page : pages) {
        Add(page);
    }
}

std::string CHeldPages::FileOf(const std::string& strAddress)
{
    const std::string key = AddressKey(strAddress);
    std::string file;
    bool bKnown = false;
    bool bPresent = false;
    {
        CScratchUse use(m_table, kFileOf);
        if (!use.Text(1, key).Row()) {
            return std::string();
        }
        file = use.TextAt(0);
        bKnown = !use.IsNull(1);
        bPresent = bKnown && use.IntegerAt(1) != 0;
    }
    if (!bKnown) {
        bPresent = files::IsRegularFile(file);
        CScratchUse(m_table, kPresent).Text(1, key).Integer(2, bPresent ? 1 : 0).Run();
    }
    return bPresent ? file : std::string();
}

void CHeldPages::ForEach(const std::function<bool(const HeldPage& page, bool bFirstOfFile)>& visit)
{
    CScratchUse use(m_table, kPages);
    while (use.Row()) {
        if (!visit({use.TextAt(0), use.TextAt(1)}, use.IntegerAt(2) != 0)) {
            return;
        }
    }
}

std::string AddressKey(std::string_view address)
{
    address = address.substr(0, address.find('#'));
    url::SplitUrl parts = url::Split(address);
    if (!parts.ok) {
        return std::string(address);
    }
    const std::string scheme = ascii::ToLower(parts.scheme);
    std::string key = scheme + "://" + ascii::ToLower(parts.host);
    if (!parts.port.empty() && !(scheme == "http" && parts.port == "80") &&
        !(scheme == "https" && parts.port == "443")) {
        key += ":" + parts.port;
    }
    if (parts.path.empty() || parts.path.front() != '/') {
        key += "/";
    }
    return key + parts.path;
}

std::string RewritePageLinks(std::string_view page,
                             const std::string& strPageUrl,
                             const std::string& strPageFile,
                             const std::vector<HeldPage>& held)
{
    class CText final : public CRewrittenPage
    {
    public:
        explicit CText(std::string_view page)
            : CRewrittenPage(page.size())
            , m_page(page)
        {}
        std::string text;

    private:
        bool same(std::size_t nAt, std::string_view piece) override
        {
            return m_page.compare(nAt, piece.size(), piece) == 0;
        }
        void putOriginal(std::size_t n) override { text.append(m_page.substr(0, n)); }
        void put(std::string_view piece) override { text.append(piece); }
        std::string_view m_page;
    };
    CHeldPages index(held);
    CText out(page);
    CLinkRewriter(strPageUrl, strPageFile, index, out).Feed(page, 0, true);
    return out.Finish() ? std::move(out.text) : std::string(page);
}

std::size_t CLinkRewriter::Feed(std::string_view part, std::size_t nAt, bool bLast)
{
    m_nFrom = 0;
    const std::size_t nNext = markup::ForEachTagIn(part, bLast, [&](markup::Tag& tag) {
        flush(part, nAt);
        onTag(tag);
    });
    flush(part, nAt);
    const std::size_t nEnd = bLast ? part.size() : nNext;
    if (nEnd > m_nFrom) {
        m_out.Put(part.substr(m_nFrom, nEnd - m_nFrom), nAt + m_nFrom);
    }
    return nEnd;
}

void CLinkRewriter::flush(std::string_view part, std::size_t nAt)
{
    std::stable_sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
        return a.nBegin != b.nBegin ? a.nBegin < b.nBegin : a.nEnd < b.nEnd;
    });
    for (const Edit& edit : m_edits) {
        if (edit.nBegin < m_nFrom) {
            continue;
        }
        m_out.Put(part.substr(m_nFrom, edit.nBegin - m_nFrom), nAt + m_nFrom);
        m_out.Put(edit.strText, std::string_view::npos);
        m_nFrom = edit.nEnd;
    }
    m_edits.clear();
}

void CLinkRewriter::onTag(markup::Tag& tag)
{
    if (tag.name == "base") {
        // Local links would resolve against it and lead back to the web.
        if (auto href = tag.Value("href"); href && !m_bBase) {
            m_bBase = true;
            if (auto resolved = m_pageResolver.Resolve(markup::Trim(*href))) {
                m_resolver = markup::ResolverFor(*resolved);
            }
        }
        m_edits.push_back({tag.nBegin, tag.nEnd, std::string()});
        return;
    }
    const char* attrName = nullptr;
    if (tag.name == "a" || tag.name == "area") {
        attrName = "href";
    } else if (tag.name == "frame" || tag.name == "iframe") {
        attrName = "src";
    } else if (tag.name == "link" && LinkKindOf(tag) == LinkKind::Other) {
        // Style sheets and icons are the page's own files, already in its folder.
        attrName = "href";
    } else {
        return;
    }
    const markup::Attr* attr = tag.Find(attrName);
    if (!attr || !attr->bValue) {
        return;
    }
    const std::string_view written = markup::Trim(attr->value);
    if (written.empty() || written.front() == '#') {
        return;
    }
    const markup::Attr* original = tag.Find(kOriginalHrefAttribute);
    std::string address;
    if (original && markup::IsWebAddress(markup::Trim(original->value))) {
        address = std::string(markup::Trim(original->value));
    } else if (auto resolved = m_resolver.Resolve(written)) {
        address = *resolved;
    }
    if (!markup::IsWebAddress(address)) {
        return; // mailto:, javascript: and the like stay as they are
    }
    const std::size_t hash = address.find('#');
    const std::string fragment = hash == std::string::npos ? std::string() : address.substr(hash);

    std::string value = address;
    bool bLocal = false;
    if (const std::string file = m_held.FileOf(address); !file.empty()) {
        const std::string relative = RelativePath(m_strPageFile, file);
        if (!relative.empty()) {
            value = markup::PathAsAddress(relative) + fragment;
            bLocal = true;
        }
    }
    if (value != attr->value) {
        m_edits.push_back(
            {attr->nBegin, attr->nEnd, std::string(attrName) + "=\"" + markup::AttributeText(value) + "\""});
    }
    const std::string keep = std::string(kOriginalHrefAttribute) + "=\"" + markup::AttributeText(address) + "\"";
    if (bLocal && !original) {
        m_edits.push_back({attr->nEnd, attr->nEnd, " " + keep});
    } else if (bLocal && original->value != address) {
        m_edits.push_back({original->nBegin, original->nEnd, keep});
    } else if (!bLocal && original) {
        m_edits.push_back({original->nLead, original->nEnd, std::string()});
    }
}

namespace
{

// Pages are read this much at a time.
constexpr std::size_t kReadSize = 64u << 10;

// Reads up to n bytes at nAt; returns how many came (fewer at the end of the file or on an error).
std::size_t readAt(int fd, char* p, std::size_t n, std::size_t nAt)
{
    std::size_t nDone = 0;
    while (nDone < n) {
        const ssize_t got = ::pread(fd, p + nDone, n - nDone, static_cast<off_t>(nAt + nDone));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        nDone += static_cast<std::size_t>(got);
    }
    return nDone;
}

// A page rewritten straight into its file, compared with the file as it was, which stays in place until
// the new one replaces it.
class CRewrittenFile final : public CRewrittenPage
{
public:
    CRewrittenFile(int fd, std::size_t nSize, const std::string& path)
        : CRewrittenPage(nSize)
        , m_fd(fd)
        , m_strPath(path)
    {}
    bool Commit() { return m_bRead && m_file && m_file->Commit(); }

private:
    bool same(std::size_t nAt, std::string_view piece) override
    {
        std::string was(piece.size(), '\0');
        return readAt(m_fd, was.data(), was.size(), nAt) == was.size() && was == piece;
    }
    void putOriginal(std::size_t n) override
    {
        std::string buffer(std::min(n, kReadSize), '\0');
        for (std::size_t nAt = 0; nAt < n && m_bRead;) {
            const std::size_t got = readAt(m_fd, buffer.data(), std::min(buffer.size(), n - nAt), nAt);
            m_bRead = got > 0;
            put(std::string_view(buffer).substr(0, got));
            nAt += got;
        }
    }
    void put(std::string_view piece) override
    {
        if (!m_file) {
            m_file = std::make_unique<CReplacingFile>(m_strPath);
        }
        m_file->Write(piece);
    }

    int m_fd;
    const std::string& m_strPath;
    std::unique_ptr<CReplacingFile> m_file;
    bool m_bRead = true;
};

// Leads the links of one page file to the held pages, reading it a part at a time and writing the result
// beside it: a page of thousands of links is never held whole, let alone twice. True when it changed.
bool rewriteFile(const std::string& file, const HeldPage& page, CHeldPages& held)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct CClose
    {
        int fd;
        ~CClose() { ::close(fd); }
    } close{fd};
    struct stat st
    {};
    // A page too large to read whole is left alone, as it would be were it read at once.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxPageSize) {
        return false;
    }
    const auto nSize = static_cast<std::size_t>(st.st_size);
    CRewrittenFile out(fd, nSize, file);
    CLinkRewriter rewriter(page.strUrl, page.strLocalFile, held, out);
    std::string part;
    std::size_t nAt = 0; // where part begins in the page
    std::size_t nWant = kReadSize;
    for (;;) {
        const std::size_t nHave = part.size();
        const std::size_t nRead = std::min(nWant, nSize - nAt - nHave);
        part.resize(nHave + nRead);
        if (readAt(fd, part.data() + nHave, nRead, nAt + nHave) != nRead) {
            return false; // cut short while it was read: left as it is
        }
        const bool bLast = nAt + part.size() == nSize;
        const std::size_t nNext = rewriter.Feed(part, nAt, bLast);
        if (bLast) {
            break;
        }
        // A tag or block that runs past what was read is read again with twice as much after it.
        nWant = nNext == 0 ? nWant * 2 : kReadSize;
        part.erase(0, nNext);
        nAt += nNext;
    }
    return out.Finish() && out.Commit();
}

} // namespace

int RewriteProjectLinks(const std::vector<HeldPage>& held,
                        const std::string& strProjectFolder,
                        const std::function<bool()>& stopped)
{
    CHeldPages pages(held);
    return RewriteProjectLinks(pages, strProjectFolder, stopped);
}

int RewriteProjectLinks(CHeldPages& held, const std::string& strProjectFolder, const std::function<bool()>& stopped)
{
    const std::string folder = resolvedPath(strProjectFolder);
    if (folder.empty()) {
        return 0;
    }
    int nRewritten = 0;
    held.ForEach([&](const HeldPage& h, bool bFirstOfFile) {
        if (stopped && stopped()) {
            return false;
        }
        if (h.strLocalFile.empty() || !bFirstOfFile) {
            return true;
        }
        // Only the project's own files are written: the record's path is judged by where it really leads.
        const std::string file = resolvedPath(h.strLocalFile);
        if (file.empty() || !isInside(file, folder)) {
            return true;
        }
        if (rewriteFile(file, h, held)) {
            ++nRewritten;
        }
        return true;
    });
    return nRewritten;
}
