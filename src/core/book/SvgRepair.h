#pragma once

#include <string>
#include <string_view>
#include <vector>

// SVG as an EPUB book may hold it: pictures from the web often carry what their drawing program wrote
// and browsers ignore (attributes of no standard, a DOCTYPE naming the old DTD), which book validators and
// strict readers refuse.
namespace book
{

struct SvgRepair
{
    std::string strText;            // the picture as the book stores it
    bool bFont = false;             // the file is an SVG font, which no reading system uses
    std::vector<std::string> fixes; // what was changed, each once (English, for a warning: "left out …")
};

// svg made acceptable: a DOCTYPE's external subset (and external entities) go, attributes no reader
// knows go, and attributes an element must have are added with their default value. Everything else
// stays byte for byte.
SvgRepair RepairSvg(std::string_view svg);

// Whether an attribute of an SVG element may be written into a book.
bool IsSvgAttributeKept(std::string_view name);

// The attribute an SVG element (its local name) must hold and the value it takes when the picture leaves
// it out, or {nullptr, nullptr} when the element needs none.
struct SvgRequiredAttribute
{
    const char* pName;
    const char* pValue;
};
SvgRequiredAttribute RequiredSvgAttribute(std::string_view element);

} // namespace book
