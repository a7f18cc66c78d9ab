#include "PageCharset.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "AsciiText.h"
#include "PageScanner.h"
#include "complete/MarkupTags.h"
#include "platform/CodePage.h"

namespace
{

// The label the saved format gives a converted page, and what an XML reader knows the same bytes by
// (it reads "gb2312" strictly, without the characters code page 936 adds).
constexpr std::string_view kHtmlLabel = "gb2312";
constexpr std::string_view kXmlLabel = "GBK";

bool isUtf8Label(const std::string& label)
{
    return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8" || label == "x-unicode20utf8" ||
           label == "unicode20utf8";
}

// Scripts whose text a script engine reads; other types (templates) hold markup.
bool isScriptText(const markup::Tag& tag)
{
    const auto type = tag.Value("type");
    if (!type) {
        return true;
    }
    const std::string t = ascii::ToLower(markup::Trim(*type));
    return t == "module" || t == "importmap" || t.find("javascript") != std::string::npos ||
           t.find("ecmascript") != std::string::npos || t.find("json") != std::string::npos ||
           t.find("jscript") != std::string::npos;
}

// The value of a content-type <meta> with the label after "charset=" replaced.
std::string relabelContent(const std::string& value)
{
    const std::string lower = ascii::ToLower(value);
    for (std::size_t at = lower.find("charset"); at != std::string::npos; at = lower.find("charset", at + 7)) {
        std::size_t i = at + 7;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) {
            ++i;
        }
        if (i >= lower.size() || lower[i] != '=') {
            continue;
        }
        ++i;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '"' || lower[i] == '\'')) {
            ++i;
        }
        std::size_t end = i;
        while (end < lower.size() && lower[end] != ';' && lower[end] != ' ' && lower[end] != '"' &&
               lower[end] != '\'') {
            ++end;
        }
        return value.substr(0, i) + std::string(kHtmlLabel) + value.substr(end);
    }
    return value;
}

struct Span
{
    std::size_t nBegin = 0;
    std::size_t nEnd = 0;
    bool bReplace = false;        // the span's bytes give way to strText
    std::string strText;          // what replaces a declaration
    codepage::Cp936Escape escape; // how the span's text is converted otherwise
};

// The XML declaration's encoding, said anew; nothing when the page has no XML declaration.
void relabelXmlDeclaration(const std::string& text, std::vector<Span>& spans)
{
    if (text.compare(0, 5, "<?xml") != 0 || text.size() < 6 ||
        (text[5] != ' ' && text[5] != '\t' && text[5] != '\n' && text[5] != '\r')) {
        return;
    }
    const std::size_t close = text.find("?>");
    if (close == std::string::npos) {
        return;
    }
    const std::string declaration = text.substr(0, close);
    const std::size_t at = declaration.find("encoding");
    if (at == std::string::npos) {
        // Without an encoding the bytes would be read as UTF-8.
        std::size_t end = close;
        while (end > 5 && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
            --end;
        }
        spans.push_back({end, close, true, " encoding=\"" + std::string(kXmlLabel) + "\" ", {}});
        return;
    }
    const std::size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string::npos) {
        return;
    }
    const std::size_t endQuote = declaration.find(declaration[quote], quote + 1);
    if (endQuote == std::string::npos) {
        return;
    }
    spans.push_back({quote + 1, endQuote, true, std::string(kXmlLabel), {}});
}

} // namespace

bool ConvertUtf8Page(std::string& text)
{
    const codepage::CharsetDeclaration declaration = codepage::FindCharsetDeclaration(text);
    if (!isUtf8Label(declaration.strLabel)) {
        return false;
    }
    // The saved format converts a page labelled "charset=utf-8"; one that names UTF-8 only in the quoted
    // form of <meta charset="utf-8"> is kept in UTF-8, as its label says.
    const std::string_view declaringTag(text.data() + declaration.nTagBegin,
                                        declaration.nTagEnd - declaration.nTagBegin);
    if (CPageScanner::FindNoCase(declaringTag, "charset=utf", 0) < 0) {
        return false;
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    std::vector<Span> spans;
    relabelXmlDeclaration(text, spans);
    markup::ForEachTag(
        text,
        [&](markup::Tag& tag) {
            if (tag.name == "script") {
                const std::ptrdiff_t close = CPageScanner::FindNoCase(text, "</script", tag.nEnd);
                const std::size_t end = close < 0 ? text.size() : static_cast<std::size_t>(close);
                const auto escape =
                    isScriptText(tag) ? codepage::Cp936Escape::Script : codepage::Cp936Escape::Reference;
                spans.push_back({tag.nEnd, end, false, {}, escape});
                return;
            }
            if (tag.name != "meta") {
                return;
            }
            if (const markup::Attr* charset = tag.Find("charset")) {
                spans.push_back(
                    {charset->nBegin, charset->nEnd, true, "charset=\"" + std::string(kHtmlLabel) + "\"", {}});
            }
            const markup::Attr* content = tag.Find("content");
            // As the declaration is read: a content type, or a content with neither http-equiv nor name.
            const auto equiv = tag.Value("http-equiv");
            const bool bContentType =
                equiv ? ascii::EqualsNoCase(markup::Trim(*equiv), "content-type") : tag.Find("name") == nullptr;
            if (content && bContentType) {
                const std::string relabelled = relabelContent(content->value);
                if (relabelled != content->value) {
                    spans.push_back({content->nBegin,
                                     content->nEnd,
                                     true,
                                     "content=\"" + markup::AttributeText(relabelled) + "\"",
                                     {}});
                }
            }
        },
        [&](std::size_t begin, std::size_t end) {
            spans.push_back({begin, end, false, {}, codepage::Cp936Escape::Css});
        });
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.nBegin < b.nBegin; });

    const std::string_view page(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    for (const Span& span : spans) {
        if (span.nBegin < pos) {
            continue; // inside a span already written
        }
        out += codepage::Utf8ToCp936(page.substr(pos, span.nBegin - pos), codepage::Cp936Escape::Reference);
        out += span.bReplace ? span.strText
                             : codepage::Utf8ToCp936(page.substr(span.nBegin, span.nEnd - span.nBegin), span.escape);
        pos = span.nEnd;
    }
    out += codepage::Utf8ToCp936(page.substr(pos), codepage::Cp936Escape::Reference);
    text = std::move(out);
    return true;
}
