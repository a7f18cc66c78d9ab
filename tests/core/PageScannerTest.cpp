#include "download/PageScanner.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "TestHttpServer.h"
#include "download/HttpSession.h"
#include "platform/Files.h"

namespace
{

using Strings = std::vector<std::string>;

struct ScanResult
{
    std::string title;
    Strings links;
    Strings resources;
};

// Scans a copy of html held in a buffer of exactly its size, so a read past the length is a read
// past the allocation.
ScanResult Scan(const std::string& html, const std::string& base = "http://host/dir/page.html")
{
    auto buffer = std::make_unique<char[]>(html.size());
    std::copy(html.begin(), html.end(), buffer.get());
    CPageScanner scanner;
    scanner.Reset();
    scanner.SetBaseUrl(base);
    scanner.Parse(buffer.get(), html.size());
    return {scanner.Title(), scanner.Links(), scanner.Resources()};
}

// Records every tag the tokenizer reports; wants the tags named in its list.
class CTagRecorder : public CHtmlTagParser
{
public:
    struct Tag
    {
        std::string name;
        std::size_t pos;
        std::vector<HtmlAttribute> attrs;
    };

    explicit CTagRecorder(Strings wanted, std::size_t stopAfter = 1000)
        : m_wanted(std::move(wanted))
        , m_nStopAfter(stopAfter)
    {}

    int OnTag(const std::string& strTag, std::size_t nPos, const std::vector<HtmlAttribute>& attrs) override
    {
        tags.push_back({strTag, nPos, attrs});
        return tags.size() < m_nStopAfter ? 1 : 0;
    }
    bool IsWantedTag(const std::string& strTag) override
    {
        return std::find(m_wanted.begin(), m_wanted.end(), strTag) != m_wanted.end();
    }

    std::vector<Tag> tags;

private:
    Strings m_wanted;
    std::size_t m_nStopAfter;
};

std::string AttrsText(const std::vector<HtmlAttribute>& attrs)
{
    std::string text;
    for (const auto& a : attrs) {
        text += "[" + a.name + "|" + a.value + "]";
    }
    return text;
}

std::string ReadData(const std::string& name)
{
    std::string data;
    EXPECT_TRUE(files::ReadFile(std::string(TRAWLIX_TEST_DATA) + "/page_scanner/" + name, data)) << name;
    return data;
}

} // namespace

TEST(HtmlTagParser, ReadsTagNamesAndTheirPositions)
{
    const std::string html = "<HTML><!-- <P> --><  x><>< b><Img\nSRC=a><a\r\nhref=b></A><br/>text<unclosed";
    CTagRecorder recorder({});
    recorder.Parse(html.data(), html.size());
    Strings names;
    for (const auto& tag : recorder.tags) {
        names.push_back(tag.name);
        EXPECT_EQ(html[tag.pos], '>') << tag.name;
        EXPECT_TRUE(tag.attrs.empty()) << tag.name; // attributes only for wanted tags
    }
    // Comments, "< x", "<>" and "< b" are skipped, but a tag inside a comment is read.
    EXPECT_EQ(names, (Strings{"html", "p", "img", "a", "/a", "br/"}));
}

TEST(HtmlTagParser, ReadsAttributesOfWantedTags)
{
    struct Case
    {
        std::string tag;
        std::string attrs;
    };
    const Case cases[] = {
        {R"(<t a=1 B="Two  Words" c = 'x'>)", "[a|1][b|Two  Words][c|'x']"},
        // A quoted value keeps its blanks; the next name may follow its closing quote directly.
        {"<t href=\"x y.html\"title=T>", "[href|x y.html][title|T]"},
        // An attribute without "=" joins the next name, which then matches nothing.
        {"<t nowrap bgcolor=red ismap src=a.gif>", "[nowrap bgcolor|red][ismap src|a.gif]"},
        {"<t\r\nsrc=a.gif\nalt=\"\">", "[src|a.gif][alt|]"},
        // A missing closing quote runs the value to the end of the tag.
        {"<t src=\"a.gif>", "[src|a.gif]"},
        // An empty value before a blank swallows the next attribute into a strange value.
        {"<t alt= src=\"b.gif\">", "[alt|src= b.gif]"},
        {"<t src=>", "[src|]"},
        {"<t ===>", "[|==]"},
        {"<t 图=\"猫 狗\">", "[图|猫 狗]"},
    };
    for (const auto& c : cases) {
        CTagRecorder recorder({"t"});
        recorder.Parse(c.tag.data(), c.tag.size());
        ASSERT_EQ(recorder.tags.size(), 1u) << c.tag;
        EXPECT_EQ(AttrsText(recorder.tags[0].attrs), c.attrs) << c.tag;
    }
}

TEST(HtmlTagParser, StopsWhereTheHandlerOrTheLengthSays)
{
    const std::string html = "<a><b><c>";
    CTagRecorder stopping({}, 2);
    stopping.Parse(html.data(), html.size());
    EXPECT_EQ(stopping.tags.size(), 2u);

    // The length is the caller's: a tag whose ">" lies beyond it is not read.
    const std::string cut = "<a><t src=x.gif>";
    CTagRecorder recorder({"t"});
    recorder.Parse(cut.data(), cut.size() - 1);
    ASSERT_EQ(recorder.tags.size(), 1u);
    EXPECT_EQ(recorder.tags[0].name, "a");
    for (std::size_t n = 0; n < cut.size(); ++n) {
        auto exact = std::make_unique<char[]>(n);
        std::copy(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(n), exact.get());
        CTagRecorder any({"t", "a"});
        any.Parse(exact.get(), n);
        EXPECT_EQ(any.tags.size(), n >= 3 ? 1u : 0u) << n;
    }
}

TEST(PageScanner, CollectsLinksAndResources)
{
    struct Case
    {
        std::string html;
        Strings links;
        Strings resources;
    };
    const std::string d = "http://host/dir/";
    const Case cases[] = {
        // Query and fragment are cut from a resource before it is resolved.
        {"<img src=\"pics/a.gif?v=2#x\">", {}, {d + "pics/a.gif"}},
        {"<IMG SRC=../up.JPG><img src=/root.png><img src=http://other.org/x/y.jpeg>",
         {},
         {"http://host/up.JPG", "http://host/root.png", "http://other.org/x/y.jpeg"}},
        {"<img src=counter.cgi><img src=style.css>", {}, {}},
        // Links keep their query; an extension holding "=" is followable.
        {"<a href=list.php?page=2>2</a>", {d + "list.php?page=2"}, {}},
        {"<a href=\"#top\">t</a><a href=b.html#s>b</a>", {}, {}},
        {"<a href=MAILTO:Someone@Host.COM>m</a>", {}, {"mailto:someone@host.com"}},
        {"<a href=http://www.example.com>e</a><a href=\"sub/\">s</a><a href=next>n</a>",
         {"http://www.example.com", d + "sub/", d + "next"},
         {}},
        {"<a name=x href=b.html id=y>b</a><a href=first.htm src=second.htm>", {d + "b.html", d + "first.htm"}, {}},
        {"<frame src=f.htm><area href=map.asp shape=rect>", {d + "f.htm", d + "map.asp"}, {}},
        // The first src (or background) decides, even when it is then refused.
        {"<img background=x.gif src=y.gif><img src=a.cgi background=b.gif>", {}, {d + "x.gif"}},
        {"<img ismap src=a.gif>", {}, {}},
        {"<body background=bg.gif><table><td background=\"cell.jpg\">", {}, {d + "bg.gif", d + "cell.jpg"}},
        {"<embed src=tune.wav><bgsound src=\"ding.au\"><meta src=m.png><v:imagedata src=\"v.png\">",
         {},
         {d + "tune.wav", d + "ding.au", d + "m.png", d + "v.png"}},
        {"<!-- <img src=old.gif> -->", {}, {d + "old.gif"}},
        {"<iframe src=i.html><script src=s.htm></script><link rel=stylesheet href=c.html>"
         "<input type=image src=i.gif>",
         {},
         {}},
        // Spaces and UTF-8 inside a quoted value are kept as written.
        {"<img src=\"我的 图片.gif\">", {}, {d + "我的 图片.gif"}},
        {"< img src=a.gif><img src=\"b.gif\"", {}, {}},
    };
    for (const auto& c : cases) {
        ScanResult r = Scan(c.html);
        EXPECT_EQ(r.links, c.links) << c.html;
        EXPECT_EQ(r.resources, c.resources) << c.html;
    }
}

TEST(PageScanner, FollowsLinksWithAFragmentOnlyWhenAsked)
{
    const std::string html = "<a href=\"page3.html#top\"><a href=\"page3.html#end\"><a href=\"#self\">"
                             "<a href=\"list.php?id=2#x\"><a href=\"b.html\">";
    EXPECT_EQ(Scan(html).links, Strings{"http://host/dir/b.html"});

    CPageScanner scanner;
    scanner.Reset();
    scanner.SetBaseUrl("http://host/dir/page.html");
    scanner.SetFollowFragments(true);
    scanner.Parse(html.data(), html.size());
    EXPECT_EQ(scanner.Links(), (Strings{"http://host/dir/page3.html", "http://host/dir/page3.html",
                                        "http://host/dir/list.php?id=2", "http://host/dir/b.html"}));
}

TEST(PageScanner, ResolvesAgainstThePagesSchemeHostAndPort)
{
    const std::string html = "<img src=a.gif><a href=\"../b.html\">";
    struct Case
    {
        std::string base;
        std::string resource, link;
    };
    const Case cases[] = {
        {"http://host:8080/dir/p.html?q=1", "http://host:8080/dir/a.gif", "http://host:8080/b.html"},
        {"https://host/dir/", "https://host/dir/a.gif", "https://host/b.html"},
        {"HTTPS://Host:8443/dir/x", "https://Host:8443/dir/a.gif", "https://Host:8443/b.html"},
        // A user name and password are not handed on.
        {"http://user:secret@host/dir/", "http://host/dir/a.gif", "http://host/b.html"},
        {"http://host", "http://host/a.gif", "http://host/b.html"},
    };
    for (const auto& c : cases) {
        ScanResult r = Scan(html, c.base);
        EXPECT_EQ(r.resources, Strings{c.resource}) << c.base;
        EXPECT_EQ(r.links, Strings{c.link}) << c.base;
    }

    // Relative addresses on a page whose base cannot be split are dropped; absolute ones stay.
    ScanResult r = Scan(html + "<img src=http://h/x.gif>", "not an address");
    EXPECT_TRUE(r.links.empty());
    EXPECT_EQ(r.resources, Strings{"http://h/x.gif"});
    // An address that resolves beyond 1,000 characters is dropped.
    EXPECT_TRUE(Scan("<a href=" + std::string(1000, 'p') + ".html>").links.empty());
}

TEST(PageScanner, TakesTheFirstTitleAsWritten)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<html><head><TITLE>  A &amp; B  </title><title>Second</title>", "  A &amp; B  "},
        {"<title>Untitled</title><title>Real</title>", "Real"},
        {"<title>中文标题</title>", "中文标题"},
        {"<title></title><title>Late</title>", ""},
        {"<body>no title</body>", "Untitled"},
        {std::string("<title>Cut\0here</title>", 23), "Cut"},
        {"<title>Runs to the end", "Runs to the end"},
    };
    for (const auto& [html, title] : cases) {
        EXPECT_EQ(Scan(html).title, title) << html;
    }
}

TEST(PageScanner, ResetStartsAFreshPage)
{
    const std::string first = "<title>One</title><img src=a.gif><a href=b.html>";
    CPageScanner scanner;
    scanner.SetBaseUrl("http://h/");
    scanner.Parse(first.data(), first.size());
    scanner.Reset();
    const std::string second = "<img src=c.gif>";
    scanner.Parse(second.data(), second.size());
    EXPECT_EQ(scanner.Title(), "Untitled");
    EXPECT_TRUE(scanner.Links().empty());
    EXPECT_EQ(scanner.Resources(), Strings{"http://h/c.gif"});
}

TEST(PageScanner, JudgesAddressesByTheirExtension)
{
    const std::pair<const char*, bool> cases[] = {
        {"a.htm", true},
        {"A.HTML", true},
        {"x/y.shtm", true},
        {"y.htms", true},
        {"y.shtml", true},
        {"p.gif", true},
        {"p.jpg", true},
        {"p.png", true},
        {"p.jpeg", true},
        {"s.wav", true},
        {"v.avi", true},
        {"s.au", true},
        {"d.asp", true},
        {"http://www.example.com", true},
        {"http://host/dir/", true},
        {"noext", true},
        {"", true},
        {"show.php?id=3", true},
        {"a.gif?v=2", true}, // the query belongs to the extension and holds "="
        {"x.php", false},
        {"c.cgi", false},
        {"s.css", false},
        {"a.gif?v", false},
        {"http://host.org", false},
        {"dir.d\\file", true}, // a backslash separates folders too
        {"dir.d/file", true},
        {"mailto:a@b.org", false},
    };
    for (const auto& [address, followable] : cases) {
        EXPECT_EQ(CPageScanner::IsFollowable(address), followable) << address;
    }
}

TEST(PageScanner, FindsTextIgnoringLetterCase)
{
    struct Case
    {
        std::string text, needle;
        std::size_t start;
        std::ptrdiff_t found;
    };
    const Case cases[] = {
        {"xx<IMG src", "<img", 0, 2},
        {"<Img <iMg", "<img", 1, 5},
        {"Src=SRC=", "src=", 1, 4},
        {"sRC sRc=", "src=", 0, 4},
        {"abc", "abcd", 0, -1},
        {"abc", "c", 3, -1},
        {"abc", "c", 99, -1},
        {"BACKGROUND=", "background=", 0, 0},
        {"</SCRIPT >", "</script>", 0, -1},
        {"Ä<img", "<img", 0, 2}, // bytes above 127 are compared as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPageScanner::FindNoCase(c.text, c.needle, c.start), c.found) << c.text << " / " << c.needle;
    }
}

TEST(PageScanner, FindNoCaseAgreesWithAPlainSearchOnLongTexts)
{
    // Long texts go through the block-wise search; compare it with the obvious one everywhere.
    auto plain = [](const std::string& text, const std::string& needle, std::size_t start) -> std::ptrdiff_t {
        auto lower = [](std::string s) {
            for (char& c : s) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return s;
        };
        if (start > text.size()) {
            return -1;
        }
        std::size_t at = lower(text).find(lower(needle), start);
        return at == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(at);
    };
    std::mt19937 random(7);
    const std::string alphabet = "sSrRcC=<iImMgG/ x\xC3\xA9";
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 80, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        for (const std::string needle : {"src=", "<img", "s", "=", "background="}) {
            for (std::size_t start = 0; start <= text.size() + 1; start += 7) {
                ASSERT_EQ(CPageScanner::FindNoCase(text, needle, start), plain(text, needle, start))
                    << text << " / " << needle << " from " << start;
            }
        }
    }
}

TEST(PageScanner, LocalValuePointsAReferenceIntoTheFolder)
{
    struct Case
    {
        std::string text; // the value starts at index 4, after "src="
        std::string replacement;
        std::size_t end; // where the position is left
    };
    const Case cases[] = {
        {"src=\"../img/logo.gif\" alt=x", "\"index.files/logo.gif\"", 20},
        {"src=pic.jpg width=3", "\"index.files/pic.jpg\"", 10},
        {"src=http://other.org/a/b.png>", "\"index.files/b.png\"", 27},
        {"src= \"a.gif\"", "\"index.files/\"", 3},
        {"src=a.gif", "\"index.files/a.gif\"", 8},
        {"src=\"a.gif", "\"index.files/a.gif\"", 9},
        {"src=\"dir/\">", "\"index.files/\"", 9},
        {"src=x\"y\" z", "\"index.files/x\"y\"", 7},
    };
    for (const auto& c : cases) {
        std::size_t pos = 4;
        EXPECT_EQ(CPageScanner::LocalValue(c.text, pos, "index.files"), c.replacement) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
}

TEST(PageScanner, ResourceFileNameIsTheLastSegment)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/a/b.gif", "b.gif"},
        {"http://h/dir/", ""},
        {"mailto:a@b.org", "mailto:a@b.org"},
        {"http://h/a\\b.gif", "a\\b.gif"},
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(CPageScanner::ResourceFileName(address), name) << address;
    }
}

TEST(PageScanner, RewritesReferencesAndStripsScripts)
{
    struct Case
    {
        std::string page;
        int keepScripts;
        std::string saved;
    };
    const Case cases[] = {
        {"<img src=\"../img/logo.gif\">", 1, "<img src=\"index.files/logo.gif\">"},
        {"<IMG SRC=pic.jpg width=3>", 1, "<IMG SRC=\"index.files/pic.jpg\" width=3>"},
        {"<img src=http://other.org/a/b.png>", 1, "<img src=\"index.files/b.png\">"},
        {"<body background=bg.gif>", 1, "<body background=\"index.files/bg.gif\">"},
        {"<img src= \"a.gif\">", 1, "<img src=\"index.files/\" \"a.gif\">"},
        {"<v:imagedata src=\"v.png\" o:title=\"\"/>", 1, "<v:imagedata src=\"index.files/v.png\" o:title=\"\"/>"},
        // The image marker needs a following src=, wherever it is.
        {"<img alt=x><p><script src=\"js/s.js\"></script>", 1,
         "<img alt=x><p><script src=\"index.files/s.js\"></script>"},
        {"<img alt=x><p><script src=\"js/s.js\"></script>\nafter", 0, "<img alt=x><p>after"},
        {"<img alt=only>", 1, "<img alt=only>"},
        // Each script block goes with the character after its end tag.
        {"a<script>x</script>\nb<SCRIPT language=js>y</Script>!c", 0, "abc"},
        {"a<script>x</script>\nb<SCRIPT language=js>y</Script>!c", 1,
         "a<script>x</script>\nb<SCRIPT language=js>y</Script>!c"},
        {"keep<script>never closed", 0, "keep"},
        {"end<script>x</script>", 0, "end"},
        {"<scripts>also</script>!tail", 0, "tail"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPageScanner::Rewrite(c.page, "index.files", c.keepScripts), c.saved) << c.page;
    }
}

TEST(PageScanner, RewritesAWholePage)
{
    const std::string page = ReadData("article.html");
    EXPECT_EQ(CPageScanner::Rewrite(page, "article.files", 0), ReadData("article.saved.html"));
    EXPECT_EQ(CPageScanner::Rewrite(page, "article.files", 1), ReadData("article.kept.html"));
}

TEST(PageScanner, SavesThePageBesideItsResourceFolder)
{
    TempFolder temp;
    CPageScanner scanner;
    scanner.SetPageName("index");
    scanner.SetResourceFolder(temp.file("index.files"));
    // The page ends at its first zero byte, as in the download buffer.
    const std::string buffer("<img src=a.gif><script>x</script>\n!\0\0<junk>", 43);
    std::string why;
    ASSERT_TRUE(scanner.RewriteAndSave("index.files", buffer, ".asp", 0, &why)) << why;
    std::string saved;
    ASSERT_TRUE(files::ReadFile(temp.file("index.asp"), saved));
    EXPECT_EQ(saved, "<img src=\"index.files/a.gif\">!");

    // A file that cannot be created is reported, not thrown.
    CPageScanner missing;
    missing.SetPageName("index");
    missing.SetResourceFolder(temp.file("no/such/index.files"));
    why.clear();
    EXPECT_FALSE(missing.RewriteAndSave("index.files", "<p>", ".htm", 1, &why));
    EXPECT_NE(why.find("no/such/index.htm"), std::string::npos) << why;

    // A page name or extension that would leave the project folder is refused.
    for (const auto& [name, ext] :
         {std::pair<std::string, std::string>{"index", "/../../escape.html"}, {"..", ""}, {"a\\b", ".htm"}, {"", ""}}) {
        CPageScanner unsafe;
        unsafe.SetPageName(name);
        unsafe.SetResourceFolder(temp.file("sub/index.files"));
        why.clear();
        EXPECT_FALSE(unsafe.RewriteAndSave("index.files", "<p>", ext, 1, &why)) << name << ext;
        EXPECT_NE(why.find("unsafe file name"), std::string::npos) << why;
    }
    EXPECT_FALSE(files::Exists(temp.file("escape.html")));
}

TEST(PageScanner, DownloadsCollectedResourcesIntoTheFolder)
{
    for (auto scheme : {TestHttpServer::Scheme::Http, TestHttpServer::Scheme::Https}) {
        TestHttpServer server(scheme);
        const std::string image("GIF89a\x01\x02", 8);
        server.Route("/img/logo.gif", TestHttpResponse::Text(image));
        server.Route("/pages/pic.jpg", TestHttpResponse::Text("jpeg"));
        CHttpSession session;
        session.SetCaFile(server.CaFile());

        // The page comes from 127.0.0.1 on the server's own port (and scheme): its resources must too.
        const std::string base = server.Url("/pages/index.html");
        TempFolder temp;
        CPageScanner scanner;
        scanner.SetBaseUrl(base);
        const std::string html = "<img src=\"../img/logo.gif\"><img src=pic.jpg><img src=gone.png>";
        scanner.Parse(html.data(), html.size());
        ASSERT_EQ(scanner.Resources().size(), 3u);
        EXPECT_EQ(scanner.Resources()[0], server.Url("/img/logo.gif"));

        scanner.SetPageName("index");
        scanner.SetResourceFolder(temp.path());
        std::string why;
        EXPECT_TRUE(scanner.DownloadResource(scanner.Resources()[0], &session, nullptr, &why)) << why;
        EXPECT_TRUE(scanner.DownloadResource(scanner.Resources()[1], &session, nullptr, &why)) << why;
        EXPECT_FALSE(scanner.DownloadResource(scanner.Resources()[2], &session, nullptr, &why));
        std::string data;
        ASSERT_TRUE(files::ReadFile(temp.file("logo.gif"), data));
        EXPECT_EQ(data, image);
        EXPECT_TRUE(files::Exists(temp.file("pic.jpg")));
        EXPECT_FALSE(files::Exists(temp.file("gone.png")));
    }
}

TEST(PageScanner, NeverDownloadsUnderAnUnsafeName)
{
    TestHttpServer server;
    TempFolder temp;
    const std::string folder = temp.file("index.files");
    ASSERT_TRUE(files::CreateFolder(folder));
    CPageScanner scanner;
    scanner.SetResourceFolder(folder);
    for (const std::string path : {"/dir/", "/x/..", "/x/.", "/a\\..\\..\\b.gif"}) {
        server.Route(path, TestHttpResponse::Text("data"));
        std::string why;
        EXPECT_FALSE(scanner.DownloadResource(server.Url(path), nullptr, nullptr, &why)) << path;
        EXPECT_NE(why.find("unsafe file name"), std::string::npos) << why;
        EXPECT_EQ(server.RequestCount(path), 0) << path;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}
