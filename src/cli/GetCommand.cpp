/*
 * Runs a download job from the command line. RunGet turns the arguments into a CDownloadTask with
 * parseArguments and, when a project file is given, loads the pages that file already holds. It
 * blocks SIGINT, SIGTERM and SIGHUP and hands them to a sigwait thread, then calls DownloadWorker.
 * The job reports each event to a CConsoleReceiver, which prints log lines and a progress bar and
 * counts saved and failed pages. The signal thread and the job share g_bCancel and
 * g_stopDownloadEvent, so the signal mask must be set before any other thread starts. After the
 * job, the saved pages are appended to the project file, the search queue is drained, and the exit
 * status follows from the receiver's counts.
 */
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Commands.h"
#include "download/DownloadLog.h"
#include "download/DownloadMessages.h"
#include "download/DownloadTask.h"
#include "download/DownloadWorker.h"
#include "download/RenderClient.h"
#include "download/UrlSequence.h"
#include "platform/Files.h"
#include "project/ProjectFileAppend.h"
#include "search/SearchIndex.h"
#include "search/SearchQueue.h"
#include "update/ProjectRecord.h"

namespace
{

// Printed to stdout for --help and to stderr after an argument error.
const char kUsage[] =
    "usage: trawlix-cli get --from URL [--to URL] --project NAME [--folder DIR] [options]\n"
    "       trawlix-cli get --top URL [--from LINK] [--to LINK] --project NAME [--folder DIR] [options]\n"
    "\n"
    "Saves one page, a numbered series of pages (--from/--to), or a top page and its links (--top,\n"
    "optionally only the links from --from to --to) into DIR/NAME, with their images.\n"
    "\n"
    "options:\n"
    "  --folder DIR         save folder (default: your documents folder)\n"
    "  --strip-scripts      remove script blocks from saved pages\n"
    "  --complete           save pages complete: style sheets and their fonts, the largest picture of each\n"
    "                       srcset, lazily loaded images, icons; links between saved pages lead to the\n"
    "                       saved files (with --project-file, those of earlier jobs too)\n"
    "  --render             load each page in an off-screen browser, let its scripts run, and save it as\n"
    "                       it is then shown (scripts removed), with its files as for --complete\n"
    "  --render-timeout S   seconds a rendered page may take to settle (default 30)\n"
    "  --cookies FILE       send the cookies of this Netscape cookie file (as browsers export it)\n"
    "  --add-count N        number the page names of a further download into the same project\n"
    "                       (with --project-file it is found from the project's pages)\n"
    "  --project-file FILE  add the saved pages to the project NAME in this project file\n"
    "  --connections N      transfers at once, 1-16 (default 8; at most 4 to one host up to 8)\n"
    "  --wait SECONDS       pause between requests to one host, one request at a time\n"
    "  --same-site          with --top: take only the links on the top page's host\n"
    "  --subdomains         with --same-site: take the links on hosts under it too (docs.HOST for HOST)\n"
    "  --user-agent STRING  the name every request and the page renderer give the server\n"
    "                       (default \"Microsoft Internet Explorer\")\n"
    "\n"
    "Ctrl-C stops after the page being saved; a second Ctrl-C (or SIGTERM, SIGHUP) stops at once.\n"
    "Exit status: 0 all pages saved, 1 a page failed, the job was stopped or there was nothing to save,\n"
    "2 bad arguments.\n";

// What parseArguments produces: the job itself, the project file (which the job does not carry),
// and whether --add-count was given, so RunGet does not replace an explicit count with one taken
// from the project file.
struct GetOptions
{
    CDownloadTask task;
    std::string strProjectFile;
    bool bAddCount = false; // --add-count was given
};

// Fills options from the arguments; false with a message on stderr when they do not make sense.
bool parseArguments(const CliArgs& args, GetOptions& options, bool& bHelp)
{
    CDownloadTask& task = options.task;
    std::string strAddCount;
    std::string strConnections;
    std::string strWait;
    std::string strRenderTimeout;
    // Each value option names the string it fills; an option given twice keeps its last value.
    const std::pair<const char*, std::string*> valueOptions[] = {
        {"--from", &task.m_strFirstUrl},
        {"--to", &task.m_strLastUrl},
        {"--top", &task.m_strTopUrl},
        {"--project", &task.m_strProjectName},
        {"--folder", &task.m_strSaveFolder},
        {"--project-file", &options.strProjectFile},
        {"--add-count", &strAddCount},
        {"--connections", &strConnections},
        {"--wait", &strWait},
        {"--cookies", &task.m_strCookieFile},
        {"--render-timeout", &strRenderTimeout},
        {"--user-agent", &task.m_strUserAgent},
    };
    bool bTop = false;
    bool bAddCount = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Returns at once, so arguments after --help are never checked, while an unknown argument
        // before it still fails.
        if (arg == "--help" || arg == "-h") {
            bHelp = true;
            return true;
        }
        if (arg == "--strip-scripts") {
            task.m_bKeepScripts = 0;
            continue;
        }
        if (arg == "--complete") {
            task.m_bComplete = 1;
            continue;
        }
        if (arg == "--render") {
            task.m_bRender = 1;
            continue;
        }
        if (arg == "--same-site") {
            task.m_bSameSite = 1;
            continue;
        }
        if (arg == "--subdomains") {
            task.m_bSubdomains = 1;
            continue;
        }
        std::string* pTarget = nullptr;
        // There is no break: the names are distinct, so at most one entry matches.
        for (const auto& [name, target] : valueOptions) {
            if (arg == name) {
                pTarget = target;
            }
        }
        if (!pTarget) {
            std::fprintf(stderr, "trawlix-cli get: unknown argument '%s'\n", arg.c_str());
            return false;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "trawlix-cli get: %s needs a value\n", arg.c_str());
            return false;
        }
        *pTarget = args[++i];
        // Recognized by which string was filled, so --top with an empty value still counts as a
        // top-page job.
        bTop = bTop || pTarget == &task.m_strTopUrl;
        bAddCount = bAddCount || pTarget == &strAddCount;
    }
    if (bAddCount) {
        char* end = nullptr;
        long n = std::strtol(strAddCount.c_str(), &end, 10);
        // The end pointer must reach the terminator, so "12x" fails; the empty check is needed
        // because strtol on "" also leaves end on the terminator.
        if (strAddCount.empty() || *end != '\0' || n < 0 || n > 1000000) {
            std::fprintf(stderr, "trawlix-cli get: --add-count takes a whole number, not '%s'\n", strAddCount.c_str());
            return false;
        }
        task.m_nAddCount = static_cast<int>(n);
    }
    // An empty value is treated as not given and keeps the task's default.
    if (!strConnections.empty()) {
        char* end = nullptr;
        long n = std::strtol(strConnections.c_str(), &end, 10);
        if (*end != '\0' || n < 1 || n > 16) {
            std::fprintf(stderr, "trawlix-cli get: --connections takes a number from 1 to 16, not '%s'\n",
                         strConnections.c_str());
            return false;
        }
        task.m_nConnections = static_cast<int>(n);
    }
    if (!strWait.empty()) {
        char* end = nullptr;
        double seconds = std::strtod(strWait.c_str(), &end);
        // !(seconds >= 0) also rejects NaN, which fails every comparison; the rounding turns 1.25
        // s into 1250 ms and 0.0004 s into 0 ms.
        if (*end != '\0' || !(seconds >= 0) || seconds > 3600) {
            std::fprintf(stderr, "trawlix-cli get: --wait takes seconds from 0 to 3600, not '%s'\n", strWait.c_str());
            return false;
        }
        task.m_nWaitMs = static_cast<int>(seconds * 1000 + 0.5);
    }
    if (!strRenderTimeout.empty()) {
        char* end = nullptr;
        double seconds = std::strtod(strRenderTimeout.c_str(), &end);
        if (*end != '\0' || !(seconds >= 1) || seconds > 600) {
            std::fprintf(stderr, "trawlix-cli get: --render-timeout takes seconds from 1 to 600, not '%s'\n",
                         strRenderTimeout.c_str());
            return false;
        }
        task.m_nRenderTimeoutMs = static_cast<int>(seconds * 1000 + 0.5);
    }
    // Checked here, so a --render job fails before anything is downloaded rather than at its first
    // page.
    if (task.m_bRender && CRenderClient::ProgramPath().empty()) {
        std::fprintf(stderr,
                     "trawlix-cli get: --render needs the page renderer trawlix-render beside trawlix-cli; it was not "
                     "found (it is built with the desktop program)\n");
        return false;
    }
    // Mode 1 is a top page and its links; mode 0 is one page or a numbered series.
    task.m_nMode = bTop ? 1 : 0;
    options.bAddCount = bAddCount;
    if ((task.m_bSameSite || task.m_bSubdomains) && !bTop) {
        std::fprintf(stderr,
                     "trawlix-cli get: --same-site and --subdomains choose among a top page's links; give --top\n");
        return false;
    }
    if (task.m_bSubdomains && !task.m_bSameSite) {
        std::fprintf(stderr, "trawlix-cli get: --subdomains goes with --same-site\n");
        return false;
    }
    if (std::string strWhy; !UserAgentIsValid(task.m_strUserAgent, &strWhy)) {
        std::fprintf(stderr, "trawlix-cli get: --user-agent %s\n", strWhy.c_str());
        return false;
    }
    if (task.m_strProjectName.empty()) {
        std::fprintf(stderr, "trawlix-cli get: --project is required\n");
        return false;
    }
    if (!bTop && task.m_strFirstUrl.empty() && task.m_strLastUrl.empty()) {
        std::fprintf(stderr, "trawlix-cli get: give --from (and --to), or --top\n");
        return false;
    }
    // Trailing slashes are trimmed but a lone "/" is kept, so "/data//" becomes "/data".
    while (task.m_strSaveFolder.size() > 1 && task.m_strSaveFolder.back() == '/') {
        task.m_strSaveFolder.pop_back();
    }
    if (task.m_strSaveFolder.empty()) {
        task.m_strSaveFolder = files::DocumentsFolder();
    }
    // The cookie file is read once, only to prove it is readable, and its content is discarded.
    // The task keeps its absolute path, so later reads do not depend on the current folder.
    if (!task.m_strCookieFile.empty()) {
        std::string strCookies;
        if (!files::IsRegularFile(task.m_strCookieFile) ||
            !files::ReadFile(task.m_strCookieFile, strCookies, nullptr, 1)) {
            std::fprintf(stderr, "trawlix-cli get: cannot read the cookie file '%s'\n", task.m_strCookieFile.c_str());
            return false;
        }
        task.m_strCookieFile = files::AbsolutePath(task.m_strCookieFile);
    }
    return true;
}

// The pages the project already holds in the project file, so a complete job brings their links up to
// date too. Nothing when the file or the project is not there yet.
std::vector<HeldPage> heldPages(const std::string& strProjectFile, const std::string& strProject)
{
    std::vector<HeldPage> held;
    if (!files::IsRegularFile(strProjectFile)) {
        return held;
    }
    // A project file that cannot be read is treated like a missing one: the job starts with no
    // held pages.
    CProjectStore store;
    store.SetPath(strProjectFile);
    store.Transfer(false);
    if (!store.LastTransferOk()) {
        return held;
    }
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    // There is no break, so the pages of every project with that name are gathered.
    for (const CProjectObject& project : projects) {
        if (project.m_strName != strProject) {
            continue;
        }
        for (const CProjectInfor& page : project.m_pages) {
            held.push_back({page.m_strUrl, page.m_strLocalFile});
        }
    }
    return held;
}

// Prints what the desktop program's message window would show, and a progress bar on a terminal.
class CConsoleReceiver final : public IDownloadNotify
{
public:
    // Handles one job message. A finish message only prints the final report. Any other message
    // may first be counted as a saved or failed page. It is then printed as a log line, as a
    // failure cause on stderr and as a progress update, each only when the helper for it returns
    // something.
    void OnDownloadMessage(unsigned nMessage, const std::string& strText, int nCode) override
    {
        if (nMessage == WM_DOWNLOAD_FINISHED) {
            onFinished(strText);
            return;
        }
        if (nMessage == WM_DOWNLOAD_RESULT && nCode == DR_PAGE_SAVED) {
            const std::vector<std::string> fields = SplitFields(strText);
            // A saved-page message that does not split into exactly six fields is still logged but
            // is neither counted nor kept.
            if (fields.size() == 6) {
                CProjectInfor page;
                page.m_strTitle = fields[3];
                page.m_strLocalFile = fields[0];
                page.m_strUrl = fields[1];
                ++m_nSaved;
                if (m_bKeepSaved) {
                    m_saved.push_back(page);
                }
                if (m_onSaved) {
                    m_onSaved(page);
                }
            }
        } else if (nMessage == WM_DOWNLOAD_RESULT && nCode == DR_PAGE_FAILED) {
            ++m_nFailed;
        }
        const std::string strLine = DownloadLogLine(nMessage, strText, nCode);
        if (!strLine.empty()) {
            line(strLine);
        }
        if (const std::string strCause = DownloadFailureCause(nMessage, strText, nCode); !strCause.empty()) {
            // The bar is cleared first, so the cause does not land on the same terminal line as
            // the bar.
            clearProgress();
            std::fprintf(stderr, "%s\n", strCause.c_str());
            std::fflush(stderr);
        }
        int n = 0;
        int nTotal = 0;
        if (nMessage == WM_DOWNLOAD_RESULT && DownloadProgressOf(strText, nCode, n, nTotal)) {
            m_nDone = n;
            m_nTotal = nTotal;
            drawProgress();
        }
    }

    // Called on the job's thread with each page as it is saved.
    void SetOnSaved(std::function<void(const CProjectInfor&)> onSaved) { m_onSaved = std::move(onSaved); }
    // Keeps the saved pages for a project file; without one only their number is kept, so a job of
    // thousands of pages holds nothing per page.
    void KeepSavedPages() { m_bKeepSaved = true; }
    // The saved pages in the order the job reported them, as project records (when kept).
    const std::vector<CProjectInfor>& SavedPages() const { return m_saved; }
    // Counted whether or not the pages are kept, so RunGet can tell an empty job from one that
    // saved pages without a project file.
    int SavedCount() const { return m_nSaved; }
    // Whether every page of the job was saved: none failed and none was left out by a stop.
    bool AllSaved() const { return m_nFailed == 0 && m_nSaved > 0 && m_nSaved == m_nTotal; }

private:
    // Clears the bar and does not redraw it, so the report is the last thing shown.
    void onFinished(const std::string& strText)
    {
        clearProgress();
        for (const auto& strLine : DownloadReportLines(strText)) {
            std::printf("%s\n", strLine.c_str());
        }
        std::fflush(stdout);
    }

    // Clears the bar, prints the line and redraws the bar, so the bar always sits below the newest
    // line.
    void line(const std::string& text)
    {
        clearProgress();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        drawProgress();
    }

    // Drawn only when both stdout and stderr are terminals and the total is known. For 7 of 20
    // pages, 7 * 30 / 20 = 10 '#' and 20 spaces are shown, and the leading CR redraws the same
    // line.
    void drawProgress()
    {
        if (!m_bTerminal || m_nTotal <= 0) {
            return;
        }
        const int width = 30;
        int filled = m_nDone * width / m_nTotal;
        std::fprintf(stderr, "\r[%s%s] page %d of %d", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), m_nDone, m_nTotal);
        std::fflush(stderr);
        m_bShown = true;
    }

    void clearProgress()
    {
        if (m_bShown) {
            // CR followed by the ANSI erase-to-end-of-line sequence wipes the bar before other
            // text is printed.
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
            m_bShown = false;
        }
    }

    // Fixed when the receiver is made, so piped or redirected output gets no bar.
    bool m_bTerminal = ::isatty(STDERR_FILENO) && ::isatty(STDOUT_FILENO);
    bool m_bShown = false;
    int m_nDone = 0;
    int m_nTotal = 0;
    int m_nFailed = 0;
    int m_nSaved = 0;
    bool m_bKeepSaved = false;
    std::vector<CProjectInfor> m_saved;
    std::function<void(const CProjectInfor&)> m_onSaved;
};

// Set by a second Ctrl-C, SIGTERM or SIGHUP: the job ends at once, abandoning the transfer in progress.
std::atomic<bool> g_bCancel{false};

// Ctrl-C while the job runs: the first asks it to stop after its page, the second cancels it.
// SIGTERM and SIGHUP (how services, timeout and a closed terminal end a program) cancel at once.
// Signals are taken by a thread of their own (sigwait), so nothing unsafe runs in a signal handler.
void watchInterrupts(sigset_t signals)
{
    // The set is captured by copy; the detached thread lives until the process ends and returns
    // only if sigwait reports an error.
    std::thread([signals] {
        int nCount = 0;
        for (;;) {
            int sig = 0;
            if (sigwait(&signals, &sig) != 0) {
                return;
            }
            // SIGTERM and SIGHUP cancel at once, whatever came before; only SIGINT is counted.
            if (sig != SIGINT) {
                g_bCancel = true;
            } else if (++nCount == 1) {
                std::fprintf(stderr, "\nStopping after the current page (Ctrl-C again to stop at once)...\n");
                // The first Ctrl-C only signals the stop event, leaving the current page to
                // finish; g_bCancel stays false.
                g_stopDownloadEvent.SetEvent();
            } else {
                g_bCancel = true;
            }
        }
    }).detach();
}

} // namespace

int RunGet(const CliArgs& args)
{
    GetOptions options;
    bool bHelp = false;
    // The error message is already on stderr; the usage follows it there and the exit status is 2.
    if (!parseArguments(args, options, bHelp)) {
        std::fprintf(stderr, "\n%s", kUsage);
        return 2;
    }
    if (bHelp) {
        std::printf("%s", kUsage);
        return 0;
    }

    CConsoleReceiver receiver;
    // The receiver lives to the end of RunGet, past the DownloadWorker call that reports to it
    // through this pointer.
    options.task.m_hNotifyWnd = &receiver;
    if (!options.strProjectFile.empty()) {
        std::vector<HeldPage> held = heldPages(options.strProjectFile, options.task.m_strProjectName);
        // The same job run again saves every page a second time under further names; the user may have
        // meant an update.
        std::unordered_set<std::string> heldUrls;
        for (const HeldPage& page : held) {
            heldUrls.insert(page.strUrl);
        }
        // Only a warning on stderr; the job still runs.
        if (!heldUrls.empty() && JobPagesHeld(options.task, [&heldUrls](const std::string& strUrl) {
                return heldUrls.count(strUrl) != 0;
            })) {
            std::fprintf(stderr, "trawlix-cli get: %s\n", SameJobWarning(options.task.m_strProjectName).c_str());
        }
        // Held pages go to the job only for a complete job, whose links may lead to earlier saved
        // files; otherwise they served only the warning above.
        if (options.task.m_bComplete) {
            options.task.m_projectPages = std::move(held);
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked in this thread before the watcher and the search queue start. Threads created later
    // inherit the mask, so these signals wait for sigwait instead of ending the process by their
    // default action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    watchInterrupts(signals);

    if (options.task.m_nMode == 0) {
        // The job itself only reports an empty summary for a pair it cannot expand; say why.
        CUrlSequence sequence;
        sequence.SetRange(options.task.m_strFirstUrl, options.task.m_strLastUrl);
        // A nonzero Check only adds an explanation; the job still runs and reports its empty
        // summary.
        if (sequence.Check() != 0) {
            std::fprintf(stderr, "trawlix-cli get: %s\n", SeriesRefusalText(sequence).c_str());
        }
    }

    if (!options.strProjectFile.empty() && !options.bAddCount) {
        // A further job into a project numbers its pages after the earlier ones, so none is overwritten.
        options.task.m_nAddCount = NextAddCount(options.strProjectFile, options.task.m_strProjectName);
    }

    // Pages saved into a project file are indexed for search as they arrive, on a thread of their own.
    std::unique_ptr<CSearchIndex> pIndex;
    std::unique_ptr<CSearchQueue> pQueue;
    if (!options.strProjectFile.empty()) {
        receiver.KeepSavedPages();
        pIndex = std::make_unique<CSearchIndex>(CSearchIndex::DefaultPath());
        pQueue = std::make_unique<CSearchQueue>(*pIndex);
        // Captures options and pQueue by reference; both live until RunGet returns, which is after
        // the job and the queue's Wait.
        receiver.SetOnSaved([&](const CProjectInfor& page) {
            pQueue->Add(options.strProjectFile, options.task.m_strProjectName, page);
        });
    }

    // A job into a project file keeps its definition and what it saved beside the pages, so a later
    // update can check them again and a killed job can be finished.
    CProjectRecord record;
    const std::string strProjectFolder = files::Join(files::AbsolutePath(options.task.m_strSaveFolder),
                                                     ProjectFolderName(options.task.m_strProjectName));
    // Checked before the job, so the cleanup below removes only a folder this run created.
    const bool bFolderExisted = files::IsFolder(strProjectFolder);
    if (!options.strProjectFile.empty()) {
        std::string strWhy;
        // If either step fails, only a warning is printed and m_pRecorder stays unset, so the job
        // runs unrecorded.
        if (record.Open(strProjectFolder, true, &strWhy) && record.BeginJob(options.task)) {
            options.task.m_pRecorder = &record;
        } else {
            std::fprintf(stderr, "trawlix-cli get: the job is not recorded for updates: %s\n", strWhy.c_str());
        }
    }

    std::printf("-----------Start download webpage-----------------\n");
    std::fflush(stdout);
    DownloadWorker(&options.task, &g_bCancel);
    if (!bFolderExisted && receiver.SavedCount() == 0) {
        // Nothing was saved: no folder is left behind for the record alone.
        record.Remove();
        std::error_code ec;
        // std::filesystem::remove deletes only an empty folder, so a folder holding other files
        // stays; the error code keeps a failure from throwing.
        std::filesystem::remove(strProjectFolder, ec);
    }

    bool bProjectFileOk = true;
    if (!options.strProjectFile.empty()) {
        ProjectFileStatus status;
        // Runs even when nothing was saved; the message then tells whether pages exist on disk
        // that the file does not list.
        bProjectFileOk = AppendPagesToProjectFile(options.strProjectFile, options.task.m_strProjectName,
                                                  receiver.SavedPages(), &status);
        if (!bProjectFileOk) {
            std::fprintf(stderr, "trawlix-cli get: %s, but the project file was not updated: %s\n",
                         receiver.SavedCount() == 0 ? "no page was saved" : "the pages were saved",
                         status.m_strMessage.c_str());
        }
    }
    if (pQueue) {
        // Waits until every queued page is indexed before the process ends.
        pQueue->Wait();
    }
    // Exit status 0 needs both a successful project file update (or no project file) and every
    // page of the job saved.
    return bProjectFileOk && receiver.AllSaved() ? 0 : 1;
}
