#pragma once

#include <string>
#include <string_view>

// A file written a piece at a time that replaces the one at its path only once it is whole: the pieces go
// to a temporary file beside it (created at once), which Commit renames over the path. A symbolic link is
// written through, a replaced file keeps its mode, and a writer dropped before Commit, or a failed write,
// leaves the old file as it was and no temporary file behind. Used by one thread at a time.
class CReplacingFile
{
public:
    explicit CReplacingFile(const std::string& path);
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Adds data; small pieces are gathered before they are written. False once anything has failed.
    bool Write(std::string_view data);
    // Writes what is gathered and puts the file in place; false with a reason in English when it cannot.
    bool Commit(std::string* why = nullptr);

private:
    bool writeOut(const char* p, std::size_t n);
    void discard();

    std::string m_strPath;
    std::string m_strTarget; // the file a link at m_strPath leads to
    std::string m_strTemp;
    int m_fd = -1;
    int m_nError = 0;
    std::string m_buffer;
};
