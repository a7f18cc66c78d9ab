/*
 * Small POSIX helpers for the rest of the program: stat-based checks of what a path is, reading a
 * file up to a byte limit, creating and removing folders, and finding the user's documents, cache
 * and data folders from the XDG variables. Writes go through CReplacingFile, which takes its
 * temporary file from CreateTempBeside. Those names, ".NAME.part-PID-N" beside the target, are
 * what IsTempBesideName and ProcessIdInName recognise, so RemoveDeadTempsBeside can delete the
 * ones left by processes that no longer run. Path strings are split and joined on '/' only, and
 * only AbsolutePath normalises them.
 */
#include "Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ReplacingFile.h"

namespace files
{
namespace fs = std::filesystem;

bool CreateFolder(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    if (::mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    // mkdir also fails with EEXIST when a plain file holds the name, so only an existing folder
    // turns that error into success.
    return errno == EEXIST && IsFolder(path);
}

bool CreateFolders(const std::string& path)
{
    std::error_code ec;
    // The error code is not looked at. The result is judged by whether the folder is there
    // afterwards, so a folder that already existed gives true.
    fs::create_directories(fs::u8path(path), ec);
    return IsFolder(path);
}

bool Exists(const std::string& path)
{
    struct stat st
    {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st
    {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st
    {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads at most nMaxBytes and returns true even when the file is longer. For example, with
// nMaxBytes 100000 and a 200000-byte file, reads of 65536 and then 34464 bytes fill data and the
// loop stops. data is untouched when open fails, but may hold a partial read when a later read
// fails.
bool ReadFile(const std::string& path, std::string& data, std::string* why, size_t nMaxBytes)
{
    auto fail = [&](const std::string& text) {
        if (why) {
            *why = text;
        }
        return false;
    };
    // Bytes are read as they come, never by a size the file claims: a folder or a special file
    // can report any size at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat st
    {};
    // Only a folder is refused here. Should fstat fail, st stays zeroed, so nothing is reserved
    // and reading goes on.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail("cannot open " + path + ": it is a folder");
    }
    data.clear();
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        data.reserve(std::min(static_cast<size_t>(st.st_size), nMaxBytes));
    }
    char chunk[64 * 1024];
    while (data.size() < nMaxBytes) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, nMaxBytes - data.size()));
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const std::string text = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return fail(text);
        }
        if (n == 0) {
            break;
        }
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Returns the last name reached: the path itself when it is not a link, when it cannot be read, or
// when its target would fill the 4096-byte buffer. A relative target is taken against the folder
// of the link, so "/a/b/link" pointing to "x/y" gives "/a/b/x/y".
std::string FollowLinks(const std::string& path)
{
    std::string current = path;
    // As many hops as the kernel itself follows before it gives up on a loop.
    for (int hop = 0; hop < 40; ++hop) {
        char target[4096];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
            return current;
        }
        std::string next(target, static_cast<size_t>(n));
        const auto slash = current.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) {
            next = current.substr(0, slash + 1) + next;
        }
        current = next;
    }
    // After 40 hops the name reached is returned even if it is still a link.
    return current;
}

// Creates and opens a new file named ".NAME.part-PID-N" in the same folder as path, returning its
// descriptor with tempPath set. For example, "/d/out.html" in process 42 with counter 7 gives
// "/d/.out.html.part-42-7". O_EXCL refuses a name that exists, which moves on to the next counter.
// Any other error returns -1 at once with errno set, and 100 taken names in a row also give -1.
int CreateTempBeside(const std::string& path, std::string& tempPath)
{
    static std::atomic<unsigned> s_nCounter{0};
    const auto slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                               FileName(path) + ".part-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = prefix + std::to_string(s_nCounter.fetch_add(1));
        // Mode 0666 lets the umask decide, as for every other file the user makes.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Recognises names of that form: a leading dot, the last ".part-" not at the start, then digits, a
// dash and digits. ".a.part-42-7" passes; ".a.part-42" and "a.part-42-7" do not.
bool IsTempBesideName(std::string_view name)
{
    const auto part = name.rfind(".part-");
    if (name.empty() || name[0] != '.' || part == std::string_view::npos || part == 0) {
        return false;
    }
    const std::string_view numbers = name.substr(part + 6);
    const auto dash = numbers.find('-');
    const auto isDigits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && isDigits(numbers.substr(0, dash)) && isDigits(numbers.substr(dash + 1));
}

// When Write or Commit fails, the file at path keeps its old contents.
bool WriteFile(const std::string& path, std::string_view data, std::string* why)
{
    CReplacingFile file(path);
    file.Write(data);
    return file.Commit(why);
}

bool RemoveTree(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(fs::u8path(path), ec);
    // Errors are not looked at; success means the path no longer exists.
    return !Exists(path);
}

// The number between prefix and the next '-', or 0 when the name lacks the prefix, has no digits
// there, has no dash after them, or the number would overflow long. With prefix ".a.part-", the
// name ".a.part-42-7" gives 42.
long ProcessIdInName(std::string_view name, std::string_view prefix)
{
    if (name.substr(0, prefix.size()) != prefix) {
        return 0;
    }
    long pid = 0;
    std::size_t i = prefix.size();
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        if (pid > (LONG_MAX - 9) / 10) {
            return 0;
        }
        pid = pid * 10 + (name[i] - '0');
    }
    return i < name.size() && name[i] == '-' && i > prefix.size() ? pid : 0;
}

bool IsProcessAlive(long pid)
{
    // Signal 0 only checks that the process exists. EPERM means it exists under another user, so
    // only ESRCH counts as dead. Values above INT_MAX are refused before the cast to pid_t.
    return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

void RemoveDeadTempsBeside(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string prefix = "." + FileName(path) + ".part-";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        return;
    }
    // Names are gathered first and removed only after closedir, so the folder is not changed while
    // it is being read.
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = ProcessIdInName(entry->d_name, prefix);
        // This process's own temporaries are skipped, because one of its writers may be using
        // them.
        if (pid > 0 && pid != ::getpid() && !IsProcessAlive(pid)) {
            dead.push_back(Join(folder, entry->d_name));
        }
    }
    ::closedir(dir);
    for (const auto& file : dead) {
        struct stat st
        {};
        // lstat is used, so a link, folder or other special entry with a matching name is left
        // alone.
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ::unlink(file.c_str());
        }
    }
}

// realpath resolves links and "..", so the check is made on where the path really leads. A path or
// folder that does not resolve gives false.
bool IsRegularFileInside(const std::string& path, const std::string& folder)
{
    char* resolvedFile = ::realpath(path.c_str(), nullptr);
    char* resolvedFolder = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    bool bInside = false;
    if (resolvedFile && resolvedFolder) {
        std::string root = resolvedFolder;
        // The trailing slash keeps "/srv/ab/x" from counting as inside "/srv/a".
        if (root.back() != '/') {
            root += '/';
        }
        struct stat st
        {};
        bInside = std::string_view(resolvedFile).substr(0, root.size()) == root && ::stat(resolvedFile, &st) == 0 &&
                  S_ISREG(st.st_mode);
    }
    std::free(resolvedFile);
    std::free(resolvedFolder);
    return bInside;
}

// A relative path is joined to the working folder and lexically normalised, so "a/../b" becomes
// the working folder followed by "b". Absolute paths come back unchanged, and on error the path
// comes back as given.
std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/') {
        return path;
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::u8path(path), ec);
    return ec ? path : absolute.lexically_normal().string();
}

// No slash is added after an empty folder or after one that already ends in '/'.
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty()) {
        return name;
    }
    if (folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// A path ending in '/' gives an empty name; a path without '/' is its own name.
std::string FileName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

namespace
{

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to /tmp.
    return home && *home ? home : "/tmp";
}

// Reads XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs ("$HOME/Documents" form).
std::string documentsFromUserDirs()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file = (config && *config ? std::string(config) : homeFolder() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    // Only lines that begin exactly with the key count. Surrounding quotes are dropped and only a
    // leading $HOME is expanded, so "$HOME/Docs" with HOME=/home/u gives "/home/u/Docs". The first
    // value that is an existing absolute folder wins; if none is, the result is empty.
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.rfind("$HOME", 0) == 0) {
            value = homeFolder() + value.substr(5);
        }
        if (!value.empty() && value[0] == '/' && IsFolder(value)) {
            return value;
        }
    }
    return {};
}

} // namespace

std::string DocumentsFolder()
{
    // The variable is returned as set, without checking that it names a folder.
    const char* env = std::getenv("XDG_DOCUMENTS_DIR");
    if (env && *env) {
        return env;
    }
    std::string fromConfig = documentsFromUserDirs();
    // With no documents folder configured, the home folder is used.
    return fromConfig.empty() ? homeFolder() : fromConfig;
}

std::string CacheFolder()
{
    const char* env = std::getenv("XDG_CACHE_HOME");
    std::string base = env && *env ? std::string(env) : homeFolder() + "/.cache";
    // The subfolder under the cache base is named here but not created; DataFolder does the same
    // under the data base.
    return base + "/trawlix";
}

std::string DataFolder()
{
    const char* env = std::getenv("XDG_DATA_HOME");
    std::string base = env && *env ? std::string(env) : homeFolder() + "/.local/share";
    return base + "/trawlix";
}

std::string ProgramFolder()
{
    std::error_code ec;
    // /proc/self/exe names the running executable; when it cannot be read, "." is returned.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix)
{
    if (!CreateFolders(parent)) {
        return {};
    }
    std::string templ = Join(parent, prefix + "XXXXXX");
    // mkdtemp replaces the six X characters in place and creates the folder, so two calls never
    // get the same one. The result is empty on failure.
    if (::mkdtemp(templ.data()) == nullptr) {
        return {};
    }
    return templ;
}

} // namespace files
