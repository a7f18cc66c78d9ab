#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class CProjectInfor;
class CProjectObject;

// One page that a search found.
struct SearchHit
{
    std::string m_strFile;
    std::string m_strTitle;
    std::string m_strProjectFile;
    std::string m_strProject;
    std::string m_strSnippet; // text around the best match, matches between 【 and 】
};

// Which pages a search looks at and how many hits it returns.
struct SearchScope
{
    std::string m_strProjectFile; // empty: every project file
    std::string m_strProject;     // empty: every project
    int m_nLimit = 20;
    // What the snippet puts around each match.
    std::string m_strMatchOpen = "\xE3\x80\x90";  // 【
    std::string m_strMatchClose = "\xE3\x80\x91"; // 】
};

// What a call on the index came to.
struct SearchStatus
{
    enum class Code
    {
        Ok,
        BadQuery,         // the query cannot be read (nothing to find, an unbalanced operator)
        ProjectFile,      // the project file cannot be read
        IndexUnavailable, // the index cannot be opened or written (its folder is not writable)
        Busy              // another program is writing the index, and the call was not to wait
    };
    Code m_code = Code::Ok;
    std::string m_strMessage; // English, for the terminal
};

// What SyncProjectFile did.
struct SyncCounts
{
    int m_nPages = 0;   // pages of the project file now in the index
    int m_nRead = 0;    // pages read again (new or changed on disk)
    int m_nRemoved = 0; // pages dropped because the project file no longer lists them
};

// The user's search index over the text of saved pages: one SQLite file with an FTS5 table, keyed by the
// page file's absolute path, each page knowing its project file and project. Every project file that
// has been indexed is also listed in a small text file beside the index, so that an index found damaged
// is deleted and rebuilt from those project files instead of failing.
//
// Safe to call from any thread (one call at a time runs); several programs may share the index file.
class CSearchIndex
{
public:
    // <data folder>/search.sqlite
    static std::string DefaultPath();

    explicit CSearchIndex(std::string strPath);
    ~CSearchIndex();
    CSearchIndex(const CSearchIndex&) = delete;
    CSearchIndex& operator=(const CSearchIndex&) = delete;

    // Opens (creating or rebuilding as needed). Each call below opens on first use as well.
    bool Open(SearchStatus* status = nullptr);
    // Whether bringing the index up to date waits (up to 10 s) while another program writes it (the
    // default), or gives up at once with the status Busy. Search itself never waits.
    void SetWaitForWriters(bool bWait) { m_bWaitForWriters = bWait; }

    // Reads one saved page and indexes it under its project; false when its file cannot be read.
    bool AddPage(const std::string& strProjectFile, const std::string& strProject, const CProjectInfor& page);
    // The same for several pages at once, in one transaction; returns how many were indexed.
    int
    AddPages(const std::string& strProjectFile, const std::string& strProject, const std::vector<CProjectInfor>& pages);
    // Brings the index in line with a project file: its new and changed pages read, titles and projects
    // taken over, pages it no longer lists dropped. False with status when the file cannot be read.
    bool SyncProjectFile(const std::string& strProjectFile, SyncCounts* counts, SearchStatus* status = nullptr);
    // The same with the projects as a window holds them, saved or not, without reading the file. An empty
    // project file stands for projects never saved to one.
    void SyncProjects(const std::string& strProjectFile,
                      const std::vector<CProjectObject>& projects,
                      SyncCounts* counts = nullptr);

    // The tree's edits, followed without reading the project file again.
    void RemovePage(const std::string& strFile);
    void RemoveProject(const std::string& strProjectFile, const std::string& strProject);
    void RenameProject(const std::string& strProjectFile, const std::string& strOld, const std::string& strNew);
    void MovePage(const std::string& strFile, const std::string& strProjectFile, const std::string& strProject);
    void RetitlePage(const std::string& strFile, const std::string& strTitle);

    // Best hits first. A page found whose file changed on disk since it was indexed is read again (one
    // whose file is gone dropped) and the query run again, so hits never show stale text. False with status for a query
    // that cannot be read or an index that cannot be opened.
    bool Search(const std::string& strQuery,
                const SearchScope& scope,
                std::vector<SearchHit>& hits,
                SearchStatus* status = nullptr);

private:
    struct FileStamp
    {
        std::int64_t nTime = -1;
        std::int64_t nSize = -1;
    };
    static FileStamp stampOf(const std::string& strFile);

    // Opens for writing (reopening a connection opened for reading).
    bool ensureOpen(SearchStatus* status);
    // Opens for reading unless open already.
    bool ensureReadable(SearchStatus* status);
    bool openFile(SearchStatus* status, bool bReadOnly);
    void close();
    // The statement for sql, prepared once per connection (sql must be a literal); null when it cannot be.
    sqlite3_stmt* kept(const char* sql);
    bool rebuild(SearchStatus* status);
    bool damaged(int rc);
    bool exec(const char* sql);
    // Starts a write transaction, waiting for another program's or not as set; false when busy or damaged.
    bool beginWrite();
    bool indexPage(const std::string& strFile,
                   const std::string& strProjectFile,
                   const std::string& strProject,
                   const std::string& strTitle,
                   const std::string& strUrl);
    // Writes the texts indexPage left waiting; false when one could not be written.
    bool writePendingTexts();
    // Ends a transaction that indexPage may have written in.
    void commit();
    void removeById(std::int64_t id);
    bool refresh(const std::vector<std::int64_t>& ids);
    // One run of a query: hits best first, the ids of those whose file changed since it was indexed.
    // SQLITE_DONE, or what went wrong.
    int findHits(const std::string& strFts,
                 const SearchScope& scope,
                 const SearchScope& absScope,
                 std::vector<SearchHit>& hits,
                 std::vector<std::int64_t>& stale);
    bool syncLocked(const std::string& strProjectFile, SyncCounts* counts, SearchStatus* status);
    void syncPages(const std::string& strProjectFile,
                   const std::vector<CProjectObject>& projects,
                   bool bComplete,
                   SyncCounts& n);
    void rememberProjectFile(const std::string& strProjectFile);
    void forgetProjectFile(const std::string& strProjectFile);
    void loadProjectFileList();
    void saveProjectFileList();

    std::string m_strPath;
    sqlite3* m_pDb = nullptr;
    bool m_bReadOnly = false;
    bool m_bWaitForWriters = true;
    bool m_bBusy = false; // the last write transaction could not begin for another program's
    bool m_bDamaged = false;
    bool m_bRebuilding = false;
    std::set<std::string> m_projectFiles;
    std::map<const char*, sqlite3_stmt*> m_statements;
    struct PendingText
    {
        std::int64_t id;
        std::string strTitle;
        std::string strBody;
    };
    std::vector<PendingText> m_pendingTexts;
    size_t m_nPendingBytes = 0;
    std::recursive_mutex m_lock;
};
