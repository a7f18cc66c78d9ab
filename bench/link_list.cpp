// How soon a job over a top page of 100,000 links starts fetching them, and how soon Ctrl-C ends it:
// `trawlix-cli get --top … --project-file F` as a user runs it, against the tests' loopback server. Prints
// the time from the top page's answer to the first link's request, and from a Ctrl-C (sent while the
// list is built, and after the first link was fetched) to the program's end.
//
//   link_list [links]   (default 100000)
//
// TRAWLIX_CLI in the environment names another trawlix-cli to measure instead of the one built here.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TempFolder.h"
#include "TestHttpServer.h"

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

pid_t startCli(const std::vector<std::string>& args, const std::string& strLog)
{
    const char* pCli = std::getenv("TRAWLIX_CLI");
    std::vector<std::string> all = {pCli && *pCli ? pCli : TRAWLIX_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process; the moment it ended.
Clock::time_point waitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Clock::now();
}

struct Moments
{
    std::atomic<long long> topServed{0}; // nanoseconds of the steady clock; 0: not yet
    std::atomic<long long> firstLink{0};
};

Clock::time_point at(long long n)
{
    return Clock::time_point(Clock::duration(n));
}

void waitUntilSet(const std::atomic<long long>& n, pid_t pid)
{
    while (n.load() == 0) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended early\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int nLinks = argc > 1 ? std::atoi(argv[1]) : 100000;
    TestHttpServer server;
    Moments moments;
    std::string strTop = "<html><body>\n";
    for (int i = 0; i < nLinks; ++i) {
        strTop += "<a href=\"d" + std::to_string(i % 100) + "/page" + std::to_string(i) + ".html\">x</a>\n";
    }
    strTop += "</body></html>\n";
    server.Route("/top.html", [&moments, strTop](const TestHttpRequest&) {
        moments.topServed = Clock::now().time_since_epoch().count();
        return TestHttpResponse::Html(strTop);
    });
    const auto linkHandler = [&moments](const TestHttpRequest&) {
        long long nZero = 0;
        moments.firstLink.compare_exchange_strong(nZero, Clock::now().time_since_epoch().count());
        return TestHttpResponse::Html("<title>page</title>");
    };
    for (int i = 0; i < nLinks; ++i) {
        server.Route("/d" + std::to_string(i % 100) + "/page" + std::to_string(i) + ".html", linkHandler);
    }
    std::printf("top page of %d links (%.1f MB)\n", nLinks, strTop.size() / 1e6);

    // 0: Ctrl-C after the first link was fetched; 1: Ctrl-C half a second after the top page came.
    for (int nRun = 0; nRun < 2; ++nRun) {
        TempFolder folder;
        moments.topServed = 0;
        moments.firstLink = 0;
        const pid_t pid = startCli({"get", "--top", server.Url("/top.html"), "--project", "p", "--folder",
                                    folder.path(), "--project-file", folder.file("p.wbr")},
                                   folder.file("log"));
        if (pid < 0) {
            std::fprintf(stderr, "cannot start trawlix-cli\n");
            return 1;
        }
        waitUntilSet(moments.topServed, pid);
        Clock::time_point interrupted;
        if (nRun == 0) {
            waitUntilSet(moments.firstLink, pid);
            std::printf("first link fetched %.3f s after the top page was answered\n",
                        secondsBetween(at(moments.topServed), at(moments.firstLink)));
            interrupted = Clock::now();
        } else {
            std::this_thread::sleep_until(at(moments.topServed) + std::chrono::milliseconds(500));
            interrupted = Clock::now();
        }
        ::kill(pid, SIGINT);
        const Clock::time_point ended = waitFor(pid);
        std::printf("Ctrl-C %s: the program ended %.3f s later\n",
                    nRun == 0 ? "after the first link was fetched" : "0.5 s after the top page came",
                    secondsBetween(interrupted, ended));
    }
    return 0;
}
