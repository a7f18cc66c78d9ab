#include "book/StyleSheetRepair.h"

#include <gtest/gtest.h>

namespace
{

TEST(StyleSheetRepair, RulesABrowserDropsAreLeftOutAndTheRestStaysByteForByte)
{
    struct Case
    {
        const char* sheet;
        const char* book;
        int nDropped;
    };
    const Case cases[] = {
        // A DocBook handbook's sheet: a class that is a number.
        {"ol.1 { list-style: decimal }\nol.a { list-style: lower-alpha }\n", "\nol.a { list-style: lower-alpha }\n", 1},
        {".1, p { color: red } p { color: blue }", " p { color: blue }", 1},
        {"#2col { width: 50% } #col2 { width: 50% }", " #col2 { width: 50% }", 1},
        {"p; q { x: y } a{}", " a{}", 1},
        {"{ color: red } , a { color: red } a, { color: red } a > { x: y } > a { x: y } a { x: y }", "     a { x: y }",
         5},
        // Rules inside @media are checked; other at-rules and their blocks stay as written.
        {"@media screen { .3b { color: red } .c { color: green } }", "@media screen {  .c { color: green } }", 1},
        {"@font-face { font-family: Q; src: url(q.woff) }\n@page :first { margin: 0 }\n"
         "@keyframes k { 0% { top: 0 } 100% { top: 1px } }\n@import \"a.css\";\n",
         "@font-face { font-family: Q; src: url(q.woff) }\n@page :first { margin: 0 }\n"
         "@keyframes k { 0% { top: 0 } 100% { top: 1px } }\n@import \"a.css\";\n",
         0},
        // What parses stays, however unusual.
        {"*|a, svg|rect, |b, * { x: y } a[href$=\".1\"] > b:not(.x, #y) ~ c::before + d:nth-child(2n+1) { x: y }",
         "*|a, svg|rect, |b, * { x: y } a[href$=\".1\"] > b:not(.x, #y) ~ c::before + d:nth-child(2n+1) { x: y }", 0},
        {".\\31 col, .-x, .--y, .中文, ._z, a /* .1 */ b { x: y }",
         ".\\31 col, .-x, .--y, .中文, ._z, a /* .1 */ b { x: y }", 0},
        {"<!-- p { x: y } -->", "<!-- p { x: y } -->", 0},
        // Braces in strings and comments do not end a block.
        {"a { content: \"}\" } .1 { content: \"{\" } /* } */ b { x: y }", "a { content: \"}\" }  /* } */ b { x: y }",
         1},
        // A rule left open at the end is the last rule.
        {"a { x: y } .9 { x: y", "a { x: y } ", 1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        int nDropped = -1;
        EXPECT_EQ(book::WithoutBrokenRules(c.sheet, &nDropped), c.book) << c.sheet;
        EXPECT_EQ(nDropped, c.nDropped) << c.sheet;
    }
}

} // namespace
