#pragma once

#include <string>
#include <string_view>

namespace book
{

// The sheet without the rules whose selectors do not parse (".1 { … }", "p; q { … }"), left out whole
// as a browser leaves them out, so a book's validator does not reject the sheet; the rules inside
// @media, @supports and similar blocks are checked too, everything else stays byte for byte.
// *pDropped (when given) is the number of rules left out.
std::string WithoutBrokenRules(std::string_view sheet, int* pDropped = nullptr);

} // namespace book
