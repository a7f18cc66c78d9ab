#include "ChmBookReader.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <chm_lib.h>

#include "download/AsciiText.h"
#include "platform/Files.h"

namespace
{
constexpr int kSystemContentsFile = 0;
constexpr int kSystemDefaultTopic = 2;
constexpr int kSystemTitle = 3;

unsigned readU16(const std::string& data, std::size_t at)
{
    return static_cast<unsigned char>(data[at]) | (static_cast<unsigned char>(data[at + 1]) << 8);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// A zero-terminated string stored in a record of the system file, as UTF-8.
std::string recordText(std::string_view record)
{
    return trimmed(CChmSitemapReader::DecodeText(record.substr(0, record.find('\0'))));
}

// The path of a topic without its "#part".
std::string withoutFragment(const std::string& topic)
{
    return topic.substr(0, topic.find('#'));
}

std::string withLeadingSlash(const std::string& path)
{
    return !path.empty() && path[0] == '/' ? path : "/" + path;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && ascii::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Whether ref starts with a scheme of two letters or more ("http:"; "c:" is a drive, not a scheme).
bool hasScheme(std::string_view ref)
{
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const char c = ref[i];
        const bool bAlpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == ':') {
            return i > 1;
        }
        if (!(bAlpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) {
            return false;
        }
    }
    return false;
}

// Finds the object at objectPath ("x.htm" or "/x.htm") in the open book pFile.
bool resolveObject(chmFile* pFile, const std::string& objectPath, chmUnitInfo& ui)
{
    if (!pFile || objectPath.empty()) {
        return false;
    }
    const std::string path = withLeadingSlash(objectPath);
    return path.size() <= CHM_MAX_PATHLEN && path.find('\0') == std::string::npos &&
           chm_resolve_object(pFile, path.c_str(), &ui) == CHM_RESOLVE_SUCCESS;
}

// The path of the object chmlib hands an enumerator, which a damaged book may leave unterminated.
std::string pathOf(const chmUnitInfo* ui)
{
    std::size_t n = 0;
    while (n <= CHM_MAX_PATHLEN && ui->path[n] != '\0') {
        ++n;
    }
    return std::string(ui->path, n);
}

// Little-endian numbers in a piece of a file; 0 past its end.
std::uint64_t readLe(std::string_view data, std::size_t at, int nBytes)
{
    std::uint64_t value = 0;
    for (int i = nBytes - 1; i >= 0; --i) {
        const std::size_t k = at + static_cast<std::size_t>(i);
        value = (value << 8) | (k < data.size() ? static_cast<unsigned char>(data[k]) : 0u);
    }
    return value;
}

// A piece of an open file; shorter (or empty) where the file ends.
std::string readAt(std::FILE* file, std::uint64_t offset, std::size_t nLength)
{
    std::string data;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
        std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        return data;
    }
    data.resize(nLength);
    data.resize(std::fread(data.data(), 1, nLength, file));
    return data;
}

// A number of the directory's variable-length encoding (7 bits a byte, high bit: more follow). chmlib
// takes any number of bytes, the value wrapping at 64 bits: so does this, or the walks would part.
bool readEncoded(std::string_view chunk, std::size_t& at, std::size_t end, std::uint64_t& value)
{
    value = 0;
    while (at < end) {
        const auto c = static_cast<unsigned char>(chunk[at++]);
        value = (value << 7) | (c & 0x7F);
        if ((c & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// Whether the numbers a compiled help file's headers give can be handed to chmlib. chmlib divides by
// several of them (the directory's chunk size, the compression window and reset interval, the reset
// table's block size) without looking, so a crafted file with a zero there would end the program. The
// file's layout: a header naming where the directory lies, the directory (a header, then chunks of
// entries: name, section, offset, length), the data of the uncompressed section after it.
bool headersAreSound(const std::string& path)
{
    constexpr std::uint64_t kMaxBlock = 1u << 21; // the largest compression window
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        return false;
    }
    const std::string header = readAt(file.get(), 0, 0x60);
    const std::uint64_t nVersion = readLe(header, 4, 4);
    const std::uint64_t nDirOffset = readLe(header, 0x48, 8);
    const std::uint64_t nDirLength = readLe(header, 0x50, 8);
    if (header.size() < 0x58 || nVersion < 2 || nVersion > 3 || (nVersion == 3 && header.size() < 0x60)) {
        return false;
    }
    const std::uint64_t nDataOffset = nVersion == 3 ? readLe(header, 0x58, 8) : nDirOffset + nDirLength;
    constexpr std::size_t kDirHeader = 0x54;
    const std::string dir = readAt(file.get(), nDirOffset, kDirHeader);
    const std::uint64_t nChunk = readLe(dir, 0x10, 4);
    const std::uint64_t nChunks = readLe(dir, 0x2C, 4);
    // Chunks of a few kilobytes are what compilers write; a chunk must at least hold its own header.
    // The directory header gives its own length, always the same: another would move every chunk.
    if (dir.size() < kDirHeader || dir.compare(0, 4, "ITSP") != 0 || readLe(dir, 8, 4) != kDirHeader || nChunk < 0x20 ||
        nChunk > (1u << 20)) {
        return false;
    }
    // Only what the file really holds is read: a count of chunks past its end ends the list there.
    std::vector<std::string> chunks;
    for (std::uint64_t n = 0; n < nChunks; ++n) {
        std::string chunk = readAt(file.get(), nDirOffset + kDirHeader + n * nChunk, nChunk);
        if (chunk.size() < nChunk) {
            break;
        }
        chunks.push_back(std::move(chunk));
    }
    // chmlib walks the listing chunks from the first one by their "next" numbers, and looks names up
    // from the index's root chunk down: a number that leads back (or nowhere) would keep it going for ever.
    constexpr std::uint64_t kNone = 0xFFFFFFFFu;
    auto isChunk = [&chunks](std::uint64_t n, const char* kind) {
        return n < chunks.size() && chunks[n].compare(0, 4, kind) == 0;
    };
    std::vector<bool> seen(chunks.size(), false);
    for (std::uint64_t n = readLe(dir, 0x20, 4); n != kNone; n = readLe(chunks[n], 0x10, 4)) {
        if (!isChunk(n, "PMGL") || seen[n]) {
            return false;
        }
        seen[n] = true;
    }
    const std::uint64_t nRoot = readLe(dir, 0x1C, 4);
    if (nRoot != kNone && isChunk(nRoot, "PMGI")) {
        // Depth first; a chunk met again on the way down is a loop. Each index chunk is followed once.
        std::vector<int> state(chunks.size(), 0); // 1: on the way down, 2: done
        std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> stack;
        auto childrenOf = [&](std::uint64_t n) {
            std::vector<std::uint64_t> children;
            const std::string& chunk = chunks[n];
            const std::uint64_t nFree = readLe(chunk, 4, 4);
            const std::size_t end = nFree < nChunk - 8 ? static_cast<std::size_t>(nChunk - nFree) : 8;
            std::size_t at = 8;
            std::uint64_t nName = 0;
            std::uint64_t nChild = 0;
            while (at < end && readEncoded(chunk, at, chunk.size(), nName) && nName <= chunk.size() - at) {
                at += static_cast<std::size_t>(nName);
                if (!readEncoded(chunk, at, chunk.size(), nChild)) {
                    break;
                }
                children.push_back(nChild);
            }
            return children;
        };
        state[nRoot] = 1;
        stack.emplace_back(nRoot, childrenOf(nRoot));
        while (!stack.empty()) {
            auto& [n, children] = stack.back();
            if (children.empty()) {
                state[n] = 2;
                stack.pop_back();
                continue;
            }
            const std::uint64_t nChild = children.back();
            children.pop_back();
            if (nChild >= chunks.size() || state[nChild] == 1) {
                return false;
            }
            if (state[nChild] == 0 && isChunk(nChild, "PMGI")) {
                state[nChild] = 1;
                stack.emplace_back(nChild, childrenOf(nChild));
            }
        }
    }
    // Present but unreadable (past the file's end, too short) is as bad as wrong: chmlib goes on with
    // what it could not read.
    std::optional<std::string> control;
    std::optional<std::string> resetTable;
    bool bSound = true;
    for (const std::string& chunk : chunks) {
        if (!bSound) {
            break;
        }
        if (chunk.compare(0, 4, "PMGL") != 0) {
            continue;
        }
        // An entry begins before the chunk's free space, but chmlib reads it to its end even where that
        // runs into the free space: so does this walk, or an entry chmlib finds would go unchecked.
        const std::uint64_t nFree = readLe(chunk, 4, 4);
        const std::size_t end = nFree < nChunk - 0x14 ? static_cast<std::size_t>(nChunk - nFree) : 0x14;
        const std::size_t limit = chunk.size();
        std::size_t at = 0x14;
        while (at < end) {
            std::uint64_t nName = 0;
            std::uint64_t nSection = 0;
            std::uint64_t nOffset = 0;
            std::uint64_t nLength = 0;
            if (!readEncoded(chunk, at, limit, nName) || nName > limit - at) {
                break;
            }
            // chmlib takes a name as a C string and matches it without regard to case.
            std::string_view name = std::string_view(chunk).substr(at, static_cast<std::size_t>(nName));
            name = name.substr(0, name.find('\0'));
            at += static_cast<std::size_t>(nName);
            if (!readEncoded(chunk, at, limit, nSection) || !readEncoded(chunk, at, limit, nOffset) ||
                !readEncoded(chunk, at, limit, nLength)) {
                break;
            }
            const bool bControl = ascii::EqualsNoCase(name, "::DataSpace/Storage/MSCompressed/ControlData");
            const bool bReset = ascii::EqualsNoCase(name, "::DataSpace/Storage/MSCompressed/Transform/"
                                                          "{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
                                                          "InstanceData/ResetTable");
            if ((bControl || bReset) && nSection != 0) {
                bSound = false;
            } else if (bControl || bReset) {
                const std::uint64_t nAt = nDataOffset + nOffset;
                (bControl ? control : resetTable) =
                    nAt < nDataOffset ? std::string() : readAt(file.get(), nAt, std::min<std::uint64_t>(nLength, 64));
            }
        }
    }
    if (!bSound) {
        return false;
    }
    if (control) {
        // Size, "LZXC", version, reset interval, window size, windows per reset; version 2 counts the
        // interval and the window in units of 32 KB. chmlib reckons in 32 bits: nothing may wrap there.
        const std::uint64_t nControlVersion = readLe(*control, 8, 4);
        std::uint64_t nReset = readLe(*control, 12, 4);
        std::uint64_t nWindow = readLe(*control, 16, 4);
        const std::uint64_t nWindowsPerReset = readLe(*control, 20, 4);
        if (control->size() < 24 || control->compare(4, 4, "LZXC") != 0 || nControlVersion < 1 || nControlVersion > 2) {
            return false;
        }
        if (nControlVersion == 2) {
            nReset *= 0x8000;
            nWindow *= 0x8000;
        }
        const bool bWindowPower = nWindow != 0 && (nWindow & (nWindow - 1)) == 0;
        if (!bWindowPower || nWindow < (1u << 15) || nWindow > (1u << 21) || nReset > 0xFFFFFFFFu ||
            nReset < nWindow / 2 || nWindowsPerReset == 0) {
            return false;
        }
        const std::uint64_t nBlocksPerReset = nReset / (nWindow / 2) * nWindowsPerReset;
        if (nBlocksPerReset == 0 || nBlocksPerReset > 0xFFFFFFFFu) {
            return false;
        }
    }
    if (resetTable) {
        // Version, block count, an unknown word, the table's offset, both lengths, then the block size.
        // chmlib keeps blocks of that size in memory: compilers write 32 KB, a window's half.
        const std::uint64_t nBlock = readLe(*resetTable, 0x20, 8);
        if (resetTable->size() < 0x28 || nBlock == 0 || nBlock > kMaxBlock) {
            return false;
        }
    }
    return true;
}

} // namespace

CChmBookReader::CChmBookReader() = default;

CChmBookReader::~CChmBookReader()
{
    if (m_pFile) {
        chm_close(m_pFile);
    }
}

bool CChmBookReader::Open(const std::string& strPath, OpenError* pError)
{
    auto fail = [pError](OpenError error) {
        if (pError) {
            *pError = error;
        }
        return false;
    };
    if (m_pFile) {
        chm_close(m_pFile);
        m_pFile = nullptr;
    }
    m_strTitle.clear();
    m_strDefaultTopic.clear();
    m_strContentsFile.clear();
    m_contents.clear();
    struct stat st
    {};
    if (::stat(strPath.c_str(), &st) != 0) {
        return fail(files::Exists(strPath) ? OpenError::NotReadable : OpenError::Missing);
    }
    if (!S_ISREG(st.st_mode) || ::access(strPath.c_str(), R_OK) != 0) {
        return fail(OpenError::NotReadable);
    }
    // Every compiled help file starts with this signature; chmlib is not asked about anything else.
    std::string head;
    if (!files::ReadFile(strPath, head, nullptr, 4) || head != "ITSF") {
        return fail(OpenError::NotABook);
    }
    m_strFilePath = files::AbsolutePath(strPath);
    if (!headersAreSound(m_strFilePath)) {
        return fail(OpenError::Damaged);
    }
    m_pFile = chm_open(m_strFilePath.c_str());
    if (!m_pFile) {
        return fail(OpenError::Damaged);
    }
    const std::string name = files::FileName(m_strFilePath);
    const auto dot = name.rfind('.');
    m_strTitle = dot == std::string::npos ? name : name.substr(0, dot);
    ReadSystemFile();
    if (m_strContentsFile.empty() || !Contains(m_strContentsFile)) {
        FindContentsFile();
    }
    std::string contents;
    if (!m_strContentsFile.empty() && Read(m_strContentsFile, contents)) {
        m_contents = CChmSitemapReader::Parse(contents);
        ResolveTopics(m_contents);
    }
    if (m_strDefaultTopic.empty() || !Contains(withoutFragment(m_strDefaultTopic))) {
        m_strDefaultTopic = FirstTopic(m_contents);
    }
    for (const char* page : {"/index.htm", "/index.html", "/default.htm", "/default.html"}) {
        if (m_strDefaultTopic.empty() && Contains(page)) {
            m_strDefaultTopic = page;
        }
    }
    if (m_strDefaultTopic.empty()) {
        // Any page at all, the first in the book's own order.
        chm_enumerate(
            m_pFile, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
            [](chmFile*, chmUnitInfo* ui, void* context) -> int {
                const std::string object = pathOf(ui);
                if (endsWithNoCase(object, ".htm") || endsWithNoCase(object, ".html")) {
                    *static_cast<std::string*>(context) = object;
                    return CHM_ENUMERATOR_SUCCESS;
                }
                return CHM_ENUMERATOR_CONTINUE;
            },
            &m_strDefaultTopic);
    }
    if (m_strDefaultTopic.empty()) {
        chm_close(m_pFile);
        m_pFile = nullptr;
        return fail(OpenError::NoPage);
    }
    if (pError) {
        *pError = OpenError::None;
    }
    return true;
}

bool CChmBookReader::Contains(const std::string& strObjectPath) const
{
    chmUnitInfo ui{};
    return resolveObject(m_pFile, strObjectPath, ui);
}

bool CChmBookReader::Read(const std::string& strObjectPath, std::string& data) const
{
    data.clear();
    chmUnitInfo ui{};
    if (!resolveObject(m_pFile, strObjectPath, ui)) {
        return false;
    }
    // The length comes from the book itself: a damaged one may claim anything.
    if (ui.length > MAX_OBJECT_SIZE) {
        return false;
    }
    // Read in pieces, so the buffer grows only as the book really gives bytes: a damaged one that claims
    // a large object and holds a few bytes of it costs no more than those bytes.
    constexpr std::uint64_t kPiece = 1024 * 1024;
    std::uint64_t nDone = 0;
    while (nDone < ui.length) {
        const std::uint64_t nPiece = std::min<std::uint64_t>(kPiece, ui.length - nDone);
        data.resize(static_cast<std::size_t>(nDone + nPiece));
        const LONGINT64 nRead = chm_retrieve_object(m_pFile, &ui, reinterpret_cast<unsigned char*>(data.data() + nDone),
                                                    static_cast<LONGUINT64>(nDone), static_cast<LONGINT64>(nPiece));
        if (nRead <= 0 || static_cast<std::uint64_t>(nRead) > nPiece) {
            data.clear();
            return false;
        }
        nDone += static_cast<std::uint64_t>(nRead);
    }
    data.resize(static_cast<std::size_t>(nDone));
    return true;
}

std::vector<std::string> CChmBookReader::Objects() const
{
    std::vector<std::string> objects;
    if (!m_pFile) {
        return objects;
    }
    chm_enumerate(
        m_pFile, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
        [](chmFile*, chmUnitInfo* ui, void* context) -> int {
            static_cast<std::vector<std::string>*>(context)->push_back(pathOf(ui));
            return CHM_ENUMERATOR_CONTINUE;
        },
        &objects);
    return objects;
}

void CChmBookReader::ReadSystemFile()
{
    // "#SYSTEM": a version (4 bytes), then records of a 2-byte code, a 2-byte length and that many bytes.
    std::string system;
    if (!Read("/#SYSTEM", system) || system.size() < 4) {
        return;
    }
    std::size_t at = 4;
    while (at + 4 <= system.size()) {
        const unsigned nCode = readU16(system, at);
        const std::size_t nLength = readU16(system, at + 2);
        at += 4;
        if (nLength > system.size() - at) {
            break;
        }
        const std::string text = recordText(std::string_view(system).substr(at, nLength));
        at += nLength;
        if (text.empty()) {
            continue;
        }
        switch (nCode) {
        case kSystemContentsFile:
            m_strContentsFile = withLeadingSlash(text);
            break;
        case kSystemDefaultTopic:
            m_strDefaultTopic = ResolvePath("/", text);
            break;
        case kSystemTitle:
            m_strTitle = text;
            break;
        default:
            break;
        }
    }
}

void CChmBookReader::FindContentsFile()
{
    m_strContentsFile.clear();
    chm_enumerate(
        m_pFile, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
        [](chmFile*, chmUnitInfo* ui, void* context) -> int {
            const std::string path = pathOf(ui);
            if (endsWithNoCase(path, ".hhc")) {
                *static_cast<std::string*>(context) = path;
                return CHM_ENUMERATOR_SUCCESS;
            }
            return CHM_ENUMERATOR_CONTINUE;
        },
        &m_strContentsFile);
}

void CChmBookReader::ResolveTopics(std::vector<ChmSitemapTopic>& topics) const
{
    for (ChmSitemapTopic& topic : topics) {
        if (!topic.strLocal.empty()) {
            topic.strLocal = ResolvePath(m_strContentsFile, topic.strLocal);
        }
        ResolveTopics(topic.children);
    }
}

std::string CChmBookReader::FirstTopic(const std::vector<ChmSitemapTopic>& topics) const
{
    for (const ChmSitemapTopic& topic : topics) {
        if (!topic.strLocal.empty() && topic.strLocal[0] == '/' && Contains(withoutFragment(topic.strLocal))) {
            return topic.strLocal;
        }
        std::string child = FirstTopic(topic.children);
        if (!child.empty()) {
            return child;
        }
    }
    return {};
}

std::string CChmBookReader::ResolvePath(const std::string& strFromObject, const std::string& strLink)
{
    std::string target = trimmed(strLink);
    std::replace(target.begin(), target.end(), '\\', '/');
    // "other.chm::/page.htm" and "mk:@MSITStore:book.chm::/page.htm" name a page of a book; only pages of
    // this book are shown, so the part after "::" is taken as a path in it.
    const auto bookSep = target.find("::");
    if (bookSep != std::string::npos) {
        target.erase(0, bookSep + 2);
    } else if (hasScheme(target)) {
        return target;
    }
    std::string fragment;
    const auto hash = target.find('#');
    if (hash != std::string::npos) {
        fragment = target.substr(hash);
        target.resize(hash);
    }
    auto split = [](const std::string& path) {
        std::vector<std::string> parts;
        std::size_t begin = 0;
        while (begin <= path.size()) {
            const auto slash = std::min(path.find('/', begin), path.size());
            if (slash > begin) {
                parts.push_back(path.substr(begin, slash - begin));
            }
            begin = slash + 1;
        }
        return parts;
    };
    std::vector<std::string> parts;
    // The object seen from may itself name "." and ".." (a damaged book's contents file can): its steps
    // are taken like the link's, so the result never leaves the root either way.
    auto step = [&parts](std::string& part) {
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (part != ".") {
            parts.push_back(std::move(part));
        }
    };
    if (target.empty() || target[0] != '/') {
        std::string fromObject = strFromObject;
        std::replace(fromObject.begin(), fromObject.end(), '\\', '/');
        std::vector<std::string> from = split(fromObject);
        if (!from.empty() && (fromObject.empty() || fromObject.back() != '/')) {
            from.pop_back();
        }
        for (std::string& part : from) {
            step(part);
        }
    }
    for (std::string& part : split(target)) {
        step(part);
    }
    std::string out;
    for (const auto& part : parts) {
        out += "/" + part;
    }
    return (out.empty() ? "/" : out) + fragment;
}
