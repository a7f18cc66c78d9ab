#include "book/SvgRepair.h"

#include <gtest/gtest.h>

namespace
{

const char kDtd[] = "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">";

TEST(SvgRepair, PicturesLoseWhatReadersRejectAndKeepTheRest)
{
    struct Case
    {
        std::string svg;
        std::string book;
        std::vector<std::string> fixes;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n" + std::string(kDtd) + "\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         "<?xml version=\"1.0\"?>\n\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         {"left out the external DTD"}},
        // An internal subset stays (drawing programs declare their namespaces there); only external
        // entities go.
        {"<!DOCTYPE svg SYSTEM \"x.dtd\" [\n<!ENTITY ns \"http://www.w3.org/2000/svg\">\n"
         "<!ENTITY % ext SYSTEM \"y.ent\">\n]><svg xmlns=\"&ns;\"/>",
         "<!DOCTYPE svg [\n<!ENTITY ns \"http://www.w3.org/2000/svg\">\n\n]><svg xmlns=\"&ns;\"/>",
         {"left out the external DTD"}},
        {"<!DOCTYPE svg [<!ENTITY a \"b\">]><svg/>", "<!DOCTYPE svg [<!ENTITY a \"b\">]><svg/>", {}},
        {"<svg enable-background=\"new 0 0 1 1\" width='1'><g enable-background = 'new'><rect/></g></svg>",
         "<svg width='1'><g><rect/></g></svg>",
         {"left out the attribute enable-background"}},
        {"<linearGradient><stop stop-color=\"#5A9FD4\"/><stop offset=\"1\"/><svg:stop\n/></linearGradient>",
         "<linearGradient><stop stop-color=\"#5A9FD4\" offset=\"0\"/><stop offset=\"1\"/><svg:stop offset=\"0\"/>"
         "</linearGradient>",
         {"added the offset of <stop>"}},
        // An attribute without quotes goes (written again it would take the next attribute for its value);
        // a tag cut off by the end of the file, and what follows a DOCTYPE that does not parse, stay as
        // they are, so that a repaired picture needs no second repair.
        {"<stop offset=1/><rect width=2 x=\"1\"/>",
         "<stop offset=\"0\"/><rect x=\"1\"/>",
         {"left out the attribute offset", "added the offset of <stop>", "left out the attribute width"}},
        {"<svg><stop stop-color=\"x", "<svg><stop stop-color=\"x", {}},
        {"<!DOCTYPE svg [<!ENTITY % e SYSTEM \"x.ent>]><svg/>\" ]><svg/>",
         "<svg/>",
         {"left out a DOCTYPE that does not parse"}},
        // Markup inside comments, character data and attribute values is not markup.
        {"<!-- <stop/> --><style><![CDATA[ <stop/> ]]></style><text a=\"<stop/>\">&lt;stop/></text>",
         "<!-- <stop/> --><style><![CDATA[ <stop/> ]]></style><text a=\"<stop/>\">&lt;stop/></text>",
         {}},
    };
    for (const auto& c : cases) {
        const book::SvgRepair repair = book::RepairSvg(c.svg);
        EXPECT_EQ(repair.strText, c.book) << c.svg;
        EXPECT_EQ(repair.fixes, c.fixes) << c.svg;
        EXPECT_FALSE(repair.bFont) << c.svg;
        EXPECT_EQ(book::RepairSvg(repair.strText).strText, repair.strText) << c.svg;
    }
}

TEST(SvgRepair, AnSvgFontIsKnownAsOne)
{
    EXPECT_TRUE(book::RepairSvg(std::string(kDtd) + "<svg><defs><font id=\"Q\"><font-face font-family=\"Q\"/>"
                                                    "<glyph unicode=\"a\" d=\"M0 0\"/></font></defs></svg>")
                    .bFont);
    EXPECT_FALSE(book::RepairSvg("<svg><text font-family=\"Q\">font</text><fontish/></svg>").bFont);
}

} // namespace
