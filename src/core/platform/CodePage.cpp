/*
 * Converts text between UTF-8 and GB18030, code page 936, UTF-16LE and charsets named by a label,
 * and finds the charset a page declares. Every conversion goes through one iconv loop, convert.
 * Whenever iconv rejects a sequence, convert calls a handler chosen by the caller, which decides
 * how much input to skip and what to write instead: a replacement, a euro sign or an escape. Page
 * text that is already valid UTF-8 is kept as it is; anything else is read as GB18030.
 * FindCharsetDeclaration scans the markup for a meta tag naming a charset, and LabelledTextToUtf8
 * maps such a label to a converter.
 */
#include "CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include <iconv.h>

#include "download/AsciiText.h"

namespace codepage
{
namespace
{

// Converts with iconv; on an invalid or unrepresentable input sequence calls onBad(in, left, out)
// which must consume input and may append output. Returns the converted text.
template <typename OnBad> std::string convert(const char* to, const char* from, std::string_view input, OnBad onBad)
{
    // When iconv cannot open the pair, the result is an empty string with no other sign of
    // failure; CharsetToUtf8 opens the pair itself first to tell this case apart.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    std::string out;
    out.reserve(input.size() + input.size() / 2 + 16);
    // iconv takes a non-const pointer but only reads the input.
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    // Output goes through a 64 KiB buffer that is appended after each call, so input of any length
    // fits.
    std::vector<char> chunk(64 * 1024);
    while (inLeft > 0) {
        char* outPtr = chunk.data();
        size_t outLeft = chunk.size();
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // What was written is kept even when iconv failed, since it stops at the bad sequence or
        // at a full buffer only after converting everything before it.
        out.append(chunk.data(), chunk.size() - outLeft);
        // E2BIG only means the chunk filled, so the loop runs again with the chunk emptied; any
        // other error goes to onBad, which must advance in, or the loop never ends.
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL (truncated sequence at the end).
            onBad(in, inLeft, out);
        }
    }
    // Flush any shift state.
    char* outPtr = chunk.data();
    size_t outLeft = chunk.size();
    // A null input asks iconv to write whatever returns the output to its initial shift state.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(chunk.data(), chunk.size() - outLeft);
    iconv_close(cd);
    return out;
}

// Length of the UTF-8 sequence starting at p (1 for an invalid lead byte), bounded by left. Overlong
// forms, surrogates and code points past U+10FFFF are invalid, as no converter accepts them.
size_t utf8SequenceLength(const unsigned char* p, size_t left)
{
    unsigned char c = p[0];
    // Sorts by the lead byte's top bits, for example 0xE4 >> 4 == 0xE gives 3; a continuation byte
    // or a byte from 0xF8 up gives 1.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // C0 and C1 can only begin overlong two-byte forms, and leads above F4 go past U+10FFFF; a
    // sequence cut off by the end of the input also counts as one bad byte.
    if (n > left || c == 0xC0 || c == 0xC1 || c > 0xF4) {
        return 1;
    }
    // Every byte after the lead must have the form 10xxxxxx.
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 1;
        }
    }
    // E0 needs a second byte of at least A0, since lower ones are overlong, and ED needs at most
    // 9F, since higher ones are surrogates. F0 and F4 are bounded the same way. For example ED A0
    // 80 would be U+D800, so it returns 1.
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F) || (c == 0xF0 && p[1] < 0x90) ||
        (c == 0xF4 && p[1] > 0x8F)) {
        return 1;
    }
    return n;
}

// For converting from UTF-8: what cannot be converted (an invalid byte, or a whole character the target
// lacks) is written once as the target's U+FFFD and skipped.
auto replacingUtf8(std::string replacement)
{
    // The whole character is skipped, so a three-byte character the target lacks gives one
    // replacement rather than three.
    return [replacement = std::move(replacement)](char*& in, size_t& left, std::string& out) {
        out += replacement;
        const size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(in), left);
        in += n;
        left -= n;
    };
}

// Expects a length already checked by utf8SequenceLength; a length of 1 gives the byte itself. For
// example E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = 0x4E2D.
unsigned decodeUtf8(const unsigned char* p, size_t n)
{
    switch (n) {
    case 2:
        return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3:
        return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    case 4:
        return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    default:
        return p[0];
    }
}

const char kReplacementUtf8[] = "\xEF\xBF\xBD";

} // namespace

void AppendUtf8(std::string& out, std::uint32_t code)
{
    // Zero, surrogates and values past U+10FFFF become U+FFFD, so the output never holds a NUL
    // byte or invalid UTF-8.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        size_t n = utf8SequenceLength(p, left);
        // A length of 1 comes back for ASCII too; only a byte of 0x80 or more marks an invalid or
        // truncated sequence. Empty text is valid.
        if (n == 1 && p[0] >= 0x80) {
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

std::string PageTextToUtf8(std::string_view text)
{
    // Plain ASCII is valid UTF-8 and comes back unchanged.
    return IsValidUtf8(text) ? std::string(text) : Gb18030ToUtf8(text);
}

bool CharsetToUtf8(std::string_view text, const std::string& charset, std::string& out)
{
    // The pair is opened here only to learn whether iconv knows the label, so that false lets the
    // caller fall back.
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(cd);
    // Each rejected byte gets its own replacement, so a broken three-byte sequence can give up to
    // three.
    out = convert("UTF-8", charset.c_str(), text, [](char*& in, size_t& left, std::string& converted) {
        converted += kReplacementUtf8;
        ++in;
        --left;
    });
    return true;
}

CharsetDeclaration FindCharsetDeclaration(std::string_view page)
{
    // Only tags that begin within this many bytes are looked at, though a tag begun there is read
    // to its end.
    constexpr std::size_t kPrescanBytes = 4096;
    const std::size_t n = page.size();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Reads one attribute at i; false at the tag's end (i then stands on ">" or past the text).
    auto attribute = [&](std::size_t& i, std::string& name, std::string& value) {
        name.clear();
        value.clear();
        // Slashes separate attributes as spaces do, as in <meta/charset=x>.
        while (i < n && (isSpace(page[i]) || page[i] == '/')) {
            ++i;
        }
        if (i >= n || page[i] == '>') {
            return false;
        }
        for (; i < n; ++i) {
            const char c = page[i];
            // An "=" ends the name only once the name has a character.
            if (c == '=' && !name.empty()) {
                break;
            }
            // Spaces before "=" are allowed, as in charset = x; a name followed by anything else
            // is an attribute with no value.
            if (isSpace(c)) {
                while (i < n && isSpace(page[i])) {
                    ++i;
                }
                if (i >= n || page[i] != '=') {
                    return true;
                }
                break;
            }
            if (c == '/' || c == '>') {
                return true;
            }
            name += lower(c);
        }
        if (i >= n) {
            return true;
        }
        ++i; // "="
        while (i < n && isSpace(page[i])) {
            ++i;
        }
        // A quoted value runs to the matching quote, or to the end of the text when it is never
        // closed.
        if (i < n && (page[i] == '"' || page[i] == '\'')) {
            const char quote = page[i++];
            for (; i < n && page[i] != quote; ++i) {
                // Values are lower-cased, which lets LabelledTextToUtf8 compare labels exactly.
                value += lower(page[i]);
            }
            i = std::min(i + 1, n);
            return true;
        }
        for (; i < n && !isSpace(page[i]) && page[i] != '>'; ++i) {
            value += lower(page[i]);
        }
        return true;
    };
    // The label after "charset" and "=" in a content-type value; empty when there is none.
    auto fromContent = [&](const std::string& content) {
        // Each "charset" is tried in turn and one not followed by "=" is skipped, so "text/html;
        // charsetx; charset=gbk" gives "gbk".
        for (std::size_t at = content.find("charset"); at != std::string::npos; at = content.find("charset", at + 7)) {
            std::size_t i = at + 7;
            while (i < content.size() && isSpace(content[i])) {
                ++i;
            }
            if (i >= content.size() || content[i] != '=') {
                continue;
            }
            ++i;
            while (i < content.size() && isSpace(content[i])) {
                ++i;
            }
            if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
                const std::size_t close = content.find(content[i], i + 1);
                // An unclosed quote gives an empty label.
                return close == std::string::npos ? std::string() : content.substr(i + 1, close - i - 1);
            }
            std::size_t end = i;
            while (end < content.size() && !isSpace(content[end]) && content[end] != ';') {
                ++end;
            }
            return content.substr(i, end - i);
        }
        return std::string();
    };
    std::size_t i = 0;
    std::string name;
    std::string value;
    while (i < n && i < kPrescanBytes) {
        if (page[i] != '<') {
            ++i;
            continue;
        }
        const std::size_t lt = i;
        // A comment is skipped whole, even past the prescan limit, and "<!-->" already ends it; an
        // unclosed comment ends the scan.
        if (page.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = page.find("-->", lt + 2);
            i = end == std::string_view::npos ? n : end + 3;
            continue;
        }
        // The attributes of an end tag are read and ignored, so that text inside them is not taken
        // for a tag.
        const bool bEnd = lt + 1 < n && page[lt + 1] == '/';
        const std::size_t nameBegin = lt + (bEnd ? 2 : 1);
        if (nameBegin < n && isLetter(page[nameBegin])) {
            std::size_t nameEnd = nameBegin;
            while (nameEnd < n && !isSpace(page[nameEnd]) && page[nameEnd] != '>' && page[nameEnd] != '/') {
                ++nameEnd;
            }
            const std::string tagName = ascii::ToLower(page.substr(nameBegin, nameEnd - nameBegin));
            i = nameEnd;
            bool bGotPragma = false;
            bool bCharsetAttr = false;
            bool bSeenHttpEquiv = false;
            bool bSeenContent = false;
            bool bSeenName = false;
            std::string label;
            // Only the first http-equiv, content and charset of a meta count. A charset attribute
            // replaces a label taken from content in either order, since content fills the label
            // only while it is empty.
            while (attribute(i, name, value)) {
                if (bEnd || tagName != "meta") {
                    continue;
                }
                if (name == "name") {
                    bSeenName = true;
                } else if (name == "http-equiv" && !bSeenHttpEquiv) {
                    bSeenHttpEquiv = true;
                    bGotPragma = value == "content-type";
                } else if (name == "content" && !bSeenContent) {
                    bSeenContent = true;
                    if (label.empty()) {
                        label = fromContent(value);
                    }
                } else if (name == "charset" && !bCharsetAttr) {
                    bCharsetAttr = true;
                    label = value;
                }
            }
            i = std::min(i + 1, n);
            std::string_view trimmed = label;
            while (!trimmed.empty() && isSpace(trimmed.front())) {
                trimmed.remove_prefix(1);
            }
            while (!trimmed.empty() && isSpace(trimmed.back())) {
                trimmed.remove_suffix(1);
            }
            // A content type with neither http-equiv nor name is taken too: pages written that way mean it, and
            // saved pages have always been read by it.
            if (tagName == "meta" && !bEnd && !trimmed.empty() &&
                (bCharsetAttr || bGotPragma || (!bSeenHttpEquiv && !bSeenName))) {
                // For example <meta name=x content="charset=gbk"> is passed over; a blank label
                // also lets the scan go on.
                return {std::string(trimmed), lt, i};
            }
            if (!bEnd && (tagName == "script" || tagName == "style")) {
                // What a script or style block says is text, not a declaration.
                const std::string lowerPage = ascii::ToLower(page.substr(i, kPrescanBytes));
                // The closing tag is looked for only within 4096 bytes after the opening tag; when
                // it is not found, scanning resumes after that window.
                const std::size_t close = lowerPage.find("</" + tagName);
                i = close == std::string::npos ? i + lowerPage.size() : i + close;
            }
            continue;
        }
        // Declarations, processing instructions and "</" not followed by a letter are skipped up
        // to the next ">".
        if (lt + 1 < n && (page[lt + 1] == '!' || page[lt + 1] == '/' || page[lt + 1] == '?')) {
            const std::size_t gt = page.find('>', lt + 1);
            i = gt == std::string_view::npos ? n : gt + 1;
            continue;
        }
        // A "<" followed by anything else is plain text.
        ++i;
    }
    return {};
}

std::string DeclaredCharset(std::string_view page)
{
    return FindCharsetDeclaration(page).strLabel;
}

std::string LabelledTextToUtf8(std::string_view text, const std::string& label)
{
    // Labels are compared exactly, so they must already be lower-case and trimmed, as
    // FindCharsetDeclaration returns them. Text labelled UTF-8 that fails the check is still read
    // as GB18030.
    if (label.empty() || label == "utf-8" || label == "utf8") {
        return PageTextToUtf8(text);
    }
    if (label == "gb2312" || label == "gbk" || label == "gb18030" || label == "x-gbk" || label == "cp936" ||
        label == "euc-cn" || label == "x-euc-cn") {
        return Gb18030ToUtf8(text);
    }
    std::string out;
    // Windows-1252 also decodes the bytes 0x80 to 0x9F, which these labels leave undefined.
    const bool bLatin = label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii";
    if (CharsetToUtf8(text, bLatin ? "WINDOWS-1252" : label, out)) {
        return out;
    }
    // A label iconv does not know falls back to the rule for unlabelled text.
    return PageTextToUtf8(text);
}

std::string Utf8ToGb18030(std::string_view utf8)
{
    // An invalid UTF-8 byte, or a character the converter cannot write (a few private-use ones): GB18030
    // can encode U+FFFD.
    return convert("GB18030", "UTF-8", utf8, replacingUtf8("\x84\x31\xA4\x37"));
}

std::string Gb18030ToUtf8(std::string_view gb)
{
    // Each rejected byte is replaced and skipped on its own, so a broken two-byte pair can give
    // two replacements.
    return convert("UTF-8", "GB18030", gb, [](char*& in, size_t& left, std::string& out) {
        // Code page 936 writes the euro sign as the single byte 0x80, which GB18030 leaves undefined.
        out += static_cast<unsigned char>(*in) == 0x80 ? "\xE2\x82\xAC" : kReplacementUtf8;
        ++in;
        --left;
    });
}

std::string Cp936ToUtf8(std::string_view cp936)
{
    // Like GB18030, each rejected byte is replaced on its own.
    return convert("UTF-8", "CP936", cp936, [](char*& in, size_t& left, std::string& out) {
        out += kReplacementUtf8;
        ++in;
        --left;
    });
}

std::string Utf8ToUtf16Le(std::string_view utf8)
{
    return convert("UTF-16LE", "UTF-8", utf8, replacingUtf8(std::string("\xFD\xFF", 2)));
}

std::string Utf16LeToUtf8(std::string_view utf16le)
{
    return convert("UTF-8", "UTF-16LE", utf16le, [](char*& in, size_t& left, std::string& out) {
        out += kReplacementUtf8;
        // A rejected unit skips two bytes, but a final odd byte is skipped alone.
        size_t step = left >= 2 ? 2 : left;
        in += step;
        left -= step;
    });
}

std::string Utf8ToCp936(std::string_view utf8, Cp936Escape escape)
{
    return convert("CP936", "UTF-8", utf8, [escape](char*& in, size_t& left, std::string& out) {
        const auto* p = reinterpret_cast<const unsigned char*>(in);
        size_t n = utf8SequenceLength(p, left);
        // An invalid byte is escaped as U+FFFD and skipped alone.
        unsigned code = (n == 1 && p[0] >= 0x80) ? 0xFFFDu : decodeUtf8(p, n);
        char buffer[32];
        switch (escape) {
        case Cp936Escape::Reference:
            std::snprintf(buffer, sizeof buffer, "&#%u;", code);
            break;
        case Cp936Escape::Css:
            // The trailing space ends the hex escape, so a following hex digit is not read as part
            // of it; for example U+1F600 gives "\1f600 ".
            std::snprintf(buffer, sizeof buffer, "\\%x ", code);
            break;
        case Cp936Escape::Script:
            if (code > 0xFFFF) {
                const unsigned v = code - 0x10000;
                std::snprintf(buffer, sizeof buffer, "\\u%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            } else {
                std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
            }
            break;
        }
        out += buffer;
        in += n;
        left -= n;
    });
}

std::string Utf8ToCp936WithReferences(std::string_view utf8)
{
    return Utf8ToCp936(utf8, Cp936Escape::Reference);
}

} // namespace codepage
