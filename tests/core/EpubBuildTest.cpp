// EPUB books made with trawlix-cli epub from a project downloaded from a local site, checked with
// epubcheck and read back with libzip.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include "ProjectFixtures.h"
#include "RunProcess.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "book/EpubBuilder.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "project/ProjectStore.h"

namespace
{

// Builds EPUB books through the command-line program and checks them from outside. Each test saves
// pages to disk, runs the epub command through RunCli, validates the result by running the
// epubcheck jar under java, and reads the archive back with readZip to compare entries as strings.
// EpubBuildTest downloads a small GB2312 site from a TestHttpServer in SetUp and download().
// EpubCommandTest writes pages straight into a temporary folder and records them with
// CProjectStore, so its builds need no server. The helpers entryData, allMatches and contains turn
// the unpacked book into strings the assertions search; kEpubCheck is the validator jar, which the
// first test insists on and the deduplication test checks only when present.
const char kEpubCheck[] = "/usr/share/java/epubcheck.jar";

// One archive member as read back: its name, its uncompressed bytes, and whether it was stored
// without compression.
struct ZipEntry
{
    std::string strName;
    std::string strData;
    // True when the entry's compression method is ZIP_CM_STORE; the EPUB container format requires
    // this of the mimetype entry.
    bool bStored = false;
};

// The entries of a zip file in their order.
std::vector<ZipEntry> readZip(const std::string& path)
{
    std::vector<ZipEntry> entries;
    int nError = 0;
    // When the archive cannot be opened the empty vector comes back, so a missing or broken book
    // shows up as "no entries" in the callers' assertions.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &nError);
    if (!archive) {
        return entries;
    }
    // Entries are visited by index, which keeps the archive's own order; that order is what lets
    // the first test check that mimetype comes first.
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry entry;
        entry.strName = st.name;
        entry.bStored = st.comp_method == ZIP_CM_STORE;
        // st.size is the uncompressed size, so the buffer is sized to hold the whole entry before
        // it is read.
        entry.strData.resize(st.size);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        // If the entry cannot be opened, strData keeps st.size zero bytes from the resize above.
        if (file) {
            zip_fread(file, entry.strData.data(), st.size);
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    zip_close(archive);
    return entries;
}

// Returns the bytes of the first entry with exactly this name. A miss yields the text "<missing
// name>", so an EXPECT_EQ failure shows which entry was absent, and contains() on that text fails
// for any expected markup.
std::string entryData(const std::vector<ZipEntry>& entries, const std::string& name)
{
    for (const auto& e : entries) {
        if (e.strName == name) {
            return e.strData;
        }
    }
    return "<missing " + name + ">";
}

// Collects capture group 1 of every non-overlapping match, in order of position. For example,
// allMatches(opf, "<itemref idref=\"([^\"]+)\"") gives {"cover", "nav", "p0001", ...}. The pattern
// needs one group; without one, (*it)[1] is an unmatched sub-match and yields "".
std::vector<std::string> allMatches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Reads a fixture from the epub subfolder of the compile-time TRAWLIX_TEST_DATA directory; the
// pictures here are compared byte for byte with what the book stores.
std::string testData(const std::string& name)
{
    std::string data;
    files::ReadFile(std::string(TRAWLIX_TEST_DATA) + "/epub/" + name, data);
    return data;
}

// A page as the site serves it: GB2312, as many Chinese sites still do.
TestHttpResponse gbPage(const std::string& utf8Html)
{
    // The charset is declared both in this header and in each page's meta tag, so the downloader
    // can learn the code page from either one.
    TestHttpResponse r;
    r.headers = {{"Content-Type", "text/html; charset=gb2312"}};
    // GB18030 encodes every GB2312 character with the same bytes, so converting to GB18030 gives
    // valid GB2312 for the text these pages use.
    r.body = codepage::Utf8ToGb18030(utf8Html);
    return r;
}

// Serves a five-page site whose pages each carry markup the EPUB builder must rewrite, then
// downloads it into a project for the epub command.
class EpubBuildTest : public ::testing::Test
{
protected:
    // Routes the top page, four linked pages and two pictures. index.htm links to the others in
    // the order news, chart, plain, old, and that order becomes the spine p0001..p0005. news.htm
    // holds scripts, event handlers, local and remote images and several kinds of links. chart.htm
    // holds inline SVG with a script inside it. plain.htm has no title, blocks nested inside
    // inline and list elements, an id that begins with a digit and a duplicated id. old.htm holds
    // entities in its title and links to its own anchors.
    void SetUp() override
    {
        const std::string head = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">";
        server.Route("/index.htm",
                     gbPage(head +
                            "<title>目录</title></head><body><a href=\"news.htm\">1</a> <a href=\"chart.htm\">2</a> "
                            "<a href=\"plain.htm\">3</a> <a href=\"old.htm\">4</a></body></html>"));
        server.Route("/news.htm",
                     gbPage(head + "<title>新闻 &amp; 评论</title><style>p { color: #333 }</style>"
                                   "<script>var x = 1;</script></head>"
                                   "<body bgcolor=\"#ffffff\"><h1 align=center>今日新闻</h1>"
                                   "<header><header>头</header></header><p onclick=\"go()\" data-line=\"1\" "
                                   "style=\"margin: 1em\">第一段<img src=\"dot.gif\" border=0 width=\"50%\">"
                                   "<img src=\"red.png\" alt=\"红\"></p>"
                                   "<p><a href=\"chart.htm#fig\">图表</a> <a href=\"old.htm#gone\">旧闻</a> "
                                   "<a href=\"/other.htm\">别处</a> <a href=\"javascript:void(0)\">脚本</a>"
                                   "<img src=\"http://127.0.0.1:1/remote.gif\"></p>"
                                   "<font color=red><div>整段红字</div></font><center>居中</center></body></html>"));
        server.Route("/chart.htm",
                     gbPage(head +
                            "<title>图表</title></head><body>"
                            "<script type=\"text/javascript\">document.write('<p>x</p>')</script>"
                            "<svg viewBox=\"0 0 10 10\" width=\"100\" id=\"fig\"><circle cx=\"5\" cy=\"5\" r=\"4\" "
                            "onclick=\"alert(1)\"/><script>alert(2)</script>"
                            "<linearGradient id=\"g\"><stop offset=\"0\"/></linearGradient></svg>"
                            "<p>说明<img src=\"dot.gif\"></p></body></html>"));
        server.Route("/plain.htm",
                     gbPage(head +
                            "</head><body><span><div>块</div></span><ul><div>项</div>文字<li>真项</li></ul>"
                            "<table border=1><tr><td colspan=2>格</td></tr></table>"
                            "<p id=\"1bad\">坏的标识</p><p id=\"dup\">一</p><p id=\"dup\">二</p></body></html>"));
        server.Route("/old.htm", gbPage(head + "<title>旧 &lt;闻&gt;</title></head><body><a name=\"top\"></a>"
                                               "<marquee>滚动</marquee><tt>代码</tt><a href=\"#top\">回到顶部</a>"
                                               "<a href=\"#none\">无</a></body></html>"));
        // Both pictures are served from the fixture files so the test can compare the book's
        // copies byte for byte.
        server.Route("/dot.gif", TestHttpResponse::Text(testData("dot.gif")));
        server.Route("/red.png", TestHttpResponse::Text(testData("red.png")));
    }

    // Downloads the site into project "新闻" of folder/p.wbr.
    void download()
    {
        ProcessResult run = RunCli({"get", "--top", server.Url("/index.htm"), "--project", "新闻", "--folder",
                                    folder.file("save"), "--project-file", wbr});
        ASSERT_EQ(run.nExitCode, 0) << run.strOut << run.strErr;
    }

    TempFolder folder;
    TestHttpServer server;
    // Declared after folder, and members are built in declaration order, so folder already exists
    // when folder.file computes this path.
    const std::string wbr = folder.file("p.wbr");
};

TEST_F(EpubBuildTest, BookFromADownloadedProjectPassesEpubCheckAndHoldsEveryPageAndPicture)
{
    // This is the one test that fails outright without the validator, rather than only failing its
    // check.
    ASSERT_TRUE(files::Exists(kEpubCheck)) << "install epubcheck (scripts/install-deps.sh --test)";
    download();
    files::CreateFolder(folder.file("out"));

    // The name holds a space and an ampersand. The file name keeps them as typed, while the
    // package and cover escape the ampersand.
    ProcessResult run =
        RunCli({"epub", wbr, "--project", "新闻", "--out", folder.file("out"), "--name", "新闻 & 评论集"});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const std::string book = folder.file("out/新闻 & 评论集.epub");
    // Both pages show dot.gif: the book stores it once.
    EXPECT_EQ(run.strOut, "wrote " + book + " (5 pages, 2 pictures and style sheets)\n");
    EXPECT_EQ(run.strErr, "");

    // epubcheck must exit 0 and print neither warnings nor errors, so the book conforms without
    // any tolerated notes.
    ProcessResult check = RunProcess({"/usr/bin/java", "-jar", kEpubCheck, book});
    EXPECT_EQ(check.nExitCode, 0) << check.strOut << check.strErr;
    EXPECT_FALSE(contains(check.strOut + check.strErr, "WARNING")) << check.strOut << check.strErr;
    EXPECT_FALSE(contains(check.strOut + check.strErr, "ERROR")) << check.strOut << check.strErr;

    const std::vector<ZipEntry> entries = readZip(book);
    ASSERT_FALSE(entries.empty());
    // In an EPUB, the mimetype entry must be first, uncompressed and hold exactly this text, so
    // readers can identify the file by its opening bytes.
    EXPECT_EQ(entries[0].strName, "mimetype");
    EXPECT_TRUE(entries[0].bStored);
    EXPECT_EQ(entries[0].strData, "application/epub+zip");

    // The spine follows the project's order (the top page first) after the cover and the contents.
    const std::string opf = entryData(entries, "EPUB/package.opf");
    EXPECT_EQ(allMatches(opf, "<itemref idref=\"([^\"]+)\""),
              (std::vector<std::string>{"cover", "nav", "p0001", "p0002", "p0003", "p0004", "p0005"}));
    EXPECT_TRUE(contains(opf, "<dc:title>新闻 &amp; 评论集</dc:title>"));
    // The identifier is EpubBookUuid of the project and book name, so rebuilding the same book
    // gives the same id.
    EXPECT_TRUE(contains(opf, "<dc:identifier id=\"bookid\">urn:uuid:" + EpubBookUuid("新闻", "新闻 & 评论集")));
    EXPECT_TRUE(contains(opf, "<dc:source>" + server.Url("/news.htm") + "</dc:source>"));
    // p0003 is chart.htm, and its inline SVG requires the manifest property "svg".
    EXPECT_TRUE(contains(opf, "href=\"text/p0003.xhtml\" media-type=\"application/xhtml+xml\" properties=\"svg\""));
    // The modification time must be in UTC with seconds and a trailing Z; only the format is
    // checked, since the time changes on every run.
    EXPECT_TRUE(std::regex_search(
        opf, std::regex("<meta property=\"dcterms:modified\">\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</meta>")));

    // Titles decoded from code page 936 (even "目录", whose two characters happen to be valid UTF-8 bytes
    // too), with their entities; a page without one is named after its file.
    const std::string nav = entryData(entries, "EPUB/nav.xhtml");
    // Items appear in spine order. plain.htm has no <title>, so its file name stands in, and the
    // titles keep their entities escaped once as XHTML text.
    EXPECT_EQ(allMatches(nav, "<li><a href=\"text/p\\d+\\.xhtml\">([^<]*)</a></li>"),
              (std::vector<std::string>{"目录", "新闻 &amp; 评论", "图表", "plain.htm", "旧 &lt;闻&gt;"}));
    EXPECT_TRUE(contains(entryData(entries, "EPUB/toc.ncx"), "<text>新闻 &amp; 评论</text>"));
    EXPECT_TRUE(contains(entryData(entries, "EPUB/text/cover.xhtml"), "<h1>新闻 &amp; 评论集</h1>"));

    // Every picture the project holds is in the book, each once, and every page points at it.
    std::map<std::string, std::string> bookFiles;
    // Indexing by name makes lookups direct; if two entries shared a name, the later one would win
    // here.
    for (const auto& e : entries) {
        bookFiles[e.strName] = e.strData;
    }
    const std::string project = folder.file("save/新闻");
    // news (p0002) and chart (p0003) each saved their own dot.gif in their .files folder, yet both
    // book pages point at the single copy stored under p0002, the first page to use it.
    for (const auto& [page, id] :
         std::vector<std::pair<std::string, std::string>>{{"news", "p0002"}, {"chart", "p0003"}}) {
        EXPECT_TRUE(contains(bookFiles["EPUB/text/" + id + ".xhtml"], "<img src=\"../res/p0002/dot.gif\"")) << page;
        std::string saved;
        EXPECT_TRUE(files::ReadFile(project + "/" + page + ".files/dot.gif", saved)) << page;
    }
    EXPECT_EQ(bookFiles["EPUB/res/p0002/dot.gif"], testData("dot.gif"));
    // There is no second copy under p0003, because identical content is stored once.
    EXPECT_EQ(bookFiles.count("EPUB/res/p0003/dot.gif"), 0u);
    EXPECT_EQ(bookFiles["EPUB/res/p0002/red.png"], testData("red.png"));

    const std::string news = bookFiles["EPUB/text/p0002.xhtml"];
    // Scripts and event-handler attributes are removed from the page text.
    EXPECT_FALSE(contains(news, "<script")) << news;
    EXPECT_FALSE(contains(news, "onclick")) << news;
    // The picture is rewritten as self-closed XHTML pointing into res, and its alt text is kept.
    EXPECT_TRUE(contains(news, "<img src=\"../res/p0002/red.png\" alt=\"红\"/>")) << news;
    EXPECT_TRUE(contains(news, "<a href=\"p0003.xhtml#fig\">")) << news; // inside the book, the id exists
    EXPECT_TRUE(contains(news, "<a href=\"p0005.xhtml\">")) << news;     // the id does not exist there
    // A site-absolute link to a page outside the project becomes the full server URL, because
    // nothing in the book can serve it.
    EXPECT_TRUE(contains(news, "<a href=\"" + server.Url("/other.htm") + "\">")) << news;
    // The javascript: link keeps its text but loses its href.
    EXPECT_TRUE(contains(news, "<a>脚本</a>")) << news;
    // The remote picture could not be fetched, so the page leaves it out entirely.
    EXPECT_FALSE(contains(news, "remote.gif")) << news;
    // The div inside <font> must not sit in an inline element, so the font element becomes a div.
    EXPECT_TRUE(contains(news, "<div><div>整段红字</div></div>")) << news;
    const std::string chart = bookFiles["EPUB/text/p0003.xhtml"];
    // Inline SVG gets the SVG namespace, keeps the mixed-case viewBox and its gradient, and loses
    // both the script inside it and the onclick attribute.
    EXPECT_TRUE(contains(chart, "<svg xmlns=\"http://www.w3.org/2000/svg\"")) << chart;
    EXPECT_TRUE(contains(chart, "viewBox=\"0 0 10 10\"")) << chart;
    EXPECT_TRUE(contains(chart, "<linearGradient id=\"g\">")) << chart;
    EXPECT_FALSE(contains(chart, "alert")) << chart;
}

TEST_F(EpubBuildTest, StyleSheetsOfACompletePageComeInsideAndNothingPointsOutside)
{
    // A separate server of its own, because this test saves one complete page with its style
    // sheets instead of crawling from index.htm.
    TestHttpServer site;
    site.Route("/page.htm", TestHttpResponse::Html(
                                "<html><head><title>样式</title><link rel=\"stylesheet\" href=\"site.css\">"
                                "<style>h1 { background: url(dot.gif) } p { background: url(/gone.gif) }</style></head>"
                                "<body><h1 style=\"background-image: url('red.png')\">标题</h1><p class=\"x\">段</p>"
                                "</body></html>"));
    // The sheet imports one sheet the site serves and one it does not, points at a picture beside
    // it, and points at a remote picture on a port nothing listens on.
    TestHttpResponse sheet = TestHttpResponse::Text("@import \"more.css\";\n@import url(missing.css);\n"
                                                    "body { background: url(red.png) no-repeat }\n"
                                                    ".x { background: url(\"http://127.0.0.1:1/far.gif\") }\n");
    sheet.headers = {{"Content-Type", "text/css"}};
    site.Route("/site.css", sheet);
    TestHttpResponse more = TestHttpResponse::Text("p { color: #333 }\n");
    more.headers = {{"Content-Type", "text/css"}};
    site.Route("/more.css", more);
    site.Route("/dot.gif", TestHttpResponse::Text(testData("dot.gif")));
    site.Route("/red.png", TestHttpResponse::Text(testData("red.png")));
    // The --complete option downloads the page together with its sheets and pictures into the
    // page's own folder.
    ProcessResult get = RunCli({"get", "--complete", "--from", site.Url("/page.htm"), "--project", "样式", "--folder",
                                folder.file("save"), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 0) << get.strOut << get.strErr; // the page is saved; missing.css and gone.gif fail
    files::CreateFolder(folder.file("out"));
    ProcessResult run = RunCli({"epub", wbr, "--project", "样式", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const std::string book = folder.file("out/样式.epub");

    ProcessResult check = RunProcess({"/usr/bin/java", "-jar", kEpubCheck, book});
    EXPECT_EQ(check.nExitCode, 0) << check.strOut << check.strErr;
    EXPECT_FALSE(contains(check.strOut + check.strErr, "WARNING")) << check.strOut << check.strErr;

    std::map<std::string, std::string> bookFiles;
    for (const auto& e : readZip(book)) {
        bookFiles[e.strName] = e.strData;
    }
    const std::string page = bookFiles["EPUB/text/p0001.xhtml"];
    // The link points at the sheet copied under res/p0001, gains a type attribute and is
    // self-closed.
    EXPECT_TRUE(contains(page, "<link rel=\"stylesheet\" type=\"text/css\" href=\"../res/p0001/site.css\"/>")) << page;
    // The fetched dot.gif URL is rewritten relative to the text folder, while /gone.gif could not
    // be fetched and becomes "none".
    EXPECT_TRUE(contains(page, "h1 { background: url(../res/p0001/dot.gif) } p { background: none }")) << page;
    // The quoted URL in the style attribute is rewritten without quotes.
    EXPECT_TRUE(contains(page, "style=\"background-image: url(../res/p0001/red.png)\"")) << page;
    const std::string css = bookFiles["EPUB/res/p0001/site.css"];
    // Inside the stored sheet, URLs stay relative to the sheet's own folder, so more.css and
    // red.png need no change. The failed import is dropped and leaves its newline behind, and the
    // remote picture becomes "none".
    EXPECT_EQ(css, "@import \"more.css\";\n\n"
                   "body { background: url(red.png) no-repeat }\n"
                   ".x { background: none }\n");
    EXPECT_EQ(bookFiles["EPUB/res/p0001/more.css"], "p { color: #333 }\n");
}

TEST_F(EpubBuildTest, TheSameProjectAndNameKeepTheirIdentifier)
{
    // The same inputs give the same UUID, and a different book name gives a different one.
    EXPECT_EQ(EpubBookUuid("新闻", "书"), EpubBookUuid("新闻", "书"));
    EXPECT_NE(EpubBookUuid("新闻", "书"), EpubBookUuid("新闻", "书2"));
    // "ab"+"c" and "a"+"bc" differ, so the two parts are not simply joined before hashing.
    EXPECT_NE(EpubBookUuid("ab", "c"), EpubBookUuid("a", "bc"));
    // The UUID has version digit 5 and variant bits 10, the RFC 4122 form of a name-based SHA-1
    // UUID.
    EXPECT_TRUE(std::regex_match(EpubBookUuid("p", "b"),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // ".epub" is appended unless the name already ends with it, whatever its case.
    EXPECT_EQ(EpubFilePath("/d", "书"), "/d/书.epub");
    EXPECT_EQ(EpubFilePath("/d", "书.EPUB"), "/d/书.EPUB");
}

// Writes pages straight to disk and records them in p.wbr, covering the command's error paths and
// edge cases without a server.
class EpubCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // a.htm refers to a.files/dot.gif, so the folder is made first. b.htm has no pictures, and
        // gone.htm is recorded but never written.
        files::CreateFolders(folder.file("save/p/a.files"));
        files::WriteFile(folder.file("save/p/a.htm"), "<title>A</title><p>a<img src=\"a.files/dot.gif\"></p>");
        files::WriteFile(folder.file("save/p/a.files/dot.gif"), testData("dot.gif"));
        files::WriteFile(folder.file("save/p/b.htm"), "<p>b</p>");
        files::CreateFolder(folder.file("out"));
        // The CLI run by each test reads these records back from wbr. Project p holds a missing
        // page between two good ones, "empty" holds no pages, and "crafted" names a file outside
        // any saved project.
        CProjectStore store;
        store.SetPath(wbr);
        store.SetProjects({MakeProject("p", {MakePage("A", folder.file("save/p/a.htm"), "http://h/a.htm"),
                                             MakePage("gone", folder.file("save/p/gone.htm"), "http://h/gone.htm"),
                                             MakePage("B", folder.file("save/p/b.htm"), "http://h/b.htm")}),
                           MakeProject("empty"),
                           // A crafted project file: a record naming a file that is no saved page.
                           MakeProject("crafted", {MakePage("A", folder.file("save/p/a.htm"), "http://h/a.htm"),
                                                   MakePage("pw", "/etc/passwd", "http://h/pw")})});
    }

    TempFolder folder;
    const std::string wbr = folder.file("p.wbr");
};

TEST_F(EpubCommandTest, ErrorsAreClearAndOnlyAWrittenBookExitsZero)
{
    // A regular file, so that using it as --out, or as the parent of --out, reaches the two folder
    // errors.
    files::WriteFile(folder.file("file"), "x");
    struct Case
    {
        std::vector<std::string> args;
        int nExit;
        std::string strErr;
    };
    // Exit 1 is a failure while building, and exit 2 is bad usage: a missing --out, or a name that
    // is only spaces.
    const Case cases[] = {
        {{"epub", wbr, "--project", "nope", "--out", folder.file("out")}, 1, "has no project named \"nope\""},
        {{"epub", wbr, "--project", "empty", "--out", folder.file("out")}, 1, "GetProjectInfo() faild !\n"},
        {{"epub", wbr, "--project", "crafted", "--out", folder.file("out")}, 1, "is not a saved web page: /etc/passwd"},
        {{"epub", wbr, "--project", "p", "--out", folder.file("file")}, 1, "is not a folder"},
        {{"epub", wbr, "--project", "p", "--out", folder.file("file/below")}, 1, "cannot create the folder"},
        {{"epub", folder.file("nothing.wbr"), "--project", "p", "--out", folder.file("out")}, 1, "cannot open"},
        {{"epub", wbr, "--project", "p"}, 2, "usage:"},
        {{"epub", wbr, "--project", "p", "--out", folder.file("out"), "--name", "  "}, 2, "must not be empty"},
    };
    for (const auto& c : cases) {
        ProcessResult run = RunCli(c.args);
        // c.args[3] is the project name, which every case has, and it labels a failure.
        EXPECT_EQ(run.nExitCode, c.nExit) << c.args[3] << " " << run.strErr;
        EXPECT_TRUE(contains(run.strErr, c.strErr)) << run.strErr;
        // No case may print the "wrote" line, because only a finished book reaches stdout.
        EXPECT_EQ(run.strOut, "");
    }
    // None of the refused projects leaves a book behind, not even a partial one.
    EXPECT_FALSE(files::Exists(folder.file("out/nope.epub")));
    EXPECT_FALSE(files::Exists(folder.file("out/empty.epub")));
    EXPECT_FALSE(files::Exists(folder.file("out/crafted.epub")));

    // The desktop program builds through the worker, which refuses such a record as well.
    EpubBuildParams params;
    params.m_strEpubFile = folder.file("out/crafted.epub");
    params.m_strBookName = params.m_strProjectName = "crafted";
    params.m_pages = {MakePage("A", folder.file("save/p/a.htm"), ""), MakePage("pw", "/etc/passwd", "")};
    const EpubBuildResult result = EpubBuildWorker(params);
    EXPECT_EQ(result.m_code, EpubBuildResult::Code::NotAPage);
    EXPECT_EQ(result.m_strRefusedFile, "/etc/passwd");
    EXPECT_FALSE(files::Exists(folder.file("out/crafted.epub")));
}

TEST_F(EpubCommandTest, AnOutputFolderThatDoesNotExistYetIsMade)
{
    // Two levels of folders are missing, and the command creates both.
    ProcessResult run = RunCli({"epub", wbr, "--project", "p", "--out", folder.file("new/books")});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_TRUE(files::IsRegularFile(folder.file("new/books/p.epub")));
}

TEST_F(EpubCommandTest, AnUnreadablePageIsSkippedWithAWarningAndTheBookIsStillMade)
{
    // gone.htm was recorded in SetUp but never written, so the build reports it and goes on.
    ProcessResult run = RunCli({"epub", wbr, "--project", "p", "--out", folder.file("out"), "--name", "书"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "warning: skipped the page " + folder.file("save/p/gone.htm") + " (no such file)\n");
    // A and B remain with one picture, and the skipped page is counted separately.
    EXPECT_EQ(run.strOut,
              "wrote " + folder.file("out/书.epub") + " (2 pages, 1 pictures and style sheets, 1 pages skipped)\n");
    const std::vector<ZipEntry> entries = readZip(folder.file("out/书.epub"));
    const std::string opf = entryData(entries, "EPUB/package.opf");
    // The pages are renumbered without a gap, so B becomes p0002 rather than p0003.
    EXPECT_EQ(allMatches(opf, "<itemref idref=\"([^\"]+)\""),
              (std::vector<std::string>{"cover", "nav", "p0001", "p0002"}));
    EXPECT_TRUE(contains(entryData(entries, "EPUB/text/p0002.xhtml"), "<p>b</p>"));
}

TEST_F(EpubCommandTest, ContentsShowRenamedTitlesAndDecodeTitlesOfOlderProjectFiles)
{
    files::WriteFile(folder.file("save/p/c.htm"), "<title>C &amp; D</title><p>c</p>");
    CProjectStore store;
    store.SetPath(wbr);
    // A page the user renamed, and one recorded by an earlier version with its reference undecoded.
    store.SetProjects({MakeProject("p", {MakePage("我的标题", folder.file("save/p/a.htm"), "http://h/a.htm"),
                                         MakePage("C &amp; D", folder.file("save/p/c.htm"), "http://h/c.htm")})});
    ProcessResult run = RunCli({"epub", wbr, "--project", "p", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const std::string nav = entryData(readZip(folder.file("out/p.epub")), "EPUB/nav.xhtml");
    EXPECT_EQ(allMatches(nav, "<li><a href=\"text/p\\d+\\.xhtml\">([^<]*)</a></li>"),
              (std::vector<std::string>{"我的标题", "C &amp; D"}));
}

TEST_F(EpubCommandTest, AFolderThatCannotBeWrittenFailsAndLeavesAnEarlierBookAlone)
{
    // Root ignores the mode bits, so the read-only folder would not make the build fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the super-user";
    }
    // An existing book the failed build must leave untouched.
    files::WriteFile(folder.file("out/p.epub"), "earlier");
    ::chmod(folder.file("out").c_str(), 0555);
    ProcessResult run = RunCli({"epub", wbr, "--project", "p", "--out", folder.file("out")});
    ::chmod(folder.file("out").c_str(), 0755);
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_TRUE(contains(run.strErr, "not writable")) << run.strErr;
    std::string data;
    files::ReadFile(folder.file("out/p.epub"), data);
    EXPECT_EQ(data, "earlier");
}

// A page saved under a name with dots of its own keeps its pictures (ch01.zh-cn.zh-cn.html beside
// ch01.zh-cn.files, as a download of ch01.zh-cn.html names them).
TEST_F(EpubCommandTest, PagesWithDotsInTheirNamesKeepTheirPictures)
{
    // The picture folder is named after the page's stem up to its last dot, ch01.zh-cn, and not
    // after its full stem.
    files::CreateFolders(folder.file("save/d/ch01.zh-cn.files"));
    files::WriteFile(folder.file("save/d/ch01.zh-cn.zh-cn.html"),
                     "<title>第一章</title><p><img src=\"ch01.zh-cn.files/fig.png\" alt=\"图\"/></p>");
    files::WriteFile(folder.file("save/d/ch01.zh-cn.files/fig.png"), testData("red.png"));
    CProjectStore store;
    store.SetPath(wbr);
    store.SetProjects({MakeProject("d", {MakePage("第一章", folder.file("save/d/ch01.zh-cn.zh-cn.html"), "")})});
    ProcessResult run = RunCli({"epub", wbr, "--project", "d", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    std::map<std::string, std::string> bookFiles;
    for (const auto& e : readZip(folder.file("out/d.epub"))) {
        bookFiles[e.strName] = e.strData;
    }
    EXPECT_EQ(bookFiles["EPUB/res/p0001/fig.png"], testData("red.png"));
    EXPECT_TRUE(contains(bookFiles["EPUB/text/p0001.xhtml"], "<img src=\"../res/p0001/fig.png\" alt=\"图\"/>"))
        << bookFiles["EPUB/text/p0001.xhtml"];
}

// What sites get wrong in their pictures and style sheets (a DocBook sheet's ".1" class, a drawing
// program's enable-background, a logo's <stop> without offset, the old DTD, an SVG font) would make
// every book invalid: the book carries them repaired or leaves them out, and says which file it changed.
TEST_F(EpubCommandTest, PicturesAndStyleSheetsThatValidatorsRejectAreRepairedWithAWarning)
{
    const std::string page = folder.file("save/s/x.htm");
    files::CreateFolders(folder.file("save/s/x.files"));
    // The page's inline style has a class starting with a digit. Its inline SVG has a stop with no
    // offset and an enable-background attribute.
    files::WriteFile(page, "<html><head><title>X</title><link rel=\"stylesheet\" href=\"x.files/site.css\">"
                           "<style>.2col { color: red } p { color: blue }</style></head><body>"
                           "<p><img src=\"x.files/logo.svg\" alt=\"logo\"/></p>"
                           "<svg width=\"10\" height=\"10\"><linearGradient id=\"g\"><stop stop-color=\"#000\"/>"
                           "</linearGradient><rect width=\"10\" height=\"10\" enable-background=\"new\" "
                           "fill=\"url(#g)\"/></svg></body></html>");
    // The sheet holds an SVG font, a selector ".1", and inside @media a selector list where one
    // class starts with a digit.
    files::WriteFile(folder.file("save/s/x.files/site.css"),
                     "@font-face { font-family: Q; src: url(font.svg#Q) format('svg') }\n"
                     "ol.1 { list-style: decimal }\n"
                     "@media screen { .a, .3b { color: red } .c { color: green } }\n"
                     "body { font-family: Q }\n");
    const std::string dtd = "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                            "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n";
    // An SVG font file, which the book leaves out; the sheet's reference to it becomes "none".
    files::WriteFile(folder.file("save/s/x.files/font.svg"),
                     "<?xml version=\"1.0\" standalone=\"no\"?>\n" + dtd +
                         "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs><font id=\"Q\" horiz-adv-x=\"500\">"
                         "<font-face font-family=\"Q\" units-per-em=\"1000\"/><glyph unicode=\"a\" d=\"M0 0h1\"/>"
                         "</font></defs></svg>\n");
    // A logo carrying the old DOCTYPE, enable-background and a stop without offset, all of which
    // get repaired.
    files::WriteFile(folder.file("save/s/x.files/logo.svg"),
                     "<?xml version=\"1.0\"?>\n" + dtd +
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" "
                         "enable-background=\"new 0 0 10 10\"><linearGradient id=\"g\"><stop stop-color=\"#000\"/>"
                         "<stop offset=\"1\" stop-color=\"#fff\"/></linearGradient>"
                         "<rect width=\"10\" height=\"10\" fill=\"url(#g)\"/></svg>\n");
    CProjectStore store;
    store.SetPath(wbr);
    store.SetProjects({MakeProject("s", {MakePage("X", page, "http://h/x.htm")})});

    ProcessResult run = RunCli({"epub", wbr, "--project", "s", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const std::string book = folder.file("out/s.epub");
    ProcessResult check = RunProcess({"/usr/bin/java", "-jar", kEpubCheck, book});
    EXPECT_EQ(check.nExitCode, 0) << check.strOut << check.strErr;
    EXPECT_FALSE(contains(check.strOut + check.strErr, "ERROR")) << check.strOut << check.strErr;

    // Each of the four changed files must have its own warning line, with the path followed by a
    // space. The path is put into the regex as it stands, so its dots match any character.
    for (const std::string& file : {folder.file("save/s/x.files/font.svg"), folder.file("save/s/x.files/logo.svg"),
                                    folder.file("save/s/x.files/site.css"), page}) {
        EXPECT_TRUE(std::regex_search(run.strErr, std::regex("(^|\n)warning: [^\n]*" + file + " "))) << file << "\n"
                                                                                                     << run.strErr;
    }
    std::map<std::string, std::string> bookFiles;
    for (const auto& e : readZip(book)) {
        bookFiles[e.strName] = e.strData;
    }
    // The font is left out rather than repaired.
    EXPECT_EQ(bookFiles.count("EPUB/res/p0001/font.svg"), 0u);
    const std::string logo = bookFiles["EPUB/res/p0001/logo.svg"];
    EXPECT_FALSE(contains(logo, "DOCTYPE")) << logo;
    EXPECT_FALSE(contains(logo, "enable-background")) << logo;
    // The missing offset is added as "0" after the existing attribute, and the element is
    // self-closed in the standalone SVG file.
    EXPECT_TRUE(contains(logo, "<stop stop-color=\"#000\" offset=\"0\"/><stop offset=\"1\" stop-color=\"#fff\"/>"))
        << logo;
    // A rule whose selector list holds an invalid class is dropped entirely, so ".a" goes with
    // ".3b". Each removal leaves the whitespace around it behind.
    EXPECT_EQ(bookFiles["EPUB/res/p0001/site.css"], "@font-face { font-family: Q; src: none format('svg') }\n\n"
                                                    "@media screen {  .c { color: green } }\n"
                                                    "body { font-family: Q }\n");
    const std::string text = bookFiles["EPUB/text/p0001.xhtml"];
    // In the inline style only the ".2col" rule is gone, and the space after <style> is what
    // remains of it.
    EXPECT_TRUE(contains(text, "<style> p { color: blue }</style>")) << text;
    // Inline, the repaired stop is written with an explicit end tag instead of self-closed.
    EXPECT_TRUE(contains(text, "<stop stop-color=\"#000\" offset=\"0\"></stop>")) << text;
    EXPECT_FALSE(contains(text, "enable-background")) << text;
}

// A book's language is what its pages say, most of them if they differ; each page keeps its own.
TEST_F(EpubCommandTest, TheBookTakesItsLanguageFromItsPages)
{
    // Tags come from lang, from xml:lang, or from the first entry of a Content-Language meta. "
    // en_GB, fr" is trimmed and becomes en-GB. bad.htm's value is not a usable tag, and none.htm
    // has none.
    const std::pair<const char*, const char*> pages[] = {
        {"en.htm", "<html lang=\"en\"><title>E</title><p>e</p></html>"},
        {"meta.htm", "<html><head><meta http-equiv=\"Content-Language\" content=\" en_GB, fr\"><title>M</title>"
                     "</head><p>m</p></html>"},
        {"fr.htm", "<html xml:lang=\"fr\"><title>F</title><p>f</p></html>"},
        {"fr2.htm", "<html lang=\"fr\"><title>F2</title><p>f</p></html>"},
        {"bad.htm", "<html lang=\"&quot;x y&quot;\"><title>B</title><p>b</p></html>"},
        {"none.htm", "<title>N</title><p>n</p>"},
        {"en2.htm", "<html lang=\"EN\"><title>E2</title><p>e</p></html>"},
    };
    files::CreateFolders(folder.file("save/l"));
    std::vector<CProjectInfor> records;
    for (const auto& [name, html] : pages) {
        files::WriteFile(folder.file(std::string("save/l/") + name), html);
        records.push_back(MakePage(name, folder.file(std::string("save/l/") + name), ""));
    }
    CProjectStore store;
    store.SetPath(wbr);
    // records[5] is none.htm alone, so project z has no page that states a language.
    store.SetProjects({MakeProject("l", records), MakeProject("z", {records[5]})});

    ProcessResult run = RunCli({"epub", wbr, "--project", "l", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    ProcessResult check = RunProcess({"/usr/bin/java", "-jar", kEpubCheck, folder.file("out/l.epub")});
    EXPECT_EQ(check.nExitCode, 0) << check.strOut << check.strErr;
    const std::vector<ZipEntry> entries = readZip(folder.file("out/l.epub"));
    // en (twice, in either case) and fr twice: the first of the most common.
    EXPECT_TRUE(contains(entryData(entries, "EPUB/package.opf"), "<dc:language>en</dc:language>"));
    // bad.htm and none.htm take the book's language "en", while the others keep their own, with
    // case as written, such as "EN".
    const char* expected[] = {"en", "en-GB", "fr", "fr", "en", "en", "EN"};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Building the name as "p000" plus a digit works only up to nine pages; there are seven
        // here.
        const std::string text = entryData(entries, "EPUB/text/p000" + std::to_string(i + 1) + ".xhtml");
        // The required space before lang keeps xml:lang from matching, so exactly one lang value
        // per page is captured.
        EXPECT_EQ(allMatches(text, "<html [^>]* lang=\"([^\"]*)\""), std::vector<std::string>{expected[i]})
            << pages[i].first;
    }

    run = RunCli({"epub", wbr, "--project", "z", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    // With no page stating a language, the book falls back to zh-CN.
    EXPECT_TRUE(contains(entryData(readZip(folder.file("out/z.epub")), "EPUB/package.opf"),
                         "<dc:language>zh-CN</dc:language>"));
}

// Pages of one site carry copies of the same logo and sheet in each .files folder: the book stores each
// content once, and a sheet only shares when what it points at is the same too.
TEST_F(EpubCommandTest, IdenticalFilesAreStoredOnceAndEveryPagePointsAtTheOneCopy)
{
    // The sheet's URL is relative, so it means the logo.png beside each sheet, not the one in
    // img/.
    const std::string sheet = "body { background: url(logo.png) no-repeat }\n";
    // Different bytes from red.png, so the fourth page's sheet points at a different picture.
    const std::string otherPng = testData("red.png") + "another picture";
    std::vector<CProjectInfor> pages;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "s" + std::to_string(i);
        files::CreateFolders(folder.file("save/s/" + name + ".files/img"));
        files::WriteFile(folder.file("save/s/" + name + ".htm"),
                         "<html><head><title>" + name + "</title><link rel=\"stylesheet\" href=\"" + name +
                             ".files/site.css\"></head><body><img src=\"" + name +
                             ".files/img/logo.png\" alt=\"\"/>"
                             "</body></html>");
        // Each page's own picture is the same red.png, so all four pages share one stored copy.
        files::WriteFile(folder.file("save/s/" + name + ".files/img/logo.png"), testData("red.png"));
        // The same sheet's bytes everywhere, but the fourth page's logo.png beside it is another picture.
        files::WriteFile(folder.file("save/s/" + name + ".files/site.css"), sheet);
        files::WriteFile(folder.file("save/s/" + name + ".files/logo.png"), i == 4 ? otherPng : testData("red.png"));
        pages.push_back(MakePage(name, folder.file("save/s/" + name + ".htm"), ""));
    }
    CProjectStore store;
    store.SetPath(wbr);
    store.SetProjects({MakeProject("s", pages)});
    ProcessResult run = RunCli({"epub", wbr, "--project", "s", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    // The red logo, the dot and two sheets.
    EXPECT_EQ(run.strOut, "wrote " + folder.file("out/s.epub") + " (4 pages, 4 pictures and style sheets)\n");
    const std::string book = folder.file("out/s.epub");
    if (files::Exists(kEpubCheck)) {
        ProcessResult check = RunProcess({"/usr/bin/java", "-jar", kEpubCheck, book});
        EXPECT_EQ(check.nExitCode, 0) << check.strOut << check.strErr;
        EXPECT_FALSE(contains(check.strOut + check.strErr, "WARNING")) << check.strOut << check.strErr;
    }

    std::map<std::string, std::string> bookFiles;
    int nRed = 0;
    for (const auto& e : readZip(book)) {
        bookFiles[e.strName] = e.strData;
        // Counts every entry whose bytes equal red.png across the whole book; expecting 1 shows
        // the four img copies and the three matching sheet neighbours were merged.
        nRed += e.strData == testData("red.png") ? 1 : 0;
    }
    EXPECT_EQ(nRed, 1);
    // Pages 1 to 3 share p0001's copies. Page 4 gets its own logo and, because its sheet leads to
    // different content, its own sheet, even though the sheet's bytes match.
    EXPECT_EQ(allMatches(entryData(readZip(book), "EPUB/package.opf"), "href=\"(res/[^\"]+)\""),
              (std::vector<std::string>{"res/p0001/img/logo.png", "res/p0001/site.css", "res/p0004/logo.png",
                                        "res/p0004/site.css"}));
    // Each page's picture and sheet, followed from the page, hold what the page saved.
    for (int i = 1; i <= 4; ++i) {
        const std::string page = bookFiles["EPUB/text/p000" + std::to_string(i) + ".xhtml"];
        const std::vector<std::string> sheets =
            allMatches(page, "<link rel=\"stylesheet\" [^>]*href=\"\\.\\./([^\"]+)\"");
        const std::vector<std::string> images = allMatches(page, "<img src=\"\\.\\./([^\"]+)\"");
        ASSERT_EQ(sheets.size(), 1u) << page;
        ASSERT_EQ(images.size(), 1u) << page;
        EXPECT_EQ(bookFiles["EPUB/" + images[0]], testData("red.png")) << i;
        // The sheet points at the stored copy of what its own folder held.
        const std::string css = bookFiles["EPUB/" + sheets[0]];
        // Each stored sheet holds exactly one url(), which may have been rewritten to reach the
        // shared copy.
        const std::vector<std::string> urls = allMatches(css, "url\\(([^)]+)\\)");
        ASSERT_EQ(urls.size(), 1u) << css;
        // Resolves the url against the sheet's folder and normalises it. For example, a url
        // "../p0001/img/logo.png" in EPUB/res/p0004/site.css becomes EPUB/res/p0001/img/logo.png,
        // which can then be looked up.
        const std::string logo =
            std::filesystem::path(files::FolderOf("EPUB/" + sheets[0]) + "/" + urls[0]).lexically_normal().string();
        EXPECT_EQ(bookFiles[logo], i == 4 ? otherPng : testData("red.png")) << i << " " << css;
    }
}

// A project unpacked from an archive may hold links: only plain files inside the page's folder go into
// the book, never what a link leads to elsewhere.
TEST_F(EpubCommandTest, LinksToFilesOutsideThePageFolderStayOutOfTheBook)
{
    // A file outside the project, whose bytes contain "secret" so any leak into the book can be
    // detected.
    files::WriteFile(folder.file("secret.gif"), "GIF89a secret");
    // Links from inside the project to a system file, to the outside file, to a sibling inside
    // a.files, and to a system folder standing in for b.files. One more link acts as a whole page.
    const std::pair<std::string, std::string> links[] = {
        {"/etc/passwd", "save/p/a.files/pw.css"},
        {folder.file("secret.gif"), "save/p/a.files/secret.gif"},
        {"dot.gif", "save/p/a.files/same.gif"}, // inside: taken
        {"/etc", "save/p/b.files"},
        {"/etc/passwd", "save/p/evil.htm"},
    };
    for (const auto& [target, link] : links) {
        ASSERT_EQ(::symlink(target.c_str(), folder.file(link).c_str()), 0) << link;
    }
    CProjectStore store;
    store.SetPath(wbr);
    store.SetProjects({MakeProject("p", {MakePage("A", folder.file("save/p/a.htm"), ""),
                                         MakePage("B", folder.file("save/p/b.htm"), "")}),
                       MakeProject("evil", {MakePage("A", folder.file("save/p/a.htm"), ""),
                                            MakePage("E", folder.file("save/p/evil.htm"), "")})});
    ProcessResult run = RunCli({"epub", wbr, "--project", "p", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    std::set<std::string> names;
    for (const auto& e : readZip(folder.file("out/p.epub"))) {
        names.insert(e.strName);
        // "root:" is text found in the password file, and "secret" is in secret.gif; neither may
        // appear in any entry.
        EXPECT_FALSE(contains(e.strData, "root:")) << e.strName;
        EXPECT_FALSE(contains(e.strData, "secret")) << e.strName;
    }
    // The links are dropped without taking the real picture in the same folder with them.
    EXPECT_TRUE(names.count("EPUB/res/p0001/dot.gif")) << "the page's own picture";

    run = RunCli({"epub", wbr, "--project", "evil", "--out", folder.file("out")});
    // When the page file itself is a link, the whole build is refused and no book is written.
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_TRUE(contains(run.strErr, "is not a saved web page: " + folder.file("save/p/evil.htm"))) << run.strErr;
    EXPECT_FALSE(files::Exists(folder.file("out/evil.epub")));
}

// The id of a process that has ended.
pid_t endedProcessId()
{
    // The child exits at once, and the parent reaps it with waitpid, so the returned id belongs to
    // a process that has ended.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// File names in a folder, sorted so the comparisons do not depend on directory order; hidden
// leftover files are included.
std::vector<std::string> entriesOf(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A killed build leaves its temporary book (and what libzip wrote beside it); the next build of that book
// removes what ended processes left. An interrupted build removes its own and keeps the earlier book.
TEST_F(EpubCommandTest, LeftoversOfKilledBuildsGoAndAnInterruptedBuildLeavesNothing)
{
    // Temporary book names follow ".<book>.part-<pid>-<n>". Two leftovers belong to the ended
    // process, one of them with a suffix like those libzip adds. The third belongs to process 1.
    const std::string dead = std::to_string(endedProcessId());
    for (const std::string& name :
         {".p.epub.part-" + dead + "-0", ".p.epub.part-" + dead + "-0.Ab12Cd", std::string(".p.epub.part-1-0")}) {
        files::WriteFile(folder.file("out/" + name), "half a book");
    }
    ProcessResult run = RunCli({"epub", wbr, "--project", "p", "--out", folder.file("out")});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    // The first process of the system still runs: its file stays.
    EXPECT_EQ(entriesOf(folder.file("out")), (std::vector<std::string>{".p.epub.part-1-0", "p.epub"}));

    // Enough pages that the book is still being written when the request to stop comes.
    std::vector<CProjectInfor> pages;
    std::string text;
    // 1000 paragraphs on each of 200 pages, so the build runs long enough for the loop below to
    // catch it while writing.
    for (int i = 0; i < 1000; ++i) {
        text += "<p>第" + std::to_string(i) + "段 <b>粗</b> <i>斜</i></p>\n";
    }
    for (int i = 0; i < 200; ++i) {
        const std::string file = folder.file("save/big/" + std::to_string(i) + ".htm");
        files::CreateFolders(files::FolderOf(file));
        files::WriteFile(file, "<title>" + std::to_string(i) + "</title>" + text);
        pages.push_back(MakePage(std::to_string(i), file, ""));
    }
    CProjectStore store;
    store.SetPath(wbr);
    store.SetProjects({MakeProject("big", pages)});
    // The earlier book that every interrupted build must keep intact.
    files::WriteFile(folder.file("out/big.epub"), "earlier");
    for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
        // Starts the CLI in the background with its output sent to the log file, so the test can
        // signal it while it runs.
        const pid_t pid =
            StartCli({"epub", wbr, "--project", "big", "--out", folder.file("out")}, {}, folder.file("log"));
        ASSERT_GT(pid, 0);
        // Once the temporary book exists, the pages are being written into it.
        const std::string prefix = ".big.epub.part-" + std::to_string(pid) + "-";
        // Polls the output folder about once a millisecond, up to 20000 times, for a temporary
        // file starting with this process's prefix; rfind(prefix, 0) == 0 is a starts-with test.
        bool bSeen = false;
        for (int n = 0; n < 20000 && !bSeen; ++n) {
            for (const auto& name : entriesOf(folder.file("out"))) {
                bSeen = bSeen || name.rfind(prefix, 0) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(bSeen);
        ::kill(pid, nSignal);
        // After each of SIGTERM, SIGINT and SIGHUP the CLI ends with exit code 1, having removed
        // its own temporary book. Only the live process's leftover and the two books remain.
        EXPECT_EQ(WaitCli(pid), 1) << nSignal;
        EXPECT_EQ(entriesOf(folder.file("out")), (std::vector<std::string>{".p.epub.part-1-0", "big.epub", "p.epub"}))
            << nSignal;
        std::string data;
        files::ReadFile(folder.file("out/big.epub"), data);
        EXPECT_EQ(data, "earlier");
    }
    // The log is checked once after all three runs, for the message the CLI prints when a signal
    // stops it.
    std::string log;
    files::ReadFile(folder.file("log"), log);
    EXPECT_TRUE(contains(log, "trawlix-cli: interrupted\n")) << log;
}

} // namespace
