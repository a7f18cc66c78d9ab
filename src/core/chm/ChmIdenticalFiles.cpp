/*
 * Removes resource files in the working folder whose content another file there already holds,
 * after first pointing every reference to them at the copy kept. StoreIdenticalFilesOnce lists the
 * copied pages and the files in their resource folders, then hands that table to
 * book::ShareIdenticalResources. It counts the entries left with bStored false, then rewrites
 * pages and kept style sheets through CReferenceMap. Only after all of that does it delete the
 * dropped files. Nothing is deleted until every rewrite has succeeded, so a failure or cancel
 * partway leaves all files on disk.
 */
#include "ChmIdenticalFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

#include "ChmBuildParams.h"
#include "ChmWriter.h"
#include "book/BookFiles.h"
#include "book/IdenticalFiles.h"
#include "complete/CssReferences.h"
#include "complete/MarkupTags.h"
#include "complete/Srcset.h"
#include "download/AsciiText.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "project/PageFiles.h"

namespace
{

namespace fs = std::filesystem;

bool endsWithNoCase(const std::string& name, std::string_view suffix)
{
    // The size check comes first, so substr is never called with a start past the end of a name
    // shorter than the suffix.
    return name.size() >= suffix.size() &&
           ascii::EqualsNoCase(std::string_view(name).substr(name.size() - suffix.size()), suffix);
}

bool isMarkup(const std::string& name)
{
    // Contents (.hhc) and index (.hhk) files count as markup too. Found in a resource folder, they
    // are rewritten as pages and get an empty media type.
    for (const char* ext : {".htm", ".html", ".shtml", ".xhtml", ".xml", ".hhc", ".hhk"}) {
        if (endsWithNoCase(name, ext)) {
            return true;
        }
    }
    return false;
}

// Pictures, fonts and style sheets go by what they are. A page or a drawing kept in a resource folder
// refers to files beside it, which a copy elsewhere would not find: those are never shared. Anything
// else (scripts, icons, pictures of other kinds) is the same file wherever it lies.
std::string mediaTypeOf(const std::string& path)
{
    const std::string name = files::FileName(path);
    if (isMarkup(name) || endsWithNoCase(name, ".svg") || endsWithNoCase(name, ".svgz")) {
        return {};
    }
    std::string head;
    // At most 64 bytes are read. CoreMediaType sees only this head and the name.
    files::ReadFile(path, head, nullptr, 64);
    const std::string type = book::CoreMediaType(name, head);
    // Any other file gets a non-empty type, so markup and SVG are the only ones with an empty
    // type.
    return type.empty() ? "application/octet-stream" : type;
}

// Rewrites the references of the files that stay in the working folder to the copies kept.
class CReferenceMap
{
public:
    // The resource table is held by reference and must outlive the map. The working folder is
    // copied.
    CReferenceMap(const book::BookResources& resources, const std::string& workFolder)
        : m_resources(resources)
        , m_strWork(workFolder)
    {}

    // The reference value (written in a file of folder) as it must read now, when it named a dropped
    // copy; empty when it stays as it is.
    std::string Map(const std::string& value, const std::string& folder) const
    {
        const book::BookResource* resource = book::FindResource(m_resources, value, folder);
        if (!resource && !codepage::IsValidUtf8(value)) {
            // A page in code page 936 names its files in those bytes; the file system holds them in UTF-8.
            resource = book::FindResource(m_resources, codepage::Gb18030ToUtf8(value), folder);
        }
        // An unknown reference, or one naming a file that is kept, is left alone; only a dropped
        // copy is redirected.
        if (!resource || resource->bStored) {
            return {};
        }
        // The dropped resource's strBookPath is taken as the path, under the working folder, to
        // link to. Example: strBookPath "a_files/p.png", work "/w", folder "/w/b_files" gives
        // "../a_files/p.png". A value "p.png?v=2#top" keeps "?v=2#top" at its end.
        const std::string target = book::NormalPath(files::Join(m_strWork, resource->strBookPath));
        const std::string relative = fs::path(target).lexically_relative(folder).generic_string();
        const auto suffix = value.find_first_of("?#");
        return markup::PathAsAddress(relative) + (suffix == std::string::npos ? std::string() : value.substr(suffix));
    }

    std::string Css(std::string_view sheet, const std::string& folder) const
    {
        std::string out(sheet);
        const std::vector<css::Reference> refs = css::FindReferences(sheet);
        // References are replaced from last to first, so a replacement of a different length never
        // shifts the offsets of those still to be done.
        for (auto ref = refs.rbegin(); ref != refs.rend(); ++ref) {
            const std::string mapped = Map(ref->strValue, folder);
            if (!mapped.empty()) {
                out.replace(ref->nBegin, ref->nEnd - ref->nBegin,
                            ref->bString ? css::StringToken(mapped) : css::UrlToken(mapped));
            }
        }
        return out;
    }

    std::string Page(std::string_view page, const std::string& folder) const
    {
        std::vector<std::tuple<std::size_t, std::size_t, std::string>> edits; // begin, end, new text
        // Each attribute with a value is tried in one of three ways. A style attribute goes
        // through Css, a srcset goes candidate by candidate, and any other attribute is tried as
        // one reference. A non-empty result replaces the whole attribute.
        auto onTag = [&](markup::Tag& tag) {
            for (const auto& attr : tag.attrs) {
                if (!attr.bValue) {
                    continue;
                }
                std::string value;
                if (attr.name == "style") {
                    value = Css(attr.value, folder);
                    // An unchanged style comes out empty, so it makes no edit.
                    value = value == attr.value ? std::string() : value;
                } else if (attr.name == "srcset" || attr.name == "imagesrcset") {
                    value = attr.value;
                    std::size_t at = 0;
                    bool bChanged = false;
                    for (const auto& candidate : srcset::Parse(attr.value)) {
                        // Each URL is searched for after the end of the previous one, so a URL
                        // listed twice is matched at each place in turn. Once a URL cannot be
                        // found, the rest of the list is left as written.
                        at = value.find(candidate.strUrl, at);
                        if (at == std::string::npos) {
                            break;
                        }
                        const std::string mapped = Map(candidate.strUrl, folder);
                        const std::string& written = mapped.empty() ? candidate.strUrl : mapped;
                        value.replace(at, candidate.strUrl.size(), written);
                        // Example: "a.png 1x, b.png 2x" with only b.png mapped to "../k/b.png".
                        // a.png is written back unchanged and at moves past it; then b.png is
                        // replaced and at moves past "../k/b.png".
                        at += written.size();
                        bChanged = bChanged || !mapped.empty();
                    }
                    value = bChanged ? value : std::string();
                } else {
                    // Whitespace around the value is trimmed before lookup. Whether the attribute
                    // names a file is decided only by Map finding a resource.
                    value = Map(std::string(markup::Trim(attr.value)), folder);
                }
                if (!value.empty()) {
                    // The name is copied from the page text, so it keeps its spelling as written.
                    // The new value is always written in double quotes.
                    const std::string name(page.substr(attr.nBegin, attr.name.size()));
                    edits.emplace_back(attr.nBegin, attr.nEnd, name + "=\"" + markup::AttributeText(value) + "\"");
                }
            }
        };
        auto onStyle = [&](std::size_t begin, std::size_t end) {
            // begin and end bound a style sheet's text inside page; its edit replaces just that
            // span.
            const std::string_view sheet = page.substr(begin, end - begin);
            std::string rewritten = Css(sheet, folder);
            if (rewritten != sheet) {
                edits.emplace_back(begin, end, std::move(rewritten));
            }
        };
        markup::ForEachTag(page, onTag, onStyle);
        std::string out(page);
        // Edits are applied from the highest start offset down, so each replace works on text no
        // earlier edit has moved.
        std::sort(edits.begin(), edits.end(),
                  [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
        // limit is the start of the last edit applied; an edit ending past it would overlap.
        std::size_t limit = out.size();
        for (const auto& [begin, end, text] : edits) {
            // Edits never overlap; one that would is left out rather than mangle the page.
            if (end <= limit && begin <= end) {
                out.replace(begin, end - begin, text);
                limit = begin;
            }
        }
        return out;
    }

private:
    const book::BookResources& m_resources;
    std::string m_strWork;
};

bool fail(std::string* why, const std::string& text)
{
    // why may be null. Returning false lets callers write return fail(...) in one step.
    if (why) {
        *why = text;
    }
    return false;
}

} // namespace

bool StoreIdenticalFilesOnce(const ChmBuildParams& params,
                             std::string* why,
                             const std::atomic<bool>* pCancel,
                             ChmSharing* pSharing)
{
    auto stopped = [&] {
        // Polled between pages, before each rewrite, and between resources, so a cancel takes
        // effect before the next file is touched.
        if (pCancel && pCancel->load()) {
            fail(why, "cancelled");
            return true;
        }
        return false;
    };
    const std::string work = book::NormalPath(files::AbsolutePath(params.m_strWorkFolder));
    // Every path inside the working folder starts with this prefix; cutting it off gives the book
    // path.
    const std::string prefix = files::Join(work, "");
    // The copied pages, each once (pages of the same name share one copy), and their resources in the
    // order the project file lists them.
    std::vector<std::string> pages;
    std::set<std::string> seenPages;
    book::BookResources resources;
    std::vector<std::string> order;
    for (const auto& source : params.m_pageFiles) {
        // Pages are looked up by file name in the working folder, where CopyPages put them. Two
        // sources with the same name therefore give one page.
        const std::string page = files::Join(work, FileNameOf(source));
        // A repeated name, or a page that was not copied, is skipped along with its resource
        // folder.
        if (!seenPages.insert(page).second || !files::IsRegularFile(page)) {
            continue;
        }
        pages.push_back(page);
        std::vector<std::string> tree;
        ListTree(ResourceFolderOf(page), tree);
        for (const auto& path : tree) {
            const std::string local = book::NormalPath(path);
            // A path outside the working folder is skipped. So is one already met through an
            // earlier page, so each file enters order once, where it was first listed.
            if (local.rfind(prefix, 0) != 0 || resources.count(local) > 0) {
                continue;
            }
            resources[local] = {local.substr(prefix.size()), mediaTypeOf(local), local};
            order.push_back(local);
            if (isMarkup(local)) {
                pages.push_back(local); // a frame's page refers to pictures too
            }
        }
        if (stopped()) {
            return false;
        }
    }
    // From here on, a resource whose bStored is false is counted, redirected and removed as a
    // dropped copy.
    book::ShareIdenticalResources(resources, order);
    ChmSharing sharing;
    sharing.m_nFiles = static_cast<int>(order.size());
    for (const auto& local : order) {
        if (!resources[local].bStored) {
            ++sharing.m_nDropped;
            std::error_code error;
            const auto nSize = fs::file_size(local, error);
            // A size that cannot be read adds 0 rather than failing the step.
            sharing.m_nDroppedBytes += error ? 0 : nSize;
        }
    }
    // The counts are reported before any rewrite, so the caller gets them even when a later step
    // fails.
    if (pSharing) {
        *pSharing = sharing;
    }
    if (sharing.m_nDropped == 0) {
        return true;
    }

    const CReferenceMap map(resources, work);
    auto rewrite = [&](const std::string& path, bool bSheet) {
        std::string text;
        if (!files::ReadFile(path, text, why)) {
            return false;
        }
        const std::string folder = files::FolderOf(path);
        const std::string rewritten = bSheet ? map.Css(text, folder) : map.Page(text, folder);
        // A file is written back only when its text changed. A read or write failure leaves its
        // cause in why.
        return rewritten == text || files::WriteFile(path, rewritten, why);
    };
    for (const auto& page : pages) {
        if (stopped() || !rewrite(page, false)) {
            return false;
        }
    }
    for (const auto& local : order) {
        const book::BookResource& resource = resources[local];
        if (stopped()) {
            return false;
        }
        // Only kept style sheets are rewritten; dropped ones are removed below.
        if (resource.bStored && resource.strMediaType == "text/css" && !rewrite(local, true)) {
            return false;
        }
    }
    for (const auto& local : order) {
        // std::remove sets errno on failure, and the message is built from it.
        if (!resources[local].bStored && std::remove(local.c_str()) != 0) {
            return fail(why, "cannot remove " + local + ": " + std::strerror(errno));
        }
    }
    return true;
}
