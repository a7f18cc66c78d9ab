/*
 * Reads a contents file into a tree of named topics. Parse decodes the bytes to UTF-8, then scans
 * tag by tag. It tracks <UL> nesting as paths of indices into the tree, and it collects the Name
 * and Local params between an <OBJECT> and its </OBJECT>. parseAttributes splits a tag's
 * attributes and decodes character references in each value through DecodeEntities. Malformed
 * input ends the scan or is skipped; it never throws.
 */
#include "ChmSitemapReader.h"

#include <cstdint>
#include <map>
#include <utility>

#include "download/AsciiText.h"
#include "platform/CodePage.h"

namespace
{

bool isSpace(char c)
{
    // Only ASCII whitespace counts, whatever the locale.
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

// The attributes of one tag, names lower-cased; the first of a name counts.
std::map<std::string, std::string> parseAttributes(std::string_view tag)
{
    // Example: `param name="Name" VALUE=a&amp;b` gives name → "Name" and value → "a&b".
    std::map<std::string, std::string> attributes;
    std::size_t i = 0;
    const std::size_t n = tag.size();
    // Skip the tag's own name.
    while (i < n && !isSpace(tag[i]) && tag[i] != '/') {
        ++i;
    }
    while (i < n) {
        // Slashes between attributes are skipped, so a self-closing "/" adds no attribute. Each
        // pass consumes at least one character, so the loop always ends.
        while (i < n && (isSpace(tag[i]) || tag[i] == '/')) {
            ++i;
        }
        const std::size_t nameStart = i;
        while (i < n && !isSpace(tag[i]) && tag[i] != '=' && tag[i] != '/') {
            ++i;
        }
        const std::string name = ascii::ToLower(tag.substr(nameStart, i - nameStart));
        while (i < n && isSpace(tag[i])) {
            ++i;
        }
        std::string_view value;
        if (i < n && tag[i] == '=') {
            ++i;
            while (i < n && isSpace(tag[i])) {
                ++i;
            }
            if (i < n && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const std::size_t valueStart = i;
                while (i < n && tag[i] != quote) {
                    ++i;
                }
                value = tag.substr(valueStart, i - valueStart);
                // A quote that is never closed takes the rest of the tag as the value.
                if (i < n) {
                    ++i;
                }
            } else {
                const std::size_t valueStart = i;
                // An unquoted value runs to the next whitespace and may include "/".
                while (i < n && !isSpace(tag[i])) {
                    ++i;
                }
                value = tag.substr(valueStart, i - valueStart);
            }
        }
        // An attribute without "=" gets an empty value. An empty name (a stray "=") is dropped.
        if (!name.empty() && attributes.count(name) == 0) {
            attributes.emplace(name, CChmSitemapReader::DecodeEntities(value));
        }
    }
    return attributes;
}

std::string tagName(std::string_view tag)
{
    std::size_t i = 0;
    // The name is lower-cased, so "UL" and "/Ul" come out as "ul" and "/ul".
    while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '>') {
        ++i;
    }
    return ascii::ToLower(tag.substr(0, i));
}

std::string valueOf(const std::map<std::string, std::string>& attributes, const std::string& name)
{
    const auto found = attributes.find(name);
    return found == attributes.end() ? std::string() : found->second;
}

// The number a numeric reference's digits give; false when they are none or not all digits.
bool parseNumber(std::string_view digits, int nBase, std::uint32_t& code)
{
    if (digits.empty()) {
        return false;
    }
    code = 0;
    for (const char c : digits) {
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (nBase == 16 && c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (nBase == 16 && c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        // The bound is checked before each multiply. Code is then at most 0x10FFFF × 16 + 15 =
        // 0x10FFFFF, well inside 32 bits. A result over 0x10FFFF is rejected by the caller.
        if (v < 0 || code > 0x10FFFF) {
            return false;
        }
        code = code * static_cast<std::uint32_t>(nBase) + static_cast<std::uint32_t>(v);
    }
    return true;
}

} // namespace

std::string CChmSitemapReader::DecodeText(std::string_view data)
{
    if (codepage::IsValidUtf8(data)) {
        return std::string(data);
    }
    return codepage::Gb18030ToUtf8(data);
}

std::string CChmSitemapReader::DecodeEntities(std::string_view text)
{
    // A value without "&" is returned unchanged without building a new string.
    if (text.find('&') == std::string_view::npos) {
        return std::string(text);
    }
    static const std::map<std::string, std::string, std::less<>> kNamed = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"},
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A reference runs from "&" to the nearest ";" at most 10 characters on, e.g.
        // "&#x10FFFF;". Otherwise the "&" is copied as plain text.
        const std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos || semi - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string_view ref = text.substr(i + 1, semi - i - 1);
        std::uint32_t code = 0;
        bool bOk = false;
        if (ref.size() > 1 && ref[0] == '#' && (ref[1] == 'x' || ref[1] == 'X')) {
            bOk = parseNumber(ref.substr(2), 16, code);
        } else if (!ref.empty() && ref[0] == '#') {
            bOk = parseNumber(ref.substr(1), 10, code);
        }
        // Names are matched lower-cased, so "&AMP;" decodes too.
        const auto named = kNamed.find(ascii::ToLower(ref));
        // A valid number is used before any name. Zero, values past 0x10FFFF and surrogates
        // D800–DFFF are kept as written.
        if (bOk && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            codepage::AppendUtf8(out, code);
        } else if (named != kNamed.end()) {
            out += named->second;
        } else {
            out += text.substr(i, semi - i + 1);
        }
        i = semi + 1;
    }
    return out;
}

std::vector<ChmSitemapTopic> CChmSitemapReader::Parse(std::string_view data)
{
    // Decoding comes first, so every offset below refers to the UTF-8 text.
    const std::string text = DecodeText(data);
    std::vector<ChmSitemapTopic> root;
    // The list each open <UL> adds to; the entry a nested <UL> goes under is the last one of the list
    // above it. Paths hold indices, so the vectors may grow freely.
    std::vector<std::vector<std::size_t>> levels; // path of indices from root to the list being filled
    std::vector<std::size_t> current;             // path of the list being filled (empty = root)
    // The reference it returns is used at once, before anything is added to the tree.
    auto listAt = [&root](const std::vector<std::size_t>& path) -> std::vector<ChmSitemapTopic>& {
        std::vector<ChmSitemapTopic>* list = &root;
        for (const std::size_t index : path) {
            list = &(*list)[index].children;
        }
        return *list;
    };
    // nDepth counts every open <UL>; levels holds one entry per <UL> only up to MAX_DEPTH.
    int nDepth = 0;
    int nCount = 0;
    bool bInTopic = false;
    bool bSitemap = false;
    ChmSitemapTopic topic;

    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('<', i);
        if (open == std::string::npos) {
            break;
        }
        // A commented-out entry is skipped whole. A comment never closed ends the scan.
        if (text.compare(open, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", open + 4);
            i = end == std::string::npos ? text.size() : end + 3;
            continue;
        }
        const std::size_t close = text.find('>', open + 1);
        // A tag never closed ends the scan; what was read so far is kept.
        if (close == std::string::npos) {
            break;
        }
        const std::string_view tag = std::string_view(text).substr(open + 1, close - open - 1);
        i = close + 1;
        const std::string name = tagName(tag);
        if (name == "ul") {
            ++nDepth;
            // A <UL> this deep pushes nothing, so its </UL> must pop nothing either. Example: the
            // 33rd nested <UL> and its </UL> only move nDepth 32 → 33 → 32.
            if (nDepth > MAX_DEPTH) {
                continue;
            }
            levels.push_back(current);
            std::vector<ChmSitemapTopic>& list = listAt(current);
            // A <UL> with no entry before it stays in the same list, and its </UL> restores that
            // same path.
            if (!list.empty()) {
                current.push_back(list.size() - 1);
            }
        } else if (name == "/ul") {
            // A </UL> with nothing open is ignored.
            if (nDepth > 0) {
                if (nDepth <= MAX_DEPTH && !levels.empty()) {
                    current = levels.back();
                    levels.pop_back();
                }
                --nDepth;
            }
        } else if (name == "object") {
            const auto attributes = parseAttributes(tag);
            // Any <OBJECT> starts a new entry, dropping one left unclosed. Only a text/sitemap one
            // collects params.
            bInTopic = true;
            bSitemap = ascii::EqualsNoCase(valueOf(attributes, "type"), "text/sitemap");
            topic = ChmSitemapTopic();
        } else if (name == "param" && bInTopic && bSitemap) {
            const auto attributes = parseAttributes(tag);
            const std::string param = ascii::ToLower(valueOf(attributes, "name"));
            const std::string value = valueOf(attributes, "value");
            // An entry may name several topics; the first name and the first address count.
            if (param == "name" && topic.strName.empty()) {
                topic.strName = trimmed(value);
            } else if (param == "local" && topic.strLocal.empty()) {
                topic.strLocal = trimmed(value);
            }
        } else if (name == "/object") {
            // An entry is kept only if it has a name or an address and MAX_TOPICS is not reached.
            // One with only an address takes the address as its name.
            if (bInTopic && bSitemap && (!topic.strName.empty() || !topic.strLocal.empty()) && nCount < MAX_TOPICS) {
                if (topic.strName.empty()) {
                    topic.strName = topic.strLocal;
                }
                listAt(current).push_back(std::move(topic));
                ++nCount;
            }
            bInTopic = false;
            topic = ChmSitemapTopic();
        }
    }
    return root;
}
