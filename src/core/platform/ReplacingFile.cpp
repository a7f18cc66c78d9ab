/*
 * Implements CReplacingFile on plain descriptors. The constructor resolves any link and creates
 * the temporary file at once, copying the old file's permission bits. Write gathers small pieces
 * in a 16 KiB buffer and writes large ones directly, and Commit flushes, closes and renames. The
 * first error is kept in m_nError: later Writes return false, and Commit removes the temporary
 * file instead of renaming it.
 */
#include "ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"

namespace
{

// Pieces are gathered up to this size before they are written.
constexpr std::size_t kBufferSize = 16u << 10;

} // namespace

CReplacingFile::CReplacingFile(const std::string& path)
    : m_strPath(path)
    , m_strTarget(files::FollowLinks(path))
{
    m_fd = files::CreateTempBeside(m_strTarget, m_strTemp);
    if (m_fd < 0) {
        // EIO is used when errno is zero, so m_nError is never zero after a failure here.
        m_nError = errno != 0 ? errno : EIO;
        return;
    }
    struct stat old
    {};
    if (::stat(m_strTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(m_fd, old.st_mode & 07777);
    }
}

CReplacingFile::~CReplacingFile()
{
    discard();
}

bool CReplacingFile::Write(std::string_view data)
{
    if (m_fd < 0 || m_nError != 0) {
        return false;
    }
    // With 10 KiB gathered, a 4 KiB piece joins the buffer. An 8 KiB piece first writes the 10 KiB
    // out and is then gathered. A 20 KiB piece is written directly after the buffer, which keeps
    // the order of pieces.
    if (m_buffer.size() + data.size() <= kBufferSize) {
        m_buffer.append(data);
        return true;
    }
    if (!m_buffer.empty()) {
        if (!writeOut(m_buffer.data(), m_buffer.size())) {
            return false;
        }
        m_buffer.clear();
    }
    if (data.size() < kBufferSize) {
        m_buffer.append(data);
        return true;
    }
    return writeOut(data.data(), data.size());
}

bool CReplacingFile::Commit(std::string* why)
{
    if (m_fd < 0) {
        if (why) {
            *why = "cannot create " + m_strPath + ": " + std::strerror(m_nError);
        }
        return false;
    }
    if (m_nError == 0 && !m_buffer.empty()) {
        writeOut(m_buffer.data(), m_buffer.size());
    }
    // Swapping with an empty string releases the buffer's memory, which clear would keep.
    std::string().swap(m_buffer);
    if (::close(m_fd) != 0 && m_nError == 0) {
        m_nError = errno;
    }
    m_fd = -1;
    if (m_nError == 0 && ::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        m_nError = errno;
    }
    if (m_nError != 0) {
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
        if (why) {
            *why = "cannot write " + m_strPath + ": " + std::strerror(m_nError);
        }
        return false;
    }
    // The temporary name is now the target itself. Clearing it keeps discard in the destructor
    // from unlinking the committed file.
    m_strTemp.clear();
    return true;
}

// Loops over short writes and retries writes interrupted by a signal. The first real error is kept
// in m_nError.
bool CReplacingFile::writeOut(const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t written = ::write(m_fd, p, n);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            m_nError = errno;
            return false;
        }
        p += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

void CReplacingFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_strTemp.empty()) {
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}
