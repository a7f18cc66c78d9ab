#include "StyleSheetRepair.h"

#include <algorithm>

#include "download/AsciiText.h"

namespace book
{
namespace
{

constexpr std::size_t npos = std::string_view::npos;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNonAscii(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

bool isEscape(std::string_view s, std::size_t i)
{
    return i + 1 < s.size() && s[i] == '\\' && s[i + 1] != '\n' && s[i + 1] != '\r' && s[i + 1] != '\f';
}

// One past the comment, string or escape that starts at i; i itself when none does.
std::size_t skipOpaque(std::string_view s, std::size_t i)
{
    if (s.substr(i, 2) == "/*") {
        const std::size_t end = s.find("*/", i + 2);
        return end == npos ? s.size() : end + 2;
    }
    if (s[i] == '"' || s[i] == '\'') {
        // A string also ends, unclosed, at a line end.
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            if (s[j] == '\\') {
                ++j;
            } else if (s[j] == s[i] || s[j] == '\n') {
                return j + 1;
            }
        }
        return s.size();
    }
    if (s[i] == '\\') {
        return std::min(i + 2, s.size());
    }
    return i;
}

// One past the bracket that closes the one at s[open] ("{", "(" or "["); npos when it is never closed.
// Brackets of every kind nest inside each other and a closing bracket of another kind is only text, as a
// browser reads them; the same reading decides where a prelude stops and where a block ends, so that a
// sheet with the broken rules left out reads the same way again.
std::size_t matchingClose(std::string_view s, std::size_t open)
{
    std::string expected;
    for (std::size_t i = open; i < s.size();) {
        const std::size_t past = skipOpaque(s, i);
        if (past != i) {
            i = past;
            continue;
        }
        const char c = s[i];
        if (c == '{') {
            expected += '}';
        } else if (c == '(') {
            expected += ')';
        } else if (c == '[') {
            expected += ']';
        } else if (!expected.empty() && c == expected.back()) {
            expected.pop_back();
            if (expected.empty()) {
                return i + 1;
            }
        }
        ++i;
    }
    return npos;
}

// The position of the first of stops outside comments, strings and brackets at or after i; npos when none.
std::size_t findOutside(std::string_view s, std::size_t i, std::string_view stops)
{
    while (i < s.size()) {
        const std::size_t past = skipOpaque(s, i);
        if (past != i) {
            i = past;
            continue;
        }
        const char c = s[i];
        if (stops.find(c) != npos) {
            return i;
        }
        if (c == '(' || c == '[' || c == '{') {
            i = matchingClose(s, i);
            if (i == npos) {
                return npos;
            }
            continue;
        }
        ++i;
    }
    return npos;
}

// One past the "}" that closes the block opened at s[open]; the end of the text for a block left open.
std::size_t blockEnd(std::string_view s, std::size_t open)
{
    const std::size_t end = matchingClose(s, open);
    return end == npos ? s.size() : end;
}

// One past the identifier at i; npos when none starts there.
std::size_t identEnd(std::string_view s, std::size_t i)
{
    if (i < s.size() && s[i] == '-') {
        ++i;
        if (i < s.size() && s[i] == '-') {
            ++i;
        } else if (!(i < s.size() && (isLetter(s[i]) || s[i] == '_' || isNonAscii(s[i]) || isEscape(s, i)))) {
            return npos;
        }
    } else if (!(i < s.size() && (isLetter(s[i]) || s[i] == '_' || isNonAscii(s[i]) || isEscape(s, i)))) {
        return npos;
    }
    while (i < s.size()) {
        if (isEscape(s, i)) {
            i += 2;
        } else if (isLetter(s[i]) || isDigit(s[i]) || s[i] == '-' || s[i] == '_' || isNonAscii(s[i])) {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// Whether a rule's prelude is a list of selectors a browser accepts. Pseudo-class arguments and
// attribute tests are taken as they come; what fails here is what fails in every browser: a class or id
// that is no identifier (".1", "#2col"), a stray character, an empty selector or a dangling combinator.
bool isSelectorList(std::string_view s)
{
    bool bAny = false;        // the current selector has a compound
    bool bCombinator = false; // a combinator waits for its right-hand compound
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isSpace(c)) {
            ++i;
        } else if (s.substr(i, 2) == "/*") {
            i = skipOpaque(s, i);
        } else if (c == ',') {
            if (!bAny || bCombinator) {
                return false;
            }
            bAny = false;
            ++i;
        } else if (c == '>' || c == '+' || c == '~') {
            if (!bAny || bCombinator) {
                return false;
            }
            bCombinator = true;
            ++i;
        } else {
            // One compound selector, up to white space, a combinator or a comma.
            bool bSimple = false;
            while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != '>' && s[i] != '+' && s[i] != '~' &&
                   s.substr(i, 2) != "/*") {
                const char d = s[i];
                std::size_t next = npos;
                if (d == '*' || d == '&') {
                    next = i + 1;
                } else if (d == '|') {
                    next = i + 1 < s.size() && s[i + 1] == '*' ? i + 2 : identEnd(s, i + 1);
                } else if (d == '.' || d == '#') {
                    next = identEnd(s, i + 1);
                } else if (d == '[') {
                    next = matchingClose(s, i);
                } else if (d == ':') {
                    const std::size_t name = i + 1 < s.size() && s[i + 1] == ':' ? i + 2 : i + 1;
                    next = identEnd(s, name);
                    if (next != npos && next < s.size() && s[next] == '(') {
                        next = matchingClose(s, next);
                    }
                } else {
                    next = identEnd(s, i);
                }
                if (next == npos) {
                    return false;
                }
                i = next;
                bSimple = true;
            }
            if (!bSimple) {
                return false;
            }
            bAny = true;
            bCombinator = false;
        }
    }
    return bAny && !bCombinator;
}

// At-rules whose block holds rules rather than declarations.
bool holdsRules(std::string_view atKeyword)
{
    const std::string name = ascii::ToLower(atKeyword);
    return name == "media" || name == "supports" || name == "document" || name == "-moz-document" || name == "layer" ||
           name == "container" || name == "scope";
}

void rules(std::string_view s, std::string& out, int& nDropped)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isSpace(c) || c == '}') {
            out += c;
            ++i;
            continue;
        }
        if (s.substr(i, 2) == "/*") {
            const std::size_t end = skipOpaque(s, i);
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        if (s.substr(i, 4) == "<!--" || s.substr(i, 3) == "-->") {
            const std::size_t n = s[i] == '<' ? 4 : 3;
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        if (c == '@') {
            const std::size_t stop = findOutside(s, i, ";{");
            if (stop == npos || s[stop] == ';') {
                const std::size_t end = stop == npos ? s.size() : stop + 1;
                out.append(s.substr(i, end - i));
                i = end;
                continue;
            }
            const std::size_t end = blockEnd(s, stop);
            std::size_t nameEnd = i + 1;
            while (nameEnd < stop && !isSpace(s[nameEnd]) && s[nameEnd] != '(' && s[nameEnd] != '{') {
                ++nameEnd;
            }
            if (!holdsRules(s.substr(i + 1, nameEnd - i - 1))) {
                out.append(s.substr(i, end - i));
            } else {
                out.append(s.substr(i, stop + 1 - i));
                const bool bClosed = s[end - 1] == '}' && end - 1 > stop;
                rules(s.substr(stop + 1, (bClosed ? end - 1 : end) - stop - 1), out, nDropped);
                if (bClosed) {
                    out += '}';
                }
            }
            i = end;
            continue;
        }
        const std::size_t open = findOutside(s, i, "{");
        if (open == npos) {
            out.append(s.substr(i));
            break;
        }
        const std::size_t end = blockEnd(s, open);
        if (isSelectorList(s.substr(i, open - i))) {
            out.append(s.substr(i, end - i));
        } else {
            ++nDropped;
        }
        i = end;
    }
}

} // namespace

std::string WithoutBrokenRules(std::string_view sheet, int* pDropped)
{
    std::string out;
    out.reserve(sheet.size());
    int nDropped = 0;
    rules(sheet, out, nDropped);
    if (pDropped) {
        *pDropped = nDropped;
    }
    return out;
}

} // namespace book
