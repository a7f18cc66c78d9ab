/*
 * Exercises DownloadWorker and the threaded CDownloadJob against a local TestHttpServer, checking
 * files on disk, the order and text of the events a job sends, and what each address was asked
 * for. Every event passes through an IDownloadNotify; CRecorder keeps them and can run a hook on
 * the job's thread to stop, cancel or change the disk at a chosen moment. An optional IJobRecorder
 * sees the page list and each saved transfer. Jobs either walk a numbered series from a first to a
 * last address or, in mode 1, follow the links of a top page. The global g_stopDownloadEvent is
 * shared by all jobs, so the fixture clears it before and after each test; tests that change the
 * environment, the current folder or the umask set them back.
 */
#include "download/DownloadWorker.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "GzipBytes.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "download/DownloadMessages.h"
#include "download/JobRecord.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

namespace
{

// One notification as it arrived. Defaulted equality lets whole event lists be compared with
// EXPECT_EQ.
struct Event
{
    unsigned nMessage;
    std::string strText;
    int nCode;
    bool operator==(const Event&) const = default;
};

// Lets gtest print events in failure messages, with the message code in hex.
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{" << std::hex << e.nMessage << std::dec << ", \"" << e.strText << "\", " << e.nCode << "}";
}

// Records every event; an optional hook runs inside the call, on the job's thread, like a receiver would.
class CRecorder final : public IDownloadNotify
{
public:
    // Appends under the mutex, then runs the hook outside it. A hook that calls Events() would
    // otherwise deadlock on the non-recursive mutex.
    void OnDownloadMessage(unsigned nMessage, const std::string& strText, int nCode) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({nMessage, strText, nCode});
        }
        if (hook) {
            hook(nMessage, strText, nCode);
        }
    }
    // Returns a copy taken under the lock, so tests can read it while the job thread may still
    // append.
    std::vector<Event> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::function<void(unsigned, const std::string&, int)> hook;

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

std::string readFile(const std::string& path)
{
    std::string data;
    files::ReadFile(path, data);
    return data;
}

// The explicit length of 13 keeps the embedded zero bytes that a plain string literal would cut
// off at the first one.
const std::string kGif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + "pixels";

class DownloadWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears a stop left by an earlier test, which would otherwise end this test's job before
        // its first page.
        g_stopDownloadEvent.ResetEvent();
        task.m_strProjectName = "小说";
        // The project item handle is echoed back in every page-saved record, where it appears as
        // 4242.
        task.m_hProjectItem = 4242;
        task.m_strSaveFolder = folder.path();
        task.m_hNotifyWnd = &recorder;
    }
    void TearDown() override { g_stopDownloadEvent.ResetEvent(); }

    std::string projectFile(const std::string& name) const { return folder.path() + "/小说/" + name; }
    // The finished summary as tab-separated fields: project name, pages saved, pages failed and
    // the project folder. summary(2, 0) gives "小说\t2\t0\t<temp>/小说".
    std::string summary(int nSaved, int nFailed) const
    {
        return "小说\t" + std::to_string(nSaved) + "\t" + std::to_string(nFailed) + "\t" + folder.path() + "/小说";
    }

    TempFolder folder;
    TestHttpServer server;
    CRecorder recorder;
    CDownloadTask task;
};

// A two-page series with scripts dropped. Each page's picture is reported and copied into that
// page's own .files folder. The missing picture is reported only on page 1, and the closing note
// counts its later use.
TEST_F(DownloadWorkerTest, SeriesSavesEachPageWithItsImagesAndReportsEveryStepInOrder)
{
    for (int n = 1; n <= 2; ++n) {
        server.Route("/s/page" + std::to_string(n) + ".html",
                     TestHttpResponse::Html("<html><head><title>第" + std::to_string(n) +
                                            "页</title></head><body><img src=\"pics/a.gif\"><img src=gone.gif>"
                                            "<script>alert(1)</script>\n<p>text</p></body></html>"));
    }
    server.Route("/s/pics/a.gif", TestHttpResponse::Text(kGif));
    task.m_strFirstUrl = server.Url("/s/page1.html");
    task.m_strLastUrl = server.Url("/s/page2.html");
    task.m_bKeepScripts = 0;

    EXPECT_EQ(DownloadWorker(&task), 0);

    std::vector<Event> expected;
    for (int n = 1; n <= 2; ++n) {
        const std::string page = "page" + std::to_string(n);
        expected.push_back({WM_DOWNLOAD_BEGIN, server.Url("/s/" + page + ".html"), 0});
        expected.push_back({WM_DOWNLOAD_RESULT, server.Url("/s/pics/a.gif"), DR_RESOURCE_DONE});
        if (n == 1) {
            // A resource that failed is listed once a job; later pages only count it.
            expected.push_back({WM_DOWNLOAD_RESULT, server.Url("/s/gone.gif"), DR_RESOURCE_FAILED});
        }
        // Page-saved record: saved file, address, item handle, UTF-8 title, then the page's number
        // and the total. Page 2 ends in "\t2\t2".
        expected.push_back({WM_DOWNLOAD_RESULT,
                            projectFile(page + ".html") + "\t" + server.Url("/s/" + page + ".html") + "\t4242\t第" +
                                std::to_string(n) + "页\t" + std::to_string(n) + "\t2",
                            DR_PAGE_SAVED});
    }
    expected.push_back(
        {WM_DOWNLOAD_NOTE, "failed resources are listed once each: 1 listed, 1 later uses not listed", 0});
    expected.push_back({WM_DOWNLOAD_FINISHED, summary(2, 0), 0});
    EXPECT_EQ(recorder.Events(), expected);

    EXPECT_EQ(readFile(projectFile("page1.files/a.gif")), kGif);
    EXPECT_EQ(readFile(projectFile("page2.files/a.gif")), kGif);
    EXPECT_FALSE(files::Exists(projectFile("page1.files/gone.gif")));
    // Each address is asked for once per job, the one that failed included.
    EXPECT_EQ(server.RequestCount("/s/pics/a.gif"), 1);
    EXPECT_EQ(server.RequestCount("/s/gone.gif"), 1);
    // The script and the newline after it are removed. The missing picture still gets a local name
    // in the saved page.
    EXPECT_EQ(readFile(projectFile("page2.html")),
              "<html><head><title>第2页</title></head><body><img src=\"page2.files/a.gif\">"
              "<img src=\"page2.files/gone.gif\"><p>text</p></body></html>");
}

// Page names come from the link's file name with the top page's extension, .asp. A clash, or a
// query that gives a name already taken, uses the link's position among all links, duplicates
// counted. The repeated a.html is link 3 and dropped. sub/a.html is link 4, so 0004.asp.
// list.php?id=7 takes 7.asp, and show.php?page=7, link 6, gets 0006.asp. The link with a fragment
// adds no page, so the summary shows six saved and none failed.
TEST_F(DownloadWorkerTest, LinkJobNamesEveryPageDistinctlyAndUsesTheTopPageExtension)
{
    server.Route("/site/index.asp", TestHttpResponse::Html("<title>Top</title>"
                                                           "<a href=\"a.html\">a</a>"
                                                           "<a href=\"b.html\">b</a>"
                                                           "<a href=\"a.html\">again</a>"
                                                           "<a href=\"sub/a.html\">other a</a>"
                                                           "<a href=\"list.php?id=7\">7</a>"
                                                           "<a href=\"show.php?page=7\">also 7</a>"
                                                           "<a href=\"x.html#top\">anchor</a>"));
    for (const char* path :
         {"/site/a.html", "/site/b.html", "/site/sub/a.html", "/site/list.php?id=7", "/site/show.php?page=7"}) {
        server.Route(path, TestHttpResponse::Html(std::string("<title>") + path + "</title>"));
    }
    task.m_nMode = 1;
    task.m_strTopUrl = server.Url("/site/index.asp");

    DownloadWorker(&task);

    std::vector<std::string> saved;
    for (const auto& e : recorder.Events()) {
        if (e.nMessage == WM_DOWNLOAD_RESULT && e.nCode == DR_PAGE_SAVED) {
            saved.push_back(files::FileName(e.strText.substr(0, e.strText.find('\t'))));
        }
    }
    // a.html twice is one page; the second a.html (link 4) and the second "7" (link 6) get numbered names.
    EXPECT_EQ(saved, (std::vector<std::string>{"index.asp", "a.asp", "b.asp", "0004.asp", "7.asp", "0006.asp"}));
    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(6, 0), 0}));
}

// With 150 names, each page has three links: pN, sub/pN, pN again. The sub-folder link is link
// 3i+2, and the expected name is "000" followed by that number. For i = 3 that is link 11 and the
// name 00011.htm.
TEST_F(DownloadWorkerTest, ALongListOfLinksFetchesEachAddressOnceUnderItsOwnName)
{
    // Every page linked twice, and a page in a sub-folder for each with the same file name: the checks
    // for links and names already taken must hold however many there are.
    std::string top = "<title>Top</title>";
    std::vector<std::string> expected = {"index.htm"};
    for (int i = 0; i < 150; ++i) {
        const std::string name = "p" + std::to_string(i);
        top += "<a href=\"" + name + ".html\">" + name + "</a><a href=\"sub/" + name + ".html\">sub</a>";
        top += "<a href=\"" + name + ".html\">again</a>";
        server.Route("/site/" + name + ".html", TestHttpResponse::Html("<title>" + name + "</title>"));
        server.Route("/site/sub/" + name + ".html", TestHttpResponse::Html("<title>sub</title>"));
        expected.push_back(name + ".htm");
        expected.push_back("000" + std::to_string(3 * i + 2) + ".htm");
    }
    server.Route("/site/index.htm", TestHttpResponse::Html(top));
    task.m_nMode = 1;
    task.m_strTopUrl = server.Url("/site/index.htm");

    DownloadWorker(&task);

    std::vector<std::string> saved;
    for (const auto& e : recorder.Events()) {
        if (e.nMessage == WM_DOWNLOAD_RESULT && e.nCode == DR_PAGE_SAVED) {
            saved.push_back(files::FileName(e.strText.substr(0, e.strText.find('\t'))));
        }
    }
    EXPECT_EQ(saved, expected);
    for (int i = 0; i < 150; ++i) {
        const std::string name = "p" + std::to_string(i) + ".html";
        // Each distinct address is fetched exactly once, however long the list is.
        EXPECT_EQ(server.RequestCount("/site/" + name), 1) << name;
        EXPECT_EQ(server.RequestCount("/site/sub/" + name), 1) << name;
    }
}

// In a link job, a first address that is not among the top page's links leaves only the top page.
// a.html is never requested.
TEST_F(DownloadWorkerTest, LinkRangeThatIsNotOnThePageLeavesOnlyTheTopPage)
{
    server.Route("/index.html", TestHttpResponse::Html("<a href=\"a.html\">a</a>"));
    task.m_nMode = 1;
    task.m_strTopUrl = server.Url("/index.html");
    task.m_strFirstUrl = server.Url("/elsewhere.html");

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(1, 0), 0}));
    EXPECT_EQ(server.RequestCount("/a.html"), 0);
}

// A lone address with no last address is saved as 00.htm. Its charset meta is changed to gb2312,
// the text is stored in code page 936, and the emoji becomes &#128512;.
TEST_F(DownloadWorkerTest, Utf8PageIsStoredInCodePage936WithoutLosingCharacters)
{
    server.Route("/u.html", TestHttpResponse::Html("<meta content=\"text/html; charset=utf-8\"><title>目录</title>"
                                                   "<p>中文 \xF0\x9F\x98\x80</p>"));
    task.m_strFirstUrl = server.Url("/u.html");

    DownloadWorker(&task);

    const std::string saved = readFile(projectFile("00.htm"));
    EXPECT_EQ(saved, "<meta content=\"text/html; charset=gb2312\"><title>\xC4\xBF\xC2\xBC</title>"
                     "<p>\xD6\xD0\xCE\xC4 &#128512;</p>");
    // The record carries the title as UTF-8 whatever the saved copy's code page, even when its code
    // page 936 bytes would also read as UTF-8.
    EXPECT_NE(recorder.Events().at(1).strText.find("\t目录\t"), std::string::npos);
}

// The job goes on after each failed page. A page-failed record reads "page number, total, reason",
// so "1\t3\tHTTP status 404" is the first of three pages.
TEST_F(DownloadWorkerTest, FailedPagesAreCountedAndTheJobGoesOn)
{
    server.Route("/p1.htm", TestHttpResponse::Text("missing", 404));
    server.Route("/p2.htm", TestHttpResponse::Html("<title>two</title>"));
    server.Route("/p3.htm", TestHttpResponse::Html("<title>three</title>"));
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p3.htm");
    // A folder appears where page 2's file should go: the page cannot be written.
    recorder.hook = [&](unsigned nMessage, const std::string& strText, int) {
        if (nMessage == WM_DOWNLOAD_BEGIN && strText == server.Url("/p2.htm")) {
            std::filesystem::remove(projectFile("p2.htm"));
            files::CreateFolders(projectFile("p2.htm/x"));
        }
    };

    DownloadWorker(&task);

    auto events = recorder.Events();
    // Seven events: begin and failure for page 1, the same for page 2, begin and saved for page 3,
    // and the summary of 1 saved and 2 failed.
    ASSERT_EQ(events.size(), 7u);
    // Each failure says why.
    EXPECT_EQ(events[1], (Event{WM_DOWNLOAD_RESULT, "1\t3\tHTTP status 404", DR_PAGE_FAILED}));
    EXPECT_EQ(events[3].nCode, DR_PAGE_FAILED);
    EXPECT_EQ(events[3].strText.rfind("2\t3\tcannot ", 0), 0u) << events[3].strText;
    EXPECT_NE(events[3].strText.find(projectFile("p2.htm")), std::string::npos) << events[3].strText;
    EXPECT_EQ(events[5].nCode, DR_PAGE_SAVED);
    EXPECT_EQ(events[6], (Event{WM_DOWNLOAD_FINISHED, summary(1, 2), 0}));
    // Failed pages leave neither a page file nor an empty .files folder.
    EXPECT_FALSE(files::Exists(projectFile("p1.htm")));
    EXPECT_FALSE(files::Exists(projectFile("p1.files")));
    EXPECT_FALSE(files::Exists(projectFile("p2.files")));
    EXPECT_TRUE(files::IsFolder(projectFile("p2.htm/x"))); // what is not the job's stays
}

// All three months share the file name index.html. The first keeps it, and pages 2 and 3 take
// their position numbers, 0002.html and 0003.html.
TEST_F(DownloadWorkerTest, SeriesNumberedInAFolderSavesEveryPageUnderItsOwnName)
{
    for (int n = 5; n <= 7; ++n) {
        server.Route("/2003/0" + std::to_string(n) + "/index.html", TestHttpResponse::Html("month"));
    }
    task.m_strFirstUrl = server.Url("/2003/05/index.html");
    task.m_strLastUrl = server.Url("/2003/07/index.html");

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(3, 0), 0}));
    for (const char* name : {"index.html", "0002.html", "0003.html"}) {
        EXPECT_TRUE(files::Exists(projectFile(name))) << name;
    }
}

// A stop raised as page 3 begins lets page 3 finish, so three pages are saved, and page 4 is never
// requested.
TEST_F(DownloadWorkerTest, StopEndsTheJobAfterThePageInProgress)
{
    for (int n = 1; n <= 5; ++n) {
        server.Route("/p" + std::to_string(n) + ".htm", TestHttpResponse::Html("page"));
    }
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p5.htm");
    recorder.hook = [this](unsigned nMessage, const std::string& strText, int) {
        if (nMessage == WM_DOWNLOAD_BEGIN && strText == server.Url("/p3.htm")) {
            g_stopDownloadEvent.SetEvent();
        }
    };

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(3, 0), 0}));
    EXPECT_EQ(server.RequestCount("/p4.htm"), 0);
    // Wait(0) returning false shows the job reset the global stop when it acted on it.
    EXPECT_FALSE(g_stopDownloadEvent.Wait(0)); // the job consumed the stop
}

// A per-job atomic flag, the third argument, stops only this job. The global event stays clear, so
// no other running job would see the stop.
TEST_F(DownloadWorkerTest, AJobsOwnStopEndsItAfterThePageInProgressAndNoOtherJob)
{
    for (int n = 1; n <= 5; ++n) {
        server.Route("/p" + std::to_string(n) + ".htm", TestHttpResponse::Html("page"));
    }
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p5.htm");
    std::atomic<bool> bStop{false};
    recorder.hook = [&](unsigned nMessage, const std::string& strText, int) {
        if (nMessage == WM_DOWNLOAD_BEGIN && strText == server.Url("/p3.htm")) {
            bStop = true;
        }
    };

    DownloadWorker(&task, nullptr, &bStop);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(3, 0), 0}));
    EXPECT_EQ(server.RequestCount("/p4.htm"), 0);
    EXPECT_FALSE(g_stopDownloadEvent.Wait(0)); // left for nobody else to take
}

// A stop already set when the job starts ends it before any page. The only event is a summary of 0
// and 0.
TEST_F(DownloadWorkerTest, StopSetBeforeAJobEndsItBeforeItsFirstPage)
{
    server.Route("/p1.htm", TestHttpResponse::Html("page"));
    task.m_strFirstUrl = server.Url("/p1.htm");
    g_stopDownloadEvent.SetEvent();

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events(), (std::vector<Event>{{WM_DOWNLOAD_FINISHED, summary(0, 0), 0}}));
}

// A project folder that existed before the job is kept even when the job saves nothing.
TEST_F(DownloadWorkerTest, AProjectFolderOfAnEarlierJobStaysWhenNothingIsSaved)
{
    server.Route("/p1.htm", TestHttpResponse::Text("missing", 404));
    task.m_strFirstUrl = server.Url("/p1.htm");
    files::CreateFolders(projectFile(""));

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(0, 1), 0}));
    EXPECT_TRUE(files::IsFolder(projectFile("")));
}

// A page that stalls partway through a large body. Cancel must end the transfer without waiting
// for a timeout, count the page as failed and still send the summary.
TEST_F(DownloadWorkerTest, CancelAbortsAStalledTransferAndStillReportsTheSummary)
{
    TestHttpResponse stalled = TestHttpResponse::Html(std::string(100000, 'x'));
    stalled.nStallAfter = 10;
    server.Route("/p1.htm", stalled);
    server.Route("/p2.htm", TestHttpResponse::Html("never asked for"));
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p2.htm");
    CEvent begun(true);
    recorder.hook = [&begun](unsigned nMessage, const std::string&, int) {
        if (nMessage == WM_DOWNLOAD_BEGIN) {
            begun.SetEvent();
        }
    };

    CDownloadJob job(task);
    job.Start();
    // Blocks until the job reports its first page begun, for up to 60000 ms, so Cancel arrives
    // during the stalled transfer.
    ASSERT_TRUE(begun.Wait(60000));
    job.Cancel();
    job.Wait();

    EXPECT_TRUE(job.IsFinished());
    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(0, 1), 0}));
    EXPECT_EQ(server.RequestCount("/p2.htm"), 0);
}

// First and last addresses with no number to count between them give no pages and no requests,
// only an empty summary.
TEST_F(DownloadWorkerTest, UnrecognisedSeriesGivesOnlyAnEmptySummary)
{
    task.m_strFirstUrl = server.Url("/a.htm");
    task.m_strLastUrl = server.Url("/b.htm");

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events(), (std::vector<Event>{{WM_DOWNLOAD_FINISHED, summary(0, 0), 0}}));
}

// With no save folder the job saves under XDG_DOCUMENTS_DIR. It is set just for this run and unset
// right after.
TEST_F(DownloadWorkerTest, EmptySaveFolderMeansTheDocumentsFolder)
{
    TempFolder documents;
    ::setenv("XDG_DOCUMENTS_DIR", documents.path().c_str(), 1);
    server.Route("/one.htm", TestHttpResponse::Html("page"));
    task.m_strSaveFolder.clear();
    task.m_strFirstUrl = server.Url("/one.htm");

    DownloadWorker(&task);
    ::unsetenv("XDG_DOCUMENTS_DIR");

    EXPECT_TRUE(files::Exists(documents.path() + "/小说/00.htm"));
    EXPECT_EQ(recorder.Events().back().strText, "小说\t1\t0\t" + documents.path() + "/小说");
}

// The page record and the summary name the files where they really are: a relative save folder is
// taken from the current folder, and a project name that is no folder name is made into one.
TEST_F(DownloadWorkerTest, RecordsAndSummaryNameTheRealFolders)
{
    server.Route("/one.htm", TestHttpResponse::Html("page"));
    task.m_strFirstUrl = server.Url("/one.htm");
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(folder.path());
    task.m_strSaveFolder = "out";
    task.m_strProjectName = "a/b";

    DownloadWorker(&task);
    std::filesystem::current_path(previous);

    const std::string project = folder.path() + "/out/a_b";
    auto events = recorder.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].strText.substr(0, events[1].strText.find('\t')), project + "/00.htm");
    EXPECT_EQ(events[2].strText, "a/b\t1\t0\t" + project);
    EXPECT_TRUE(files::Exists(project + "/00.htm"));
}

// Files a job leaves in the project folder that no page owns: temporary downloads.
std::vector<std::string> strayFiles(const std::string& strFolder)
{
    std::vector<std::string> stray;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(strFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".part-") != std::string::npos || name.find(".link-") != std::string::npos) {
            stray.push_back(name);
        }
    }
    return stray;
}

// Three linked pages with six pictures each. The first picture of each page answers after 400 ms
// and the others after 20·k ms, so transfers end out of order. The reports must still follow page
// order, then picture order.
TEST_F(DownloadWorkerTest, ParallelTransfersAreReportedInPageOrderWhateverOrderTheyEndIn)
{
    std::mutex mutex;
    int nInFlight = 0;
    int nMostInFlight = 0;
    std::string top = "<title>Top</title>";
    for (int p = 1; p <= 3; ++p) {
        const std::string page = "p" + std::to_string(p);
        top += "<a href=\"" + page + ".html\">" + page + "</a>";
        std::string body = "<title>" + page + "</title>";
        for (int k = 1; k <= 6; ++k) {
            const std::string image = "/img/" + page + "_" + std::to_string(k) + ".gif";
            body += "<img src=\"" + image + "\">";
            // The first picture of each page answers last.
            const int nDelayMs = k == 1 ? 400 : 20 * k;
            // Each handler raises nInFlight under the mutex and keeps the highest value seen.
            // nMostInFlight is thus how many requests the server held at once.
            server.Route(image, [&, nDelayMs, image](const TestHttpRequest&) {
                {
                    std::lock_guard lock(mutex);
                    nMostInFlight = std::max(nMostInFlight, ++nInFlight);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
                std::lock_guard lock(mutex);
                --nInFlight;
                return TestHttpResponse::Text("GIF89a" + image);
            });
        }
        server.Route("/" + page + ".html", TestHttpResponse::Html(body));
    }
    server.Route("/index.html", TestHttpResponse::Html(top));
    task.m_nMode = 1;
    task.m_strTopUrl = server.Url("/index.html");

    DownloadWorker(&task);

    std::vector<Event> expected;
    const std::vector<std::string> names = {"index", "p1", "p2", "p3"};
    for (int n = 0; n < 4; ++n) {
        const std::string url = server.Url("/" + names[n] + ".html");
        expected.push_back({WM_DOWNLOAD_BEGIN, url, 0});
        // The top page has no pictures, so the k loop runs only for n > 0. The records end with
        // page n + 1 of 4.
        for (int k = 1; n > 0 && k <= 6; ++k) {
            expected.push_back({WM_DOWNLOAD_RESULT, server.Url("/img/" + names[n] + "_" + std::to_string(k) + ".gif"),
                                DR_RESOURCE_DONE});
        }
        const std::string title = n == 0 ? "Top" : names[n];
        expected.push_back(
            {WM_DOWNLOAD_RESULT,
             projectFile(names[n] + ".html") + "\t" + url + "\t4242\t" + title + "\t" + std::to_string(n + 1) + "\t4",
             DR_PAGE_SAVED});
    }
    expected.push_back({WM_DOWNLOAD_FINISHED, summary(4, 0), 0});
    EXPECT_EQ(recorder.Events(), expected);
    EXPECT_EQ(readFile(projectFile("p2.files/p2_1.gif")), "GIF89a/img/p2_1.gif");
    // Several at once, never more than one host may take.
    EXPECT_GE(nMostInFlight, 2);
    EXPECT_LE(nMostInFlight, 4);
    // The top page was fetched once, to build the list and to be saved.
    EXPECT_EQ(server.RequestCount("/index.html"), 1);
    // No temporary download file is left anywhere in the save folder.
    EXPECT_EQ(strayFiles(folder.path()), std::vector<std::string>());
}

// The logo is fetched once and copied into every page's folder. /missing.gif is fetched once and
// listed once as failed.
TEST_F(DownloadWorkerTest, AResourceSharedByPagesIsFetchedOnceAndCopiedIntoEachFolder)
{
    server.Route("/shared/logo.gif", TestHttpResponse::Text(kGif));
    server.Route("/a/x.gif", TestHttpResponse::Text("from a"));
    server.Route("/b/x.gif", TestHttpResponse::Text("from b"));
    for (int n = 1; n <= 4; ++n) {
        std::string body = "<img src=\"/shared/logo.gif\"><img src=\"/missing.gif\">";
        if (n == 2) {
            // Two addresses with one file name: the later one wins this page's copy.
            body += "<img src=\"/a/x.gif\"><img src=\"/b/x.gif\"><img src=\"/shared/logo.gif\">";
        }
        if (n == 4) {
            body += "<img src=\"/a/x.gif\">";
        }
        server.Route("/p" + std::to_string(n) + ".htm", TestHttpResponse::Html(body));
    }
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p4.htm");

    DownloadWorker(&task);

    int nDone = 0;
    int nFailed = 0;
    for (const auto& e : recorder.Events()) {
        nDone += e.nCode == DR_RESOURCE_DONE && e.nMessage == WM_DOWNLOAD_RESULT ? 1 : 0;
        nFailed += e.nCode == DR_RESOURCE_FAILED && e.nMessage == WM_DOWNLOAD_RESULT ? 1 : 0;
    }
    // Eight done reports: the logo once on each of 4 pages, its repeat on page 2, a/x.gif and
    // b/x.gif on page 2, and a/x.gif on page 4. A repeat on the same page is reported again.
    EXPECT_EQ(nDone, 4 + 1 + 2 + 1);
    EXPECT_EQ(nFailed, 1); // listed on the first page that uses it
    EXPECT_EQ(server.RequestCount("/shared/logo.gif"), 1);
    EXPECT_EQ(server.RequestCount("/missing.gif"), 1);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(readFile(projectFile("p" + std::to_string(n) + ".files/logo.gif")), kGif) << n;
    }
    EXPECT_EQ(readFile(projectFile("p2.files/x.gif")), "from b");
    // Page 4 gets a's picture, not the copy b overwrote.
    EXPECT_EQ(readFile(projectFile("p4.files/x.gif")), "from a");
    EXPECT_EQ(strayFiles(folder.path()), std::vector<std::string>());
}

// Each picture answers after 150 ms, so page 2's pictures may already be in flight when the stop
// comes at page 1's first picture. Page 1 finishes whole and what ran ahead for page 2 is thrown
// away.
TEST_F(DownloadWorkerTest, StopDuringParallelTransfersFinishesThePageAndDropsWhatRanAhead)
{
    for (int n = 1; n <= 3; ++n) {
        std::string body;
        for (int k = 1; k <= 5; ++k) {
            const std::string image = "/i" + std::to_string(n) + "_" + std::to_string(k) + ".gif";
            body += "<img src=\"" + image + "\">";
            TestHttpResponse late = TestHttpResponse::Text("GIF89a");
            late.nDelayMs = 150;
            server.Route(image, late);
        }
        server.Route("/p" + std::to_string(n) + ".htm", TestHttpResponse::Html(body));
    }
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p3.htm");
    recorder.hook = [this](unsigned nMessage, const std::string& strText, int) {
        if (nMessage == WM_DOWNLOAD_RESULT && strText == server.Url("/i1_1.gif")) {
            g_stopDownloadEvent.SetEvent();
        }
    };

    DownloadWorker(&task);

    auto events = recorder.Events();
    EXPECT_EQ(events.back(), (Event{WM_DOWNLOAD_FINISHED, summary(1, 0), 0}));
    // Eight events: begin, five pictures and the saved record for page 1, then the summary.
    // Nothing of page 2 is reported.
    ASSERT_EQ(events.size(), 1u + 5u + 1u + 1u); // page 1 whole, nothing of page 2
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(events[k].nCode, DR_RESOURCE_DONE);
        EXPECT_TRUE(files::Exists(projectFile("p1.files/i1_" + std::to_string(k) + ".gif")));
    }
    EXPECT_FALSE(files::Exists(projectFile("p2.htm")));
    EXPECT_FALSE(files::Exists(projectFile("p2.files")));
    EXPECT_FALSE(files::Exists(projectFile("p3.htm")));
    EXPECT_EQ(strayFiles(folder.path()), std::vector<std::string>());
}

// Each stalling picture handler cancels the job as soon as its request arrives. Every transfer
// must end at once, and the page they belong to must count as failed.
TEST_F(DownloadWorkerTest, CancelDuringParallelTransfersEndsThemAtOnce)
{
    // The server may still answer a request the job sent just before it ended, after the job is gone:
    // the handlers reach the job only while it runs.
    struct RunningJob
    {
        std::mutex mutex;
        CDownloadJob* pJob = nullptr;
    };
    // A shared_ptr keeps the mutex and the pointer alive for handlers the server runs after the
    // test has returned. After Wait, pJob is null, so a late handler touches no job.
    auto running = std::make_shared<RunningJob>();
    std::string body;
    for (int k = 1; k <= 6; ++k) {
        const std::string image = "/stall" + std::to_string(k) + ".gif";
        body += "<img src=\"" + image + "\">";
        server.Route(image, [running](const TestHttpRequest&) {
            {
                std::lock_guard<std::mutex> lock(running->mutex);
                if (running->pJob) {
                    running->pJob->Cancel();
                }
            }
            TestHttpResponse r = TestHttpResponse::Text(std::string(100000, 'x'));
            r.nStallAfter = 100;
            return r;
        });
    }
    server.Route("/p1.htm", TestHttpResponse::Html(body));
    server.Route("/p2.htm", TestHttpResponse::Html("second"));
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p2.htm");

    CDownloadJob job(task);
    {
        std::lock_guard<std::mutex> lock(running->mutex);
        running->pJob = &job;
    }
    job.Start();
    job.Wait();
    {
        std::lock_guard<std::mutex> lock(running->mutex);
        running->pJob = nullptr;
    }

    auto events = recorder.Events();
    ASSERT_FALSE(events.empty());
    // The page whose pictures were cut off is not saved: it counts as failed.
    EXPECT_EQ(events.back(), (Event{WM_DOWNLOAD_FINISHED, summary(0, 1), 0}));
    // The last page record is "1\t2\tcancelled". Every event between the first begin and those
    // last two is a failed picture.
    EXPECT_EQ(events[events.size() - 2], (Event{WM_DOWNLOAD_RESULT, "1\t2\tcancelled", DR_PAGE_FAILED}));
    for (size_t i = 1; i + 2 < events.size(); ++i) {
        EXPECT_EQ(events[i].nCode, DR_RESOURCE_FAILED) << events[i].strText;
    }
    EXPECT_FALSE(files::Exists(projectFile("p1.htm")));
    EXPECT_FALSE(files::Exists(projectFile("p1.files")));
    EXPECT_FALSE(files::Exists(projectFile("p2.htm")));
    EXPECT_EQ(strayFiles(folder.path()), std::vector<std::string>());
    // Nothing was saved: no empty project folder is left behind either.
    EXPECT_FALSE(files::Exists(projectFile("")));
}

// The server answers 429 with Retry-After 30 and raises the stop at the same moment. The job must
// give up the retry rather than wait 30 s (checked against 20 s), still save page 1 and never
// begin page 2.
TEST_F(DownloadWorkerTest, StopCutsShortTheWaitForABusyServer)
{
    server.Route("/p1.htm", TestHttpResponse::Html("<img src=\"/busy.gif\">"));
    server.Route("/p2.htm", TestHttpResponse::Html("second"));
    // The stop comes while the server asks us to come back in half a minute.
    server.Route("/busy.gif", [](const TestHttpRequest&) {
        g_stopDownloadEvent.SetEvent();
        TestHttpResponse busy = TestHttpResponse::Text("busy", 429);
        busy.headers.emplace_back("Retry-After", "30");
        return busy;
    });
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p2.htm");

    const auto start = std::chrono::steady_clock::now();
    DownloadWorker(&task);

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    auto events = recorder.Events();
    // Four events: begin, the failed picture, page 1 saved, and the summary of 1 saved.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1], (Event{WM_DOWNLOAD_RESULT, server.Url("/busy.gif"), DR_RESOURCE_FAILED}));
    EXPECT_EQ(events[2].nCode, DR_PAGE_SAVED);
    EXPECT_EQ(events[3], (Event{WM_DOWNLOAD_FINISHED, summary(1, 0), 0}));
    EXPECT_EQ(server.RequestCount("/busy.gif"), 1);
}

TEST_F(DownloadWorkerTest, ThePauseHoldsBeforeEveryRequestToTheHost)
{
    // The top page of a link job, a picture that redirects, one the server asks for again at once, an
    // icon and a page fetched ahead: each request waits for the pause after the one before it, also once
    // the job has been told to stop.
    struct Case
    {
        // Each case has a name (also its project), a flag for complete mode, a flag to stop when
        // a.gif is asked for, and the request paths expected, sorted.
        const char* pName;
        bool bComplete;
        bool bStopAtFirstPicture;
        std::vector<std::string> requests; // sorted
    };
    const Case cases[] = {
        {"plain", false, false, {"/a.gif", "/b.gif", "/b2.gif", "/c.gif", "/c.gif", "/d.gif", "/p1.html", "/top.html"}},
        {"complete",
         true,
         false,
         {"/a.gif", "/b.gif", "/b2.gif", "/c.gif", "/c.gif", "/d.gif", "/icon.png", "/p1.html", "/top.html"}},
        // The second try of c.gif is given up at the stop, and the next page's picture is not asked for.
        {"stopped", false, true, {"/a.gif", "/b.gif", "/b2.gif", "/c.gif", "/p1.html", "/top.html"}},
    };
    constexpr auto kPause = std::chrono::milliseconds(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        g_stopDownloadEvent.ResetEvent();
        TestHttpServer site;
        std::mutex mutex;
        std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> seen;
        // Shared per case so the first request for c.gif gets 503 with Retry-After 0 and the
        // second gets the picture.
        auto bCAsked = std::make_shared<std::atomic<bool>>(false);
        // c is captured by value, so the handler keeps its own case flags.
        auto answer = [&, bCAsked, c](const TestHttpRequest& request) {
            {
                std::lock_guard lock(mutex);
                seen.emplace_back(request.strTarget, std::chrono::steady_clock::now());
            }
            const std::string& target = request.strTarget;
            if (target == "/top.html") {
                return TestHttpResponse::Html("<html><head><link rel=\"icon\" href=\"icon.png\"></head><body>"
                                              "<img src=\"a.gif\"><img src=\"b.gif\"><img src=\"c.gif\">"
                                              "<a href=\"p1.html\">one</a></body></html>");
            }
            if (target == "/p1.html") {
                return TestHttpResponse::Html("<img src=\"a.gif\"><img src=\"d.gif\">");
            }
            // The redirect makes b2.gif a request of its own, which must also wait for the pause.
            if (target == "/b.gif") {
                return TestHttpResponse::Redirect(302, "/b2.gif");
            }
            if (target == "/a.gif" && c.bStopAtFirstPicture) {
                g_stopDownloadEvent.SetEvent();
            }
            if (target == "/c.gif" && !bCAsked->exchange(true)) {
                TestHttpResponse busy = TestHttpResponse::Text("busy", 503);
                busy.headers.emplace_back("Retry-After", "0");
                return busy;
            }
            return TestHttpResponse::Text(kGif);
        };
        for (const char* target :
             {"/top.html", "/p1.html", "/icon.png", "/a.gif", "/b.gif", "/b2.gif", "/c.gif", "/d.gif"}) {
            site.Route(target, answer);
        }
        // Each case saves under its own project name, so no case finds the files of the one
        // before.
        task.m_strProjectName = c.pName;
        task.m_nMode = 1;
        task.m_strTopUrl = site.Url("/top.html");
        task.m_bComplete = c.bComplete ? 1 : 0;
        task.m_nWaitMs = static_cast<int>(kPause.count());

        DownloadWorker(&task);

        std::lock_guard lock(mutex);
        std::vector<std::string> targets;
        for (size_t i = 0; i < seen.size(); ++i) {
            targets.push_back(seen[i].first);
            // Gaps are measured between arrivals. Because each pause runs from the end of the
            // answer before, no gap should fall below the pause; 90 % of it leaves room for timer
            // slack.
            if (i > 0) {
                // The pause runs from the end of the answer before, so the gap between arrivals is never shorter.
                EXPECT_GE(seen[i].second - seen[i - 1].second, kPause * 9 / 10)
                    << "before request " << i << " " << seen[i].first;
            }
        }
        std::sort(targets.begin(), targets.end());
        // a.gif is on both pages but is asked for once. In the stopped case c.gif gets no second
        // try and d.gif is never asked for, while p1.html, fetched ahead, still appears.
        EXPECT_EQ(targets, c.requests);
    }
}

// Pictures named through an icon link, a body background, a style block, an inline style, a linked
// sheet, a fragment and an uppercase scheme must each be requested once, and each request must
// come after the pause.
TEST_F(DownloadWorkerTest, APictureNamedInManyWaysIsAskedForOnceAndAfterThePause)
{
    // One page whose pictures are also its icon, its background, a style block's and a style sheet's
    // picture, named with and without a fragment or in capitals: every address is asked for once, each
    // request after the pause.
    constexpr auto kPause = std::chrono::milliseconds(200);
    for (const bool bComplete : {false, true}) {
        SCOPED_TRACE(bComplete ? "complete" : "plain");
        TestHttpServer site;
        std::mutex mutex;
        std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> seen;
        // The same address with its scheme in capitals.
        const std::string upper = "HTTP" + site.Url("/c.gif").substr(4);
        auto answer = [&](const TestHttpRequest& request) {
            {
                std::lock_guard lock(mutex);
                seen.emplace_back(request.strTarget, std::chrono::steady_clock::now());
            }
            if (request.strTarget == "/p.html") {
                return TestHttpResponse::Html(
                    "<html><head><link rel=\"icon\" href=\"a.gif\"><link rel=\"stylesheet\" href=\"s.css\">"
                    "<style>p { background: url(b.gif) }</style></head><body background=\"a.gif\">"
                    "<img src=\"a.gif\"><img src=\"b.gif#x\"><img src=\"c.gif\">"
                    "<div style=\"background-image: url('c.gif')\"></div><img src=\"" +
                    upper + "\"></body></html>");
            }
            if (request.strTarget == "/s.css") {
                TestHttpResponse sheet = TestHttpResponse::Text("body { background: url(a.gif) }");
                sheet.headers.emplace_back("Content-Type", "text/css");
                return sheet;
            }
            return TestHttpResponse::Text(kGif);
        };
        for (const char* target : {"/p.html", "/s.css", "/a.gif", "/b.gif", "/c.gif"}) {
            site.Route(target, answer);
        }
        task.m_strProjectName = bComplete ? "complete" : "plain";
        task.m_strFirstUrl = site.Url("/p.html");
        task.m_bComplete = bComplete ? 1 : 0;
        task.m_nWaitMs = static_cast<int>(kPause.count());

        DownloadWorker(&task);

        std::lock_guard lock(mutex);
        std::vector<std::string> targets;
        for (size_t i = 0; i < seen.size(); ++i) {
            targets.push_back(seen[i].first);
            if (i > 0) {
                EXPECT_GE(seen[i].second - seen[i - 1].second, kPause * 9 / 10)
                    << "before request " << i << " " << seen[i].first;
            }
        }
        std::sort(targets.begin(), targets.end());
        // Only complete mode fetches the style sheet. a.gif, which the sheet also names, is asked
        // for once in both modes.
        const std::vector<std::string> expected =
            bComplete ? std::vector<std::string>{"/a.gif", "/b.gif", "/c.gif", "/p.html", "/s.css"}
                      : std::vector<std::string>{"/a.gif", "/b.gif", "/c.gif", "/p.html"};
        EXPECT_EQ(targets, expected);
    }
}

// Each saved resource must reach the job recorder with its ETag, Last-Modified and content digest,
// once for each page that uses it, even when the bytes come from one fetch.
TEST_F(DownloadWorkerTest, EveryResourceIsRecordedWithItsValidatorsOnEveryPageThatUsesIt)
{
    // What a recorded job tells its record, kept as it comes.
    class CResources final : public IJobRecorder
    {
    public:
        void OnJobList(const std::vector<std::string>&,
                       const std::vector<std::string>&,
                       const std::vector<std::string>&) override
        {}
        void OnPageSaved(const SavedTransfer&) override {}
        void OnResourceSaved(const SavedTransfer& r) override
        {
            // Each body is the picture's own file name, so a correct digest equals ContentDigest
            // of that name and is shown as the word "digest".
            seen.push_back(files::FileName(r.strUrl) + " " + r.strETag + " " + r.strLastModified + " " +
                           (r.strDigest == ContentDigest(files::FileName(r.strUrl)) ? "digest" : r.strDigest));
        }
        void OnPageOutcome(int, const std::string&, PageOutcome) override {}
        std::vector<std::string> seen;
    } resources;
    server.Route("/r/top.htm", TestHttpResponse::Html("<a href=\"p1.htm\">1</a><a href=\"p2.htm\">2</a>"));
    for (const char* page : {"p1", "p2"}) {
        server.Route(std::string("/r/") + page + ".htm",
                     TestHttpResponse::Html(std::string("<img src=\"shared.gif\"><img src=\"") + page + ".gif\">"));
    }
    // Each picture's body is its own name, so its digest is known; each has its own validators.
    for (const char* picture : {"shared.gif", "p1.gif", "p2.gif"}) {
        TestHttpResponse answer = TestHttpResponse::Text(picture);
        answer.headers.emplace_back("ETag", std::string("\"") + picture + "\"");
        answer.headers.emplace_back("Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT");
        server.Route(std::string("/r/") + picture, answer);
    }
    for (const bool bComplete : {false, true}) {
        resources.seen.clear();
        task.m_strProjectName = bComplete ? "complete" : "plain";
        task.m_nMode = 1;
        task.m_strTopUrl = server.Url("/r/top.htm");
        task.m_bComplete = bComplete ? 1 : 0;
        task.m_pRecorder = &resources;

        DownloadWorker(&task);

        const std::string date = "Mon, 07 Dec 2026 10:00:00 GMT";
        EXPECT_EQ(resources.seen, (std::vector<std::string>{"shared.gif \"shared.gif\" " + date + " digest",
                                                            "p1.gif \"p1.gif\" " + date + " digest",
                                                            "shared.gif \"shared.gif\" " + date + " digest",
                                                            "p2.gif \"p2.gif\" " + date + " digest"}))
            << (bComplete ? "complete" : "plain");
        // The server's counts add up over both runs. A total of 2 after complete mode means each
        // run asked for shared.gif once.
        EXPECT_EQ(server.RequestCount("/r/shared.gif"), bComplete ? 2 : 1);
    }
}

// The top page is named 0003.htm and an earlier job left a.htm. No new page may overwrite either,
// and all four pages must land in four different files.
TEST_F(DownloadWorkerTest, NoPageIsWrittenOverAnother)
{
    // The third a.htm gets the clash name 0003, which the top page already has.
    server.Route("/t/0003.htm", TestHttpResponse::Html("top <a href=\"x/a.htm\">1</a><a href=\"y/a.htm\">2</a>"
                                                       "<a href=\"z/a.htm\">3</a>"));
    for (const char* path : {"/t/x/a.htm", "/t/y/a.htm", "/t/z/a.htm"}) {
        server.Route(path, TestHttpResponse::Html(std::string("page ") + path));
    }
    // A page file of an earlier job of the project.
    files::CreateFolders(projectFile(""));
    files::WriteFile(projectFile("a.htm"), "earlier job");
    task.m_nMode = 1;
    task.m_strTopUrl = server.Url("/t/0003.htm");

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(4, 0), 0}));
    std::set<std::string> files;
    for (const auto& e : recorder.Events()) {
        if (e.nMessage == WM_DOWNLOAD_RESULT && e.nCode == DR_PAGE_SAVED) {
            const std::string path = e.strText.substr(0, e.strText.find('\t'));
            const std::string url =
                e.strText.substr(path.size() + 1, e.strText.find('\t', path.size() + 1) - path.size() - 1);
            files.insert(path);
            // Each file holds the page its record names.
            EXPECT_NE(readFile(path).find(url == task.m_strTopUrl ? "top" : url.substr(url.find("/t/"))),
                      std::string::npos)
                << path;
        }
    }
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(readFile(projectFile("a.htm")), "earlier job");
}

// Every address ends in 0003.html and differs only in its leading folder. Five distinct file
// contents show that no page overwrote another.
TEST_F(DownloadWorkerTest, ASeriesWhoseNumberIsAFolderGetsOneFilePerPage)
{
    for (int n = 1; n <= 5; ++n) {
        server.Route("/" + std::to_string(n) + "/0003.html", TestHttpResponse::Html("issue " + std::to_string(n)));
    }
    task.m_strFirstUrl = server.Url("/1/0003.html");
    task.m_strLastUrl = server.Url("/5/0003.html");

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(5, 0), 0}));
    std::set<std::string> contents;
    for (const auto& e : recorder.Events()) {
        if (e.nMessage == WM_DOWNLOAD_RESULT && e.nCode == DR_PAGE_SAVED) {
            contents.insert(readFile(e.strText.substr(0, e.strText.find('\t'))));
        }
    }
    EXPECT_EQ(contents.size(), 5u);
}

// Pages and pictures are created with mode 0666 masked by the umask: 022 gives 0644 and 027 gives
// 0640. The umask is restored straight after each run.
TEST_F(DownloadWorkerTest, PicturesAndPagesAreCreatedUnderTheUmask)
{
    server.Route("/p.htm", TestHttpResponse::Html("<img src=\"a.gif\">"));
    server.Route("/a.gif", TestHttpResponse::Text(kGif));
    task.m_strFirstUrl = server.Url("/p.htm");
    for (const mode_t mask : {022, 027}) {
        const mode_t previous = ::umask(mask);
        DownloadWorker(&task);
        ::umask(previous);
        for (const char* name : {"00.htm", "00.files/a.gif"}) {
            struct stat st
            {};
            ASSERT_EQ(::stat(projectFile(name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name << " " << std::oct << mask;
        }
        // Removing the project makes the second run save 00.htm again instead of taking a clash
        // name.
        files::RemoveTree(projectFile(""));
    }
}

// GzipStored builds a gzip body, sent with Content-Encoding gzip whatever the request said. The
// saved page must hold the decoded text.
TEST_F(DownloadWorkerTest, APageSentCompressedUnaskedIsSavedDecoded)
{
    // The server compresses whatever the request said.
    server.Route("/z.htm", [](const TestHttpRequest&) {
        TestHttpResponse r = TestHttpResponse::Html(GzipStored("<title>packed</title><p>plain text</p>"));
        r.headers.emplace_back("Content-Encoding", "gzip");
        return r;
    });
    task.m_strFirstUrl = server.Url("/z.htm");

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(1, 0), 0}));
    EXPECT_EQ(readFile(projectFile("00.htm")), "<title>packed</title><p>plain text</p>");
}

// An unknown mode returns 0 with no events at all, not even a summary.
TEST_F(DownloadWorkerTest, OtherModesEndSilently)
{
    task.m_nMode = 7;
    EXPECT_EQ(DownloadWorker(&task), 0);
    EXPECT_TRUE(recorder.Events().empty());
}

} // namespace

// Two concurrent jobs save series with the same page names into one project. Answers take 150 ms,
// so both jobs pick their names before either one writes, and no file may be shared.
TEST_F(DownloadWorkerTest, TwoJobsIntoOneProjectAtOnceNeverShareAFile)
{
    // Two series whose pages have the same names; every answer is slow, so both jobs have chosen their
    // names before either saves a page.
    for (const char* site : {"/a/", "/b/"}) {
        for (int n = 1; n <= 3; ++n) {
            const std::string path = site + std::string("page") + std::to_string(n) + ".html";
            TestHttpResponse page = TestHttpResponse::Html("<title>" + path + "</title>" + path);
            page.nDelayMs = 150;
            server.Route(path, page);
        }
    }
    for (bool bComplete : {false, true}) {
        SCOPED_TRACE(bComplete ? "complete" : "plain");
        // Each mode starts from an empty project folder.
        std::filesystem::remove_all(projectFile(""));
        CRecorder recorders[2];
        std::unique_ptr<CDownloadJob> jobs[2];
        for (int k = 0; k < 2; ++k) {
            CDownloadTask t = task;
            t.m_bComplete = bComplete;
            t.m_hNotifyWnd = &recorders[k];
            t.m_strFirstUrl = server.Url(k == 0 ? "/a/page1.html" : "/b/page1.html");
            t.m_strLastUrl = server.Url(k == 0 ? "/a/page3.html" : "/b/page3.html");
            jobs[k] = std::make_unique<CDownloadJob>(t);
        }
        jobs[0]->Start();
        jobs[1]->Start();
        jobs[0]->Wait();
        jobs[1]->Wait();

        std::set<std::string> paths;
        for (CRecorder& r : recorders) {
            // "小说" is six bytes in UTF-8, so the first ten bytes are the name plus "\t3\t0": three
            // saved, none failed.
            EXPECT_EQ(r.Events().back().strText.substr(0, 10), "小说\t3\t0");
            for (const auto& e : r.Events()) {
                if (e.nMessage == WM_DOWNLOAD_RESULT && e.nCode == DR_PAGE_SAVED) {
                    const std::string path = e.strText.substr(0, e.strText.find('\t'));
                    const std::string url =
                        e.strText.substr(path.size() + 1, e.strText.find('\t', path.size() + 1) - path.size() - 1);
                    paths.insert(path);
                    // Each file holds the page its record names.
                    EXPECT_NE(readFile(path).find(url.substr(url.find("/", 7))), std::string::npos) << path;
                }
            }
        }
        // Twelve entries: six pages and six folders, so no reserved name is left over.
        EXPECT_EQ(paths.size(), 6u);
        // Nothing is left reserved: six pages, six folders.
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(projectFile("")), std::filesystem::directory_iterator()),
            12);
    }
}

// In complete mode the link pass rewrites saved pages. Here a project page outside the project
// folder, and one reached through "..", must both stay untouched.
TEST_F(DownloadWorkerTest, TheLinkPassWritesOnlyFilesInsideTheProjectFolder)
{
    server.Route("/p1.htm", TestHttpResponse::Html("<a href=\"notes.html\">notes</a>"));
    // The user's own page, added to the project from the disk, lies outside the project folder; a
    // crafted record names a file outside through the folder.
    const std::string notes = folder.file("notes.html");
    const std::string original = "<base href=\"" + server.Url("/") + "\"><a href=\"a.htm\">a</a>";
    ASSERT_TRUE(files::WriteFile(notes, original));
    task.m_bComplete = 1;
    task.m_strFirstUrl = server.Url("/p1.htm");
    task.m_strLastUrl = server.Url("/p1.htm");
    // Each project page pairs an address with its file. The second names a file outside the folder
    // through "..".
    task.m_projectPages = {{server.Url("/notes.html"), notes},
                           {server.Url("/other.html"), projectFile("../notes.html")}};

    DownloadWorker(&task);

    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(1, 0), 0}));
    EXPECT_EQ(readFile(notes), original);
    // The saved page (a lone address is named 00) still links to the held page.
    EXPECT_NE(readFile(projectFile("00.htm")).find("href=\"../notes.html\""), std::string::npos)
        << readFile(projectFile("00.htm"));
}

// Sends every request for a host other than 127.0.0.1 to the test server as to a proxy, so pages of
// named sites (and their subdomains) are served on the loopback address; removed at the end of scope.
class CLoopbackProxy
{
public:
    // Keeps any earlier http_proxy value so the destructor can put it back, or unset it if there
    // was none. Copying is deleted, so the restore runs exactly once.
    explicit CLoopbackProxy(const TestHttpServer& server)
    {
        const char* pOld = std::getenv("http_proxy");
        m_bHad = pOld != nullptr;
        m_strOld = pOld ? pOld : "";
        ::setenv("http_proxy", server.Origin().c_str(), 1);
    }
    ~CLoopbackProxy()
    {
        if (m_bHad) {
            ::setenv("http_proxy", m_strOld.c_str(), 1);
        } else {
            ::unsetenv("http_proxy");
        }
    }
    CLoopbackProxy(const CLoopbackProxy&) = delete;
    CLoopbackProxy& operator=(const CLoopbackProxy&) = delete;

private:
    bool m_bHad = false;
    std::string m_strOld;
};

TEST_F(DownloadWorkerTest, AJobThatStaysOnItsSiteTakesOnlyTheLinksOnTheTopPagesHost)
{
    CLoopbackProxy proxy(server);
    // Requests through a proxy name the whole address.
    server.Route("http://site.example/index.html",
                 TestHttpResponse::Html("<a href=\"a.html\">a</a>"
                                        "<a href=\"//site.example/b.html\">b</a>"
                                        "<a href=\"http://docs.site.example/c.html\">c</a>"
                                        "<a href=\"http://othersite.example/d.html\">d</a>"
                                        "<a href=\"http://example.org/e.html\">e</a>"));
    const std::vector<std::string> links = {"http://site.example/a.html", "http://site.example/b.html",
                                            "http://docs.site.example/c.html", "http://othersite.example/d.html",
                                            "http://example.org/e.html"};
    for (const std::string& link : links) {
        server.Route(link, TestHttpResponse::Html("<title>" + link + "</title>"));
    }
    struct Case
    {
        int bSameSite;
        int bSubdomains;
        std::set<std::string> fetched;
    };
    const Case cases[] = {
        {0, 0, {links.begin(), links.end()}}, // as before: every link
        {1, 0, {links[0], links[1]}},
        {1, 1, {links[0], links[1], links[2]}},
    };
    for (const Case& c : cases) {
        TempFolder save;
        CRecorder events;
        CDownloadTask job = task;
        job.m_hNotifyWnd = &events;
        job.m_strSaveFolder = save.path();
        job.m_nMode = 1;
        job.m_strTopUrl = "http://site.example/index.html";
        job.m_bSameSite = c.bSameSite;
        job.m_bSubdomains = c.bSubdomains;
        // Only requests made after this point count, because one server serves all three cases.
        const std::vector<TestHttpRequest> before = server.Requests();

        DownloadWorker(&job);

        std::set<std::string> fetched;
        const std::vector<TestHttpRequest> requests = server.Requests();
        for (size_t i = before.size(); i < requests.size(); ++i) {
            if (requests[i].strTarget != job.m_strTopUrl) {
                fetched.insert(requests[i].strTarget);
            }
        }
        EXPECT_EQ(fetched, c.fetched) << c.bSameSite << c.bSubdomains;
        // Cutting at the last tab drops the folder. Pages saved are the links fetched plus the top
        // page.
        EXPECT_EQ(events.Events().back().strText.substr(0, events.Events().back().strText.rfind('\t')),
                  "小说\t" + std::to_string(c.fetched.size() + 1) + "\t0")
            << c.bSameSite << c.bSubdomains;
    }
}

// Twelve links to a host that refuses connections. Only the first is tried; the other eleven fail
// at once with a cause that names the host.
TEST_F(DownloadWorkerTest, AHostThatCannotBeReachedIsTriedOnceAndItsOtherPagesFailUntried)
{
    // A port nothing listens on: connections to it are refused.
    int nDeadPort = 0;
    {
        // Binding port 0 makes the system pick a free port, and getsockname reads which one.
        // Closing the socket leaves nothing listening there, so connections are refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = LoopbackAddress(0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t nLength = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLength);
        nDeadPort = ntohs(addr.sin_port);
        ::close(fd);
    }
    const std::string dead = "http://127.0.0.1:" + std::to_string(nDeadPort);
    std::string top = "<a href=\"live.html\">live</a>";
    for (int n = 1; n <= 12; ++n) {
        top += "<a href=\"" + dead + "/p" + std::to_string(n) + ".html\">" + std::to_string(n) + "</a>";
    }
    server.Route("/index.html", TestHttpResponse::Html(top));
    server.Route("/live.html", TestHttpResponse::Html("<title>live</title>"));
    task.m_nMode = 1;
    task.m_strTopUrl = server.Url("/index.html");

    DownloadWorker(&task);

    std::vector<std::string> causes;
    for (const Event& e : recorder.Events()) {
        if (e.nMessage == WM_DOWNLOAD_RESULT && e.nCode == DR_PAGE_FAILED) {
            // The cause is the text after the second tab, past the page number and the total.
            causes.push_back(e.strText.substr(e.strText.find('\t', e.strText.find('\t') + 1) + 1));
        }
    }
    ASSERT_EQ(causes.size(), 12u);
    // The first says why, once; the others were never asked for.
    EXPECT_NE(causes[0].find("nothing more is asked of 127.0.0.1:" + std::to_string(nDeadPort)), std::string::npos)
        << causes[0];
    for (size_t i = 1; i < causes.size(); ++i) {
        EXPECT_EQ(causes[i], "not tried: 127.0.0.1:" + std::to_string(nDeadPort) + " could not be reached");
    }
    // The top page and live.html are saved; all twelve links to the dead host fail.
    EXPECT_EQ(recorder.Events().back(), (Event{WM_DOWNLOAD_FINISHED, summary(2, 12), 0}));
    EXPECT_TRUE(files::Exists(projectFile("live.html")));
}

TEST_F(DownloadWorkerTest, EveryRequestOfAJobCarriesItsUserAgent)
{
    server.Route("/ua.html", TestHttpResponse::Html("<img src=\"p.gif\">"));
    server.Route("/p.gif", TestHttpResponse::Text(kGif));
    struct Case
    {
        std::string strGiven;
        std::string strSent;
    };
    // An empty agent is replaced by a default agent string. A given agent, non-ASCII text
    // included, is sent as it is.
    for (const Case& c : {Case{"", "Microsoft Internet Explorer"},
                          Case{"Mozilla/5.0 (X11; Linux x86_64) 测试", "Mozilla/5.0 (X11; Linux x86_64) 测试"}}) {
        TempFolder save;
        CDownloadTask job = task;
        job.m_strSaveFolder = save.path();
        job.m_strFirstUrl = server.Url("/ua.html");
        job.m_strUserAgent = c.strGiven;
        const size_t nBefore = server.Requests().size();

        DownloadWorker(&job);

        const std::vector<TestHttpRequest> requests = server.Requests();
        // Two requests per run, the page and its picture, and both carry the agent.
        ASSERT_EQ(requests.size(), nBefore + 2);
        for (size_t i = nBefore; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].headers.at("user-agent"), c.strSent) << requests[i].strTarget;
        }
    }
}

// With 5001 pages, page names are reserved a few at a time ahead of the fetches, not all up front.
// A stop during the first link must leave only files of pages actually saved.
TEST_F(DownloadWorkerTest, ALongListReservesNamesAsItGoesAndAStopLeavesOnlyTheSavedPages)
{
    // Takes the list whole, as a record does for a later update to finish the job.
    class CList final : public IJobRecorder
    {
    public:
        void OnJobList(const std::vector<std::string>& urls,
                       const std::vector<std::string>&,
                       const std::vector<std::string>&) override
        {
            nPages = urls.size();
        }
        void OnPageSaved(const SavedTransfer&) override {}
        void OnResourceSaved(const SavedTransfer&) override {}
        void OnPageOutcome(int, const std::string&, PageOutcome) override {}
        size_t nPages = 0;
    };
    constexpr int kLinks = 5000;
    std::string top = "<title>Top</title>";
    for (int i = 0; i < kLinks; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".html";
        top += "<a href=\"" + path + "\">" + std::to_string(i) + "</a>\n";
        server.Route(path, TestHttpResponse::Html("<title>" + path + "</title>"));
    }
    server.Route("/index.html", TestHttpResponse::Html(top));
    // When the first link is asked for, the folder is looked at and the job told to stop (Ctrl-C).
    std::atomic<size_t> nEntriesAtFirstFetch{0};
    const std::string project = folder.path() + "/小说";
    // When p0.html is asked for, this handler counts the project folder's entries and raises the
    // stop.
    server.Route("/p0.html", [&](const TestHttpRequest&) {
        size_t nEntries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(project)) {
            ++nEntries;
        }
        nEntriesAtFirstFetch = nEntries;
        g_stopDownloadEvent.SetEvent();
        return TestHttpResponse::Html("<title>first</title>");
    });
    CList list;
    task.m_nMode = 1;
    task.m_strTopUrl = server.Url("/index.html");
    task.m_pRecorder = &list;

    DownloadWorker(&task);

    // The list is the top page plus all 5000 links.
    EXPECT_EQ(list.nPages, kLinks + 1u);
    // Names are reserved a few pages ahead of the fetch, not all before it.
    EXPECT_GT(nEntriesAtFirstFetch.load(), 0u);
    EXPECT_LT(nEntriesAtFirstFetch.load(), 32u);
    // The job stopped after a page or two; every file left is a saved page, none an empty reservation.
    const Event finished = recorder.Events().back();
    ASSERT_EQ(finished.nMessage, WM_DOWNLOAD_FINISHED);
    // std::stoi reads the saved count after the first tab and stops at the next tab.
    const int nSaved = std::stoi(finished.strText.substr(finished.strText.find('\t') + 1));
    EXPECT_GE(nSaved, 1);
    EXPECT_LE(nSaved, 2);
    int nPages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(project)) {
        if (entry.path().extension() == ".html") {
            ++nPages;
            EXPECT_GT(entry.file_size(), 0u) << entry.path();
        }
    }
    // Each .html file left is non-empty, and their number equals the pages saved, so no empty
    // reservation was left behind.
    EXPECT_EQ(nPages, nSaved);
}
