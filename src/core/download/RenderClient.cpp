/*
 * Runs a separate page-rendering program as a child process and talks to it over two pipes, one
 * text line per command. Start spawns it, waits for its READY line, then sends the page size
 * limit, the cookies and the user agent. Render sends one RENDER line and reads NOTE lines until a
 * DONE line that gives a status, a byte count and the final address, followed by that many bytes
 * of page. All reading goes through m_buffer, filled by fill, so readLine and readBytes share
 * whatever one read brought in ahead. A program that stops answering is killed with its whole
 * process group; the next Render starts it again once, and a failed restart is kept in
 * m_strRestartWhy and not tried again.
 */
#include "RenderClient.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/Files.h"

// The job's own environment is passed to the spawned program through this.
extern char** environ;

namespace
{

// The steady clock is used so that changes to the wall clock do not move any deadline.
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool cancelled(const std::atomic<bool>* pCancel)
{
    return pCancel && pCancel->load();
}

// The browser takes a while to come up on a busy machine.
constexpr long long kStartMs = 60000;
// Past the page's own time limit, the program is given this long to write the page.
constexpr long long kGraceMs = 30000;

// Splits at every tab and always gives at least one field, so fields[0] exists even for an empty
// line; "DONE\tok\t12\t" gives four fields, the last one empty.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) {
            return fields;
        }
        from = tab + 1;
    }
}

} // namespace

CRenderClient::~CRenderClient()
{
    Close();
}

std::string CRenderClient::ProgramPath()
{
    // A non-empty TRAWLIX_RENDER takes over the lookup; when it does not name an executable
    // regular file, the result is empty and the program folder is not tried.
    if (const char* env = std::getenv("TRAWLIX_RENDER"); env && *env) {
        return files::IsRegularFile(env) && ::access(env, X_OK) == 0 ? std::string(env) : std::string();
    }
    const std::string path = files::Join(files::ProgramFolder(), "trawlix-render");
    return files::IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::size_t CRenderClient::MaxPageBytes()
{
    if (const char* env = std::getenv("TRAWLIX_RENDER_MAX_BYTES"); env && *env) {
        // A value that does not parse gives 0 and is ignored. Only values from 1 up to just below
        // kMaxPageBytes are used, so the environment can lower the limit but never raise it.
        const unsigned long long n = std::strtoull(env, nullptr, 10);
        if (n > 0 && n < kMaxPageBytes) {
            return static_cast<std::size_t>(n);
        }
    }
    return kMaxPageBytes;
}

bool CRenderClient::Start(const std::atomic<bool>* pCancel, std::string* pWhy)
{
    const std::string program = ProgramPath();
    if (program.empty()) {
        if (pWhy) {
            *pWhy = "the page renderer trawlix-render was not found beside the program";
        }
        return false;
    }
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        if (pWhy) {
            *pWhy = std::string("cannot make a pipe: ") + std::strerror(errno);
        }
        // The first pipe may have been made when the second failed, so whatever ends exist are
        // closed.
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The browser's own chatter is of no use to the job.
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own, so that the browser's helper processes end with it.
    ::posix_spawnattr_setpgroup(&attr, 0);
    // The job's program may hold signals for a thread of its own; the renderer starts with none held.
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE goes back to its default action in the child even if this process ignores it, since
    // ignored signals would otherwise stay ignored across exec.
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args{const_cast<char*>(program.c_str()), nullptr};
    const int nError = ::posix_spawn(&m_pid, program.c_str(), &actions, &attr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_nIn = toChild[1];
    m_nOut = fromChild[0];
    if (nError != 0) {
        m_pid = -1;
        // m_pid is set to -1 first, so Close only closes the pipes and neither waits for nor
        // signals any process.
        Close();
        if (pWhy) {
            *pWhy = "cannot start " + program + ": " + std::strerror(nError);
        }
        return false;
    }
    std::string line;
    const long long nDeadline = nowMs() + kStartMs;
    // Lines before READY are skipped. The wait ends at kStartMs, on cancellation, or when the
    // output ends.
    while (readLine(line, nDeadline, pCancel)) {
        if (line == "READY") {
            // The browser refuses a larger page itself, rather than send it only to be dropped.
            bool bOk = send("LIMIT\t" + std::to_string(MaxPageBytes()) + "\n");
            // Cookies and the agent given earlier are sent again here, so a restart inside Render
            // brings them back.
            for (const std::string& cookie : m_cookies) {
                bOk = bOk && send("COOKIE\t" + cookie + "\n");
            }
            if (!m_strUserAgent.empty()) {
                bOk = bOk && send("AGENT\t" + m_strUserAgent + "\n");
            }
            if (bOk) {
                m_bStarted = true;
                return true;
            }
            break;
        }
    }
    Close();
    if (pWhy) {
        *pWhy = cancelled(pCancel) ? "cancelled" : "the page renderer did not start";
    }
    return false;
}

void CRenderClient::AddCookie(const std::string& strLine)
{
    // Cookie text that holds a line break would be read as more than one command, so it is
    // refused. Before Start, send fails quietly, but the cookie is kept and sent when the program
    // starts.
    if (!strLine.empty() && strLine.find('\n') == std::string::npos) {
        m_cookies.push_back(strLine);
        send("COOKIE\t" + strLine + "\n");
    }
}

void CRenderClient::SetUserAgent(const std::string& strUserAgent)
{
    if (!strUserAgent.empty() && strUserAgent.find_first_of("\r\n") == std::string::npos) {
        m_strUserAgent = strUserAgent;
        send("AGENT\t" + strUserAgent + "\n");
    }
}

CRenderClient::Result CRenderClient::Render(const std::string& strUrl, int nTimeoutMs, const std::atomic<bool>* pCancel)
{
    Result result;
    result.strUrl = strUrl;
    // An address holding a tab or line break cannot be sent as one field, so the result comes back
    // with only its address filled in.
    if (strUrl.find_first_of("\t\r\n") != std::string::npos) {
        return result;
    }
    const std::string request = "RENDER\t" + std::to_string(nTimeoutMs) + "\t" + strUrl + "\n";
    // A program an earlier page ended, or one that died since, is started again for this page.
    bool bSent = m_pid > 0 && send(request);
    // A restart is tried only when the program had started once and no earlier restart failed.
    // kill first clears out the old process and its pipes.
    if (!bSent && m_bStarted && m_strRestartWhy.empty()) {
        kill();
        std::string strWhy;
        if (Start(pCancel, &strWhy)) {
            bSent = send(request);
        } else if (!cancelled(pCancel)) {
            m_strRestartWhy = strWhy;
        }
    }
    if (!bSent) {
        if (!m_strRestartWhy.empty()) {
            result.notes.push_back("the page renderer could not be started again: " + m_strRestartWhy);
        }
        result.status = cancelled(pCancel) ? Result::Status::Cancelled : Result::Status::Broken;
        return result;
    }
    // For example, a 20000 ms page limit waits up to 50000 ms in all, reading included.
    const long long nDeadline = nowMs() + nTimeoutMs + kGraceMs;
    std::string line;
    while (readLine(line, nDeadline, pCancel)) {
        std::vector<std::string> fields = splitTabs(line);
        if (fields[0] == "NOTE" && fields.size() >= 2) {
            // Everything after "NOTE\t" is kept as it stands, tabs included.
            result.notes.push_back(line.substr(5));
            continue;
        }
        if (fields[0] != "DONE" || fields.size() < 4) {
            continue;
        }
        // A count that does not parse gives 0, so no page bytes are read.
        const std::size_t nBytes = std::strtoull(fields[2].c_str(), nullptr, 10);
        if (!fields[3].empty()) {
            result.strUrl = fields[3];
        }
        const bool bTooLarge = nBytes > MaxPageBytes() || fields[1] == "toolarge";
        // A page that is too large is still read, but its bytes are dropped, so the next line read
        // lines up with the protocol again.
        if (!readBytes(nBytes, bTooLarge ? nullptr : &result.html, nDeadline, pCancel)) {
            break;
        }
        if (fields[1] == "hung") {
            // Its browser is stuck in the page for good.
            result.html.clear();
            result.status = Result::Status::Hung;
            kill();
            return result;
        }
        // Any status word other than ok, unsettled, toolarge or hung counts as Failed.
        result.status = bTooLarge                  ? Result::Status::TooLarge
                        : fields[1] == "ok"        ? Result::Status::Ok
                        : fields[1] == "unsettled" ? Result::Status::Unsettled
                                                   : Result::Status::Failed;
        return result;
    }
    // The deadline passed, the job was cancelled or the output ended in the middle of an answer,
    // so the stream can no longer be trusted to line up.
    result.html.clear();
    result.status = cancelled(pCancel) ? Result::Status::Cancelled : Result::Status::Broken;
    // A program that stopped answering mid-page is of no further use.
    kill();
    return result;
}

void CRenderClient::kill()
{
    // A negative pid signals the whole process group. The child leads its own group, because
    // setpgroup was given 0.
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
    }
    Close();
}

void CRenderClient::Close()
{
    if (m_nIn >= 0) {
        // Its input ends: it closes its browser and exits.
        ::close(m_nIn);
        m_nIn = -1;
    }
    if (m_pid > 0) {
        // Waits for the program to exit by itself for up to 3 s, checking every 20 ms, before
        // killing it.
        const long long nDeadline = nowMs() + 3000;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (nowMs() >= nDeadline) {
                ::kill(-m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Whatever the browser started and left behind goes too.
        ::kill(-m_pid, SIGKILL);
        m_pid = -1;
    }
    if (m_nOut >= 0) {
        ::close(m_nOut);
        m_nOut = -1;
    }
    // Bytes left over from an ended program must not be read as part of the next program's
    // answers.
    m_buffer.clear();
}

bool CRenderClient::send(const std::string& text)
{
    if (m_nIn < 0) {
        return false;
    }
    // A program that died must not take the job down with SIGPIPE: the signal is held off around the
    // write, and one it raised is taken before it is let through again.
    sigset_t pipeSignal;
    sigset_t old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // pthread_sigmask only affects this thread, and a SIGPIPE raised by write is sent to the
    // thread that called it.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    bool bOk = true;
    std::size_t nDone = 0;
    while (nDone < text.size()) {
        const ssize_t n = ::write(m_nIn, text.data() + nDone, text.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            bOk = false;
            break;
        }
        nDone += static_cast<std::size_t>(n);
    }
    if (!bOk) {
        const timespec none{0, 0};
        // With a zero timeout this only takes a SIGPIPE that is already pending, so it is not
        // delivered when the old mask comes back.
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return bOk;
}

bool CRenderClient::fill(long long nDeadlineMs, const std::atomic<bool>* pCancel)
{
    while (m_nOut >= 0) {
        if (cancelled(pCancel) || nowMs() >= nDeadlineMs) {
            return false;
        }
        pollfd fd{m_nOut, POLLIN, 0};
        // Polling in 100 ms steps means cancellation and the deadline are noticed within about
        // that time, even while the program is silent.
        const int n = ::poll(&fd, 1, 100);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        if (n <= 0) {
            continue;
        }
        char chunk[65536];
        const ssize_t nRead = ::read(m_nOut, chunk, sizeof chunk);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 is end of file: the program closed its output or exited.
        if (nRead <= 0) {
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(nRead));
        return true;
    }
    return false;
}

bool CRenderClient::readLine(std::string& line, long long nDeadlineMs, const std::atomic<bool>* pCancel)
{
    for (;;) {
        const auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        if (!fill(nDeadlineMs, pCancel)) {
            return false;
        }
    }
}

bool CRenderClient::readBytes(std::size_t nCount,
                              std::string* pInto,
                              long long nDeadlineMs,
                              const std::atomic<bool>* pCancel)
{
    // The buffer may already hold the start of the page, read in together with the DONE line, so
    // it is used up before more is read.
    while (nCount > 0) {
        if (m_buffer.empty() && !fill(nDeadlineMs, pCancel)) {
            return false;
        }
        const std::size_t nTake = std::min(nCount, m_buffer.size());
        if (pInto) {
            pInto->append(m_buffer, 0, nTake);
        }
        m_buffer.erase(0, nTake);
        nCount -= nTake;
    }
    return true;
}
