#include "complete/ProjectLinks.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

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
    explicit CRewrittenPage(std::string_view page)
        : m_page(page)
    {}
    virtual ~CRewrittenPage() = default;

    void Put(std::string_view piece)
    {
        if (m_bSame && m_page.compare(m_nSame, piece.size(), piece) == 0) {
            m_nSame += piece.size();
            return;
        }
        differ();
        put(piece);
    }
    // Called after the last piece; true when the page came out different.
    bool Finish()
    {
        if (m_nSame != m_page.size()) {
            differ();
        }
        return !m_bSame;
    }

protected:
    virtual void put(std::string_view piece) = 0;

private:
    void differ()
    {
        if (m_bSame) {
            m_bSame = false;
            put(m_page.substr(0, m_nSame));
        }
    }

    std::string_view m_page;
    std::size_t m_nSame = 0;
    bool m_bSame = true;
};

void rewriteLinks(std::string_view page,
                  const std::string& strPageUrl,
                  const std::string& strPageFile,
                  CHeldPages& held,
                  CRewrittenPage& out);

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
            : CRewrittenPage(page)
        {}
        std::string text;

    private:
        void put(std::string_view piece) override { text.append(piece); }
    };
    CHeldPages index(held);
    CText out(page);
    rewriteLinks(page, strPageUrl, strPageFile, index, out);
    return out.Finish() ? std::move(out.text) : std::string(page);
}

namespace
{

void rewriteLinks(std::string_view page,
                  const std::string& strPageUrl,
                  const std::string& strPageFile,
                  CHeldPages& held,
                  CRewrittenPage& out)
{
    const url::Resolver pageResolver = markup::ResolverFor(strPageUrl);
    url::Resolver resolver = pageResolver;
    // Edits are made a tag at a time, as the tags come: a page of thousands of links (a top page) never
    // has all of them waiting at once.
    std::vector<Edit> edits;
    std::size_t from = 0;
    auto flush = [&] {
        std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
            return a.nBegin != b.nBegin ? a.nBegin < b.nBegin : a.nEnd < b.nEnd;
        });
        for (const Edit& edit : edits) {
            if (edit.nBegin < from) {
                continue;
            }
            out.Put(page.substr(from, edit.nBegin - from));
            out.Put(edit.strText);
            from = edit.nEnd;
        }
        edits.clear();
    };
    bool bBase = false;
    markup::ForEachTag(page, [&](markup::Tag& tag) {
        flush();
        if (tag.name == "base") {
            // Local links would resolve against it and lead back to the web.
            if (auto href = tag.Value("href"); href && !bBase) {
                bBase = true;
                if (auto resolved = pageResolver.Resolve(markup::Trim(*href))) {
                    resolver = markup::ResolverFor(*resolved);
                }
            }
            edits.push_back({tag.nBegin, tag.nEnd, std::string()});
            return;
        }
        const char* attrName = nullptr;
        if (tag.name == "a" || tag.name == "area") {
            attrName = "href";
        } else if (tag.name == "frame" || tag.name == "iframe") {
            attrName = "src";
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
        } else if (auto resolved = resolver.Resolve(written)) {
            address = *resolved;
        }
        if (!markup::IsWebAddress(address)) {
            return; // mailto:, javascript: and the like stay as they are
        }
        const std::size_t hash = address.find('#');
        const std::string fragment = hash == std::string::npos ? std::string() : address.substr(hash);

        std::string value = address;
        bool bLocal = false;
        if (const std::string file = held.FileOf(address); !file.empty()) {
            const std::string relative = RelativePath(strPageFile, file);
            if (!relative.empty()) {
                value = markup::PathAsAddress(relative) + fragment;
                bLocal = true;
            }
        }
        if (value != attr->value) {
            edits.push_back(
                {attr->nBegin, attr->nEnd, std::string(attrName) + "=\"" + markup::AttributeText(value) + "\""});
        }
        const std::string keep = std::string(kOriginalHrefAttribute) + "=\"" + markup::AttributeText(address) + "\"";
        if (bLocal && !original) {
            edits.push_back({attr->nEnd, attr->nEnd, " " + keep});
        } else if (bLocal && original->value != address) {
            edits.push_back({original->nBegin, original->nEnd, keep});
        } else if (!bLocal && original) {
            edits.push_back({original->nLead, original->nEnd, std::string()});
        }
    });
    flush();
    out.Put(page.substr(from));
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
        std::string text;
        // A page too large to read whole is left alone rather than written back cut short.
        if (!files::IsRegularFile(file) || !files::ReadFile(file, text, nullptr, kMaxPageSize + 1) ||
            text.size() > kMaxPageSize) {
            return true;
        }
        // The rewritten page goes straight to its file: a page of thousands of links is never held twice.
        class CFile final : public CRewrittenPage
        {
        public:
            CFile(std::string_view page, const std::string& path)
                : CRewrittenPage(page)
                , m_strPath(path)
            {}
            bool Commit() { return m_file && m_file->Commit(); }

        private:
            void put(std::string_view piece) override
            {
                if (!m_file) {
                    m_file = std::make_unique<CReplacingFile>(m_strPath);
                }
                m_file->Write(piece);
            }
            const std::string& m_strPath;
            std::unique_ptr<CReplacingFile> m_file;
        };
        CFile out(text, file);
        rewriteLinks(text, h.strUrl, h.strLocalFile, held, out);
        if (out.Finish() && out.Commit()) {
            ++nRewritten;
        }
        return true;
    });
    return nRewritten;
}
