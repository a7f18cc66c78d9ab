#include "download/PageCharset.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace
{

const std::string kMeta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">";
const std::string kSavedMeta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">";

} // namespace

// What code page 936 lacks is written so that each part of the page reads it back as it was.
TEST(PageCharset, EachPartKeepsWhatTheCodePageLacks)
{
    struct Case
    {
        const char* what;
        std::string utf8;
        std::string saved;
    };
    const Case cases[] = {
        {"style block", kMeta + "<style>p:after{content:\"✓ → \"}</style>",
         kSavedMeta + "<style>p:after{content:\"\\2713  \xA1\xFA \"}</style>"},
        {"script", kMeta + "<script>var s = \"→ 中文 ✓\";</script>",
         kSavedMeta + "<script>var s = \"\xA1\xFA \xD6\xD0\xCE\xC4 \\u2713\";</script>"},
        {"script past U+FFFF", kMeta + "<SCRIPT type=\"module\">x='\xF0\x9F\x98\x80'</Script >",
         kSavedMeta + "<SCRIPT type=\"module\">x='\\ud83d\\ude00'</Script >"},
        {"template holds markup", kMeta + "<script type=\"text/x-template\"><b>✓</b></script>",
         kSavedMeta + "<script type=\"text/x-template\"><b>&#10003;</b></script>"},
        {"text and attributes", kMeta + "<p title=\"✓\" style=\"content:'✓'\">✓ 中</p>",
         kSavedMeta + "<p title=\"&#10003;\" style=\"content:'&#10003;'\">&#10003; \xD6\xD0</p>"},
        {"text after a script", kMeta + "<script>a='✓'</script><p>✓</p><style>b{}</style>✓",
         kSavedMeta + "<script>a='\\u2713'</script><p>&#10003;</p><style>b{}</style>&#10003;"},
    };
    for (const Case& c : cases) {
        std::string page = c.utf8;
        EXPECT_TRUE(ConvertUtf8Page(page)) << c.what;
        EXPECT_EQ(page, c.saved) << c.what;
    }
}

// Every declaration of the document's character set names the code page its bytes are now in; script
// text that merely mentions a charset is text.
TEST(PageCharset, DeclarationsSayWhatTheBytesAre)
{
    struct Case
    {
        const char* what;
        std::string utf8;
        std::string saved;
    };
    const Case cases[] = {
        {"XML declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kMeta + "中",
         "<?xml version=\"1.0\" encoding=\"GBK\"?>\n" + kSavedMeta + "\xD6\xD0"},
        {"XML declaration without encoding, after a byte-order mark", "\xEF\xBB\xBF<?xml version='1.0'?>" + kMeta,
         "<?xml version='1.0' encoding=\"GBK\" ?>" + kSavedMeta},
        {"a second declaration", kMeta + "<meta charset=utf-8>", kSavedMeta + "<meta charset=\"gb2312\">"},
        {"label in capitals, attributes reversed",
         "<META CONTENT=\"text/html; CHARSET=UTF-8\" HTTP-EQUIV=\"content-type\">",
         "<META content=\"text/html; CHARSET=gb2312\" HTTP-EQUIV=\"content-type\">"},
        {"script text", kMeta + "<script>var t = 'charset=utf-8';</script>",
         kSavedMeta + "<script>var t = 'charset=utf-8';</script>"},
    };
    for (const Case& c : cases) {
        std::string page = c.utf8;
        EXPECT_TRUE(ConvertUtf8Page(page)) << c.what;
        EXPECT_EQ(page, c.saved) << c.what;
    }
}

// The character set is the one a browser takes from the page's markup: the first <meta> that declares
// one, never a comment, a script's text or another attribute.
TEST(PageCharset, TheFirstDeclarationInMarkupDecides)
{
    struct Case
    {
        std::string page;
        std::string label;
    };
    const Case cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; CHARSET=big5\">"
         "<script>var enc = \"charset=utf-8\";</script>",
         "big5"},
        {"<!-- <meta charset=utf-8> --><meta charset=\"Big5\">", "big5"},
        {"<script>document.write('<meta charset=utf-8>')</script><meta charset='gbk'>", "gbk"},
        {"<title>charset=utf-8</title><meta content=\"text/html; charset=big5\" http-equiv=content-type>", "big5"},
        {"<meta name=\"description\" content=\"charset=utf-8\"><meta charset=big5>", "big5"},
        {"<meta http-equiv=\"refresh\" content=\"5; charset=utf-8\"><meta charset=euc-kr>", "euc-kr"},
        {"<meta charset=\"gb2312\"><meta charset=\"utf-8\">", "gb2312"},
        {"<a href=\"?charset=utf-8\">x</a>", ""},
        {"<meta content=\"text/html; charset=utf-8\">", "utf-8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codepage::DeclaredCharset(c.page), c.label) << c.page;
    }
}

TEST(PageCharset, OtherPagesAreLeftAsTheyAre)
{
    const std::string pages[] = {
        // Big5 bytes for 中文, and a later mention of UTF-8 in a script.
        "<meta http-equiv=\"Content-Type\" content=\"text/html; CHARSET=big5\"><p>\xA4\xA4\xA4\xE5</p>"
        "<script>var enc = \"charset=utf-8\";</script>",
        "<meta charset=\"utf-8\"><p>✓</p>", // the quoted form keeps its UTF-8
        "<p>✓ no declaration</p>",
    };
    for (const std::string& original : pages) {
        std::string page = original;
        EXPECT_FALSE(ConvertUtf8Page(page)) << original;
        EXPECT_EQ(page, original);
    }
}
