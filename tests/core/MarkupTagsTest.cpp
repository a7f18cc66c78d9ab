#include "complete/MarkupTags.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Each tag as "name@begin-end", each style block as "style@begin-end", in the order they come.
using Seen = std::vector<std::string>;

Seen WholeText(std::string_view text)
{
    Seen seen;
    markup::ForEachTag(
        text,
        [&](markup::Tag& tag) {
            seen.push_back(tag.name + "@" + std::to_string(tag.nBegin) + "-" + std::to_string(tag.nEnd));
        },
        [&](std::size_t b, std::size_t e) { seen.push_back("style@" + std::to_string(b) + "-" + std::to_string(e)); });
    return seen;
}

// The text read nChunk bytes at a time, each part starting where the previous call said to go on.
Seen InParts(std::string_view text, std::size_t nChunk)
{
    Seen seen;
    std::size_t nAt = 0;
    std::size_t nRead = 0;
    for (;;) {
        nRead = std::min(text.size(), nRead + nChunk);
        const bool bLast = nRead == text.size();
        const std::string_view part = text.substr(nAt, nRead - nAt);
        const std::size_t nNext = markup::ForEachTagIn(
            part, bLast,
            [&](markup::Tag& tag) {
                seen.push_back(tag.name + "@" + std::to_string(nAt + tag.nBegin) + "-" +
                               std::to_string(nAt + tag.nEnd));
            },
            [&](std::size_t b, std::size_t e) {
                seen.push_back("style@" + std::to_string(nAt + b) + "-" + std::to_string(nAt + e));
            });
        if (bLast) {
            return seen;
        }
        EXPECT_LE(nNext, part.size());
        nAt += nNext;
    }
}

} // namespace

TEST(MarkupTags, APageReadInPartsGivesTheTagsOfThePageReadWhole)
{
    const char* pages[] = {
        "<html><head><title>a <b> c</title><style>p { x: url(<a>) }</style></head>"
        "<body><!-- <a href=x> --><a href='q>r' title=\"s t\">A</a><!-- a --!><img src=x alt=y/>"
        "<script>if (a < b) document.write('<a href=z>')</script ><p>end</p></body></html>",
        "<a href=one>1</a><!-- never closed <a href=two>",
        "<a href=\"unclosed>2</a><b>",
        "text < more <1 <? pi ?><!DOCTYPE html></p><br/><a\nhref\n=\nx\n>",
        "<script>no end <a href=q>",
        "<style>no end",
        "<p><",
        "",
    };
    for (const char* page : pages) {
        const std::string_view text(page);
        const Seen whole = WholeText(text);
        for (std::size_t nChunk = 1; nChunk <= text.size() + 1; ++nChunk) {
            EXPECT_EQ(InParts(text, nChunk), whole) << page << " in parts of " << nChunk;
        }
    }
}

TEST(MarkupTags, TagsNestedTooDeepAreTakenOutAndTheirTextStays)
{
    struct Case
    {
        std::string page;
        std::optional<std::string> capped; // at a depth of 3
    };
    const Case cases[] = {
        {"<div><div><div>x</div></div></div>", std::nullopt},
        {"<div><div><div><div>x</div></div></div></div>", "<div><div><div>x</div></div></div>"},
        {"<b><i><u><s>x</s></u></i></b>y", "<b><i><u>x</u></i></b>y"},
        {"<div title=\"a>b\"><span><em><q>深</q></em></span></div>",
         "<div title=\"a>b\"><span><em>深</em></span></div>"},
        // Elements that hold nothing, or that the next of their kind ends, add no depth.
        {"<p><p><p><p><br><br><img src=a><li><li><td><td>x", std::nullopt},
        // "/>" ends an element in a picture, never in the page itself.
        {"<svg><g><path/><path/><path/><path/></g></svg>", std::nullopt},
        {"<div/><div/><div/><div/>x", "<div/><div/><div/>x"},
        {"<svg/><div/><div/><div/><div/>x", "<svg/><div/><div/><div/>x"},
        {"<svg><foreignObject><div/><div/><div/>x", "<svg><foreignObject><div/>x"},
        // An HTML element ends the picture; a style block in a picture holds tags.
        {"<svg><g/><div/><div/><div/><div/>x", "<svg><g/><div/><div/><div/>x"},
        {"<svg><style><g/><div/><div/><div/><div/></style>", "<svg><style><g/><div/><div/><div/></style>"},
        // Tags in scripts and comments are text; an end tag closes what it encloses.
        {"<script><div><div><div><div></script><!--<div><div><div><div>-->", std::nullopt},
        {"<div><span><em></div><div><span><em>x", std::nullopt},
        {"<div><div><div><span>a</span><span>b</span></div></div></div>", "<div><div><div>ab</div></div></div>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markup::CapNesting(c.page, 3), c.capped) << c.page;
    }
}
