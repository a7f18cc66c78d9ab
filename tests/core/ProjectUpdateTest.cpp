// trawlix-cli update against real servers on 127.0.0.1: nginx for what a web server does with
// If-None-Match and If-Modified-Since, the test server for a job killed while a page drips in.
#include "update/ProjectUpdate.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "LocalNginx.h"
#include "RunProcess.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "platform/Files.h"
#include "project/ProjectStore.h"
#include "update/ProjectRecord.h"

namespace
{

// Reads the project file fresh through a new CProjectStore each call, so it sees what the last CLI
// run wrote. It returns the pages of the first project whose name matches exactly, or an empty
// vector when no project has that name.
std::vector<CProjectInfor> projectPages(const std::string& strFile, const std::string& strProject)
{
    CProjectStore store;
    store.SetPath(strFile);
    store.Transfer(false);
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    for (const CProjectObject& project : projects) {
        if (project.m_strName == strProject) {
            return project.m_pages;
        }
    }
    return {};
}

// Builds the block of five counts that the CLI prints, in the fixed order new, updated, unchanged,
// removed, failed. Each label ends in a newline and each count sits on its own line after nine
// spaces. Tests search the output for this text, so the labels, indent and order must match the
// CLI's exactly. For example, report(2, 1, 8, 1, 0) matches a run with two new pages, one
// rewritten, eight as before and one gone.
std::string report(int nNew, int nUpdated, int nUnchanged, int nRemoved, int nFailed)
{
    return "新增网页:\n         " + std::to_string(nNew) + "\n更新网页:\n         " + std::to_string(nUpdated) +
           "\n未变网页:\n         " + std::to_string(nUnchanged) + "\n已删除网页:\n         " +
           std::to_string(nRemoved) + "\n下载网页失败:\n         " + std::to_string(nFailed) + "\n";
}

// Statuses nginx logged from line nFrom on, by target.
std::map<std::string, std::vector<std::string>> loggedStatuses(const std::string& strLog, size_t nFrom)
{
    // Each log line must hold exactly four whitespace-separated fields: protocol, connection,
    // status and target. The loop reads four tokens per pass, so n counts lines only while that
    // holds.
    std::string log;
    files::ReadFile(strLog, log);
    std::istringstream lines(log);
    std::map<std::string, std::vector<std::string>> statuses;
    std::string protocol, connection, status, target;
    // Lines before nFrom are read and dropped. A target asked for more than once collects its
    // statuses in request order, so a test can check that a page was asked for exactly once.
    for (size_t n = 0; lines >> protocol >> connection >> status >> target; ++n) {
        if (n >= nFrom) {
            statuses[target].push_back(status);
        }
    }
    return statuses;
}

size_t logLines(const std::string& strLog)
{
    // Counts newline characters. Taken just before a run, the count marks where that run's
    // requests begin in the access log, and loggedStatuses is then given it as nFrom.
    std::string log;
    files::ReadFile(strLog, log);
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

// The text of every entry of a zip file, by name.
std::map<std::string, std::string> zipEntries(const std::string& strPath)
{
    std::map<std::string, std::string> entries;
    int nError = 0;
    // When the archive cannot be opened, the map comes back empty. Tests that loop over the
    // entries then see none, and their later expectations fail instead of crashing.
    zip_t* archive = zip_open(strPath.c_str(), ZIP_RDONLY, &nError);
    if (!archive) {
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        // The buffer is sized from the entry's stat before it is read. If an entry cannot be
        // opened, it stays in the map as that many zero bytes.
        std::string data(st.size, '\0');
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(file, data.data(), st.size);
            zip_fclose(file);
        }
        entries[st.name] = std::move(data);
    }
    zip_close(archive);
    return entries;
}

// The title carries the chapter number n, and the picture link img/pN.gif is relative to the page.
// The same text serves the nginx site files, the test server routes, and the check that a probe
// answered with a saved page's bytes is not new.
std::string seriesPage(int n, const std::string& strText)
{
    return "<html><head><title>第" + std::to_string(n) + "章</title></head><body><p>" + strText +
           "</p><img src=\"img/p" + std::to_string(n) + ".gif\"></body></html>";
}

bool renderProgramBuilt()
{
    // Looks for trawlix-render in the same folder as the CLI binary. The rendering test is skipped
    // when it is absent.
    return files::IsRegularFile(files::Join(files::FolderOf(TRAWLIX_CLI_PATH), "trawlix-render"));
}

// trawlix-cli started with args, its output thrown away; the caller waits for it.
pid_t spawnCli(std::vector<std::string> args)
{
    // args is taken by value, so data() gives writable char pointers that stay valid while
    // posix_spawn runs. argv[0] is the CLI's own path.
    args.insert(args.begin(), TRAWLIX_CLI_PATH);
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is sent to /dev/null, and standard error is inherited. The caller must
    // reap the child with waitpid.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        // A failed spawn is reported as -1, which the caller's ASSERT_GT(pid, 0) turns into a test
        // failure.
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

class ProjectUpdateTest : public ::testing::Test
{
protected:
    // Every fixture test starts from the same state. The site holds ten pages, s1 to s10, each
    // with one picture. nginx serves that site, and a finished get job has saved all ten into
    // save/连载 and recorded them in the project file wbr.
    void SetUp() override
    {
        files::CreateFolders(root + "/img");
        for (int n = 1; n <= 10; ++n) {
            writePage(n, "text " + std::to_string(n));
        }
        // GTEST_SKIP inside SetUp also skips the test body, so a machine without nginx skips these
        // tests instead of failing them.
        if (!nginx.Start(temp.file("nginx"), root)) {
            GTEST_SKIP() << nginx.Error();
        }
        // The --from and --to pair gives the job a numbered range, which later updates follow past
        // s10.
        const ProcessResult get = RunCli({"get", "--from", nginx.Url("/s1.html"), "--to", nginx.Url("/s10.html"),
                                          "--project", "连载", "--folder", temp.file("save"), "--project-file", wbr});
        ASSERT_EQ(get.nExitCode, 0) << get.strErr << get.strOut;
    }

    // Rewrites page n and its picture together, so a new or changed chapter always has a picture
    // to save.
    void writePage(int n, const std::string& strText)
    {
        const std::string strPage = root + "/s" + std::to_string(n) + ".html";
        files::WriteFile(strPage, seriesPage(n, strText));
        files::WriteFile(root + "/img/p" + std::to_string(n) + ".gif", "GIF89a" + std::to_string(n));
        // Later than anything written before, so Last-Modified and the ETag change.
        const time_t when = std::time(nullptr) + 100 + ++m_nWrites;
        utimbuf times{when, when};
        ::utime(strPage.c_str(), &times);
    }

    // temp must be declared first: the members after it are initialised from temp.file() in
    // declaration order.
    TempFolder temp;
    const std::string root = temp.file("site");
    const std::string wbr = temp.file("书架.wbr");
    // The folder the SetUp job saves into. Tests read saved pages and the record from here.
    const std::string project = temp.file("save/连载");
    CLocalNginx nginx;
    // Counts writePage and writeTop calls, so each new modification time is later than the one
    // before.
    int m_nWrites = 0;
};

TEST_F(ProjectUpdateTest, ChangedRemovedAndNewPagesOfASeriesThenAnUnchangedProject)
{
    // One page rewritten, one removed from the site, and two added past the end. With ten saved
    // pages that should give 2 new, 1 updated, 10-1-1 = 8 unchanged and 1 removed.
    writePage(3, "the third chapter, rewritten");
    // Only the site's file goes. The saved copy of s5 must survive the update, and so must its
    // entry in the project.
    std::filesystem::remove(root + "/s5.html");
    writePage(11, "eleven");
    writePage(12, "twelve");

    ProcessResult run = RunCli({"update", wbr, "--project", "连载"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    EXPECT_NE(run.strOut.find("工程名:\n         连载\n" + report(2, 1, 8, 1, 0) + "网页保存路径:\n         " +
                              project + "\n"),
              std::string::npos)
        << run.strOut;
    // The rewritten page replaces the saved one in place. Its old text moves to exactly one file
    // somewhere under history.
    std::string text;
    ASSERT_TRUE(files::ReadFile(project + "/s3.html", text));
    EXPECT_NE(text.find("the third chapter, rewritten"), std::string::npos);
    std::vector<std::string> history;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project + "/history")) {
        if (entry.is_regular_file()) {
            history.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(history.size(), 1u);
    ASSERT_TRUE(files::ReadFile(history[0], text));
    EXPECT_NE(text.find("text 3"), std::string::npos);
    EXPECT_TRUE(files::IsRegularFile(project + "/s5.html"));

    const std::vector<CProjectInfor> pages = projectPages(wbr, "连载");
    // Twelve pages: the removed s5 keeps its place at index 4, and s11 and s12 are appended in
    // number order.
    ASSERT_EQ(pages.size(), 12u);
    for (int n = 1; n <= 12; ++n) {
        EXPECT_EQ(pages[n - 1].m_strUrl, nginx.Url("/s" + std::to_string(n) + ".html"));
        EXPECT_TRUE(files::IsRegularFile(pages[n - 1].m_strLocalFile)) << pages[n - 1].m_strLocalFile;
    }
    EXPECT_EQ(pages[11].m_strTitle, "第12章");
    // A page's pictures live in a folder named after its saved file with the extension replaced by
    // .files.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(pages[11].m_strLocalFile).replace_extension(".files") /
                                        "p12.gif"));
    // Search finds the changed page by its new text and the new pages at once.
    for (const auto& [word, file] :
         {std::pair{"rewritten", pages[2].m_strLocalFile}, std::pair{"twelve", pages[11].m_strLocalFile}}) {
        // The search output's first tab-separated field is taken to be the file of the top hit.
        // Both words must lead to the changed page and to the newest page.
        const ProcessResult search = RunCli({"search", word});
        EXPECT_EQ(search.nExitCode, 0) << word << search.strErr;
        EXPECT_EQ(search.strOut.substr(0, search.strOut.find('\t')), file) << search.strOut;
    }

    // A book made now holds the changed chapter's new text and the new chapters after the others.
    files::CreateFolders(temp.file("book"));
    const ProcessResult epub = RunCli({"epub", wbr, "--project", "连载", "--out", temp.file("book")});
    ASSERT_EQ(epub.nExitCode, 0) << epub.strErr;
    bool bNewText = false;
    bool bInOrder = false;
    for (const auto& [name, data] : zipEntries(temp.file("book/连载.epub"))) {
        // The old paragraph ended with "text 3<". No entry of the book may still hold it.
        EXPECT_EQ(data.find("text 3<"), std::string::npos) << name;
        bNewText = bNewText || data.find("the third chapter, rewritten") != std::string::npos;
        const size_t n10 = data.find("第10章");
        const size_t n11 = data.find("第11章");
        const size_t n12 = data.find("第12章");
        // Passes if some entry that mentions nav names chapters 10, 11 and 12 in that order. The
        // new chapters must follow the ones saved by the job.
        bInOrder = bInOrder || (data.find("nav") != std::string::npos && n10 != std::string::npos &&
                                n11 != std::string::npos && n12 != std::string::npos && n10 < n11 && n11 < n12);
    }
    EXPECT_TRUE(bNewText);
    EXPECT_TRUE(bInOrder);

    // Nothing changed since: every page is answered 304 and nothing else is asked for but the next numbers.
    const size_t nFrom = logLines(nginx.AccessLog());
    run = RunCli({"update", wbr, "--project", "连载"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // The eleven pages still on the site are unchanged, and s5 is counted as removed again.
    // Nothing is new, because s13 and s14 are not on the site.
    EXPECT_NE(run.strOut.find(report(0, 0, 11, 1, 0)), std::string::npos) << run.strOut;
    const auto statuses = loggedStatuses(nginx.AccessLog(), nFrom);
    // Expects exactly one request per target. The twelve known pages answer 304, except s5, which
    // answers 404, and s13 and s14 answer 404. That last pair is how far past the end the update
    // looked.
    for (int n = 1; n <= 14; ++n) {
        const std::string target = "/s" + std::to_string(n) + ".html";
        const auto it = statuses.find(target);
        ASSERT_NE(it, statuses.end()) << target;
        EXPECT_EQ(it->second, std::vector<std::string>{n == 5 || n > 12 ? "404" : "304"}) << target;
    }
    // Fourteen targets in all: pictures and any other address are never requested once their pages
    // answer 304.
    EXPECT_EQ(statuses.size(), 14u);
    EXPECT_EQ(projectPages(wbr, "连载").size(), 12u);
}

TEST_F(ProjectUpdateTest, MaxNewLimitsThePagesFoundPastTheEndOfASeries)
{
    // Four pages past the end, but --max-new 3 lets only s11 to s13 in. The report is 3 new and 10
    // unchanged.
    for (int n = 11; n <= 14; ++n) {
        writePage(n, "later " + std::to_string(n));
    }
    ProcessResult run = RunCli({"update", wbr, "--project", "连载", "--max-new", "3"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    EXPECT_NE(run.strOut.find(report(3, 0, 10, 0, 0)), std::string::npos) << run.strOut;
    std::vector<CProjectInfor> pages = projectPages(wbr, "连载");
    ASSERT_EQ(pages.size(), 13u);
    EXPECT_EQ(pages.back().m_strUrl, nginx.Url("/s13.html"));

    // The next update goes on from the last page found.
    run = RunCli({"update", wbr, "--project", "连载"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // Continuing from s13, only s14 is new, and the thirteen saved pages are all unchanged.
    EXPECT_NE(run.strOut.find(report(1, 0, 13, 0, 0)), std::string::npos) << run.strOut;
    pages = projectPages(wbr, "连载");
    ASSERT_EQ(pages.size(), 14u);
    EXPECT_EQ(pages.back().m_strUrl, nginx.Url("/s14.html"));
}

TEST_F(ProjectUpdateTest, ATopPageIsReadAgainForItsNewLinks)
{
    // Writes a contents page linking s1 to sN and stamps it 200 seconds ahead plus the counter.
    // That keeps it later than SetUp's page writes at 100 seconds ahead, so each rewrite changes
    // nginx's validators.
    auto writeTop = [&](int nLinks) {
        std::string strTop = "<html><head><title>目录</title></head><body>";
        for (int n = 1; n <= nLinks; ++n) {
            strTop += "<a href=\"s" + std::to_string(n) + ".html\">" + std::to_string(n) + "</a>";
        }
        files::WriteFile(root + "/index.html", strTop + "</body></html>");
        const time_t when = std::time(nullptr) + 200 + ++m_nWrites;
        utimbuf times{when, when};
        ::utime((root + "/index.html").c_str(), &times);
    };
    writeTop(3);
    // A --top job saves the contents page plus each page it links. Three links give four pages.
    const ProcessResult get = RunCli({"get", "--top", nginx.Url("/index.html"), "--project", "目录", "--folder",
                                      temp.file("save"), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 0) << get.strErr << get.strOut;
    ASSERT_EQ(projectPages(wbr, "目录").size(), 4u);

    // Two more links. The update should count the top page as updated, s4 and s5 as new, and s1 to
    // s3 as unchanged.
    writeTop(5);
    const ProcessResult run = RunCli({"update", wbr, "--project", "目录"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // The top page changed; its two new links are new pages, the three others are as they were.
    EXPECT_NE(run.strOut.find(report(2, 1, 3, 0, 0)), std::string::npos) << run.strOut;
    const std::vector<CProjectInfor> pages = projectPages(wbr, "目录");
    ASSERT_EQ(pages.size(), 6u);
    // The new links' pages are appended after the four saved by the job, in link order.
    EXPECT_EQ(pages[4].m_strUrl, nginx.Url("/s4.html"));
    EXPECT_EQ(pages[5].m_strUrl, nginx.Url("/s5.html"));
    EXPECT_TRUE(files::IsRegularFile(pages[5].m_strLocalFile));
    // The series project beside it is untouched.
    EXPECT_EQ(projectPages(wbr, "连载").size(), 10u);
}

TEST_F(ProjectUpdateTest, WorksFromThePagesAddressesWhenTheRecordIsDamagedOrMissing)
{
    // The record is the file CProjectRecord keeps in the project folder. These passes check that
    // an update works without it, using only the page addresses in the project file.
    const std::string record = project + "/" + CProjectRecord::kFileName;
    ASSERT_TRUE(files::IsRegularFile(record));
    for (const bool bDamaged : {true, false}) {
        SCOPED_TRACE(bDamaged ? "damaged" : "missing");
        // The -wal and -shm companions are removed in both passes, so only the main record file
        // decides what is read.
        std::filesystem::remove(record + "-wal");
        std::filesystem::remove(record + "-shm");
        if (bDamaged) {
            // 8192 bytes of 'x' make a file that exists but cannot be read as a record.
            files::WriteFile(record, std::string(8192, 'x'));
        } else {
            std::filesystem::remove(record);
        }
        // Each pass changes a different page, 4 and then 6, so each update sees exactly one
        // changed page among ten.
        const int nChanged = bDamaged ? 4 : 6;
        writePage(nChanged, "changed without a record");
        const ProcessResult run = RunCli({"update", wbr, "--project", "连载"});
        EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
        EXPECT_NE(run.strOut.find(report(0, 1, 9, 0, 0)), std::string::npos) << run.strOut;
        std::string text;
        ASSERT_TRUE(files::ReadFile(project + "/s" + std::to_string(nChanged) + ".html", text));
        EXPECT_NE(text.find("changed without a record"), std::string::npos);
        EXPECT_EQ(projectPages(wbr, "连载").size(), 10u);
    }
}

// Real documentation names its chapters ch01.zh-cn.html: saved as ch01.zh-cn.zh-cn.html beside
// ch01.zh-cn.files. A changed chapter keeps its pictures in that folder, and the numbers after the last
// chapter keep their leading zero.
TEST(ProjectUpdateNames, ZeroPaddedChaptersWithDottedNames)
{
    TempFolder temp;
    const std::string root = temp.file("site");
    files::CreateFolders(root + "/images");
    // Chapters are named ch0N.zh-cn.html. Each shows its own picture and a shared home.png. The
    // timestamp adds the text's length, so a rewrite gets a later time than the first write. For
    // chapter 2, "chapter 2" (9 characters) is stamped now+111, and "chapter 2, rewritten" (20
    // characters) is stamped now+122.
    auto writeChapter = [&](int n, const std::string& strText) {
        const std::string name = "ch0" + std::to_string(n);
        files::WriteFile(root + "/" + name + ".zh-cn.html", "<html><head><title>" + name + "</title></head><body><p>" +
                                                                strText + "</p><img src=\"images/" + name +
                                                                ".png\"><img src=\"images/home.png\"></body></html>");
        files::WriteFile(root + "/images/" + name + ".png", "PNG " + strText);
        const time_t when = std::time(nullptr) + 100 + n + static_cast<time_t>(strText.size());
        utimbuf times{when, when};
        ::utime((root + "/" + name + ".zh-cn.html").c_str(), &times);
    };
    files::WriteFile(root + "/images/home.png", "PNG home");
    for (int n = 1; n <= 3; ++n) {
        writeChapter(n, "chapter " + std::to_string(n));
    }
    CLocalNginx nginx;
    if (!nginx.Start(temp.file("nginx"), root)) {
        GTEST_SKIP() << nginx.Error();
    }
    const std::string wbr = temp.file("doc.wbr");
    const ProcessResult get =
        RunCli({"get", "--from", nginx.Url("/ch01.zh-cn.html"), "--to", nginx.Url("/ch03.zh-cn.html"), "--project",
                "手册", "--folder", temp.file("save"), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 0) << get.strErr << get.strOut;

    writeChapter(2, "chapter 2, rewritten");
    writeChapter(4, "chapter 4");
    const ProcessResult run = RunCli({"update", wbr, "--project", "手册"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // ch04 is new, ch02 is updated, and ch01 and ch03 are unchanged. The number after 03 must be
    // probed as ch04, not ch4.
    EXPECT_NE(run.strOut.find(report(1, 1, 2, 0, 0)), std::string::npos) << run.strOut;

    const std::vector<CProjectInfor> pages = projectPages(wbr, "手册");
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[3].m_strUrl, nginx.Url("/ch04.zh-cn.html"));
    for (const CProjectInfor& page : pages) {
        std::string text;
        ASSERT_TRUE(files::ReadFile(page.m_strLocalFile, text)) << page.m_strLocalFile;
        size_t nPictures = 0;
        // Every src attribute in a saved page must name an existing file relative to the page's
        // own folder. Each page must have exactly two: its own picture and home.png.
        for (size_t at = text.find("src=\""); at != std::string::npos; at = text.find("src=\"", at + 1)) {
            const size_t begin = at + 5;
            const std::string src = text.substr(begin, text.find('"', begin) - begin);
            EXPECT_TRUE(files::IsRegularFile(files::Join(files::FolderOf(page.m_strLocalFile), src)))
                << page.m_strLocalFile << " shows " << src;
            ++nPictures;
        }
        EXPECT_EQ(nPictures, 2u) << page.m_strLocalFile;
    }
    std::string text;
    ASSERT_TRUE(files::ReadFile(pages[1].m_strLocalFile, text));
    EXPECT_NE(text.find("chapter 2, rewritten"), std::string::npos);
    // No second folder of pictures for the changed chapter.
    size_t nFolders = 0;
    // Exactly one .files folder per chapter. The rewritten chapter reuses its folder rather than
    // getting a second one.
    for (const auto& entry : std::filesystem::directory_iterator(temp.file("save/手册"))) {
        nFolders += entry.path().string().ends_with(".files") ? 1 : 0;
    }
    EXPECT_EQ(nFolders, 4u);
}

TEST_F(ProjectUpdateTest, ClearErrorsForBadArgumentsAndProjects)
{
    files::WriteFile(temp.file("not-a-project.wbr"), "nothing like a project file");
    struct Case
    {
        std::vector<std::string> args;
        int nExit;
        const char* pErr;
    };
    // Usage errors exit with 2. A project file that is missing or cannot be parsed exits with 1.
    // Each case also needs its message on standard error.
    for (const Case& c : {
             Case{{"update", wbr}, 2, "--project is required"},
             Case{{"update", "--project", "连载"}, 2, "give the project file"},
             Case{{"update", wbr, "--project", "连载", "--max-new", "x"}, 2, "--max-new takes"},
             Case{{"update", wbr, "--project", "别的"}, 2, "no project named '别的'"},
             Case{{"update", temp.file("missing.wbr"), "--project", "连载"}, 1, "cannot read the project file"},
             Case{{"update", temp.file("not-a-project.wbr"), "--project", "连载"}, 1, "cannot read the project file"},
         }) {
        const ProcessResult run = RunCli(c.args);
        EXPECT_EQ(run.nExitCode, c.nExit) << run.strErr;
        EXPECT_NE(run.strErr.find(c.pErr), std::string::npos) << run.strErr;
    }
}

// A saved page whose file or picture was deleted is asked for without validators (the answer would be
// 304) and saved again; then it is as it was.
TEST_F(ProjectUpdateTest, APageWhoseFileOrPictureIsMissingIsSavedAgain)
{
    // The page file of s3 and one picture of s4 are deleted from the save folder, while both pages
    // are unchanged on the site.
    std::filesystem::remove(project + "/s3.html");
    std::filesystem::remove(project + "/s4.files/p4.gif");
    ProcessResult run = RunCli({"update", wbr, "--project", "连载"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // Both pages are counted as updated, because they were fetched whole and saved again. The
    // other eight are unchanged.
    EXPECT_NE(run.strOut.find(report(0, 2, 8, 0, 0)), std::string::npos) << run.strOut;
    std::string text;
    ASSERT_TRUE(files::ReadFile(project + "/s3.html", text));
    EXPECT_NE(text.find("text 3"), std::string::npos);
    EXPECT_TRUE(files::IsRegularFile(project + "/s4.files/p4.gif"));

    // Once both are saved again, a plain update finds all ten unchanged, so the re-saved files
    // match what the record holds.
    run = RunCli({"update", wbr, "--project", "连载"});
    EXPECT_NE(run.strOut.find(report(0, 0, 10, 0, 0)), std::string::npos) << run.strOut;
}

// Changes made to the project file since its job: a page removed from the project (its file stays in the
// folder) stays removed, wherever it stood; a renamed project keeps its pages in the folder of its earlier
// name, and they are the ones brought up to date.
TEST_F(ProjectUpdateTest, PagesRemovedFromTheProjectAndARenamedProject)
{
    // Edits the project named '连载' directly in the project file, through CProjectStore::Update.
    // The callback returns true, and Update must succeed or the test stops.
    auto change = [&](const std::function<void(CProjectObject&)>& edit) {
        CProjectStore store;
        store.SetPath(wbr);
        ASSERT_TRUE(store.Update([&](std::vector<CProjectObject>& projects) {
            for (CProjectObject& object : projects) {
                if (object.m_strName == "连载") {
                    edit(object);
                }
            }
            return true;
        }));
    };
    // Two pages of the job, then the first of the pages the update adds.
    change([](CProjectObject& object) { object.m_pages.erase(object.m_pages.begin() + 3); });
    change([](CProjectObject& object) { object.m_pages.erase(object.m_pages.begin()); });
    writePage(11, "eleven");
    ProcessResult run = RunCli({"update", wbr, "--project", "连载"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // s11 is new, and the eight kept pages are unchanged. Removed pages are neither counted nor
    // added back.
    EXPECT_NE(run.strOut.find(report(1, 0, 8, 0, 0)), std::string::npos) << run.strOut;
    // Drops s11, the page the update just added. The next update must not add it again as new.
    change([](CProjectObject& object) { object.m_pages.pop_back(); });
    run = RunCli({"update", wbr, "--project", "连载"});
    EXPECT_NE(run.strOut.find(report(0, 0, 8, 0, 0)), std::string::npos) << run.strOut;
    std::vector<std::string> urls;
    for (const CProjectInfor& page : projectPages(wbr, "连载")) {
        urls.push_back(page.m_strUrl.substr(page.m_strUrl.rfind('/') + 1));
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"s2.html", "s3.html", "s5.html", "s6.html", "s7.html", "s8.html",
                                              "s9.html", "s10.html"}));

    // Only the name changes in the project file. The update under the new name must still use
    // save/连载, and must report that folder.
    change([](CProjectObject& object) { object.m_strName = "新名"; });
    writePage(6, "six, rewritten");
    run = RunCli({"update", wbr, "--project", "新名"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // Eight pages, with s6 rewritten: 1 updated and 7 unchanged.
    EXPECT_NE(run.strOut.find(report(0, 1, 7, 0, 0) + "网页保存路径:\n         " + project + "\n"), std::string::npos)
        << run.strOut;
    std::string text;
    ASSERT_TRUE(files::ReadFile(project + "/s6.html", text));
    EXPECT_NE(text.find("six, rewritten"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(temp.file("save/新名")));
    EXPECT_EQ(projectPages(wbr, "新名").size(), 8u);
}

// A record another project's folder was copied with is not this project's: its series is not followed.
TEST_F(ProjectUpdateTest, ARecordOfAnotherProjectIsSetAside)
{
    // A second numbered series, t1 to t3, is saved as its own project, so that it has its own
    // record.
    for (int n = 1; n <= 3; ++n) {
        files::WriteFile(root + "/t" + std::to_string(n) + ".html", seriesPage(n, "other " + std::to_string(n)));
    }
    const ProcessResult get = RunCli({"get", "--from", nginx.Url("/t1.html"), "--to", nginx.Url("/t3.html"),
                                      "--project", "别集", "--folder", temp.file("save"), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 0) << get.strErr << get.strOut;
    const std::string record = std::string("/") + CProjectRecord::kFileName;
    // The series project's record and its companions are replaced by a copy of the other project's
    // record. Then t4 is added, which that record's series would pick up.
    for (const char* pPart : {"", "-wal", "-shm"}) {
        std::filesystem::remove(project + record + pPart);
    }
    std::filesystem::copy_file(temp.file("save/别集") + record, project + record);
    files::WriteFile(root + "/t4.html", seriesPage(4, "other 4"));

    const ProcessResult run = RunCli({"update", wbr, "--project", "连载"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // The update names the project the record belongs to. It does not follow t4, and it counts
    // only the ten pages of the project file.
    EXPECT_NE(run.strOut.find("belongs to the project '别集'"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find(report(0, 0, 10, 0, 0)), std::string::npos) << run.strOut;
    EXPECT_EQ(projectPages(wbr, "连载").size(), 10u);
    // The foreign record is kept beside the project's folder with a .other suffix.
    EXPECT_TRUE(files::IsRegularFile(project + record + ".other"));
}

// A record another program holds locked is in use, not damaged: nothing of it is replaced.
TEST_F(ProjectUpdateTest, ALockedRecordIsLeftAloneAndTheUpdateStops)
{
    const std::string record = project + "/" + CProjectRecord::kFileName;
    sqlite3* pDb = nullptr;
    // Holds the record from a second connection for the whole update. The exclusive lock is
    // released only after RunCli returns.
    ASSERT_EQ(sqlite3_open(record.c_str(), &pDb), SQLITE_OK);
    // The statement succeeds only if the record has a job table with a wait_ms column. The no-op
    // UPDATE runs inside the exclusive transaction.
    ASSERT_EQ(sqlite3_exec(pDb, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE job SET wait_ms = wait_ms;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    writePage(3, "changed while locked");
    const ProcessResult run = RunCli({"update", wbr, "--project", "连载"});
    sqlite3_exec(pDb, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(pDb);
    // The update fails with exit code 1 and says the record is in use. It leaves no .damaged copy,
    // the record still lists ten pages, and the saved s3 keeps its old text.
    EXPECT_EQ(run.nExitCode, 1) << run.strErr << run.strOut;
    EXPECT_NE(run.strErr.find("is in use by another program"), std::string::npos) << run.strErr;
    EXPECT_FALSE(std::filesystem::exists(record + ".damaged"));
    CProjectRecord reopened;
    ASSERT_TRUE(reopened.Open(project, false));
    EXPECT_EQ(reopened.Pages().size(), 10u);
    std::string text;
    ASSERT_TRUE(files::ReadFile(project + "/s3.html", text));
    EXPECT_NE(text.find("text 3"), std::string::npos);
}

// A page alone is no series: no number of its address is counted on, be it in its path, its port or its
// host. A pair of addresses is counted on in the number they differ in only.
TEST(ProjectUpdateSeries, OnlyASeriesIsFollowedAndOnlyInItsOwnNumber)
{
    // The same address given twice is not a series, so no number in the IP address is stepped.
    EXPECT_EQ(SeriesAddressAfter("http://192.168.1.10/x.html", "http://192.168.1.10/x.html", 1), "");
    // The digits in the port and in book7 are not stepped when the two addresses are equal either.
    EXPECT_EQ(SeriesAddressAfter("http://h:8080/book7/a.html", "http://h:8080/book7/a.html", 2), "");
    // Only the number that differs between the two addresses is stepped. The third argument counts
    // past the last one: c9 with 2 gives c11, and the v2 part is left alone.
    EXPECT_EQ(SeriesAddressAfter("http://h:8080/v2/c1.html", "http://h:8080/v2/c9.html", 2),
              "http://h:8080/v2/c11.html");

    TempFolder temp;
    TestHttpServer server;
    server.Route("/book7/index.html", TestHttpResponse::Html(seriesPage(7, "seven")));
    server.Route("/book8/index.html", TestHttpResponse::Html(seriesPage(8, "eight")));
    const std::string wbr = temp.file("one.wbr");
    // A get with only --from saves one page. Its update must not ask for book8.
    const ProcessResult get = RunCli({"get", "--from", server.Url("/book7/index.html"), "--project", "单页", "--folder",
                                      temp.path(), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 0) << get.strErr << get.strOut;
    const ProcessResult run = RunCli({"update", wbr, "--project", "单页"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    EXPECT_NE(run.strOut.find(report(0, 0, 1, 0, 0)), std::string::npos) << run.strOut;
    EXPECT_EQ(server.RequestCount("/book8/index.html"), 0);
    EXPECT_EQ(projectPages(wbr, "单页").size(), 1u);
}

// Past the end of a series a site may answer a missing number with another page: a redirect to its index
// or to a page the project has, or the bytes of a page the project has. None is a new page.
TEST(ProjectUpdateSeries, AProbeAnsweredWithAnotherPageIsMissing)
{
    // Three ways a site might answer a missing number. Each case gets its own server and folder,
    // so no state carries over between cases.
    const struct
    {
        const char* pCase;
        std::function<TestHttpResponse(const TestHttpServer&)> answer;
    } cases[] = {
        {"redirect to the index",
         [](const TestHttpServer& server) { return TestHttpResponse::Redirect(302, server.Url("/index.html")); }},
        {"redirect to a saved page",
         [](const TestHttpServer& server) { return TestHttpResponse::Redirect(302, server.Url("/s1.html")); }},
        {"a saved page's bytes", [](const TestHttpServer&) { return TestHttpResponse::Html(seriesPage(3, "text 3")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pCase);
        TempFolder temp;
        TestHttpServer server;
        server.Route("/index.html", TestHttpResponse::Html("<html><head><title>目录</title></head></html>"));
        for (int n = 1; n <= 3; ++n) {
            server.Route("/s" + std::to_string(n) + ".html",
                         TestHttpResponse::Html(seriesPage(n, "text " + std::to_string(n))));
        }
        const std::string wbr = temp.file("p.wbr");
        const ProcessResult get = RunCli({"get", "--from", server.Url("/s1.html"), "--to", server.Url("/s3.html"),
                                          "--project", "连载", "--folder", temp.path(), "--project-file", wbr});
        ASSERT_EQ(get.nExitCode, 0) << get.strErr << get.strOut;
        // Every number from s4 to s12 gets the case's answer, more than the update is expected to
        // probe.
        for (int n = 4; n <= 12; ++n) {
            server.Route("/s" + std::to_string(n) + ".html", c.answer(server));
        }
        const ProcessResult run = RunCli({"update", wbr, "--project", "连载"});
        EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
        // None of the answers counts as new. The three saved pages are unchanged.
        EXPECT_NE(run.strOut.find(report(0, 0, 3, 0, 0)), std::string::npos) << run.strOut;
        EXPECT_EQ(projectPages(wbr, "连载").size(), 3u);
        // The series still ends where it did: the next update looks at the same numbers.
        server.Route("/s4.html", TestHttpResponse::Html(seriesPage(4, "text 4")));
        const ProcessResult again = RunCli({"update", wbr, "--project", "连载"});
        // Now s4 is real, and it is found as one new page. The failed probes did not move where
        // the series is taken to end.
        EXPECT_NE(again.strOut.find(report(1, 0, 3, 0, 0)), std::string::npos) << again.strOut;
    }
}

// A page the series' job could not find (already gone) is not on the site: counted as removed, said so,
// and no failure, every time.
TEST(ProjectUpdateSeries, APageThatNeverExistedIsNoFailure)
{
    TempFolder temp;
    TestHttpServer server;
    // s3 is never routed, so the job over s1 to s4 cannot fetch it and exits with 1.
    for (int n : {1, 2, 4}) {
        server.Route("/s" + std::to_string(n) + ".html",
                     TestHttpResponse::Html(seriesPage(n, "text " + std::to_string(n))));
    }
    const std::string wbr = temp.file("p.wbr");
    const ProcessResult get = RunCli({"get", "--from", server.Url("/s1.html"), "--to", server.Url("/s4.html"),
                                      "--project", "缺页", "--folder", temp.path(), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 1) << get.strErr << get.strOut;
    // Run twice, because the outcome must not change once an update has run. Each run has 3
    // unchanged and 1 removed, names s3, and exits with 0.
    for (int nRun = 0; nRun < 2; ++nRun) {
        const ProcessResult run = RunCli({"update", wbr, "--project", "缺页"});
        EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
        EXPECT_NE(run.strOut.find(report(0, 0, 3, 1, 0)), std::string::npos) << run.strOut;
        EXPECT_NE(run.strOut.find("not on the site, never saved: " + server.Url("/s3.html")), std::string::npos)
            << run.strOut;
    }
    // The project file holds three pages. s3, reported as removed, is not among them.
    EXPECT_EQ(projectPages(wbr, "缺页").size(), 3u);
}

// An update while a job saves into the same project would take the job's pages for a killed job's and
// add them twice: it is refused until the job has ended.
TEST(ProjectUpdateResume, AnUpdateWaitsForTheJobSavingIntoTheProject)
{
    TempFolder temp;
    TestHttpServer server;
    constexpr int kPages = 6;
    for (int n = 1; n <= kPages; ++n) {
        TestHttpResponse page = TestHttpResponse::Html(seriesPage(n, "text " + std::to_string(n)));
        // s4 is answered 3 seconds late. With one connection, the job sits in that delay after
        // saving s1 to s3, which gives a window in which to start an update.
        page.nDelayMs = n == 4 ? 3000 : 0;
        server.Route("/s" + std::to_string(n) + ".html", page);
    }
    const std::string wbr = temp.file("书架.wbr");
    const pid_t pid = spawnCli({"get", "--from", server.Url("/s1.html"), "--to", server.Url("/s6.html"), "--project",
                                "续", "--folder", temp.path(), "--project-file", wbr, "--connections", "1"});
    ASSERT_GT(pid, 0);
    // The deadline bounds the polling. If it passes, the test goes on and the checks after it
    // decide.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // True once the job's record exists, opens, and lists at least one page.
    auto saved = [&] {
        CProjectRecord record;
        return CProjectRecord::Exists(temp.file("续")) && record.Open(temp.file("续"), false) &&
               !record.Pages().empty();
    };
    while (!saved() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Started while the job is still running. It must be refused with exit code 1 and the message
    // about the job.
    const ProcessResult during = RunCli({"update", wbr, "--project", "续", "--folder", temp.path()});
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(during.nExitCode, 1) << during.strErr << during.strOut;
    EXPECT_NE(during.strErr.find("a job is saving pages into the project '续'"), std::string::npos) << during.strErr;

    const ProcessResult after = RunCli({"update", wbr, "--project", "续"});
    EXPECT_EQ(after.nExitCode, 0) << after.strErr << after.strOut;
    EXPECT_NE(after.strOut.find(report(0, 0, kPages, 0, 0)), std::string::npos) << after.strOut;
    EXPECT_EQ(projectPages(wbr, "续").size(), static_cast<size_t>(kPages));
    for (int n = 1; n <= kPages; ++n) {
        // Two requests per page: one by the job and one by the later update. The refused update
        // asked for none.
        EXPECT_EQ(server.RequestCount("/s" + std::to_string(n) + ".html"), 2) << n;
    }
}

// A contents page that lists only its latest links: once the link a project's range began with rolls off
// it, the range begins at the first link saved since that it still lists; with none listed, nothing new
// is looked for and the update says so.
TEST(ProjectUpdateTopPage, ARollingContentsPageKeepsItsRange)
{
    TempFolder temp;
    TestHttpServer server;
    // Serves the contents page with an about link first, then links s(nFirst) to s(nLast).
    auto contents = [&](int nFirst, int nLast) {
        std::string strTop = "<html><head><title>最新章节</title></head><body><a href=\"about.html\">关于</a>";
        for (int n = nFirst; n <= nLast; ++n) {
            strTop += "<a href=\"s" + std::to_string(n) + ".html\">" + std::to_string(n) + "</a>";
        }
        server.Route("/index.html", TestHttpResponse::Html(strTop + "</body></html>"));
    };
    server.Route("/about.html", TestHttpResponse::Html("<html><head><title>关于</title></head></html>"));
    for (int n = 1; n <= 12; ++n) {
        server.Route("/s" + std::to_string(n) + ".html",
                     TestHttpResponse::Html(seriesPage(n, "text " + std::to_string(n))));
    }
    contents(1, 5);
    const std::string wbr = temp.file("p.wbr");
    // With --from s3 on a contents page listing s1 to s5, the job saves the top page plus s3, s4
    // and s5, four pages in all.
    const ProcessResult get = RunCli({"get", "--top", server.Url("/index.html"), "--from", server.Url("/s3.html"),
                                      "--project", "最新", "--folder", temp.path(), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 0) << get.strErr << get.strOut;
    ASSERT_EQ(projectPages(wbr, "最新").size(), 4u);

    // s3 has rolled off, so the range now begins at s4. The update counts s6 and s7 as new, the
    // top page as updated, and s3 to s5 as unchanged. The about link is never followed.
    contents(4, 7);
    ProcessResult run = RunCli({"update", wbr, "--project", "最新"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    EXPECT_NE(run.strOut.find(report(2, 1, 3, 0, 0)), std::string::npos) << run.strOut;
    std::vector<CProjectInfor> pages = projectPages(wbr, "最新");
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[4].m_strUrl, server.Url("/s6.html"));
    EXPECT_EQ(pages[5].m_strUrl, server.Url("/s7.html"));
    EXPECT_EQ(server.RequestCount("/about.html"), 0);

    // The list now holds only s11 and s12, none of them saved before. Nothing new is looked for,
    // the top page is updated, and the five saved pages are unchanged.
    contents(11, 12);
    run = RunCli({"update", wbr, "--project", "最新"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    EXPECT_NE(run.strOut.find("lists none of the links saved before"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find(report(0, 1, 5, 0, 0)), std::string::npos) << run.strOut;
    EXPECT_EQ(projectPages(wbr, "最新").size(), 6u);
}

// Pages saved as a browser rendered them are rendered again and compared as rendered: never written over
// with the bare page and its scripts. Without a browser they are left as they are, and counted as failed.
TEST(ProjectUpdateRendered, RenderedPagesAreRenderedAgainOrLeftAlone)
{
    if (!renderProgramBuilt()) {
        GTEST_SKIP() << "trawlix-render is built with the desktop program";
    }
    TempFolder temp;
    TestHttpServer server;
    // Each page's text exists only after its script runs. A saved page holding the text and no
    // script must have been rendered.
    auto route = [&](int n, const std::string& strText) {
        server.Route("/r" + std::to_string(n) + ".html",
                     TestHttpResponse::Html("<html><head><title>R" + std::to_string(n) +
                                            "</title></head><body><p id=\"t\"></p><script>document.getElementById("
                                            "'t').textContent = '" +
                                            strText + "';</script></body></html>"));
    };
    for (int n = 1; n <= 3; ++n) {
        route(n, "Built" + std::to_string(n));
    }
    const std::string wbr = temp.file("r.wbr");
    const std::string folder = temp.file("渲染");
    const ProcessResult get =
        RunCli({"get", "--from", server.Url("/r1.html"), "--to", server.Url("/r3.html"), "--render", "--render-timeout",
                "10", "--project", "渲染", "--folder", temp.path(), "--project-file", wbr});
    ASSERT_EQ(get.nExitCode, 0) << get.strErr << get.strOut;
    // Reads a saved page and fails the test if a script tag is left in it.
    auto saved = [&](int n) {
        std::string text;
        files::ReadFile(folder + "/r" + std::to_string(n) + ".html", text);
        EXPECT_EQ(text.find("<script"), std::string::npos) << text;
        return text;
    };

    ProcessResult run = RunCli({"update", wbr, "--project", "渲染"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    EXPECT_NE(run.strOut.find(report(0, 0, 3, 0, 0)), std::string::npos) << run.strOut;
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NE(saved(n).find("Built" + std::to_string(n)), std::string::npos) << n;
    }

    // Rendered again, r2 shows the new text, so it is counted as updated.
    route(2, "Rebuilt2");
    run = RunCli({"update", wbr, "--project", "渲染"});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    EXPECT_NE(run.strOut.find(report(0, 1, 2, 0, 0)), std::string::npos) << run.strOut;
    EXPECT_NE(saved(2).find("Rebuilt2"), std::string::npos);

    route(3, "Rebuilt3");
    // Points TRAWLIX_RENDER at a file that does not exist. All three pages are counted as failed,
    // the update exits with 1, and both saved pages keep what they held.
    run = RunCli({"update", wbr, "--project", "渲染"}, {"TRAWLIX_RENDER=/nonexistent/trawlix-render"});
    EXPECT_EQ(run.nExitCode, 1) << run.strErr << run.strOut;
    EXPECT_NE(run.strOut.find(report(0, 0, 0, 0, 3)), std::string::npos) << run.strOut;
    EXPECT_NE(saved(3).find("Built3"), std::string::npos);
    EXPECT_NE(saved(2).find("Rebuilt2"), std::string::npos);
}

TEST(ProjectUpdateResume, AKilledJobIsFinishedWithEveryPageSavedOnce)
{
    TempFolder temp;
    TestHttpServer server;
    constexpr int kPages = 8;
    constexpr int kSlow = 5;
    for (int n = 1; n <= kPages; ++n) {
        TestHttpResponse page = TestHttpResponse::Html(seriesPage(n, "text " + std::to_string(n)));
        if (n == kSlow) {
            // s5 gets 200000 trailing spaces and an nDripMs of 50, so it is still arriving when
            // the job is killed.
            page.body += std::string(200000, ' ');
            page.nDripMs = 50;
        }
        server.Route("/s" + std::to_string(n) + ".html", page);
        server.Route("/img/p" + std::to_string(n) + ".gif", TestHttpResponse::Text("GIF89a"));
    }
    const std::string wbr = temp.file("书架.wbr");
    // Spawned inline, like spawnCli, so that a failed spawn stops the test through ASSERT_EQ.
    std::vector<std::string> args = {TRAWLIX_CLI_PATH, "get",
                                     "--from",         server.Url("/s1.html"),
                                     "--to",           server.Url("/s8.html"),
                                     "--project",      "续",
                                     "--folder",       temp.path(),
                                     "--project-file", wbr,
                                     "--connections",  "2"};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Killed once the pages before the slow one are saved and recorded.
    auto saved = [&] {
        CProjectRecord record;
        return CProjectRecord::Exists(temp.file("续")) && record.Open(temp.file("续"), false) &&
               record.Pages().size() >= static_cast<size_t>(kSlow - 1);
    };
    while (!saved() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The killed job left no pages in the project file, so the update must find them from the
    // record in the folder.
    EXPECT_TRUE(projectPages(wbr, "续").empty());

    // The site is quick again; the update finishes the job.
    server.Route("/s5.html", TestHttpResponse::Html(seriesPage(kSlow, "text 5")));
    // Picture request counts from the killed job, kept only for the failure message.
    std::map<std::string, int> asked;
    for (int n = 1; n <= kPages; ++n) {
        asked["/img/p" + std::to_string(n) + ".gif"] = server.RequestCount("/img/p" + std::to_string(n) + ".gif");
    }
    const ProcessResult run = RunCli({"update", wbr, "--project", "续", "--folder", temp.path()});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr << run.strOut;
    // All eight pages are counted as new, because none was in the project file. Each must be saved
    // at its own name in the job's folder.
    EXPECT_NE(run.strOut.find(report(kPages, 0, 0, 0, 0)), std::string::npos) << run.strOut;
    const std::vector<CProjectInfor> pages = projectPages(wbr, "续");
    ASSERT_EQ(pages.size(), static_cast<size_t>(kPages));
    for (int n = 1; n <= kPages; ++n) {
        EXPECT_EQ(pages[n - 1].m_strUrl, server.Url("/s" + std::to_string(n) + ".html"));
        EXPECT_EQ(pages[n - 1].m_strLocalFile, temp.file("续/s" + std::to_string(n) + ".html"));
        // A picture is fetched once in all: by the killed job, or by the update for the pages it never saved.
        const std::string picture = "/img/p" + std::to_string(n) + ".gif";
        EXPECT_EQ(server.RequestCount(picture), 1) << picture << " (before the update: " << asked[picture] << ")";
    }
    // No history folder: nothing saved by the killed job was treated as changed.
    EXPECT_FALSE(std::filesystem::exists(temp.file("续/history")));

    // A second update adds nothing twice.
    const ProcessResult again = RunCli({"update", wbr, "--project", "续"});
    EXPECT_EQ(again.nExitCode, 0) << again.strErr << again.strOut;
    EXPECT_EQ(projectPages(wbr, "续").size(), static_cast<size_t>(kPages));
}

} // namespace
