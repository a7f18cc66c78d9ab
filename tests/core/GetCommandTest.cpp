/*
 * End-to-end tests of the command-line get and update commands. Each test routes pages on a local
 * TestHttpServer and runs the built program as a child process, through RunCli, RunProcess or
 * posix_spawn. It then checks the exit status, the printed log and report, the files saved under
 * folder/project, and the project file read back through CProjectStore with SetPath,
 * Transfer(false) and GetProjects. Exit status 0 means success, 1 means a failed page or project
 * file, and 2 means bad arguments together with usage text.
 */
#include <csignal>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RunProcess.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "platform/Files.h"
#include "project/ProjectStore.h"

namespace
{

// gtest builds a new fixture object for each test, so every test gets its own temporary folder and
// its own server.
class GetCommandTest : public ::testing::Test
{
protected:
    TempFolder folder;
    TestHttpServer server;
};

TEST_F(GetCommandTest, PrintsTheLogAndTheReportAndAddsThePagesToAProjectFile)
{
    server.Route("/a1.htm", TestHttpResponse::Html("<title>第一</title><img src=\"p.gif\">"));
    server.Route("/a2.htm", TestHttpResponse::Html("<title>第二</title>"));
    server.Route("/p.gif", TestHttpResponse::Text("GIF89a"));
    // The project file and the project name use non-ASCII text, and the project folder below is
    // expected at folder/小说 exactly as given.
    const std::string wbr = folder.file("书架.wbr");

    // --from and --to name a series of two addresses, and the expected log shows both pages
    // fetched in order.
    ProcessResult run = RunCli({"get", "--from", server.Url("/a1.htm"), "--to", server.Url("/a2.htm"), "--project",
                                "小说", "--folder", folder.path(), "--project-file", wbr});

    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    const std::string project = folder.path() + "/小说";
    // For each page the log prints a "DownLoad file from" line, then each picture indented with
    // "ok", then a dotted line with "ok" for the page itself. The report at the end gives the
    // project name, 2 pages saved, 0 failed and the save path.
    EXPECT_EQ(run.strOut, "-----------Start download webpage-----------------\n"
                          "DownLoad file from : " +
                              server.Url("/a1.htm") +
                              "\n"
                              "     " +
                              server.Url("/p.gif") +
                              "   ok\n"
                              "........." +
                              server.Url("/a1.htm") +
                              " .......... ok \n"
                              "DownLoad file from : " +
                              server.Url("/a2.htm") +
                              "\n"
                              "........." +
                              server.Url("/a2.htm") +
                              " .......... ok \n"
                              "工程名:\n         小说\n"
                              "下载网页成功:\n         2\n"
                              "下载网页失败:\n         0\n"
                              "网页保存路径:\n         " +
                              project + "\n");

    CProjectStore store;
    store.SetPath(wbr);
    // Every test calls Transfer(false) before GetProjects to read the file back.
    store.Transfer(false);
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].m_strName, "小说");
    ASSERT_EQ(projects[0].m_pages.size(), 2u);
    // The second page takes its title from <title> and its local file name from the last part of
    // its address.
    EXPECT_EQ(projects[0].m_pages[1].m_strTitle, "第二");
    EXPECT_EQ(projects[0].m_pages[1].m_strLocalFile, project + "/a2.htm");
    EXPECT_EQ(projects[0].m_pages[1].m_strUrl, server.Url("/a2.htm"));
}

TEST_F(GetCommandTest, ExitStatusTellsFailuresAndBadArguments)
{
    server.Route("/ok.htm", TestHttpResponse::Html("fine"));
    struct Case
    {
        std::vector<std::string> args;
        int nExit;
        // An empty pErr is found at position 0 of any stderr, so a case without a message checks
        // only its exit status.
        const char* pErr = "";
    };
    // Exit 1 means the run started but saved nothing, either because the page is missing or
    // because the two addresses form no series. Exit 2 covers a missing --project, --from or
    // --top, a non-numeric --add-count or --wait, an unknown option, --connections outside 1 to
    // 16, --same-site without --top, --subdomains without --same-site, and a user agent holding a
    // line break.
    const Case cases[] = {
        {{"get", "--from", server.Url("/ok.htm"), "--project", "p", "--folder", folder.path()}, 0},
        {{"get", "--from", server.Url("/missing.htm"), "--project", "p", "--folder", folder.path()}, 1},
        {{"get", "--from", server.Url("/a.htm"), "--to", server.Url("/b.htm"), "--project", "p", "--folder",
          folder.path()},
         1,
         "not a recognised address series"}, // nothing to save, and the user is told why
        {{"get", "--from", server.Url("/ok.htm"), "--folder", folder.path()}, 2},
        {{"get", "--project", "p"}, 2},
        {{"get", "--from", server.Url("/ok.htm"), "--project", "p", "--add-count", "x"}, 2},
        {{"get", "--bogus"}, 2},
        {{"get", "--from", server.Url("/ok.htm"), "--project", "p", "--connections", "17"}, 2, "1 to 16"},
        {{"get", "--from", server.Url("/ok.htm"), "--project", "p", "--connections", "0"}, 2, "1 to 16"},
        {{"get", "--from", server.Url("/ok.htm"), "--project", "p", "--wait", "soon"}, 2, "--wait"},
        {{"get", "--from", server.Url("/ok.htm"), "--project", "p", "--same-site"}, 2, "give --top"},
        {{"get", "--top", server.Url("/ok.htm"), "--project", "p", "--subdomains"}, 2, "goes with --same-site"},
        {{"get", "--from", server.Url("/ok.htm"), "--project", "p", "--user-agent", "a\r\nX-Evil: 1"}, 2, "line break"},
        {{"get", "--from", server.Url("/ok.htm"), "--project", "p", "--folder", folder.path(), "--connections", "1",
          "--wait", "0.2"},
         0},
    };
    for (const auto& c : cases) {
        ProcessResult run = RunCli(c.args);
        EXPECT_EQ(run.nExitCode, c.nExit) << c.args[1] << " " << c.args[2] << "\n" << run.strErr;
        EXPECT_NE(run.strErr.find(c.pErr), std::string::npos) << run.strErr;
        // Every argument error must also print the usage text.
        if (c.nExit == 2) {
            EXPECT_NE(run.strErr.find("usage:"), std::string::npos);
        }
    }
}

TEST_F(GetCommandTest, RepeatedGetsIntoOneProjectKeepEveryPage)
{
    const std::string wbr = folder.file("p.wbr");
    // There are three separate runs into one project file. Each title is the path without its
    // slash, and each body holds the path, so every saved file can be traced to its page.
    for (const char* page : {"/one.htm", "/two.htm", "/three.htm"}) {
        server.Route(page, TestHttpResponse::Html(std::string("<title>") + (page + 1) + "</title>" + page));
        ProcessResult run = RunCli(
            {"get", "--from", server.Url(page), "--project", "p", "--folder", folder.path(), "--project-file", wbr});
        ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    }
    CProjectStore store;
    store.SetPath(wbr);
    store.Transfer(false);
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    ASSERT_EQ(projects.size(), 1u);
    ASSERT_EQ(projects[0].m_pages.size(), 3u);
    const char* expected[] = {"/one.htm", "/two.htm", "/three.htm"};
    for (int i = 0; i < 3; ++i) {
        std::string data;
        ASSERT_TRUE(files::ReadFile(projects[0].m_pages[i].m_strLocalFile, data));
        EXPECT_NE(data.find(expected[i]), std::string::npos) << projects[0].m_pages[i].m_strLocalFile;
    }
    // Each run here saves a single page, so the third run's page is numbered 00_2.htm. The reads
    // above show that no earlier file was overwritten.
    EXPECT_EQ(files::FileName(projects[0].m_pages[2].m_strLocalFile), "00_2.htm");
}

TEST_F(GetCommandTest, AProjectFileLeftUnchangedSaysWhetherPagesWereSaved)
{
    // This file exists but is not a project file. Both runs exit 1, and stderr tells whether the
    // pages themselves got saved.
    files::WriteFile(folder.file("foreign.wbr"), "not a project file");
    server.Route("/ok.htm", TestHttpResponse::Html("fine"));
    struct Case
    {
        std::string page;
        const char* pSaid;
    };
    for (const Case& c :
         {Case{"/ok.htm", "the pages were saved, but"}, Case{"/missing.htm", "no page was saved, but"}}) {
        ProcessResult run = RunCli({"get", "--from", server.Url(c.page), "--project", "p", "--folder", folder.path(),
                                    "--project-file", folder.file("foreign.wbr")});
        EXPECT_EQ(run.nExitCode, 1);
        EXPECT_NE(run.strErr.find(c.pSaid), std::string::npos) << run.strErr;
    }
}

TEST_F(GetCommandTest, TerminationAndHangUpCancelAtOnce)
{
    // A page that drips in far slower than the test waits.
    TestHttpResponse drip = TestHttpResponse::Html(std::string(100000, 'x'));
    // The response is sent slowly at 50 ms steps, so it is still arriving when the signal comes.
    drip.nDripMs = 50;
    server.Route("/slow.htm", drip);
    for (const int nSignal : {SIGTERM, SIGHUP}) {
        const std::string out = folder.file("out" + std::to_string(nSignal));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes to a file so the report can be read after the child exits.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string project = "p" + std::to_string(nSignal);
        std::vector<std::string> args = {TRAWLIX_CLI_PATH, "get",   "--from",   server.Url("/slow.htm"),
                                         "--project",      project, "--folder", folder.path()};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // The count is taken before the spawn so the loop below waits for this run's request, not
        // for the one made by the previous signal's run.
        const int nAsked = server.RequestCount("/slow.htm");
        pid_t pid = 0;
        // posix_spawn is used in place of RunCli because the test needs the pid to send the
        // signal.
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Once the page is being fetched, the program has taken over the signals.
        while (server.RequestCount("/slow.htm") == nAsked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, nSignal);
        int status = 0;
        // A normal exit with status 1, rather than death by the signal, shows the program caught
        // the signal and wrote its report.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        ASSERT_TRUE(WIFEXITED(status)) << nSignal;
        EXPECT_EQ(WEXITSTATUS(status), 1) << nSignal;
        std::string printed;
        files::ReadFile(out, printed);
        // The cancelled page counts as one failure, and no partial 00.htm is left behind.
        EXPECT_NE(printed.find("下载网页失败:\n         1\n"), std::string::npos) << printed;
        EXPECT_FALSE(files::Exists(folder.file(project + "/00.htm")));
    }
}

TEST_F(GetCommandTest, TwoJobsAtOnceIntoOneProjectFileKeepEveryPageInItsOwnFile)
{
    // Two series whose pages have the same names, answered slowly so that both jobs have chosen their
    // names before either saves a page.
    for (const char* site : {"/a/", "/b/"}) {
        // Both sites use the names page1 to page3, and each answer is delayed 200 ms.
        for (int n = 1; n <= 3; ++n) {
            const std::string path = site + std::string("page") + std::to_string(n) + ".html";
            TestHttpResponse page = TestHttpResponse::Html("<title>" + path + "</title>" + path);
            page.nDelayMs = 200;
            server.Route(path, page);
        }
    }
    const std::string wbr = folder.file("p.wbr");
    ProcessResult runs[2];
    // The second job runs on another thread at the same time. Each thread writes only its own
    // entry of runs.
    std::thread other([&] {
        runs[1] = RunCli({"get", "--from", server.Url("/b/page1.html"), "--to", server.Url("/b/page3.html"),
                          "--project", "p", "--folder", folder.path(), "--project-file", wbr});
    });
    runs[0] = RunCli({"get", "--from", server.Url("/a/page1.html"), "--to", server.Url("/a/page3.html"), "--project",
                      "p", "--folder", folder.path(), "--project-file", wbr});
    other.join();
    for (const ProcessResult& run : runs) {
        EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    }

    CProjectStore store;
    store.SetPath(wbr);
    store.Transfer(false);
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    ASSERT_EQ(projects.size(), 1u);
    ASSERT_EQ(projects[0].m_pages.size(), 6u);
    std::set<std::string> paths;
    for (const CProjectInfor& page : projects[0].m_pages) {
        paths.insert(page.m_strLocalFile);
        std::string data;
        ASSERT_TRUE(files::ReadFile(page.m_strLocalFile, data));
        EXPECT_NE(data.find(page.m_strUrl.substr(page.m_strUrl.find('/', 7))), std::string::npos)
            << page.m_strLocalFile;
    }
    // Six distinct local paths means no two pages were saved into one file.
    EXPECT_EQ(paths.size(), 6u);
}

TEST_F(GetCommandTest, AFullDiskFailsThePageWithItsCauseAndLeavesNothingOfIt)
{
    // The page is larger than the program may write (a file size limit stands in for a full disk);
    // its picture is not.
    server.Route("/a1.htm", TestHttpResponse::Html("<img src=\"p.gif\">" + std::string(200000, 'x')));
    server.Route("/p.gif", TestHttpResponse::Text("GIF89a"));
    for (const char* mode : {"--plain", "--complete"}) {
        SCOPED_TRACE(mode);
        // Adding 2 drops the leading "--", which gives the project names "plain" and "complete".
        const std::string project = mode + 2;
        // The shell ignores SIGXFSZ so an oversized write fails with "File too large" instead of
        // killing the program. ulimit -f caps file size below the 200000-byte page but above the
        // six-byte picture. exec "$@" then replaces the shell with the program, with "sh" taking
        // the place of $0.
        std::vector<std::string> args = {"/bin/sh",
                                         "-c",
                                         "trap '' XFSZ; ulimit -f 64; exec \"$@\"",
                                         "sh",
                                         TRAWLIX_CLI_PATH,
                                         "get",
                                         "--from",
                                         server.Url("/a1.htm"),
                                         "--project",
                                         project,
                                         "--folder",
                                         folder.path()};
        // --plain is never passed. That run uses the default mode, and only the complete run adds
        // its flag.
        if (std::string(mode) == "--complete") {
            args.push_back(mode);
        }
        const ProcessResult run = RunProcess(args);
        EXPECT_EQ(run.nExitCode, 1) << run.strErr;
        EXPECT_NE(run.strOut.find("download file faild !\n"), std::string::npos) << run.strOut;
        EXPECT_NE(run.strErr.find(folder.path() + "/" + project + "/00.htm: File too large\n"), std::string::npos)
            << run.strErr;
        // Not even the picture, which fit under the cap, is kept once its page fails.
        EXPECT_FALSE(files::Exists(folder.path() + "/" + project + "/00.files/p.gif"));
        EXPECT_FALSE(files::Exists(folder.path() + "/" + project + "/00.htm"));
    }
}

} // namespace

TEST_F(GetCommandTest, AJobKeepsStayingOnItsSiteAndItsUserAgentInItsUpdates)
{
    // Hosts other than 127.0.0.1 are served by the test server as a proxy, so no request leaves the machine.
    const std::vector<std::string> proxy = {"http_proxy=" + server.Origin()};
    const std::string top = "http://docs.example/index.html";
    server.Route(top, TestHttpResponse::Html("<a href=\"a.html\">a</a><a href=\"http://other.example/x.html\">x</a>"));
    for (const char* page : {"http://docs.example/a.html", "http://docs.example/b.html", "http://other.example/x.html",
                             "http://other.example/y.html"}) {
        server.Route(page, TestHttpResponse::Html(std::string("<title>") + page + "</title>"));
    }
    const std::string wbr = folder.file("p.wbr");
    ProcessResult run = RunCli({"get", "--top", top, "--same-site", "--user-agent", "Reader/2.0", "--project", "p",
                                "--folder", folder.path(), "--project-file", wbr},
                               proxy);
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    // The on-site link was fetched once and the off-site link never.
    EXPECT_EQ(server.RequestCount("http://docs.example/a.html"), 1);
    EXPECT_EQ(server.RequestCount("http://other.example/x.html"), 0);

    // The top page gains a link on the site and one off it: the update takes only the first, as the job would.
    server.Route(top, TestHttpResponse::Html("<a href=\"a.html\">a</a><a href=\"http://other.example/x.html\">x</a>"
                                             "<a href=\"b.html\">b</a><a href=\"http://other.example/y.html\">y</a>"));
    // The update is given only the project file and the project name, so staying on the site and
    // the user agent must come from the stored job.
    run = RunCli({"update", wbr, "--project", "p"}, proxy);
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_EQ(server.RequestCount("http://docs.example/b.html"), 1);
    EXPECT_EQ(server.RequestCount("http://other.example/x.html"), 0);
    EXPECT_EQ(server.RequestCount("http://other.example/y.html"), 0);
    // Every request the server saw, from both runs, carried the stored user agent.
    for (const TestHttpRequest& request : server.Requests()) {
        EXPECT_EQ(request.headers.at("user-agent"), "Reader/2.0") << request.strTarget;
    }
}

TEST_F(GetCommandTest, TheSameJobAgainIsSaidToDoubleTheProjectBeforeItFetches)
{
    for (const char* page : {"/t/index.html", "/t/a.html", "/s/1.html", "/s/2.html", "/s/3.html"}) {
        server.Route(page, TestHttpResponse::Html(std::string("<a href=\"a.html\">a</a>") + page));
    }
    const std::string wbr = folder.file("p.wbr");
    // This is the warning expected on stderr when a job repeats pages the project already holds.
    const std::string warning = "工程 p 已包含这些网页，要更新请用 update";
    struct Case
    {
        std::vector<std::string> job;
        bool bWarned;
    };
    // Running the same top page twice gives the warning. Series 1 to 2 and then 1 to 3 does not,
    // because page 3 is new. Repeating 1 to 3 does give the warning.
    const Case cases[] = {
        {{"--top", server.Url("/t/index.html")}, false},
        {{"--top", server.Url("/t/index.html")}, true},
        {{"--from", server.Url("/s/1.html"), "--to", server.Url("/s/2.html")}, false},
        {{"--from", server.Url("/s/1.html"), "--to", server.Url("/s/3.html")}, false}, // 3 is new
        {{"--from", server.Url("/s/1.html"), "--to", server.Url("/s/3.html")}, true},
    };
    int nPages = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"get", "--project", "p", "--folder", folder.path(), "--project-file", wbr};
        // The job's own options go right after "get".
        args.insert(args.begin() + 1, c.job.begin(), c.job.end());
        const ProcessResult run = RunCli(args);
        EXPECT_EQ(run.nExitCode, 0) << run.strErr;
        EXPECT_EQ(run.strErr.find(warning) != std::string::npos, c.bWarned) << c.job.back() << "\n" << run.strErr;
        // Warned or not, the job runs: the format numbers the second copies.
        CProjectStore store;
        store.SetPath(wbr);
        store.Transfer(false);
        std::vector<CProjectObject> projects;
        store.GetProjects(projects);
        ASSERT_EQ(projects.size(), 1u);
        // The page count grows on every run, warned or not.
        EXPECT_GT(static_cast<int>(projects[0].m_pages.size()), nPages);
        nPages = static_cast<int>(projects[0].m_pages.size());
    }
}
