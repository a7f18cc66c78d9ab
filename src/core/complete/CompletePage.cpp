/*
 * Rewrites a saved page so that its style sheets, pictures, icons and kept scripts point at local
 * copies in a resource folder. The constructor scans every tag and every style block. It records
 * each address it finds as a reference (m_refs) and each change as an Edit. An Edit holds a span
 * of the page and a function that produces the replacement text only when Rewritten runs.
 * References resolve to requisites, which are unique per absolute address and each get a unique
 * file name. The caller fetches Pending(), hands each fetched sheet to AddSheet (which may add
 * further requisites), may store data: pictures through SaveInlinePictures, and finally takes
 * Rewritten() and RewrittenSheet().
 */
#include "complete/CompletePage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "complete/MarkupTags.h"
#include "complete/Srcset.h"
#include "download/AsciiText.h"
#include "download/PageScanner.h"

namespace
{

using markup::AttributeText;
using markup::Trim;

// The HTML whitespace set: space, tab, line feed, carriage return and form feed.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True only when s is well-formed UTF-8 and holds at least one byte of 0x80 or above, so pure
// ASCII text yields false.
bool IsUtf8WithHighBytes(std::string_view s)
{
    bool bHigh = false;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        bHigh = true;
        // Lead bytes C0 and C1 are refused because they can only begin overlong forms, and F5 and
        // above are refused as a four-byte lead; a stray continuation byte (80–BF) used as a lead
        // also lands in the final else.
        if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            n = 1;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            n = 3;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            // A sequence cut short by the end of the text fails, as does one whose following bytes
            // are not of the form 10xxxxxx.
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n + 1;
    }
    return bHigh;
}

// -1 for any character that is not a hexadecimal digit.
int HexValue(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Accepts both the standard alphabet and the URL-safe one. For example 'Z' gives 25, 'a' gives 26,
// '0' gives 52, '+' or '-' gives 62, and '/' or '_' gives 63.
int Base64Value(char c)
{
    return IsAsciiLetter(c)       ? (c <= 'Z' && c >= 'A' ? c - 'A' : c - 'a' + 26)
           : c >= '0' && c <= '9' ? c - '0' + 52
           : c == '+' || c == '-' ? 62
           : c == '/' || c == '_' ? 63
                                  : -1;
}

// The bytes of a picture given as a data: address and the extension its type calls for; false when the
// address is not a picture or cannot be read.
bool DecodeInlinePicture(std::string_view address, std::string& bytes, std::string& ext)
{
    if (!ascii::StartsWithNoCase(address, "data:")) {
        return false;
    }
    const std::size_t comma = address.find(',');
    if (comma == std::string_view::npos) {
        return false;
    }
    // The header is the text between "data:" and the first comma, lower-cased. For
    // "data:image/svg+xml;charset=utf-8,<svg…" the type is "image/svg+xml" and the data is not
    // base64.
    const std::string header = ascii::ToLower(address.substr(5, comma - 5));
    const std::string type = header.substr(0, header.find(';'));
    if (type.rfind("image/", 0) != 0) {
        return false;
    }
    const bool bBase64 = header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0;
    std::string text;
    const std::string_view data = address.substr(comma + 1);
    text.reserve(data.size());
    // Percent escapes are decoded before any base64 step. A '%' that is not followed by two
    // hexadecimal digits is kept literally.
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '%' && i + 2 < data.size() && HexValue(data[i + 1]) >= 0 && HexValue(data[i + 2]) >= 0) {
            text += static_cast<char>(HexValue(data[i + 1]) * 16 + HexValue(data[i + 2]));
            i += 2;
        } else {
            text += data[i];
        }
    }
    if (bBase64) {
        bytes.clear();
        bytes.reserve(text.size() / 4 * 3);
        unsigned nBits = 0;
        int nCount = 0;
        // Each character adds 6 bits, and a byte is emitted once 8 are pending. For "QQ==", the
        // first Q gives 6 bits; the second gives 12, so (16<<6|16)>>4 = 65 emits 'A'. Only the low
        // bits are ever read, so bits shifted out of nBits do no harm.
        for (char c : text) {
            // Padding ends the data. Any bits left over are dropped, blanks are skipped, and any
            // other character fails the whole address.
            if (c == '=') {
                break;
            }
            const int v = Base64Value(c);
            if (v < 0) {
                if (IsSpace(c)) {
                    continue;
                }
                return false;
            }
            nBits = (nBits << 6) | static_cast<unsigned>(v);
            nCount += 6;
            if (nCount >= 8) {
                nCount -= 8;
                bytes += static_cast<char>((nBits >> nCount) & 0xFF);
            }
        }
    } else {
        bytes = std::move(text);
    }
    // An address with nothing after the comma, such as "data:image/png,", is not a picture.
    if (bytes.empty()) {
        return false;
    }
    static const std::map<std::string, std::string, std::less<>> kExtensions = {
        {"image/png", ".png"},   {"image/jpeg", ".jpg"},   {"image/jpg", ".jpg"},
        {"image/gif", ".gif"},   {"image/webp", ".webp"},  {"image/svg+xml", ".svg"},
        {"image/bmp", ".bmp"},   {"image/x-icon", ".ico"}, {"image/vnd.microsoft.icon", ".ico"},
        {"image/avif", ".avif"},
    };
    const auto it = kExtensions.find(type);
    // An image type missing from the table still gets a file, under ".img".
    ext = it == kExtensions.end() ? std::string(".img") : it->second;
    return true;
}

} // namespace

// Padding rel with spaces and turning every blank into a space makes each token match whole. For
// example rel="Shortcut\tIcon" becomes " shortcut icon ", which contains " icon ".
LinkKind LinkKindOf(const markup::Tag& tag)
{
    std::string rel = " " + ascii::ToLower(tag.Value("rel").value_or("")) + " ";
    for (char& c : rel) {
        c = IsSpace(c) ? ' ' : c;
    }
    // Stylesheet is tested first, so rel="alternate stylesheet" is saved as a sheet.
    if (rel.find(" stylesheet ") != std::string::npos) {
        return LinkKind::StyleSheet;
    }
    for (const char* icon : {" icon ", " apple-touch-icon ", " apple-touch-icon-precomposed ", " mask-icon "}) {
        if (rel.find(icon) != std::string::npos) {
            return LinkKind::Icon;
        }
    }
    return LinkKind::Other;
}

CCompletePage::CCompletePage(std::string_view page,
                             const std::string& strBaseUrl,
                             const std::string& strRelFolder,
                             bool bKeepScripts)
    : m_strPage(page)
    , m_strBaseUrl(strBaseUrl)
    , m_strRelFolder(strRelFolder)
    , m_bKeepScripts(bKeepScripts)
{
    // First pass: OnTag and OnStyleBlock record references and edits. A <base> may come after
    // references, so nothing is resolved until the whole page has been read.
    markup::ForEachTag(
        m_strPage, [this](markup::Tag& tag) { OnTag(tag); },
        [this](std::size_t nBegin, std::size_t nEnd) { OnStyleBlock(nBegin, nEnd); });
    // A <base href> would send the page's local references back to the web; it is removed, and the
    // references resolve against it here instead.
    url::Resolver pageResolver = markup::ResolverFor(m_strBaseUrl);
    // The <base href> resolves against the page's own address. If it cannot be resolved, the page
    // address stays the base.
    std::string base = m_strBaseUrl;
    if (!m_strBaseHref.empty()) {
        if (auto resolved = pageResolver.Resolve(Trim(m_strBaseHref))) {
            base = *resolved;
        }
    }
    m_resolver = markup::ResolverFor(base);
    // Every reference from the first pass resolves against the final base at depth 0, which
    // registers the requisites in page order.
    for (Ref& ref : m_refs) {
        ResolveRef(ref, m_resolver, 0);
    }
    // With the <base> gone, a relative link would lead elsewhere: links take the address the browser
    // gave them. Only such a page is walked again for its links, so a page of thousands of links (a top
    // page) does not hold them all.
    if (!m_strBaseHref.empty()) {
        markup::ForEachTag(m_strPage, [this](markup::Tag& tag) {
            const std::string& name = tag.name;
            if (name != "a" && name != "area" && name != "frame" && name != "iframe" && name != "form") {
                return;
            }
            // form takes action, a and area take href, and frame and iframe take src.
            const char* attrName = name == "form" ? "action" : (name == "a" || name == "area") ? "href" : "src";
            const markup::Attr* link = tag.Find(attrName);
            if (!link || !link->bValue) {
                return;
            }
            const std::optional<std::string> absolute = m_resolver.Resolve(Trim(link->value));
            // Only http(s) results are rewritten. Any other scheme, and an unresolvable value,
            // keeps the attribute as written. The text is fixed now because it does not depend on
            // any fetch.
            if (absolute && markup::IsWebAddress(*absolute)) {
                m_edits.push_back(
                    {link->nBegin, link->nEnd,
                     [text = std::string(attrName) + "=\"" + AttributeText(*absolute) + "\""] { return text; }});
            }
        });
    }
    // Rewritten needs the edits in page order. The stable sort keeps equal spans, such as a
    // zero-width insertion, in the order they were added.
    std::stable_sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
        return a.nBegin != b.nBegin ? a.nBegin < b.nBegin : a.nEnd < b.nEnd;
    });
}

// Returns the new reference's index. It is resolved later, by the constructor or by AddSheet.
int CCompletePage::AddRef(std::string strValue, bool bSheet)
{
    Ref ref;
    ref.strWritten = std::move(strValue);
    ref.bSheet = bSheet;
    m_refs.push_back(std::move(ref));
    return static_cast<int>(m_refs.size() - 1);
}

void CCompletePage::OnTag(markup::Tag& tag)
{
    // The edit captures this and calls Value only when Rewritten runs, so the text reflects each
    // requisite's state after fetching. A reference that was never registered keeps its original
    // bytes, quoting included.
    auto replaceAttr = [this](const markup::Attr& attr, std::string name, int nRef) {
        // An address we do not fetch keeps the attribute exactly as written.
        std::string raw = name == attr.name ? m_strPage.substr(attr.nBegin, attr.nEnd - attr.nBegin) : std::string();
        m_edits.push_back({attr.nBegin, attr.nEnd, [this, name = std::move(name), raw = std::move(raw), nRef] {
                               if (!raw.empty() && m_refs[static_cast<std::size_t>(nRef)].nRequisite < 0) {
                                   return raw;
                               }
                               return name + "=\"" + AttributeText(Value(nRef, false)) + "\"";
                           }});
    };
    // The span starts at nLead, not nBegin, so the removal covers more than the attribute's own
    // name and value.
    auto removeAttr = [this](const markup::Attr& attr) {
        m_edits.push_back({attr.nLead, attr.nEnd, [] { return std::string(); }});
    };
    // keep lets one attribute of the named set survive, such as the srcset that is rewritten in
    // place.
    auto removeAll = [&](std::initializer_list<std::string_view> names, const markup::Attr* keep) {
        for (const markup::Attr& a : tag.attrs) {
            if (&a != keep && std::find(names.begin(), names.end(), a.name) != names.end()) {
                removeAttr(a);
            }
        }
    };
    // A file that is no longer the one a hash was taken of, or a cross-origin request a local file
    // cannot make, would be refused by the browser.
    auto dropChecks = [&] { removeAll({"integrity", "crossorigin"}, nullptr); };

    const std::string& name = tag.name;
    // Only the first href is kept as the base, but every <base> carrying an href is removed from
    // the page. A <base> without href stays and is treated like any other tag below.
    if (name == "base") {
        if (auto href = tag.Value("href")) {
            if (m_strBaseHref.empty()) {
                m_strBaseHref = *href;
            }
            m_edits.push_back({tag.nBegin, tag.nEnd, [] { return std::string(); }});
            return;
        }
    } else if (name == "link") {
        const markup::Attr* href = tag.Find("href");
        if (href && !Trim(href->value).empty()) {
            // Only sheets and icons are fetched. A <link> of any other kind keeps its href.
            if (const LinkKind kind = LinkKindOf(tag); kind != LinkKind::Other) {
                replaceAttr(*href, "href", AddRef(href->value, kind == LinkKind::StyleSheet));
                dropChecks();
            }
        }
    } else if (name == "img" || name == "source") {
        // Lazy loaders keep the real address in data-* attributes and show a placeholder until a
        // script swaps it in; with scripts off the page must show the real picture.
        const markup::Attr* src = tag.Find("src");
        // A <source> with src belongs to a video or audio element. One with neither srcset nor
        // data-srcset offers no picture.
        if (name == "source" && src) {
            return; // a <source> of a video or sound
        }
        if (name == "source" && !tag.Value("srcset") && !tag.Value("data-srcset")) {
            return;
        }
        std::optional<std::string> lazy;
        // The first of these lazy attributes that is present wins, in the order listed.
        for (std::string_view lazyName : {"data-src", "data-original", "data-lazy-src"}) {
            if ((lazy = tag.Value(lazyName))) {
                break;
            }
        }
        // data-srcset is preferred over srcset, and a blank set counts as absent.
        const markup::Attr* set = tag.Value("data-srcset") ? tag.Find("data-srcset") : tag.Find("srcset");
        if (set && Trim(set->value).empty()) {
            set = nullptr;
        }
        std::optional<std::string> chosen;
        double dDensity = 1.0;
        if (set) {
            const std::vector<srcset::Candidate> candidates = srcset::Parse(set->value);
            // When the largest candidate carries only a density above 1 (for example "big.jpg
            // 2x"), that density is kept for the rewritten srcset.
            if (auto largest = srcset::ChooseLargest(set->value)) {
                chosen = largest;
                for (const srcset::Candidate& c : candidates) {
                    if (c.strUrl == *largest && c.nWidth == 0 && c.dDensity > 1.0) {
                        dDensity = c.dDensity;
                        break;
                    }
                }
            }
        }
        // Order of choice: the largest srcset candidate, then a lazy address, then a non-blank
        // src.
        if (!chosen) {
            chosen = lazy;
        }
        if (!chosen && src && !Trim(src->value).empty()) {
            chosen = src->value;
        }
        if (!chosen) {
            return;
        }
        const int nRef = AddRef(*chosen, false);
        std::string density;
        if (dDensity > 1.0) {
            char text[32];
            // %g writes 2 as " 2x" and 1.5 as " 1.5x".
            std::snprintf(text, sizeof text, " %gx", dDensity);
            density = text;
        }
        if (name == "source") {
            // The <picture> still picks among its sources by media and type; each keeps one file.
            m_edits.push_back({set->nBegin, set->nEnd, [this, nRef, density] {
                                   return "srcset=\"" + AttributeText(Value(nRef, false)) + density + "\"";
                               }});
            removeAll({"srcset", "data-srcset", "sizes"}, set);
            dropChecks();
            return;
        }
        if (src) {
            replaceAttr(*src, "src", nRef);
        } else {
            // An <img> with no src gets one inserted right after the tag name, as a zero-width
            // edit.
            m_edits.push_back({tag.nNameEnd, tag.nNameEnd,
                               [this, nRef] { return " src=\"" + AttributeText(Value(nRef, false)) + "\""; }});
        }
        const markup::Attr* keep = nullptr;
        if (!density.empty()) {
            // A 2x picture as a plain source would be drawn twice as large; one candidate keeps its size.
            keep = set;
            m_edits.push_back({set->nBegin, set->nEnd, [this, nRef, density] {
                                   return "srcset=\"" + AttributeText(Value(nRef, false)) + density + "\"";
                               }});
        }
        // Every lazy and srcset attribute is dropped, except a srcset kept for its density, so the
        // page shows the chosen file without scripts.
        removeAll({"srcset", "sizes", "data-srcset", "data-src", "data-original", "data-lazy-src"}, keep);
        // loading="lazy" goes only when its trimmed value is "lazy" in any case. Other values
        // stay.
        if (auto loading = tag.Value("loading"); loading && ascii::EqualsNoCase(Trim(*loading), "lazy")) {
            removeAll({"loading"}, nullptr);
        }
        dropChecks();
    } else if (name == "script") {
        // A script kept runs from its saved file; one stripped is not fetched at all.
        const markup::Attr* src = tag.Find("src");
        if (m_bKeepScripts && src && !Trim(src->value).empty()) {
            replaceAttr(*src, "src", AddRef(src->value, false));
            dropChecks();
        }
    } else if (name == "input" || name == "embed" || name == "bgsound" || name == "v:imagedata") {
        // An input is fetched only with type "image", an embed only when scripts are kept, and
        // bgsound and v:imagedata always.
        const markup::Attr* src = tag.Find("src");
        // An embedded document may run scripts of its own: saved beside a page without scripts, it would.
        const bool bImageInput = name == "input" ? ascii::EqualsNoCase(Trim(tag.Value("type").value_or("")), "image")
                                                 : name != "embed" || m_bKeepScripts;
        if (src && bImageInput && !Trim(src->value).empty()) {
            replaceAttr(*src, "src", AddRef(src->value, false));
        }
    } else if (name == "video") {
        if (const markup::Attr* poster = tag.Find("poster"); poster && !Trim(poster->value).empty()) {
            replaceAttr(*poster, "poster", AddRef(poster->value, false));
        }
    }

    // A background attribute is fetched on any tag, alongside whatever the branches above did.
    if (const markup::Attr* background = tag.Find("background"); background && !Trim(background->value).empty()) {
        replaceAttr(*background, "background", AddRef(background->value, false));
    }
    // Every url() and @import in an inline style becomes a reference. An @import reference is
    // treated as a sheet.
    if (const markup::Attr* style = tag.Find("style"); style && style->bValue) {
        std::vector<css::Reference> refs = css::FindReferences(style->value);
        if (!refs.empty()) {
            std::vector<int> refIndex;
            for (const css::Reference& r : refs) {
                refIndex.push_back(AddRef(r.strValue, r.kind == css::Reference::Kind::Import));
            }
            m_edits.push_back(
                {style->nBegin, style->nEnd,
                 [this, text = style->value, raw = m_strPage.substr(style->nBegin, style->nEnd - style->nBegin),
                  refs = std::move(refs), refIndex = std::move(refIndex)] {
                     std::string css = CssRewritten(text, refs, refIndex, false);
                     // If no reference changed, the attribute keeps its original bytes rather than
                     // being requoted.
                     return css == text ? raw : "style=\"" + AttributeText(css) + "\"";
                 }});
        }
    }
}

// Replaces the contents of a <style> block that holds references with its rewritten CSS. The
// block's tags stay as they are.
void CCompletePage::OnStyleBlock(std::size_t nBegin, std::size_t nEnd)
{
    std::string text = m_strPage.substr(nBegin, nEnd - nBegin);
    std::vector<css::Reference> refs = css::FindReferences(text);
    if (refs.empty()) {
        return;
    }
    std::vector<int> refIndex;
    for (const css::Reference& r : refs) {
        refIndex.push_back(AddRef(r.strValue, r.kind == css::Reference::Kind::Import));
    }
    m_edits.push_back(
        {nBegin, nEnd, [this, text = std::move(text), refs = std::move(refs), refIndex = std::move(refIndex)] {
             return CssRewritten(text, refs, refIndex, false);
         }});
}

// An empty or fragment-only value ("#top") is never fetched and keeps nRequisite at -1.
void CCompletePage::ResolveRef(Ref& ref, const url::Resolver& resolver, int nDepth)
{
    std::string_view written = Trim(ref.strWritten);
    if (written.empty() || written.front() == '#') {
        return;
    }
    // For "font.svg#icon", "#icon" is kept aside and only "font.svg" is resolved. The fragment is
    // appended again when the value is written.
    const std::size_t hash = written.find('#');
    if (hash != std::string_view::npos) {
        ref.strFragment = std::string(written.substr(hash));
        written = written.substr(0, hash);
    }
    std::optional<std::string> absolute = resolver.Resolve(written);
    // data:, javascript: and every other scheme stay as written.
    if (!absolute || !markup::IsWebAddress(*absolute)) {
        ref.strFragment.clear();
        return;
    }
    ref.nRequisite = Register(*absolute, ref.bSheet, nDepth);
}

// One requisite per absolute address. A later reference to the same address shares it, and the
// first registration fixes its sheet flag and depth.
int CCompletePage::Register(const std::string& strAbsolute, bool bSheet, int nDepth)
{
    if (auto it = m_byUrl.find(strAbsolute); it != m_byUrl.end()) {
        return static_cast<int>(it->second);
    }
    // At the default limit of 8, a sheet imported at depth 9 is skipped. A sheet that imports
    // itself reaches the existing entry at once.
    Requisite requisite;
    requisite.strUrl = strAbsolute;
    requisite.bStyleSheet = bSheet;
    requisite.nDepth = nDepth;
    // Counted as they come, not by a look over all earlier ones: a page may name 100,000 pictures.
    if ((bSheet && nDepth > kMaxSheetDepth) || m_nToFetch >= kMaxRequisites) {
        requisite.state = Requisite::State::Skipped;
    } else {
        // Only a requisite to be fetched gets a file name and counts toward kMaxRequisites. A
        // skipped one keeps its web address.
        requisite.strFileName = FileNameFor(strAbsolute, bSheet);
        ++m_nToFetch;
    }
    m_requisites.push_back(std::move(requisite));
    m_byUrl.emplace(strAbsolute, m_requisites.size() - 1);
    return static_cast<int>(m_requisites.size() - 1);
}

std::string CCompletePage::FileNameFor(const std::string& strUrl, bool bSheet)
{
    // The last path segment, without query, in plain characters only: whatever the address says, the
    // file stays a plain name inside the resource folder.
    std::string_view path = strUrl;
    path = path.substr(0, path.find_first_of("?#"));
    // The host is dropped, so a bare host name never becomes the file name.
    const std::size_t scheme = path.find("://");
    if (scheme != std::string_view::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    std::string name;
    for (char c : segment) {
        name += (IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') ? c : '_';
    }
    // Leading dots become underscores, so ".htaccess" becomes "_htaccess" and no name is hidden or
    // empty before its extension.
    while (!name.empty() && name.front() == '.') {
        name.front() = '_';
    }
    if (name.empty() || name.find_first_not_of('_') == std::string::npos) {
        name = bSheet ? "style" : "file";
    }
    // A sheet always ends in ".css", so "style.php" becomes "style.php.css".
    if (bSheet && !(name.size() > 4 && ascii::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".css"))) {
        name += ".css";
    }
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        dot = name.size();
    }
    std::string stem = name.substr(0, dot);
    std::string ext = name.substr(dot);
    // An "extension" longer than 12 characters, dot included, is treated as part of the stem. The
    // stem is then capped at 80 characters.
    if (ext.size() > 12) {
        stem += ext;
        ext.clear();
    }
    if (stem.size() > 80) {
        stem.resize(80);
    }
    name = stem + ext;
    if (m_names.count(ascii::ToLower(name)) != 0) {
        // Many files of one name ("image.php?id=…") try the numbers after the last one given.
        int& n = m_nextNumber[ascii::ToLower(name)];
        // Clashes are compared case-blind. A second "image.php" becomes "image-2.php", and the
        // next one starts trying at 3.
        n = std::max(n, 2);
        do {
            name = stem + "-" + std::to_string(n++) + ext;
        } while (m_names.count(ascii::ToLower(name)) != 0);
    }
    m_names.insert(ascii::ToLower(name));
    return name;
}

std::vector<std::size_t> CCompletePage::Pending() const
{
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < m_requisites.size(); ++i) {
        if (m_requisites[i].state == Requisite::State::Pending) {
            pending.push_back(i);
        }
    }
    return pending;
}

// Ignores an unknown index and a sheet already added. Its size is stored so RewrittenSheet can
// tell whether the same text came back.
void CCompletePage::AddSheet(std::size_t nIndex, std::string_view text)
{
    if (nIndex >= m_requisites.size() || m_sheets.count(nIndex) != 0) {
        return;
    }
    Sheet sheet;
    sheet.nSize = text.size();
    sheet.refs = css::FindReferences(text);
    // A refused sheet records nothing, so RewrittenSheet returns empty for it.
    if (m_refs.size() + sheet.refs.size() > kMaxReferences) {
        return;
    }
    // A sheet's references resolve against the sheet's own address, one level deeper than the
    // sheet.
    const url::Resolver resolver = markup::ResolverFor(m_requisites[nIndex].strUrl);
    const int nDepth = m_requisites[nIndex].nDepth + 1;
    for (const css::Reference& r : sheet.refs) {
        const int nRef = AddRef(r.strValue, r.kind == css::Reference::Kind::Import);
        ResolveRef(m_refs[static_cast<std::size_t>(nRef)], resolver, nDepth);
        sheet.refIndex.push_back(nRef);
    }
    m_sheets.emplace(nIndex, std::move(sheet));
}

void CCompletePage::SaveInlinePictures(
    const std::function<bool(const std::string& strFileName, std::string_view bytes)>& write)
{
    std::map<std::string, int, std::less<>> done; // per address: its requisite, or -1 when not stored
    // Only references not yet registered are considered, such as data: addresses left at -1.
    for (Ref& ref : m_refs) {
        if (ref.nRequisite >= 0) {
            continue;
        }
        const std::string_view address = Trim(ref.strWritten);
        if (!ascii::StartsWithNoCase(address, "data:image/")) {
            continue;
        }
        // The same address is stored once. Later references share its requisite, or its -1 when it
        // was not stored.
        if (auto it = done.find(address); it != done.end()) {
            ref.nRequisite = it->second;
            continue;
        }
        int nRequisite = -1;
        std::string bytes;
        std::string ext;
        if (DecodeInlinePicture(address, bytes, ext)) {
            Requisite requisite;
            // Names come out as "picture.png", then "picture-2.png", and so on, from the same
            // clash rules as fetched files. These requisites are created already Saved and do not
            // count toward kMaxRequisites.
            requisite.strFileName = FileNameFor("picture" + ext, false);
            // If write fails, the reference stays -1 and the data: address is written back
            // unchanged.
            if (write(requisite.strFileName, bytes)) {
                requisite.strUrl = std::string(address);
                requisite.state = Requisite::State::Saved;
                m_requisites.push_back(std::move(requisite));
                nRequisite = static_cast<int>(m_requisites.size() - 1);
            }
        }
        done.emplace(std::string(address), nRequisite);
        ref.nRequisite = nRequisite;
        ref.strFragment.clear();
    }
}

// A requisite that was not saved (pending, failed or skipped) falls back to its absolute address
// plus fragment, so no reference points at a missing local file.
std::string CCompletePage::Value(int nRef, bool bInSheet) const
{
    const Ref& ref = m_refs[static_cast<std::size_t>(nRef)];
    if (ref.nRequisite < 0) {
        return ref.strWritten;
    }
    const Requisite& requisite = m_requisites[static_cast<std::size_t>(ref.nRequisite)];
    if (requisite.state != Requisite::State::Saved) {
        // Escapes were decoded on the way in: written back raw, "</style>" in a sheet would end it.
        return markup::EscapeAddress(requisite.strUrl + ref.strFragment);
    }
    // A sheet lies in the resource folder beside the files it refers to.
    const std::string local = bInSheet ? requisite.strFileName : m_strRelFolder + "/" + requisite.strFileName;
    // For example "index.files/photo.jpg#x" in the page becomes "photo.jpg#x" in a sheet of the
    // same folder.
    return markup::PathAsAddress(local) + markup::EscapeAddress(ref.strFragment);
}

std::string CCompletePage::CssRewritten(std::string_view text,
                                        const std::vector<css::Reference>& refs,
                                        const std::vector<int>& refIndex,
                                        bool bInSheet) const
{
    // The reference's index is r's position in refs, found by pointer difference. Returning
    // nullopt leaves that reference exactly as written.
    return css::RewriteReferences(text, refs, [&](const css::Reference& r) -> std::optional<std::string> {
        const int nRef = refIndex[static_cast<std::size_t>(&r - refs.data())];
        if (nRef < 0 || m_refs[static_cast<std::size_t>(nRef)].nRequisite < 0) {
            return std::nullopt;
        }
        return Value(nRef, bInSheet);
    });
}

// Copies the page, replacing each edit's span with the text its make function produces at this
// moment. The reserve allows one eighth extra for longer addresses.
std::string CCompletePage::Rewritten() const
{
    std::string out;
    out.reserve(m_strPage.size() + m_strPage.size() / 8);
    std::size_t from = 0;
    for (const Edit& edit : m_edits) {
        // An edit that begins inside a span already replaced is skipped. The earlier, wider edit
        // wins, for example the removal of a whole <base> tag.
        if (edit.nBegin < from) {
            continue;
        }
        out.append(m_strPage, from, edit.nBegin - from);
        out += edit.make();
        from = edit.nEnd;
    }
    out.append(m_strPage, from, std::string::npos);
    return out;
}

std::string CCompletePage::RewrittenSheet(std::size_t nIndex, std::string_view original) const
{
    auto it = m_sheets.find(nIndex);
    // Empty when the sheet was never added or refused, or when the text given back differs in
    // length from what AddSheet saw.
    if (it == m_sheets.end() || it->second.nSize != original.size()) {
        return std::string();
    }
    const Sheet& sheet = it->second;
    std::string text = CssRewritten(original, sheet.refs, sheet.refIndex, true);
    // A saved sheet is read from disk with no header to name its encoding; without a label the browser
    // would read it in the page's code page.
    if (!ascii::StartsWithNoCase(text, "@charset") && text.compare(0, 3, "\xEF\xBB\xBF") != 0 &&
        IsUtf8WithHighBytes(text)) {
        // The label is added only to valid UTF-8 text with bytes above ASCII that has neither an
        // @charset rule nor a UTF-8 byte-order mark. Pure ASCII sheets stay as they are.
        text = "@charset \"UTF-8\";\n" + text;
    }
    return text;
}
