#pragma once

#include <string>
#include <string_view>
#include <vector>

// One entry of a book's table of contents: its name, the address it points at (empty for a heading)
// and the entries under it. UTF-8.
struct ChmSitemapTopic
{
    std::string strName;
    std::string strLocal;
    std::vector<ChmSitemapTopic> children;
};

// Reads a contents file (.hhc): nested <UL> lists of <LI><OBJECT type="text/sitemap"> entries, each
// with <param name="Name" value="..."> and <param name="Local" value="...">. The file is loose HTML
// written by many tools; anything that does not fit is skipped, never trusted.
class CChmSitemapReader final
{
public:
    // Lists deeper than this are read as if they were at this depth.
    static constexpr int MAX_DEPTH = 32;
    // Entries past this many are dropped.
    static constexpr int MAX_TOPICS = 200000;

    // The topics of a contents file. Its bytes are UTF-8 when they are valid UTF-8, else GB18030.
    static std::vector<ChmSitemapTopic> Parse(std::string_view data);
    // Text of a contents or system file as UTF-8: the bytes when they are valid UTF-8, else read as GB18030.
    static std::string DecodeText(std::string_view data);
    // Replaces character references (&amp; &quot; &nbsp; &#20013; &#x4E2D; ...) in an attribute value;
    // an unknown or malformed one stays as written.
    static std::string DecodeEntities(std::string_view text);
};
