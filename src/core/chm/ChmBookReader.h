#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChmSitemapReader.h"

struct chmFile;

// One compiled help file opened for reading through chmlib. Paths inside the book start with "/" and
// are UTF-8, as the book stores them. A damaged book fails to open or fails to give an object; it is
// never read past its own bytes by us, and no object larger than MAX_OBJECT_SIZE is read at all.
// One reader is used by one thread at a time.
class CChmBookReader final
{
public:
    static constexpr std::uint64_t MAX_OBJECT_SIZE = 256 * 1024 * 1024;

    enum class OpenError
    {
        None,
        Missing,     // no such file
        NotReadable, // a folder, a device, or no permission
        NotABook,    // no compiled help file's signature
        Damaged,     // chmlib cannot read it
        NoPage,      // nothing in it can be shown
    };

    CChmBookReader();
    ~CChmBookReader();
    CChmBookReader(const CChmBookReader&) = delete;
    CChmBookReader& operator=(const CChmBookReader&) = delete;

    // Opens a book; false with the reason when it is no book or cannot be read.
    bool Open(const std::string& strPath, OpenError* pError = nullptr);
    bool IsOpen() const { return m_pFile != nullptr; }

    // Reads one object whole; false when the book has none by that path or it cannot be read.
    bool Read(const std::string& strObjectPath, std::string& data) const;
    bool Contains(const std::string& strObjectPath) const;
    // The paths of every file the book holds (its own "#" and "$" files left out), in the book's order.
    std::vector<std::string> Objects() const;

    const std::string& FilePath() const { return m_strFilePath; }
    // The book's title; its file name without ".chm" when it names none.
    const std::string& Title() const { return m_strTitle; }
    // The page the book opens at, as a path inside the book (a "#part" may follow).
    const std::string& DefaultTopic() const { return m_strDefaultTopic; }
    // The contents file, as a path inside the book; empty when there is none.
    const std::string& ContentsFile() const { return m_strContentsFile; }
    // The table of contents; each topic's address is a path inside the book (or an address outside it).
    const std::vector<ChmSitemapTopic>& Contents() const { return m_contents; }

    // "sub/x.htm" seen from the object "/a/b.htm" is "/a/sub/x.htm"; ".." never leaves the root. An
    // address with a scheme ("http:") comes back unchanged; "name.chm::/x.htm" gives "/x.htm".
    static std::string ResolvePath(const std::string& strFromObject, const std::string& strLink);

private:
    void ReadSystemFile();
    void FindContentsFile();
    void ResolveTopics(std::vector<ChmSitemapTopic>& topics) const;
    std::string FirstTopic(const std::vector<ChmSitemapTopic>& topics) const;

    chmFile* m_pFile = nullptr;
    std::string m_strFilePath;
    std::string m_strTitle;
    std::string m_strDefaultTopic;
    std::string m_strContentsFile;
    std::vector<ChmSitemapTopic> m_contents;
};
