/*
 * Tests the book-building code from several ends: the writer helpers that copy saved pages into a
 * work folder and write the contents and project files, the build worker that also runs the help
 * compiler, and the command-line program that drives it. Each test makes saved pages in a
 * temporary folder and builds a book. readBook then reads every object back through chmlib, so
 * contents and references can be checked against the saved files. ScopedCacheHome points
 * XDG_CACHE_HOME into the test's folder, so work folders and their leftovers land where the tests
 * can see them.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <chm_lib.h>
#include <gtest/gtest.h>

#include "ProjectFixtures.h"
#include "RunProcess.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "chm/ChmBookReader.h"
#include "chm/ChmBuildWorker.h"
#include "chm/ChmWriter.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "project/ProjectStore.h"

namespace
{

std::string readAll(const std::string& path)
{
    std::string data;
    files::ReadFile(path, data);
    return data;
}

void writeFile(const std::string& path, const std::string& data)
{
    files::CreateFolders(files::FolderOf(path));
    // ASSERT_TRUE in a helper returns from the helper only; the calling test goes on after a
    // failed write.
    ASSERT_TRUE(files::WriteFile(path, data)) << path;
}

// Every file of a compiled book, by its path inside the book ("/a.htm").
std::map<std::string, std::string> readBook(const std::string& path)
{
    std::map<std::string, std::string> contents;
    chmFile* book = chm_open(path.c_str());
    // A book chmlib cannot open adds a failure without stopping the test, and the empty map makes
    // every later lookup fail too.
    if (!book) {
        ADD_FAILURE() << "chmlib cannot open " << path;
        return contents;
    }
    // The callback may capture nothing, since chm_enumerate takes a plain function pointer, so the
    // map travels through the void pointer to this struct.
    struct Context
    {
        std::map<std::string, std::string>* contents;
    } context{&contents};
    chm_enumerate(
        book, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
        [](chmFile* h, chmUnitInfo* ui, void* c) {
            // The buffer starts as zero bytes, so a retrieval that gives fewer bytes leaves zeros
            // at the end; an empty object skips the call.
            std::string data(ui->length, '\0');
            if (ui->length > 0) {
                chm_retrieve_object(h, ui, reinterpret_cast<unsigned char*>(data.data()), 0,
                                    static_cast<LONGINT64>(ui->length));
            }
            (*static_cast<Context*>(c)->contents)[ui->path] = data;
            return CHM_ENUMERATOR_CONTINUE;
        },
        &context);
    chm_close(book);
    return contents;
}

// An attribute value of the contents file as the reader shows it.
std::string unescaped(std::string value)
{
    // &amp; comes last so each value is decoded once: "&amp;lt;" becomes "&lt;", not "<".
    const std::pair<std::string, std::string> entities[] = {
        {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, text] : entities) {
        // The search goes on after the inserted text, so a replacement is never scanned again.
        for (auto at = value.find(entity); at != std::string::npos; at = value.find(entity, at + text.size())) {
            value.replace(at, entity.size(), text);
        }
    }
    return value;
}

// The (Name, Local) pairs of a contents file's topics, in order; Local is empty for the book.
std::vector<std::pair<std::string, std::string>> topicsOf(const std::string& hhcBytes)
{
    // The contents file is written in GB18030; converting it first lets names compare with the
    // tests' UTF-8 strings.
    const std::string hhc = codepage::Gb18030ToUtf8(hhcBytes);
    std::vector<std::pair<std::string, std::string>> topics;
    // Finds key from the given position and returns the text up to the next quote-and-bracket,
    // with end left there; a missing key gives an empty string and end set to npos.
    auto valueAfter = [&](const std::string& key, std::size_t from, std::size_t& end) {
        auto at = hhc.find(key, from);
        if (at == std::string::npos) {
            end = std::string::npos;
            return std::string();
        }
        at += key.size();
        end = hhc.find("\">", at);
        return hhc.substr(at, end - at);
    };
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = 0;
        std::string name = valueAfter("<param name=\"Name\" value=\"", pos, end);
        if (end == std::string::npos) {
            break;
        }
        // A Local found past this object's end belongs to a later topic, so it is dropped: that is
        // how the book's own entry gets an empty Local.
        std::size_t objectEnd = hhc.find("</OBJECT>", end);
        std::size_t localEnd = 0;
        std::string local = valueAfter("<param name=\"Local\" value=\"", end, localEnd);
        if (localEnd == std::string::npos || localEnd > objectEnd) {
            local.clear();
        }
        topics.emplace_back(unescaped(name), local);
        // The next topic is searched from this object's end; if there is none, pos is npos, the
        // next search fails and the loop ends.
        pos = objectEnd;
    }
    return topics;
}

// Saved pages as the download engine leaves them: a page file and its ".files" folder.
struct SavedPage
{
    std::string file;
    std::string title;
    std::map<std::string, std::string> resources; // path inside the resource folder → bytes
};

// Gives the titles or the page files in page order, the shape that SetPages and SetTitles take.
std::vector<std::string> texts(const std::vector<SavedPage>& pages, bool bTitles)
{
    std::vector<std::string> out;
    for (const auto& p : pages) {
        out.push_back(bTitles ? p.title : p.file);
    }
    return out;
}

// Points XDG_CACHE_HOME at a folder for one scope, then puts back the earlier value, or removes
// the variable if there was none; MakeChmWorkFolder creates its folders under "trawlix" inside it.
class ScopedCacheHome
{
public:
    explicit ScopedCacheHome(const std::string& path)
    {
        if (const char* old = std::getenv("XDG_CACHE_HOME")) {
            m_strOld = old;
            m_bHadOld = true;
        }
        ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
    }
    ~ScopedCacheHome()
    {
        if (m_bHadOld) {
            ::setenv("XDG_CACHE_HOME", m_strOld.c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }

private:
    std::string m_strOld;
    bool m_bHadOld = false;
};

} // namespace

TEST(ChmWriter, CopiesPagesAndWritesBothHelpFiles)
{
    TempFolder temp;
    const std::string one = temp.file("save/新闻");
    const std::string two = temp.file("save/other");
    writeFile(one + "/a.htm", "page a");
    writeFile(one + "/a.files/x.gif", "GIF x");
    writeFile(one + "/a.files/sub/z.css", "css");
    writeFile(one + "/a.files/.x.gif.part-4242-7", "half a GIF"); // left by a killed download: not copied
    writeFile(one + "/b.htm", "page b");                          // no resource folder
    writeFile(one + "/notes", "no extension");
    writeFile(one + "/notes.files/y.png", "PNG y");
    writeFile(two + "/a.htm", "page a of another project"); // same name: shares the copy

    ChmBuildParams params;
    const std::string work = temp.file("work");
    files::CreateFolder(work);
    // SetPages also places the contents and project files inside the work folder, as the next two
    // checks show.
    params.SetPages({one + "/a.htm", one + "/b.htm", one + "/notes", two + "/a.htm"}, work);
    params.SetTitles({"首页 \"引号\"", "第二页 & more", "Notes", "同名"});
    params.m_strChmFile = "/srv/books/book.chm";
    params.m_strBookName = "新闻";
    EXPECT_EQ(params.m_strContentsFile, work + "/Contents.hhc");
    EXPECT_EQ(params.m_strProjectFile, work + "/Myproject.hhp");

    CopyPages(params);
    std::vector<std::string> copied;
    // ListTree lists files only: the empty b.files folder exists but is not listed, and the
    // partial download was not copied.
    ListTree(work, copied);
    EXPECT_EQ(copied, (std::vector<std::string>{work + "/a.files/sub/z.css", work + "/a.files/x.gif", work + "/a.htm",
                                                work + "/b.htm", work + "/notes", work + "/notes.files/y.png"}));
    EXPECT_TRUE(files::IsFolder(work + "/b.files")); // every page gets a resource folder
    // Of two pages with one name, the later one listed is the copy that remains.
    EXPECT_EQ(readAll(work + "/a.htm"), "page a of another project");

    // Each writer returns 1 on success; both files must match the stored fixtures byte for byte.
    EXPECT_EQ(WriteContents(params), 1);
    EXPECT_EQ(WriteProject(params), 1);
    EXPECT_EQ(readAll(params.m_strContentsFile), readAll(TRAWLIX_TEST_DATA "/chm/Contents.hhc"));
    EXPECT_EQ(readAll(params.m_strProjectFile), readAll(TRAWLIX_TEST_DATA "/chm/Myproject.hhp"));
}

TEST(ChmWriter, ProjectWithoutPagesAndFilesThatCannotBeWritten)
{
    TempFolder temp;
    ChmBuildParams params;
    params.SetPages({}, temp.path());
    params.m_strChmFile = "/b/x.chm";
    // With no pages, the project file still holds its options, with CRLF line endings and the
    // compiled file's path as given.
    EXPECT_EQ(WriteProject(params), 0);
    EXPECT_EQ(readAll(params.m_strProjectFile),
              "[OPTIONS]\r\nCompatibility=1.1 or later\r\nCompiled file=/b/x.chm\r\nContents file=Contents.hhc\r\n");

    // The work folder does not exist, so both writers return 0 and give the cause, ENOENT, through
    // the optional out-parameter.
    params.SetPages({temp.file("a.htm")}, temp.file("missing"));
    int nError = 0;
    EXPECT_EQ(WriteContents(params, &nError), 0);
    EXPECT_EQ(nError, ENOENT);
    nError = 0;
    EXPECT_EQ(WriteProject(params, &nError), 0);
    EXPECT_EQ(nError, ENOENT);
}

// A page record may name a folder or nothing at all: such a page is skipped, never read as a file.
TEST(ChmWriter, PagesThatAreNoFilesAreSkipped)
{
    TempFolder temp;
    writeFile(temp.file("site/dir.htm/inner.txt"), "x");
    ChmBuildParams params;
    // A folder named like a page, a missing page and an empty path.
    params.SetPages({temp.file("site/dir.htm"), temp.file("site/missing.htm"), ""}, temp.file("work"));
    ASSERT_TRUE(files::CreateFolder(temp.file("work")));

    CopyPages(params);

    EXPECT_FALSE(files::Exists(temp.file("work/dir.htm")));
    EXPECT_FALSE(files::Exists(temp.file("work/missing.htm")));
    std::string data;
    std::string why;
    // Reading the folder fails with a reason that names it a folder, so the page could not have
    // been taken for a file.
    EXPECT_FALSE(files::ReadFile(temp.file("site/dir.htm"), data, &why));
    EXPECT_NE(why.find("folder"), std::string::npos) << why;
}

TEST(ChmWriter, PathHelpers)
{
    struct Case
    {
        std::string path;
        std::string name;
        std::string resources;
    };
    // Only the last extension is replaced by ".files" ("a.b.html" gives "a.b.files"); a name
    // without one stays whole and gains ".files", whatever dots its folder has.
    const Case cases[] = {
        {"/s/p/index.htm", "index.htm", "/s/p/index.files"},
        {"/s/my.site/index", "index", "/s/my.site/index.files"},
        {"/s/p/a.b.html", "a.b.html", "/s/p/a.b.files"},
        {"page.htm", "page.htm", "page.files"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameOf(c.path), c.name);
        EXPECT_EQ(ResourceFolderOf(c.path), c.resources);
    }
    // ".chm" is always added, even to a name that already ends in it.
    EXPECT_EQ(ChmFilePath("/out", "book.chm"), "/out/book.chm.chm");
    // The compiler runs in the working folder, so the book's path never stays relative.
    EXPECT_EQ(ChmFilePath("out", "b"), std::filesystem::current_path().string() + "/out/b.chm");

    TempFolder temp;
    std::vector<std::string> list;
    ListTree(temp.file("missing"), list);
    EXPECT_TRUE(list.empty());
    // Deleting a missing tree reports false; an existing one, however deep, goes and reports true.
    EXPECT_FALSE(DeleteTree(temp.file("missing")));
    writeFile(temp.file("tree/a/b/c.txt"), "c");
    EXPECT_TRUE(DeleteTree(temp.file("tree")));
    EXPECT_FALSE(files::Exists(temp.file("tree")));
}

TEST(ChmBuild, BuildsABookThatHoldsEveryPageAndImage)
{
    TempFolder temp;
    ScopedCacheHome cache(temp.file("cache"));
    const std::string project = temp.file("save/新闻");
    const std::vector<SavedPage> pages = {
        {project + "/index.htm",
         "首页",
         {{"logo.gif", std::string("GIF89a\x01\x00\x01\x00\x00\xff", 12)}, {"bg/back.png", "\x89PNG\r\n\x1a\n"}}},
        {project + "/2.htm", "第二页 \"引号\"", {{"pic.jpg", std::string("\xFF\xD8\xFF\xE0 jpeg", 9)}}},
    };
    for (const auto& page : pages) {
        std::string html = "<html><head><title>" + page.title + "</title></head><body>";
        for (const auto& [name, bytes] : page.resources) {
            // Each reference is relative to the page, as in "index.files/logo.gif".
            html += "<img src=\"" + files::FileName(ResourceFolderOf(page.file)) + "/" + name + "\">";
        }
        writeFile(page.file, html + "</body></html>");
        for (const auto& [name, bytes] : page.resources) {
            writeFile(files::Join(ResourceFolderOf(page.file), name), bytes);
        }
    }
    // The documents folder of a Chinese desktop.
    const std::string outFolder = temp.file("文档");
    files::CreateFolder(outFolder);

    const std::string work = MakeChmWorkFolder();
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(files::FolderOf(work), temp.file("cache/trawlix"));
    // Each call makes a new folder, so two builds never share one.
    const std::string otherWork = MakeChmWorkFolder();
    EXPECT_NE(otherWork, work);
    DeleteTree(otherWork);

    ChmBuildParams params;
    params.m_strChmFile = ChmFilePath(outFolder, "新闻");
    params.m_strBookName = "新闻";
    params.SetPages(texts(pages, false), work);
    params.SetTitles(texts(pages, true));
    std::vector<std::string> output;
    // The callback receives the worker's progress messages; the first three are fixed texts, each
    // ending in CRLF, checked in order.
    ChmBuildResult result = ChmBuildWorker(params, [&](const std::string& text) { output.push_back(text); });

    EXPECT_TRUE(result.Succeeded()) << result.m_nCompilerStatus;
    ASSERT_GE(output.size(), 3u);
    EXPECT_EQ(output[0], "开始拷贝文件,请稍后.......\r\n");
    EXPECT_EQ(output[1], "开始生成工程文件,请稍后.......\r\n");
    EXPECT_EQ(output[2], "开始生成CHM文档,请稍后.......\r\n");
    // The worker leaves its work folder in place: DeleteTree reports false for a tree that is not
    // there.
    EXPECT_TRUE(DeleteTree(work));

    auto book = readBook(outFolder + "/新闻.chm");
    for (const auto& page : pages) {
        const std::string name = files::FileName(page.file);
        EXPECT_EQ(book["/" + name], readAll(page.file)) << name;
        for (const auto& [resource, bytes] : page.resources) {
            // Resources sit in the book under their page's resource folder name, just as the
            // page's references name them.
            const std::string inside = "/" + files::FileName(ResourceFolderOf(page.file)) + "/" + resource;
            ASSERT_TRUE(book.count(inside)) << inside;
            EXPECT_EQ(book[inside], bytes);
        }
    }
    ASSERT_TRUE(book.count("/Contents.hhc"));
    // The book's own name comes first with no Local, then each page's title with its file name;
    // the quotes of the second title survive the escaping in the contents file.
    EXPECT_EQ(topicsOf(book["/Contents.hhc"]), (std::vector<std::pair<std::string, std::string>>{
                                                   {"新闻", ""}, {"首页", "index.htm"}, {"第二页 \"引号\"", "2.htm"}}));
}

TEST(ChmWriter, APageLosesItsXmlDeclarationAndNothingElse)
{
    struct Case
    {
        std::string page;
        std::string copy;
    };
    // Only a complete declaration at the very start is removed, with the whitespace around it; the
    // opening bytes of the second case stay. A declaration inside the document, an xml-stylesheet
    // instruction and an unclosed declaration stay as they were, and an empty page stays empty.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<html>x</html>", "<html>x</html>"},
        {"\xEF\xBB\xBF \n<?xml version='1.0'?><!DOCTYPE html><html/>", "\xEF\xBB\xBF<!DOCTYPE html><html/>"},
        {"<html><?xml version=\"1.0\"?></html>", "<html><?xml version=\"1.0\"?></html>"},
        {"<?xml-stylesheet href=\"a.xsl\"?><html/>", "<?xml-stylesheet href=\"a.xsl\"?><html/>"},
        {"<?xml version=\"1.0\"", "<?xml version=\"1.0\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutXmlDeclaration(c.page), c.copy) << c.page;
    }
}

// Pages saved from XHTML sites start with an XML declaration, at which the help compiler's parser gives up
// on the whole page (and the build still succeeds): the book's copy goes without it, and a page the
// compiler still cannot parse is reported, by the worker and as a warning of the command.
TEST(ChmBuild, PagesWithAnXmlDeclarationAreParsedAndPagesThatAreNotAreReported)
{
    TempFolder temp;
    ScopedCacheHome cache(temp.file("cache"));
    const std::string folder = temp.file("save/x");
    const std::string body = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                             "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>X</title></head>"
                             "<body><p>x<img src=\"xhtml.files/a.gif\"/></p></body></html>";
    writeFile(folder + "/xhtml.htm", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n" + body);
    writeFile(folder + "/xhtml.files/a.gif", "GIF89a");
    // A processing instruction inside the body is kept in the copy, and the compiler cannot parse
    // this page.
    writeFile(folder + "/php.htm", "<html><body><p>y<?php echo 1; ?></p></body></html>");
    const std::vector<std::string> pages = {folder + "/xhtml.htm", folder + "/php.htm"};
    files::CreateFolder(temp.file("out"));

    const std::string work = MakeChmWorkFolder();
    ChmBuildParams params;
    params.m_strChmFile = ChmFilePath(temp.file("out"), "x");
    params.m_strBookName = "x";
    params.SetPages(pages, work);
    params.SetTitles({"X", "Y"});
    std::string output;
    const ChmBuildResult result = ChmBuildWorker(params, [&](const std::string& text) { output += text; });
    DeleteTree(work);
    EXPECT_TRUE(result.Succeeded()) << output;
    // m_unparsedPages names pages by file name; xhtml.htm is not among them, since its copy lost
    // the declaration.
    EXPECT_EQ(result.m_unparsedPages, std::vector<std::string>{"php.htm"}) << output;
    auto book = readBook(temp.file("out/x.chm"));
    // Only the declaration and the line break after it are missing from the stored page.
    EXPECT_EQ(book["/xhtml.htm"], body);
    EXPECT_EQ(book["/xhtml.files/a.gif"], "GIF89a");

    const std::string wbr = temp.file("x.wbr");
    CProjectStore store;
    store.SetPath(wbr);
    store.SetProjects({MakeProject("x", {MakePage("X", pages[0], ""), MakePage("Y", pages[1], "")})});
    // The command gets the same cache folder through its environment, so its work folder lands in
    // the test's folder.
    const ProcessResult run =
        RunCli({"chm", wbr, "--project", "x", "--out", temp.file("out")}, {"XDG_CACHE_HOME=" + temp.file("cache")});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    // The command still exits with 0, and standard error holds one warning for each unparsed page
    // and then a count.
    EXPECT_EQ(run.strErr, "warning: the help compiler could not parse the page php.htm\n"
                          "warning: 1 of 2 pages could not be parsed by the help compiler (the book holds them, but "
                          "may not index them)\n");
}

TEST(ChmBuild, FailuresAreNotSuccess)
{
    TempFolder temp;
    writeFile(temp.file("p/a.htm"), "<html><body>a</body></html>");
    const std::string outFolder = temp.file("out");
    files::CreateFolder(outFolder);

    struct Case
    {
        std::string what;
        std::string command;
        std::vector<std::string> pages;
        std::string chmFile;
        bool bStarted;
    };
    // The first command cannot be started, the second cannot write its book, and the third stops
    // at a missing page.
    const Case cases[] = {
        {"no compiler", "trawlix-no-such-compiler", {temp.file("p/a.htm")}, outFolder + "/a.chm", false},
        {"no output folder", kChmCompiler, {temp.file("p/a.htm")}, temp.file("nowhere/a.chm"), true},
        // The compiler stops at the missing page but has already begun the book.
        {"missing page", kChmCompiler, {temp.file("p/a.htm"), temp.file("p/gone.htm")}, outFolder + "/b.chm", true},
    };
    for (const auto& c : cases) {
        const std::string work = files::MakeUniqueFolder(temp.path(), "work-");
        ChmBuildParams params;
        params.m_strCommand = c.command;
        params.m_strChmFile = c.chmFile;
        params.m_strBookName = "book";
        params.SetPages(c.pages, work);
        params.SetTitles(std::vector<std::string>(c.pages.size(), "t"));
        std::vector<std::string> output;
        ChmBuildResult result = ChmBuildWorker(params, [&](const std::string& text) { output.push_back(text); });

        EXPECT_FALSE(result.Succeeded()) << c.what;
        EXPECT_EQ(result.m_bCompilerStarted, c.bStarted) << c.what;
        // The contents and project files come before the compiler, so they are written in every
        // case.
        EXPECT_TRUE(result.m_bContentsWritten && result.m_bProjectWritten) << c.what;
        if (!c.bStarted) {
            // When the compiler cannot be started, the output ends after the first two messages
            // with a fixed text that has no CRLF.
            EXPECT_EQ(output,
                      (std::vector<std::string>{"开始拷贝文件,请稍后.......\r\n", "开始生成工程文件,请稍后.......\r\n",
                                                "create   process   error!"}));
        } else {
            EXPECT_NE(result.m_nCompilerStatus, 0) << c.what;
        }
    }
}

TEST(ChmBuild, AFailedBuildNeverTakesThePlaceOfTheBook)
{
    TempFolder temp;
    writeFile(temp.file("p/a.htm"), "<html><body>a</body></html>");
    const std::string outFolder = temp.file("out");
    files::CreateFolder(outFolder);
    const std::string book = outFolder + "/b.chm";
    // Each build gets a fresh work folder and an empty progress callback.
    auto build = [&](const std::vector<std::string>& pages) {
        ChmBuildParams params;
        params.m_strChmFile = book;
        params.m_strBookName = "book";
        params.SetPages(pages, files::MakeUniqueFolder(temp.path(), "work-"));
        params.SetTitles(std::vector<std::string>(pages.size(), "t"));
        return ChmBuildWorker(params, {});
    };
    // The listing is not sorted; the checks compare at most one name.
    auto outFolderEntries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(outFolder)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    };

    // A first build that fails (the compiler stops at a missing page) leaves nothing.
    EXPECT_FALSE(build({temp.file("p/a.htm"), temp.file("p/gone.htm")}).Succeeded());
    // No book is left, and no temporary file either.
    EXPECT_TRUE(outFolderEntries().empty());

    ASSERT_TRUE(build({temp.file("p/a.htm")}).Succeeded());
    const std::string good = readAll(book);
    ASSERT_FALSE(good.empty());
    // A rebuild that fails keeps the good book, and no temporary file beside it.
    EXPECT_FALSE(build({temp.file("p/a.htm"), temp.file("p/gone.htm")}).Succeeded());
    EXPECT_EQ(readAll(book), good);
    EXPECT_EQ(outFolderEntries(), std::vector<std::string>{"b.chm"});
}

TEST(ChmBuild, OnlySavedPagesGoIntoABook)
{
    TempFolder temp;
    writeFile(temp.file("p/a.htm"), "a");
    writeFile(temp.file("p/b.SHTML"), "b");
    writeFile(temp.file("p/c.php"), "c");
    files::CreateFolder(temp.file("p/c.files"));
    writeFile(temp.file("p/notes.txt"), "secret");
    writeFile(temp.file("p/noext"), "secret");
    files::CreateFolder(temp.file("p/noext.files"));
    files::CreateFolder(temp.file("p/folder.htm"));
    struct Case
    {
        std::string path;
        bool bTaken;
    };
    // Extensions count whatever their case, and .php is taken; a missing file with a page
    // extension passes. Text files, files without an extension, folders and devices are refused.
    const Case cases[] = {
        {temp.file("p/a.htm"), true},
        {temp.file("p/b.SHTML"), true},
        {temp.file("p/c.php"), true},
        {temp.file("p/missing.htm"), true},
        {"/etc/passwd", false},
        {temp.file("p/notes.txt"), false},
        {temp.file("p/noext"), false},
        {temp.file("p/folder.htm"), false},
        {"/dev/zero", false},
        {temp.file("p/evil.htm"), false},
        {temp.file("p/alias.htm"), true},
    };
    // A link to a file outside the page's folder is no page of the project; one to a page beside it is.
    ASSERT_EQ(::symlink("/etc/passwd", temp.file("p/evil.htm").c_str()), 0);
    // The link to a page beside it is taken; evil.htm, whose target lies outside the folder, is
    // refused.
    ASSERT_EQ(::symlink("a.htm", temp.file("p/alias.htm").c_str()), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(MayGoIntoBook(c.path), c.bTaken) << c.path;
    }

    ChmBuildParams params;
    params.m_strChmFile = temp.file("leak.chm");
    params.m_strBookName = "book";
    // The second page is a system file outside any project.
    params.SetPages({temp.file("p/a.htm"), "/etc/passwd"}, files::MakeUniqueFolder(temp.path(), "work-"));
    params.SetTitles({"a", "crafted"});
    std::string output;
    ChmBuildResult result = ChmBuildWorker(params, [&](const std::string& text) { output += text; });
    // The refusal stops the build before the compiler starts: no book file appears, and the output
    // names the refused path.
    EXPECT_EQ(result.m_nRefusedPage, 1);
    EXPECT_FALSE(result.m_bCompilerStarted);
    EXPECT_NE(output.find("/etc/passwd"), std::string::npos);
    EXPECT_FALSE(files::Exists(temp.file("leak.chm")));
}

// A series saved by the download engine, through the project file, into a book read back with chmlib: a
// page name with dots of its own keeps its pictures, and titles read as their pages show them.
TEST(ChmBuild, ABookOfADownloadedSeriesKeepsPicturesAndReadableTitles)
{
    TempFolder temp;
    ScopedCacheHome cache(temp.file("cache"));
    TestHttpServer server;
    // The HTML titles mix the raw nbsp bytes with the &#160; entity; the stored title must hold
    // the same bytes in both places, with the other entities decoded too.
    const std::string nbsp = "\xC2\xA0";
    std::vector<std::string> titles;
    for (int n = 1; n <= 2; ++n) {
        const std::string number = std::to_string(n);
        titles.push_back("第" + nbsp + number + nbsp + "章 \"引号\" & <更多>");
        server.Route("/doc/ch0" + number + ".zh-cn.html",
                     TestHttpResponse::Html("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                            "charset=utf-8\"><title>第" +
                                            nbsp + number +
                                            "&#160;章 &quot;引号&quot; &amp; &lt;更多&gt;</title>"
                                            "</head><body><img src=\"img/fig" +
                                            number + ".png\"></body></html>"));
        server.Route("/doc/img/fig" + number + ".png", TestHttpResponse::Text("\x89PNG figure " + number));
    }
    const std::string wbr = temp.file("book.wbr");
    // The command downloads the series from the first chapter to the second into a project of the
    // given project file.
    ProcessResult get =
        RunCli({"get", "--from", server.Url("/doc/ch01.zh-cn.html"), "--to", server.Url("/doc/ch02.zh-cn.html"),
                "--project", "手册", "--folder", temp.path(), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 0) << get.strErr;

    CProjectStore store;
    store.SetPath(wbr);
    ASSERT_EQ(store.Transfer(false), 1);
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    ASSERT_EQ(projects.size(), 1u);
    ASSERT_EQ(projects[0].m_pages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(projects[0].m_pages[i].m_strTitle, titles[i]);
    }

    ProcessResult chm = RunCli({"chm", wbr, "--project", "手册", "--out", temp.path(), "--name", "手册"});
    ASSERT_EQ(chm.nExitCode, 0) << chm.strErr << chm.strOut;
    auto book = readBook(temp.file("手册.chm"));
    for (int i = 0; i < 2; ++i) {
        const std::string page = files::FileName(projects[0].m_pages[i].m_strLocalFile);
        // The saved name repeats ".zh-cn", so it has dots of its own besides the extension.
        EXPECT_EQ(page, "ch0" + std::to_string(i + 1) + ".zh-cn.zh-cn.html");
        ASSERT_TRUE(book.count("/" + page)) << page;
        // The picture is where the page's reference points.
        const std::string& html = book["/" + page];
        const auto src = html.find("src=\"");
        ASSERT_NE(src, std::string::npos);
        // The src value runs to the next quote; it must name an object of the book that holds that
        // chapter's picture.
        const std::string reference = html.substr(src + 5, html.find('"', src + 5) - src - 5);
        ASSERT_TRUE(book.count("/" + reference)) << reference << " of " << page;
        EXPECT_EQ(book["/" + reference], "\x89PNG figure " + std::to_string(i + 1));
    }
    ASSERT_TRUE(book.count("/Contents.hhc"));
    const auto topics = topicsOf(book["/Contents.hhc"]);
    // Three topics: the book, then the two chapters.
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[1].first, titles[0]);
    EXPECT_EQ(topics[2].first, titles[1]);
}

namespace
{

// The id of a process that has ended.
pid_t endedProcessId()
{
    // The child exits at once and the parent reaps it, so the returned id belongs to no running
    // process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::vector<std::string> entriesOf(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a missing folder gives an empty list instead of an exception; sorting
    // makes the comparisons independent of directory order.
    for (const auto& e : std::filesystem::directory_iterator(path, error)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A project unpacked from an archive may hold links: only plain files inside the page's folder go into
// the book, never what a link leads to elsewhere.
TEST(ChmBuild, LinksToFilesOutsideThePageFolderStayOutOfTheBook)
{
    TempFolder temp;
    writeFile(temp.file("p/a.htm"), "<html><body><img src=\"a.files/dot.gif\"></body></html>");
    writeFile(temp.file("p/a.files/dot.gif"), "GIF89a dot");
    writeFile(temp.file("p/b.htm"), "<html><body>b</body></html>");
    writeFile(temp.file("secret.gif"), "GIF89a secret");
    // Links to a system file, to a file outside the project folder and to a picture beside the
    // link, and a whole resource folder made a link to a system folder.
    const std::pair<std::string, std::string> links[] = {
        {"/etc/passwd", "p/a.files/pw.css"},
        {temp.file("secret.gif"), "p/a.files/secret.gif"},
        {"dot.gif", "p/a.files/same.gif"}, // inside: taken
        {"/etc", "p/b.files"},
    };
    for (const auto& [target, link] : links) {
        ASSERT_EQ(::symlink(target.c_str(), temp.file(link).c_str()), 0) << link;
    }
    ChmBuildParams params;
    params.m_strChmFile = temp.file("book.chm");
    params.m_strBookName = "book";
    params.SetPages({temp.file("p/a.htm"), temp.file("p/b.htm")}, files::MakeUniqueFolder(temp.path(), "work-"));
    params.SetTitles({"a", "b"});
    ASSERT_TRUE(ChmBuildWorker(params, {}).Succeeded());
    auto book = readBook(temp.file("book.chm"));
    // No stored object may hold any bytes of the files the links lead outside to.
    for (const auto& [name, data] : book) {
        EXPECT_EQ(data.find("root:"), std::string::npos) << name;
        EXPECT_EQ(data.find("secret"), std::string::npos) << name;
    }
    // The link inside is taken; being the same picture as the file it leads to, it is stored once.
    EXPECT_EQ(book["/a.files/dot.gif"], "GIF89a dot");
    // same.gif has dot.gif's bytes, so it is stored once, under dot.gif's name.
    EXPECT_EQ(book.count("/a.files/same.gif"), 0u);
}

// Pages of one site bring copies of the same pictures and style sheets: the book stores each once, and
// every page's references (attributes, srcset, style blocks and attributes, sheets) lead to that copy.
// The user's saved pages stay as they were.
TEST(ChmBuild, IdenticalFilesAreStoredOnceAndEveryPageShowsThem)
{
    TempFolder temp;
    const std::string png("\x89PNG\r\n\x1a\n back", 13);
    // Both pages carry the same logo, sheet and background picture, and each has an own.gif with
    // different bytes.
    for (const std::string page : {"a", "b"}) {
        const std::string files = page + ".files/";
        writeFile(temp.file("p/" + page + ".htm"),
                  "<html><head><link rel=stylesheet href=\"" + files + "s.css\"><style>p{background:url(" + files +
                      "back.png)}</style></head><body><img src=\"" + files + "logo.gif\" alt=x>" + "<img srcset=\"" +
                      files + "logo.gif 1x, " + files + "own.gif 2x\">" + "<div style=\"background: url('" + files +
                      "logo.gif')\">" + page + "</div></body></html>");
        writeFile(temp.file("p/" + files + "logo.gif"), "GIF89a logo");
        writeFile(temp.file("p/" + files + "own.gif"), "GIF89a own " + page);
        writeFile(temp.file("p/" + files + "s.css"), "body { background: url(\"back.png\") }");
        writeFile(temp.file("p/" + files + "back.png"), png);
    }
    const std::string savedB = readAll(temp.file("p/b.htm"));
    ChmBuildParams params;
    params.m_strChmFile = temp.file("book.chm");
    params.m_strBookName = "book";
    params.SetPages({temp.file("p/a.htm"), temp.file("p/b.htm")}, files::MakeUniqueFolder(temp.path(), "work-"));
    params.SetTitles({"a", "b"});
    ASSERT_TRUE(ChmBuildWorker(params, {}).Succeeded());
    auto book = readBook(temp.file("book.chm"));

    std::vector<std::string> resources;
    for (const auto& [name, data] : book) {
        if (name.find(".files/") != std::string::npos && name.back() != '/') {
            resources.push_back(name);
        }
    }
    // The shared files are stored once, under a.files; only b's own.gif differs, and it keeps its
    // place.
    EXPECT_EQ(resources, (std::vector<std::string>{"/a.files/back.png", "/a.files/logo.gif", "/a.files/own.gif",
                                                   "/a.files/s.css", "/b.files/own.gif"}));
    EXPECT_EQ(readAll(temp.file("p/b.htm")), savedB);
    // The saved page and its resource folder on disk are left as they were.
    EXPECT_TRUE(files::IsRegularFile(temp.file("p/b.files/logo.gif")));

    // Every reference of every page and sheet in the book leads to a file the book holds, with the bytes
    // the saved page showed.
    const std::regex reference(R"re((?:src|href)="([^"]*)"|url\(['"]?([^'")]*)|srcset="([^" ]*) 1x, ([^" ]*))re");
    int nReferences = 0;
    for (const std::string object : {"/a.htm", "/b.htm", "/a.files/s.css"}) {
        const std::string text = book[object];
        for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
            for (std::size_t group = 1; group < it->size(); ++group) {
                if (!(*it)[group].matched) {
                    continue;
                }
                // Resolved against the object's own folder: "back.png" in "/a.files/s.css" gives
                // "/a.files/back.png".
                const std::string target = CChmBookReader::ResolvePath(object, (*it)[group].str());
                ++nReferences;
                ASSERT_TRUE(book.count(target)) << object << " refers to " << target << ", not in the book";
                // The bytes are compared with the saved file at the same path, so a reference
                // rewritten to a.files must lead to identical bytes.
                EXPECT_EQ(book[target], readAll(temp.file("p" + target))) << object << " -> " << target;
            }
        }
    }
    // Each page has six references (href, the url in the style block, src, two srcset candidates,
    // the url in the style attribute), and the one sheet stored has one: 2 × 6 + 1.
    EXPECT_EQ(nReferences, 2 * 6 + 1);
    // b.htm's first candidate now leads to a.files, while its own picture keeps b.files.
    EXPECT_NE(book["/b.htm"].find("srcset=\"a.files/logo.gif 1x, b.files/own.gif 2x\""), std::string::npos)
        << book["/b.htm"];
}

// A copy that fails (here the file size limit stands in for a full disk) fails the build with its cause;
// the earlier book stays and nothing is left behind.
TEST(ChmBuild, AFailedCopyFailsTheBuildWithItsCauseAndKeepsTheBook)
{
    TempFolder temp;
    writeFile(temp.file("p/a.htm"), "<html><body><img src=\"a.files/big.png\"></body></html>");
    // The picture is larger than the size limit set on the command.
    writeFile(temp.file("p/a.files/big.png"), "\x89PNG\r\n\x1a\n" + std::string(256 * 1024, 'x'));
    writeFile(temp.file("out/a.chm"), "earlier");
    const std::string wbr = temp.file("p.wbr");
    CProjectStore store;
    store.SetPath(wbr);
    store.SetProjects({MakeProject("a", {MakePage("A", temp.file("p/a.htm"), "")})});

    // The limit applies to the command alone; past it a write fails as on a full disk.
    ProcessResult run =
        RunProcess({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" chm \"$1\" --project a --out \"$2\"",
                    TRAWLIX_CLI_PATH, wbr, temp.file("out")},
                   {"XDG_CACHE_HOME=" + temp.file("cache")});
    EXPECT_EQ(run.nExitCode, 1) << run.strOut << run.strErr;
    EXPECT_NE(run.strErr.find("trawlix-cli: cannot copy the pages for the build: cannot write "), std::string::npos)
        << run.strErr;
    EXPECT_NE(run.strErr.find("big.png: File too large"), std::string::npos) << run.strErr;
    // Standard output carries the build's own failure message.
    EXPECT_NE(run.strOut.find("拷贝文件失败"), std::string::npos) << run.strOut;
    EXPECT_EQ(readAll(temp.file("out/a.chm")), "earlier");
    // The earlier book is untouched, no temporary book remains, and the work folder under the
    // cache was removed.
    EXPECT_EQ(entriesOf(temp.file("out")), std::vector<std::string>{"a.chm"});
    EXPECT_TRUE(entriesOf(temp.file("cache/trawlix")).empty());
}

// A killed build leaves its working folder and its temporary book; the next build removes what ended
// processes left. An interrupted build removes its own and keeps the earlier book.
TEST(ChmBuild, LeftoversOfKilledBuildsGoAndAnInterruptedBuildLeavesNothing)
{
    TempFolder temp;
    ScopedCacheHome cache(temp.file("cache"));
    // The id of an ended process, so its folder and temporary book count as left behind.
    const std::string dead = std::to_string(endedProcessId());
    writeFile(temp.file("cache/trawlix/chm-" + dead + "-Ab12Cd/page.htm"), "copy");
    writeFile(temp.file("cache/trawlix/chm-1-Ab12Cd/page.htm"), "the first process of the system still runs");
    writeFile(temp.file("cache/trawlix/chm-Ab12Cd/page.htm"), "no process id: left alone");
    // Temporary books are named ".<book>.part-<process id>-<number>" beside the book.
    writeFile(temp.file("out/.b.chm.part-" + dead + "-0"), "half a book");
    writeFile(temp.file("out/.b.chm.part-1-0"), "a book being written");
    writeFile(temp.file("p/a.htm"), "<html><body>a</body></html>");

    const std::string work = MakeChmWorkFolder();
    // The new folder carries this process's id, which lets a later build tell whether its owner
    // has ended.
    EXPECT_EQ(files::FileName(work).rfind("chm-" + std::to_string(::getpid()) + "-", 0), 0u) << work;
    std::vector<std::string> kept{"chm-1-Ab12Cd", "chm-Ab12Cd", files::FileName(work)};
    std::sort(kept.begin(), kept.end());
    // The dead process's folder is gone; the folders of process 1 and the one with no process id
    // stay, next to the new one.
    EXPECT_EQ(entriesOf(temp.file("cache/trawlix")), kept);
    ChmBuildParams params;
    params.m_strChmFile = temp.file("out/b.chm");
    params.m_strBookName = "book";
    params.SetPages({temp.file("p/a.htm")}, work);
    params.SetTitles({"a"});
    ASSERT_TRUE(ChmBuildWorker(params, {}).Succeeded());
    // The build removed the dead process's temporary book and kept the one of process 1.
    EXPECT_EQ(entriesOf(temp.file("out")), (std::vector<std::string>{".b.chm.part-1-0", "b.chm"}));
    DeleteTree(work);
    DeleteTree(temp.file("cache/trawlix/chm-1-Ab12Cd"));
    DeleteTree(temp.file("cache/trawlix/chm-Ab12Cd"));

    // Enough to copy that the build is still copying or compiling when the request to stop comes.
    std::vector<CProjectInfor> pages;
    // Sixty pages, each with a picture of half a mebibyte: about 30 MiB to copy.
    for (int i = 0; i < 60; ++i) {
        const std::string page = temp.file("big/" + std::to_string(i) + ".htm");
        writeFile(page, "<html><body><img src=\"" + std::to_string(i) + ".files/p.png\"></body></html>");
        writeFile(temp.file("big/" + std::to_string(i) + ".files/p.png"),
                  "\x89PNG\r\n\x1a\n" + std::string(512 * 1024, static_cast<char>(i)));
        pages.push_back(MakePage(std::to_string(i), page, ""));
    }
    const std::string wbr = temp.file("big.wbr");
    CProjectStore store;
    store.SetPath(wbr);
    store.SetProjects({MakeProject("big", pages)});
    const std::string good = readAll(temp.file("out/b.chm"));
    for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
        const pid_t pid = StartCli({"chm", wbr, "--project", "big", "--out", temp.file("out"), "--name", "b"},
                                   {"XDG_CACHE_HOME=" + temp.file("cache")}, temp.file("log"));
        ASSERT_GT(pid, 0);
        const std::string prefix = "chm-" + std::to_string(pid) + "-";
        bool bSeen = false;
        // Waits at least twenty seconds, one millisecond at a time, for a work folder bearing the
        // child's id, so the signal comes while the build is under way.
        for (int n = 0; n < 20000 && !bSeen; ++n) {
            for (const auto& name : entriesOf(temp.file("cache/trawlix"))) {
                bSeen = bSeen || name.rfind(prefix, 0) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(bSeen);
        ::kill(pid, nSignal);
        // Each of the three signals ends the command with status 1, leaves the cache folder empty
        // and keeps the earlier book unchanged.
        EXPECT_EQ(WaitCli(pid), 1) << nSignal;
        EXPECT_TRUE(entriesOf(temp.file("cache/trawlix")).empty()) << nSignal;
        EXPECT_EQ(entriesOf(temp.file("out")), (std::vector<std::string>{".b.chm.part-1-0", "b.chm"})) << nSignal;
        EXPECT_EQ(readAll(temp.file("out/b.chm")), good) << nSignal;
    }
    // The log holds the program's message that it was interrupted.
    EXPECT_NE(readAll(temp.file("log")).find("trawlix-cli: interrupted\n"), std::string::npos)
        << readAll(temp.file("log"));
}
