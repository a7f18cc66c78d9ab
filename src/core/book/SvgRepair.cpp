#include "SvgRepair.h"

#include <algorithm>

namespace book
{
namespace
{

constexpr std::size_t npos = std::string_view::npos;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpaces(std::string_view s, std::size_t i)
{
    while (i < s.size() && isSpace(s[i])) {
        ++i;
    }
    return i;
}

// One past the quoted literal at i; npos when it is not closed.
std::size_t literalEnd(std::string_view s, std::size_t i)
{
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) {
        return npos;
    }
    const std::size_t close = s.find(s[i], i + 1);
    return close == npos ? npos : close + 1;
}

void addFix(SvgRepair& repair, const std::string& fix)
{
    if (std::find(repair.fixes.begin(), repair.fixes.end(), fix) == repair.fixes.end()) {
        repair.fixes.push_back(fix);
    }
}

std::string_view localName(std::string_view name)
{
    const std::size_t colon = name.find(':');
    return colon == npos ? name : name.substr(colon + 1);
}

// An internal subset without its external entity declarations. bBroken is set when the subset does
// not parse (a literal or declaration left open, quotes or markup outside a declaration): the subset
// was cut where the first "]" outside literals stands, which means nothing in such a subset.
std::string internalEntities(std::string_view subset, bool& bDropped, bool& bBroken)
{
    std::string out;
    std::size_t i = 0;
    while (i < subset.size()) {
        if (subset.substr(i, 4) == "<!--") {
            const std::size_t end = subset.find("-->", i + 4);
            const std::size_t stop = end == npos ? subset.size() : end + 3;
            out.append(subset.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (subset[i] != '<') {
            bBroken = bBroken || subset[i] == '"' || subset[i] == '\'';
            out += subset[i++];
            continue;
        }
        // A declaration, up to its ">" outside quoted literals.
        std::size_t j = i + 1;
        bool bExternal = false;
        std::string_view words;
        while (j < subset.size() && subset[j] != '>') {
            if (subset[j] == '"' || subset[j] == '\'') {
                const std::size_t end = literalEnd(subset, j);
                bBroken = bBroken || end == npos;
                j = end == npos ? subset.size() : end;
                continue;
            }
            const std::size_t start = j;
            while (j < subset.size() && !isSpace(subset[j]) && subset[j] != '>' && subset[j] != '"' &&
                   subset[j] != '\'') {
                ++j;
            }
            words = subset.substr(start, j - start);
            bBroken = bBroken || words.find('<') != npos;
            bExternal = bExternal || words == "SYSTEM" || words == "PUBLIC";
            j = std::max(j, start + 1);
        }
        bBroken = bBroken || j >= subset.size();
        const std::size_t stop = std::min(j + 1, subset.size());
        if (subset.substr(i, 8) == "<!ENTITY" && bExternal) {
            bDropped = true;
        } else {
            out.append(subset.substr(i, stop - i));
        }
        i = stop;
    }
    return out;
}

// The DOCTYPE at s[i] as a book may hold it (possibly nothing); end is set one past it.
std::string doctype(std::string_view s, std::size_t i, std::size_t& end, SvgRepair& repair)
{
    std::size_t j = skipSpaces(s, i + 9);
    const std::size_t nameBegin = j;
    while (j < s.size() && !isSpace(s[j]) && s[j] != '[' && s[j] != '>') {
        ++j;
    }
    const std::string_view name = s.substr(nameBegin, j - nameBegin);
    j = skipSpaces(s, j);
    bool bExternal = false;
    for (const std::string_view keyword : {"PUBLIC", "SYSTEM"}) {
        if (s.substr(j, keyword.size()) != keyword) {
            continue;
        }
        bExternal = true;
        j += keyword.size();
        for (int n = keyword == "PUBLIC" ? 2 : 1; n > 0; --n) {
            j = skipSpaces(s, j);
            const std::size_t past = literalEnd(s, j);
            if (past == npos) {
                break;
            }
            j = past;
        }
        j = skipSpaces(s, j);
    }
    std::string subset;
    bool bDroppedEntity = false;
    bool bBroken = false;
    if (j < s.size() && s[j] == '[') {
        // The subset ends at the first "]" outside literals and comments.
        std::size_t k = j + 1;
        while (k < s.size() && s[k] != ']') {
            if (s[k] == '"' || s[k] == '\'') {
                const std::size_t past = literalEnd(s, k);
                k = past == npos ? s.size() : past;
            } else if (s.substr(k, 4) == "<!--") {
                const std::size_t close = s.find("-->", k + 4);
                k = close == npos ? s.size() : close + 3;
            } else {
                ++k;
            }
        }
        subset = internalEntities(s.substr(j + 1, k - j - 1), bDroppedEntity, bBroken);
        j = std::min(k + 1, s.size());
    }
    const std::size_t close = s.find('>', j);
    end = close == npos ? s.size() : close + 1;
    if (bBroken) {
        addFix(repair, "left out a DOCTYPE that does not parse");
        return {};
    }
    if (!bExternal && !bDroppedEntity) {
        return std::string(s.substr(i, end - i));
    }
    addFix(repair, "left out the external DTD");
    if (subset.find_first_not_of(" \t\r\n") == std::string::npos) {
        return {};
    }
    return "<!DOCTYPE " + std::string(name) + " [" + subset + "]>";
}

struct Attribute
{
    std::string_view name;
    std::string_view text; // as written, from the name to the end of the value
};

// The start tag at s[i] as a book may hold it; end is set one past it.
std::string startTag(std::string_view s, std::size_t i, std::size_t& end, SvgRepair& repair)
{
    std::size_t j = i + 1;
    while (j < s.size() && !isSpace(s[j]) && s[j] != '/' && s[j] != '>') {
        ++j;
    }
    const std::string_view name = s.substr(i + 1, j - i - 1);
    const std::string_view local = localName(name);
    if (local == "font" || local == "font-face") {
        repair.bFont = true;
    }
    std::vector<Attribute> attributes;
    std::vector<std::string_view> dropped;
    for (;;) {
        j = skipSpaces(s, j);
        if (j >= s.size() || s[j] == '>' || s[j] == '/') {
            break;
        }
        const std::size_t nameBegin = j;
        while (j < s.size() && !isSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') {
            ++j;
        }
        const std::string_view attribute = s.substr(nameBegin, j - nameBegin);
        std::size_t k = skipSpaces(s, j);
        bool bUnquoted = false;
        if (k < s.size() && s[k] == '=') {
            k = skipSpaces(s, k + 1);
            if (k < s.size() && (s[k] == '"' || s[k] == '\'')) {
                const std::size_t past = literalEnd(s, k);
                j = past == npos ? s.size() : past;
            } else {
                // A value without quotes is no XML: it runs to white space or the tag's end, and the
                // attribute is left out, since written again it could take the next one for its value.
                bUnquoted = true;
                j = k;
                while (j < s.size() && !isSpace(s[j]) && s[j] != '>' && s.substr(j, 2) != "/>") {
                    ++j;
                }
            }
        }
        if (attribute.empty()) {
            ++j;
            continue;
        }
        if (bUnquoted || !IsSvgAttributeKept(attribute)) {
            dropped.push_back(attribute);
            continue;
        }
        attributes.push_back({attribute, s.substr(nameBegin, j - nameBegin)});
    }
    const std::size_t close = s.find('>', j);
    end = close == npos ? s.size() : close + 1;
    if (close == npos) {
        // A tag cut off by the end of the file is no element: nothing is added after it.
        return std::string(s.substr(i));
    }
    const std::string_view tail = s.substr(j, end - j);
    for (const std::string_view attribute : dropped) {
        addFix(repair, "left out the attribute " + std::string(attribute));
    }
    bool bChanged = !dropped.empty();

    std::string added;
    const SvgRequiredAttribute required = RequiredSvgAttribute(local);
    if (required.pName && std::none_of(attributes.begin(), attributes.end(),
                                       [&](const Attribute& a) { return a.name == required.pName; })) {
        added = std::string(" ") + required.pName + "=\"" + required.pValue + "\"";
        addFix(repair, "added the " + std::string(required.pName) + " of <" + std::string(local) + ">");
        bChanged = true;
    }
    if (!bChanged) {
        return std::string(s.substr(i, end - i));
    }
    std::string tag = "<" + std::string(name);
    for (const auto& a : attributes) {
        tag += " ";
        tag += a.text;
    }
    return tag + added + std::string(tail);
}

} // namespace

bool IsSvgAttributeKept(std::string_view name)
{
    // A property of SVG 1.1's drafts that no browser ever drew with; drawing programs still write it.
    return name != "enable-background";
}

SvgRequiredAttribute RequiredSvgAttribute(std::string_view element)
{
    // A gradient stop without an offset starts the gradient (offset 0), as browsers draw it.
    if (element == "stop") {
        return {"offset", "0"};
    }
    return {nullptr, nullptr};
}

SvgRepair RepairSvg(std::string_view s)
{
    SvgRepair repair;
    std::string& out = repair.strText;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, lt - i));
        // Comments, character data and processing instructions are copied whole.
        std::size_t end = npos;
        for (const auto& [open, close] :
             {std::pair<std::string_view, std::string_view>{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}}) {
            if (s.substr(lt, open.size()) == open) {
                const std::size_t at = s.find(close, lt + open.size());
                end = at == npos ? s.size() : at + close.size();
                break;
            }
        }
        if (end != npos) {
            out.append(s.substr(lt, end - lt));
        } else if (s.substr(lt, 9) == "<!DOCTYPE") {
            out += doctype(s, lt, end, repair);
        } else if (lt + 1 < s.size() && (s[lt + 1] == '/' || s[lt + 1] == '!')) {
            const std::size_t close = s.find('>', lt);
            end = close == npos ? s.size() : close + 1;
            out.append(s.substr(lt, end - lt));
        } else {
            out += startTag(s, lt, end, repair);
        }
        i = end;
    }
    return repair;
}

} // namespace book
