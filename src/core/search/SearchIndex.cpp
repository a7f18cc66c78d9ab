/*
 * Keeps a SQLite full-text index of the saved pages listed in project files. A pages table maps
 * each page file to its project file, project, title, URL and file stamp, and the FTS5 table
 * page_text holds its title and text under the same id. Writes use a read-write connection in WAL
 * mode while searches prefer a read-only one; syncing compares each listed page's stamp with its
 * row and reads the file again only when it changed, batching texts before they reach FTS5. A
 * SQLITE_CORRUPT or SQLITE_NOTADB result marks the index damaged, and the next open deletes the
 * files and re-indexes every project file named in a list kept beside the index.
 */
#include "SearchIndex.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <utility>

#include <sqlite3.h>

#include "PageText.h"
#include "SearchFunctions.h"
#include "SearchQuery.h"
#include "SearchTokenizer.h"
#include "platform/Files.h"
#include "project/ProjectStore.h"

namespace
{

// Raised when the tables change shape; an index of another version is rebuilt.
constexpr int kSchemaVersion = 1;
// Pages larger than this are indexed by their first part only.
constexpr size_t kMaxPageBytes = 32u << 20;
// How long a writer waits for another program's transaction.
constexpr int kBusyWaitMs = 10000;
// A reader waits only in the rare moments a WAL index cannot be read at all (another program recovering
// it after a crash), never for a writer.
constexpr int kReadBusyWaitMs = 1000;

// pages.id and page_text's rowid are the same number for one page. The 'trawlix' tokenizer must
// already be registered on the connection when this runs, which openFile does first.
const char kSchema[] = "CREATE TABLE IF NOT EXISTS pages(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,"
                       " project_file TEXT NOT NULL, project TEXT NOT NULL, title TEXT NOT NULL,"
                       " url TEXT NOT NULL, mtime INTEGER NOT NULL, size INTEGER NOT NULL);"
                       "CREATE INDEX IF NOT EXISTS pages_project ON pages(project_file, project);"
                       "CREATE VIRTUAL TABLE IF NOT EXISTS page_text USING fts5(title, body, tokenize='trawlix');";

// Page texts read and waiting to be written to the text index, at most about this much.
constexpr size_t kMaxPendingBytes = 8u << 20;

// A new index gathers up to 32 MiB of terms in memory before writing them out, so that indexing many pages
// at once (a project file's) leaves the text in one or a few segments, which queries read much faster
// than many small ones.
const char kNewIndexSettings[] = "INSERT INTO page_text(page_text, rank) VALUES('hashsize', 33554432)";

// A prepared statement that finalizes itself, or one kept for the connection's life that is only reset.
class CStatement
{
public:
    // When preparing fails m_p stays null, Ok() is false and Step() returns the prepare error.
    CStatement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_p, nullptr); }
    // Wraps a statement cached by kept(); a null one (its prepare failed) behaves as a failed
    // prepare with SQLITE_ERROR.
    explicit CStatement(sqlite3_stmt* pKept)
        : m_p(pKept)
        , m_rc(pKept ? SQLITE_OK : SQLITE_ERROR)
        , m_bKept(true)
    {}
    // Kept statements are reset and unbound instead of finalized, so the next user of the same SQL
    // starts with no bindings and no half-stepped query.
    ~CStatement()
    {
        if (!m_bKept) {
            sqlite3_finalize(m_p);
        } else if (m_p) {
            sqlite3_reset(m_p);
            sqlite3_clear_bindings(m_p);
        }
    }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool Ok() const { return m_rc == SQLITE_OK && m_p; }
    int PrepareResult() const { return m_rc; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries can be bound.
    CStatement& Bind(int n, const std::string& text)
    {
        sqlite3_bind_text(m_p, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    CStatement& Bind(int n, std::int64_t value)
    {
        sqlite3_bind_int64(m_p, n, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_p ? sqlite3_step(m_p) : m_rc; }
    // A NULL column gives an empty string; the byte count keeps any embedded zero bytes.
    std::string Text(int n) const
    {
        const auto* p = sqlite3_column_text(m_p, n);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(m_p, n)))
                 : std::string();
    }
    std::int64_t Int(int n) const { return sqlite3_column_int64(m_p, n); }

private:
    sqlite3_stmt* m_p = nullptr;
    int m_rc = SQLITE_ERROR;
    bool m_bKept = false;
};

// One absolute project-file path per line, read back by loadProjectFileList.
std::string listPath(const std::string& strIndex)
{
    return strIndex + ".projects";
}

} // namespace

std::string CSearchIndex::DefaultPath()
{
    return files::Join(files::DataFolder(), "search.sqlite");
}

CSearchIndex::CSearchIndex(std::string strPath)
    : m_strPath(std::move(strPath))
{}

CSearchIndex::~CSearchIndex()
{
    close();
}

// Any path that cannot be examined or is not a regular file gives the default stamp, which callers
// read by its negative size as the page being gone. The time is in nanoseconds: 3 s plus 5 ns
// gives 3000000005.
CSearchIndex::FileStamp CSearchIndex::stampOf(const std::string& strFile)
{
    struct stat st
    {};
    if (::stat(strFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_size)};
}

bool CSearchIndex::Open(SearchStatus* status)
{
    std::lock_guard guard(m_lock);
    return ensureOpen(status);
}

// Yields a read-write connection. A read-only one is closed first; a damaged index is rebuilt; a
// fresh open that finds damage, another version or an unexpectedly empty file is rebuilt right
// away.
bool CSearchIndex::ensureOpen(SearchStatus* status)
{
    if (m_pDb && m_bReadOnly && !m_bDamaged) {
        close();
    }
    if (m_pDb && !m_bDamaged) {
        return true;
    }
    if (m_bDamaged) {
        return rebuild(status);
    }
    loadProjectFileList();
    if (openFile(status, false)) {
        return true;
    }
    return m_bDamaged && rebuild(status);
}

// Prefers a read-only open; its failure report is thrown away, and ensureOpen then opens for
// writing (creating or upgrading the file) and reports its own failure.
bool CSearchIndex::ensureReadable(SearchStatus* status)
{
    if (m_pDb && !m_bDamaged) {
        return true;
    }
    // Reading never writes to the file, so it never waits for a program that is writing it (the index is
    // in WAL mode, where readers and a writer do not block each other). An index that is missing, new or
    // of another version is made ready by opening it for writing instead.
    if (!m_bDamaged && files::Exists(m_strPath)) {
        loadProjectFileList();
        SearchStatus readStatus;
        if (openFile(&readStatus, true)) {
            return true;
        }
    }
    return ensureOpen(status);
}

// Every failure closes the connection, so m_pDb is either null or fully set up when this returns.
bool CSearchIndex::openFile(SearchStatus* status, bool bReadOnly)
{
    const auto fail = [&](const std::string& why) {
        if (status) {
            status->m_code = SearchStatus::Code::IndexUnavailable;
            status->m_strMessage = "cannot open the search index " + m_strPath + ": " + why;
        }
        close();
        return false;
    };
    // Only a writer may create the file, so only a writer creates its folder.
    if (!bReadOnly) {
        files::CreateFolders(files::FolderOf(m_strPath));
    }
    // NOMUTEX leaves the connection unlocked by SQLite; callers serialize through m_lock.
    const int nFlags =
        (bReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(m_strPath.c_str(), &m_pDb, nFlags, nullptr) != SQLITE_OK) {
        return fail(m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory");
    }
    m_bReadOnly = bReadOnly;
    // A writer waits up to 10 s for another program's transaction; a reader waits at most 1 s.
    sqlite3_busy_timeout(m_pDb, bReadOnly ? kReadBusyWaitMs : kBusyWaitMs);
    if (!search::RegisterTokenizer(m_pDb) || !search::RegisterFunctions(m_pDb)) {
        return fail("SQLite has no FTS5");
    }
    int nVersion = -1;
    {
        CStatement version(m_pDb, "PRAGMA user_version");
        const int rc = version.Ok() ? version.Step() : version.PrepareResult();
        if (rc == SQLITE_ROW) {
            nVersion = static_cast<int>(version.Int(0));
        } else if (damaged(rc)) {
            return fail("damaged");
        }
    }
    // A read-only connection cannot create the tables, so a new file or one of another version is
    // left to the writer.
    if (bReadOnly && nVersion != kSchemaVersion) {
        return fail("not ready for reading");
    }
    if (nVersion != 0 && nVersion != kSchemaVersion) {
        // An index written by another version: its pages are read again from the project files.
        m_bDamaged = true;
        return fail("written by another version");
    }
    // A rebuild empties the file on purpose, so m_bRebuilding keeps this check from marking it
    // damaged again.
    if (nVersion == 0 && !m_bRebuilding && !m_projectFiles.empty()) {
        // Project files were indexed, but the index holds nothing (a file cut to nothing, or deleted):
        // rebuilt from them like a damaged one.
        m_bDamaged = true;
        return fail("empty");
    }
    // Only for a new file (version 0): WAL mode, the tables, the FTS5 settings, and last the
    // version, so a setup cut short is set up again on the next open.
    if (!bReadOnly && nVersion == 0 &&
        (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec(kSchema) ||
         !exec(kNewIndexSettings) || !exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()))) {
        return fail(m_bDamaged ? "damaged" : sqlite3_errmsg(m_pDb));
    }
    // synchronous is a per-connection setting, not stored in the file, so it is set on every
    // read-write open.
    if (!bReadOnly && !exec("PRAGMA synchronous=NORMAL")) {
        return fail(m_bDamaged ? "damaged" : sqlite3_errmsg(m_pDb));
    }
    // A damaged file often opens and reads its first page fine; one look into each table (their last row
    // and the text index's structure record) finds most damage without reading either whole.
    CStatement probe(m_pDb, "SELECT (SELECT max(id) FROM pages), (SELECT max(id) FROM page_text_content),"
                            " (SELECT length(block) FROM page_text_data WHERE id=10)");
    // A probe that fails without a damage code still fails the open, with SQLite's message.
    const int rc = probe.Ok() ? probe.Step() : probe.PrepareResult();
    if (rc != SQLITE_ROW) {
        damaged(rc);
        return fail(m_bDamaged ? "damaged" : sqlite3_errmsg(m_pDb));
    }
    return true;
}

// Statements are prepared once with SQLITE_PREPARE_PERSISTENT and live until close(). A failed
// prepare returns null, which CStatement turns into a statement whose Step() fails.
sqlite3_stmt* CSearchIndex::kept(const char* sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        return it->second;
    }
    sqlite3_stmt* p = nullptr;
    const int rc = sqlite3_prepare_v3(m_pDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &p, nullptr);
    if (rc != SQLITE_OK) {
        damaged(rc);
        sqlite3_finalize(p);
        return nullptr;
    }
    m_statements.emplace(sql, p);
    return p;
}

// Texts queued but not yet written are dropped here, so writers must call commit() before the
// connection closes.
void CSearchIndex::close()
{
    for (const auto& [sql, p] : m_statements) {
        sqlite3_finalize(p);
    }
    m_statements.clear();
    m_pendingTexts.clear();
    m_nPendingBytes = 0;
    if (m_pDb) {
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
    }
}

// Extended codes are reduced to their primary code: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xFF is
// 11, SQLITE_CORRUPT. The flag only ever turns on here; rebuild clears it.
bool CSearchIndex::damaged(int rc)
{
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        m_bDamaged = true;
    }
    return m_bDamaged;
}

// Callers that ignore the result still get damage noticed.
bool CSearchIndex::exec(const char* sql)
{
    const int rc = sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr);
    damaged(rc);
    return rc == SQLITE_OK;
}

// m_bRebuilding blocks a nested rebuild. The result is false when the new file cannot be opened or
// when re-indexing the project files hit damage again.
bool CSearchIndex::rebuild(SearchStatus* status)
{
    if (m_bRebuilding) {
        return false;
    }
    m_bRebuilding = true;
    close();
    // Removes the database with its WAL, shared-memory and rollback journal files; files that do
    // not exist are ignored.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::remove((m_strPath + suffix).c_str());
    }
    m_bDamaged = false;
    loadProjectFileList();
    bool bOk = openFile(status, false);
    if (bOk) {
        // A copy, because syncLocked may take a vanished project file out of m_projectFiles during
        // the loop.
        const std::set<std::string> projectFiles = m_projectFiles;
        for (const std::string& strProjectFile : projectFiles) {
            syncLocked(strProjectFile, nullptr, nullptr);
        }
        bOk = !m_bDamaged;
    }
    m_bRebuilding = false;
    return bOk;
}

// Only adds paths; a missing or unreadable list leaves the set as it was.
void CSearchIndex::loadProjectFileList()
{
    std::string data;
    if (!files::ReadFile(listPath(m_strPath), data)) {
        return;
    }
    std::istringstream in(data);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            m_projectFiles.insert(line);
        }
    }
}

// Rewrites the whole list each time from the set, which keeps it sorted and free of duplicates.
void CSearchIndex::saveProjectFileList()
{
    std::string data;
    for (const std::string& s : m_projectFiles) {
        data += s + '\n';
    }
    files::WriteFile(listPath(m_strPath), data);
}

// A path holding a newline would split into two lines of the list, so it is not remembered; the
// list is written only when the path is new.
void CSearchIndex::rememberProjectFile(const std::string& strProjectFile)
{
    if (!strProjectFile.empty() && strProjectFile.find('\n') == std::string::npos &&
        m_projectFiles.insert(strProjectFile).second) {
        saveProjectFileList();
    }
}

void CSearchIndex::forgetProjectFile(const std::string& strProjectFile)
{
    if (m_projectFiles.erase(strProjectFile) > 0) {
        saveProjectFileList();
    }
}

// Runs inside the caller's write transaction. Only the first 32 MiB of a page are read. The upsert
// keeps a page's id when its path is already known, so its text is replaced under the same rowid.
// A file that is gone or unreadable has its row removed and counts as not indexed.
bool CSearchIndex::indexPage(const std::string& strFile,
                             const std::string& strProjectFile,
                             const std::string& strProject,
                             const std::string& strTitle,
                             const std::string& strUrl)
{
    const FileStamp stamp = stampOf(strFile);
    std::string page;
    if (stamp.nSize < 0 || !files::ReadFile(strFile, page, nullptr, kMaxPageBytes)) {
        RemovePage(strFile);
        return false;
    }
    const std::string strText = SavedPageText(page);
    CStatement upsert(kept("INSERT INTO pages(path, project_file, project, title, url, mtime, size)"
                           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(path) DO UPDATE SET"
                           " project_file=?2, project=?3, title=?4, url=?5, mtime=?6, size=?7 RETURNING id"));
    upsert.Bind(1, strFile).Bind(2, strProjectFile).Bind(3, strProject).Bind(4, strTitle).Bind(5, strUrl);
    upsert.Bind(6, stamp.nTime).Bind(7, stamp.nSize);
    int rc = upsert.Step();
    if (rc != SQLITE_ROW) {
        damaged(rc);
        return false;
    }
    // Stepping the RETURNING statement again runs it to its end before the kept statement is
    // reset.
    const std::int64_t id = upsert.Int(0);
    upsert.Step();
    // Texts are flushed to FTS5 once the queue reaches 8 MiB, so a large sync never holds every
    // page in memory.
    m_nPendingBytes += strText.size();
    m_pendingTexts.push_back({id, strTitle, strText});
    if (m_nPendingBytes >= kMaxPendingBytes) {
        return writePendingTexts();
    }
    return true;
}

bool CSearchIndex::writePendingTexts()
{
    // In ascending order, and with no other table written in between: FTS5 then gathers the texts of a
    // whole batch in memory and writes them out as one segment, instead of one segment per page (a write
    // to the pages table between two texts makes it write out what it holds).
    std::sort(m_pendingTexts.begin(), m_pendingTexts.end(),
              [](const PendingText& a, const PendingText& b) { return a.id < b.id; });
    // The old text is deleted first because inserting at a rowid that already holds a text would
    // fail; deleting a rowid that holds none changes nothing. Only the inserts decide the result.
    bool bOk = true;
    for (const PendingText& text : m_pendingTexts) {
        CStatement remove(kept("DELETE FROM page_text WHERE rowid=?1"));
        damaged(remove.Bind(1, text.id).Step());
        CStatement insert(kept("INSERT INTO page_text(rowid, title, body) VALUES(?1, ?2, ?3)"));
        const int rc = insert.Bind(1, text.id).Bind(2, text.strTitle).Bind(3, text.strBody).Step();
        damaged(rc);
        bOk = bOk && rc == SQLITE_DONE;
    }
    m_pendingTexts.clear();
    m_nPendingBytes = 0;
    return bOk;
}

// Every write transaction ends here, so queued texts always reach FTS5 inside the transaction that
// wrote their rows.
void CSearchIndex::commit()
{
    writePendingTexts();
    exec("COMMIT");
}

// Both tables by the same id, so neither keeps a row the other lacks.
void CSearchIndex::removeById(std::int64_t id)
{
    CStatement text(m_pDb, "DELETE FROM page_text WHERE rowid=?1");
    damaged(text.Bind(1, id).Step());
    CStatement page(m_pDb, "DELETE FROM pages WHERE id=?1");
    damaged(page.Bind(1, id).Step());
}

// True only when the page was read and indexed.
bool CSearchIndex::AddPage(const std::string& strProjectFile, const std::string& strProject, const CProjectInfor& page)
{
    return AddPages(strProjectFile, strProject, {page}) == 1;
}

// Two attempts: when the first pass finds damage, the second ensureOpen rebuilds from the project
// files and the pages are added again. The count comes from the last attempt.
int CSearchIndex::AddPages(const std::string& strProjectFile,
                           const std::string& strProject,
                           const std::vector<CProjectInfor>& pages)
{
    std::lock_guard guard(m_lock);
    const std::string strAbsProjectFile = files::AbsolutePath(strProjectFile);
    int nIndexed = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureOpen(nullptr)) {
            return 0;
        }
        rememberProjectFile(strAbsProjectFile);
        nIndexed = 0;
        exec("BEGIN IMMEDIATE");
        for (const CProjectInfor& page : pages) {
            nIndexed += indexPage(files::AbsolutePath(page.m_strLocalFile), strAbsProjectFile, strProject,
                                  page.m_strTitle, page.m_strUrl)
                            ? 1
                            : 0;
        }
        commit();
        if (!m_bDamaged) {
            break;
        }
    }
    return nIndexed;
}

// Like AddPages, a second attempt follows a rebuild when the first sync found damage; damage on
// both attempts gives false.
bool CSearchIndex::SyncProjectFile(const std::string& strProjectFile, SyncCounts* counts, SearchStatus* status)
{
    std::lock_guard guard(m_lock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureOpen(status)) {
            return false;
        }
        const bool bOk = syncLocked(files::AbsolutePath(strProjectFile), counts, status);
        if (!m_bDamaged) {
            return bOk;
        }
    }
    return false;
}

// counts is always reset, even when the project file cannot be read.
bool CSearchIndex::syncLocked(const std::string& strProjectFile, SyncCounts* counts, SearchStatus* status)
{
    SyncCounts local;
    SyncCounts& n = counts ? *counts : local;
    n = {};
    CProjectStore store;
    store.SetPath(strProjectFile);
    // Locks, opens or signature problems stop the sync; a damaged file still yields the projects
    // before the damage.
    store.Transfer(false);
    using Code = ProjectFileStatus::Code;
    const Code code = store.LastStatus().m_code;
    if (code == Code::CannotOpen || code == Code::WrongSignature || code == Code::Locked) {
        if (status) {
            status->m_code = SearchStatus::Code::ProjectFile;
            status->m_strMessage = store.LastStatus().m_strMessage;
        }
        // Only a project file that no longer exists loses its pages; one that is locked or not a
        // project file keeps them.
        if (!files::Exists(strProjectFile)) {
            // A project file that is gone takes its pages out of the index with it.
            exec("BEGIN IMMEDIATE");
            // The ids are gathered before deleting so the SELECT is never stepped while its table
            // changes.
            CStatement gone(m_pDb, "SELECT id FROM pages WHERE project_file=?1");
            gone.Bind(1, strProjectFile);
            std::vector<std::int64_t> ids;
            while (gone.Step() == SQLITE_ROW) {
                ids.push_back(gone.Int(0));
            }
            for (const std::int64_t id : ids) {
                removeById(id);
            }
            exec("COMMIT");
            forgetProjectFile(strProjectFile);
        }
        return false;
    }
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    rememberProjectFile(strProjectFile);
    // A damaged project file lists only the pages before the damage: the rest are kept, not dropped.
    m_bBusy = false;
    // beginWrite sets m_bBusy when another program holds the write lock, which is why it is
    // cleared just before. Passing false for a damaged file keeps the rows of pages listed after
    // the damage.
    syncPages(strProjectFile, projects, code == Code::Ok, n);
    if (m_bBusy) {
        if (status) {
            status->m_code = SearchStatus::Code::Busy;
            status->m_strMessage = "another program is writing the search index";
        }
        return false;
    }
    if (code != Code::Ok && status) {
        status->m_code = SearchStatus::Code::ProjectFile;
        status->m_strMessage = store.LastStatus().m_strMessage;
    }
    // A damaged project file is reported even though the pages it did list were synced.
    return code == Code::Ok && !m_bDamaged;
}

// The projects come from memory, not from the file, so the list counts as complete and pages no
// longer in it are removed.
void CSearchIndex::SyncProjects(const std::string& strProjectFile,
                                const std::vector<CProjectObject>& projects,
                                SyncCounts* counts)
{
    std::lock_guard guard(m_lock);
    const std::string strAbsProjectFile = files::AbsolutePath(strProjectFile);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureOpen(nullptr)) {
            return;
        }
        rememberProjectFile(strAbsProjectFile);
        SyncCounts local;
        syncPages(strAbsProjectFile, projects, true, counts ? *counts : local);
        if (!m_bDamaged) {
            return;
        }
    }
}

// Compares what the project file lists with the pages table and writes only the differences in one
// transaction: rows to move or retitle, files to read again, rows to drop. Nothing is written, and
// no transaction begun, when nothing changed.
void CSearchIndex::syncPages(const std::string& strProjectFile,
                             const std::vector<CProjectObject>& projects,
                             bool bComplete,
                             SyncCounts& n)
{
    n = {};
    struct Row
    {
        std::int64_t id;
        std::string strProjectFile;
        std::string strProject;
        std::string strTitle;
        std::string strUrl;
        FileStamp stamp;
    };
    // What the project file asks of the index is found by reading it, the pages' sizes and times and one
    // row each; it is written to only when something changed.
    std::map<std::string, Row> rows;
    {
        // Keyed by page path; later this also takes rows of pages that were listed under another
        // project file.
        CStatement select(m_pDb, "SELECT id, path, project_file, project, title, url, mtime, size FROM pages"
                                 " WHERE project_file=?1");
        select.Bind(1, strProjectFile);
        int rc = SQLITE_ROW;
        while ((rc = select.Step()) == SQLITE_ROW) {
            rows[select.Text(1)] = {select.Int(0),  select.Text(2), select.Text(3),
                                    select.Text(4), select.Text(5), {select.Int(6), select.Int(7)}};
        }
        if (damaged(rc)) {
            return;
        }
    }
    struct Move
    {
        std::int64_t id;
        const std::string* pProject;
        const std::string* pUrl;
    };
    struct Retitle
    {
        std::int64_t id;
        const std::string* pTitle;
    };
    struct Read
    {
        std::string strFile;
        const std::string* pProject;
        const CProjectInfor* pPage;
    };
    std::vector<Move> moves;
    std::vector<Retitle> retitles;
    std::vector<Read> reads;
    std::vector<std::int64_t> removals;
    std::set<std::string> listed;
    for (const CProjectObject& project : projects) {
        for (const CProjectInfor& page : project.m_pages) {
            std::string strFile = files::AbsolutePath(page.m_strLocalFile);
            // A page with no path, or listed a second time, is skipped; its first listing decides
            // its project.
            if (strFile.empty() || !listed.insert(strFile).second) {
                continue;
            }
            auto it = rows.find(strFile);
            if (it == rows.end()) {
                // Not under this project file yet; it may be under another one it has moved from.
                CStatement other(kept("SELECT id, project_file, project, title, url, mtime, size FROM pages"
                                      " WHERE path=?1"));
                if (other.Bind(1, strFile).Step() == SQLITE_ROW) {
                    // A row found here keeps its old project file, so it is moved below rather
                    // than removed.
                    it = rows.emplace(strFile, Row{other.Int(0),
                                                   other.Text(1),
                                                   other.Text(2),
                                                   other.Text(3),
                                                   other.Text(4),
                                                   {other.Int(5), other.Int(6)}})
                             .first;
                }
            }
            const FileStamp stamp = stampOf(strFile);
            // Same time and size: the text is trusted and only the row's fields are brought up to
            // date; a gone file (negative size) or a changed one is read again.
            if (it != rows.end() && stamp.nSize >= 0 && it->second.stamp.nTime == stamp.nTime &&
                it->second.stamp.nSize == stamp.nSize) {
                const Row& row = it->second;
                if (row.strProjectFile != strProjectFile || row.strProject != project.m_strName ||
                    row.strUrl != page.m_strUrl) {
                    // Pointers into projects stay valid because projects outlives this function.
                    moves.push_back({row.id, &project.m_strName, &page.m_strUrl});
                }
                if (row.strTitle != page.m_strTitle) {
                    retitles.push_back({row.id, &page.m_strTitle});
                }
                ++n.m_nPages;
                continue;
            }
            reads.push_back({std::move(strFile), &project.m_strName, &page});
        }
    }
    // Only rows still under this project file are removed; rows borrowed from another one are not.
    if (bComplete) {
        for (const auto& [strFile, row] : rows) {
            if (row.strProjectFile == strProjectFile && listed.count(strFile) == 0) {
                removals.push_back(row.id);
            }
        }
    }
    if (moves.empty() && retitles.empty() && reads.empty() && removals.empty()) {
        return;
    }
    // With no write possible nothing was confirmed, so the count of pages is reported as zero.
    if (!beginWrite()) {
        n.m_nPages = 0;
        return;
    }
    for (const Move& move : moves) {
        CStatement update(m_pDb, "UPDATE pages SET project_file=?2, project=?3, url=?4 WHERE id=?1");
        damaged(update.Bind(1, move.id).Bind(2, strProjectFile).Bind(3, *move.pProject).Bind(4, *move.pUrl).Step());
    }
    for (const Retitle& retitle : retitles) {
        CStatement title(m_pDb, "UPDATE pages SET title=?2 WHERE id=?1");
        damaged(title.Bind(1, retitle.id).Bind(2, *retitle.pTitle).Step());
        // The title is stored in both tables, so both are updated.
        CStatement text(m_pDb, "UPDATE page_text SET title=?2 WHERE rowid=?1");
        damaged(text.Bind(1, retitle.id).Bind(2, *retitle.pTitle).Step());
    }
    // A page that can no longer be read has its row removed inside indexPage and is not counted.
    for (const Read& read : reads) {
        if (indexPage(read.strFile, strProjectFile, *read.pProject, read.pPage->m_strTitle, read.pPage->m_strUrl)) {
            ++n.m_nPages;
            ++n.m_nRead;
        }
    }
    for (const std::int64_t id : removals) {
        removeById(id);
        ++n.m_nRemoved;
    }
    commit();
}

// When writers may wait, BEGIN IMMEDIATE waits the usual busy time and m_bBusy is left as it was.
// Otherwise the busy timeout is 0 for this one statement, so another writer makes it fail at once
// with m_bBusy set, and the timeout is restored straight after.
bool CSearchIndex::beginWrite()
{
    if (m_bWaitForWriters) {
        return exec("BEGIN IMMEDIATE");
    }
    sqlite3_busy_timeout(m_pDb, 0);
    const int rc = sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(m_pDb, kBusyWaitMs);
    damaged(rc);
    // Compared by primary code so extended busy codes count too.
    m_bBusy = (rc & 0xFF) == SQLITE_BUSY;
    return rc == SQLITE_OK;
}

void CSearchIndex::RemovePage(const std::string& strFile)
{
    std::lock_guard guard(m_lock);
    if (!ensureOpen(nullptr)) {
        return;
    }
    // Outside any explicit transaction, so each delete in removeById commits on its own.
    CStatement find(m_pDb, "SELECT id FROM pages WHERE path=?1");
    if (find.Bind(1, files::AbsolutePath(strFile)).Step() == SQLITE_ROW) {
        removeById(find.Int(0));
    }
}

void CSearchIndex::RemoveProject(const std::string& strProjectFile, const std::string& strProject)
{
    std::lock_guard guard(m_lock);
    if (!ensureOpen(nullptr)) {
        return;
    }
    // The ids are read first and deleted afterwards, all inside one transaction.
    exec("BEGIN IMMEDIATE");
    CStatement find(m_pDb, "SELECT id FROM pages WHERE project_file=?1 AND project=?2");
    find.Bind(1, files::AbsolutePath(strProjectFile)).Bind(2, strProject);
    std::vector<std::int64_t> ids;
    while (find.Step() == SQLITE_ROW) {
        ids.push_back(find.Int(0));
    }
    for (const std::int64_t id : ids) {
        removeById(id);
    }
    exec("COMMIT");
}

void CSearchIndex::RenameProject(const std::string& strProjectFile,
                                 const std::string& strOld,
                                 const std::string& strNew)
{
    std::lock_guard guard(m_lock);
    if (!ensureOpen(nullptr)) {
        return;
    }
    // Changes nothing in page_text, which holds no project names.
    CStatement rename(m_pDb, "UPDATE pages SET project=?3 WHERE project_file=?1 AND project=?2");
    damaged(rename.Bind(1, files::AbsolutePath(strProjectFile)).Bind(2, strOld).Bind(3, strNew).Step());
}

void CSearchIndex::MovePage(const std::string& strFile,
                            const std::string& strProjectFile,
                            const std::string& strProject)
{
    std::lock_guard guard(m_lock);
    if (!ensureOpen(nullptr)) {
        return;
    }
    const std::string strAbsProjectFile = files::AbsolutePath(strProjectFile);
    // Remembered so that a rebuild reads this project file again and finds the page there.
    rememberProjectFile(strAbsProjectFile);
    CStatement move(m_pDb, "UPDATE pages SET project_file=?2, project=?3 WHERE path=?1");
    damaged(move.Bind(1, files::AbsolutePath(strFile)).Bind(2, strAbsProjectFile).Bind(3, strProject).Step());
}

void CSearchIndex::RetitlePage(const std::string& strFile, const std::string& strTitle)
{
    std::lock_guard guard(m_lock);
    if (!ensureOpen(nullptr)) {
        return;
    }
    CStatement find(m_pDb, "SELECT id FROM pages WHERE path=?1");
    if (find.Bind(1, files::AbsolutePath(strFile)).Step() != SQLITE_ROW) {
        return;
    }
    const std::int64_t id = find.Int(0);
    // Both tables carry the title and both are updated, but not in one transaction.
    CStatement title(m_pDb, "UPDATE pages SET title=?2 WHERE id=?1");
    damaged(title.Bind(1, id).Bind(2, strTitle).Step());
    CStatement text(m_pDb, "UPDATE page_text SET title=?2 WHERE rowid=?1");
    damaged(text.Bind(1, id).Bind(2, strTitle).Step());
}

bool CSearchIndex::refresh(const std::vector<std::int64_t>& ids)
{
    // A search reads from a connection that does not write; the pages it found changed are read again
    // only when no other program is writing, as a search never waits for a writer.
    if (m_bReadOnly && !ensureOpen(nullptr)) {
        return false;
    }
    // This write never waits: m_bWaitForWriters is off only for the BEGIN and restored whatever it
    // returned.
    const bool bWait = std::exchange(m_bWaitForWriters, false);
    const bool bBegun = beginWrite();
    m_bWaitForWriters = bWait;
    if (!bBegun) {
        return false;
    }
    for (const std::int64_t id : ids) {
        CStatement select(m_pDb, "SELECT path, project_file, project, title, url FROM pages WHERE id=?1");
        if (select.Bind(1, id).Step() != SQLITE_ROW) {
            continue;
        }
        const std::string strFile = select.Text(0);
        // A page whose file is gone is dropped; a changed one is read again under its stored
        // project and title.
        if (stampOf(strFile).nSize < 0) {
            removeById(id);
        } else {
            indexPage(strFile, select.Text(1), select.Text(2), select.Text(3), select.Text(4));
        }
    }
    commit();
    return !m_bDamaged;
}

bool CSearchIndex::Search(const std::string& strQuery,
                          const SearchScope& scope,
                          std::vector<SearchHit>& hits,
                          SearchStatus* status)
{
    std::lock_guard guard(m_lock);
    hits.clear();
    const search::QueryTranslation query = search::TranslateQuery(strQuery);
    const std::string& strFts = query.strFts;
    if (strFts.empty()) {
        if (status) {
            status->m_code = SearchStatus::Code::BadQuery;
            status->m_strMessage = query.strError;
        }
        return false;
    }
    SearchScope absScope = scope;
    if (!absScope.m_strProjectFile.empty()) {
        absScope.m_strProjectFile = files::AbsolutePath(absScope.m_strProjectFile);
    }
    // Up to three runs: each stale refresh or a rebuild after damage costs one; the last run may
    // not refresh, so it always returns its hits.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!ensureReadable(status)) {
            return false;
        }
        // Both steps read the index as it stands at one moment.
        exec("BEGIN");
        std::vector<std::int64_t> stale;
        const int rc = findHits(strFts, scope, absScope, hits, stale);
        // Taken before COMMIT, which would replace SQLite's error message.
        const std::string strError = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(m_pDb);
        exec("COMMIT");
        // A page found whose file changed or went since it was indexed is read again (or dropped) and the
        // query run again, so no hit shows text the page no longer has. When the index cannot be written
        // now, the hits stand as they are: those whose file is gone are never among them.
        if (rc == SQLITE_DONE && !stale.empty() && attempt + 1 < kAttempts && refresh(stale)) {
            hits.clear();
            continue;
        }
        if (rc == SQLITE_DONE) {
            return true;
        }
        hits.clear();
        // An error that is not damage is taken as a query SQLite rejected; damage loops, and
        // ensureReadable then rebuilds the index.
        if (!damaged(rc)) {
            if (status) {
                status->m_code = SearchStatus::Code::BadQuery;
                status->m_strMessage = strError;
            }
            return false;
        }
    }
    if (status) {
        status->m_code = SearchStatus::Code::IndexUnavailable;
        status->m_strMessage = "the search index " + m_strPath + " is damaged and could not be rebuilt";
    }
    return false;
}

int CSearchIndex::findHits(const std::string& strFts,
                           const SearchScope& scope,
                           const SearchScope& absScope,
                           std::vector<SearchHit>& hits,
                           std::vector<std::int64_t>& stale)
{
    // The best pages first, ranked from the match alone; only those shown then get their snippet. Pages
    // whose file is gone are passed over (and dropped later), however many of them rank first.
    const bool bScoped = !absScope.m_strProjectFile.empty() || !absScope.m_strProject.empty();
    // A scoped search joins pages to filter by project file and project; an empty scope value
    // matches every page. An unscoped one reads only page_text and looks each path up as it goes.
    CStatement best(bScoped ? kept("SELECT p.id, p.path FROM page_text JOIN pages p ON p.id = page_text.rowid"
                                   " WHERE page_text MATCH ?1 AND (?2 = '' OR p.project_file=?2)"
                                   " AND (?3 = '' OR p.project=?3) ORDER BY trawlix_rank(page_text)")
                            : kept("SELECT rowid, NULL FROM page_text WHERE page_text MATCH ?1"
                                   " ORDER BY trawlix_rank(page_text)"));
    if (!best.Ok()) {
        return SQLITE_ERROR;
    }
    best.Bind(1, strFts);
    if (bScoped) {
        best.Bind(2, absScope.m_strProjectFile).Bind(3, absScope.m_strProject);
    }
    // A limit of zero or below means no limit.
    const size_t nLimit = scope.m_nLimit > 0 ? static_cast<size_t>(scope.m_nLimit) : SIZE_MAX;
    std::vector<std::int64_t> ids;
    int rc = SQLITE_ROW;
    // Only pages whose file exists count toward the limit; gone ones go to stale without using it.
    while (ids.size() < nLimit && (rc = best.Step()) == SQLITE_ROW) {
        const std::int64_t id = best.Int(0);
        std::string strFile = best.Text(1);
        if (!bScoped) {
            CStatement path(kept("SELECT path FROM pages WHERE id=?1"));
            if (path.Bind(1, id).Step() == SQLITE_ROW) {
                strFile = path.Text(0);
            }
        }
        if (stampOf(strFile).nSize < 0) {
            stale.push_back(id);
            continue;
        }
        ids.push_back(id);
    }
    // Stopping at the limit leaves SQLITE_ROW, which still means success.
    if (rc == SQLITE_ROW) {
        rc = SQLITE_DONE;
    }
    if (rc != SQLITE_DONE || ids.empty()) {
        return rc;
    }
    // The hits' snippets in one pass over the match, limited to the hits' rows.
    std::string strIds = "[";
    // A JSON array of the ids, for json_each: ids 7, 3 and 12 give "[7,3,12]", and BETWEEN 3 AND
    // 12 narrows the rowids FTS5 visits before the exact set is checked.
    for (const std::int64_t id : ids) {
        strIds += (strIds.size() > 1 ? "," : "") + std::to_string(id);
    }
    strIds += ']';
    CStatement hit(kept("SELECT page_text.rowid, p.path, p.title, p.project_file, p.project,"
                        " trawlix_snippet(page_text, ?5, ?6, '\xE2\x80\xA6', 24), p.mtime, p.size"
                        " FROM page_text JOIN pages p ON p.id = page_text.rowid"
                        " WHERE page_text MATCH ?1 AND page_text.rowid BETWEEN ?2 AND ?3"
                        " AND page_text.rowid IN (SELECT value FROM json_each(?4))"));
    if (!hit.Ok()) {
        return SQLITE_ERROR;
    }
    const auto [itMin, itMax] = std::minmax_element(ids.begin(), ids.end());
    hit.Bind(1, strFts).Bind(2, *itMin).Bind(3, *itMax).Bind(4, strIds);
    hit.Bind(5, scope.m_strMatchOpen).Bind(6, scope.m_strMatchClose);
    // Rows come back in rowid order; the loop below puts the hits back in rank order, that of ids.
    std::map<std::int64_t, SearchHit> found;
    while ((rc = hit.Step()) == SQLITE_ROW) {
        const std::int64_t id = hit.Int(0);
        found[id] = {hit.Text(1), hit.Text(2), hit.Text(3), hit.Text(4), hit.Text(5)};
        const FileStamp stamp = stampOf(found[id].m_strFile);
        // A page changed since it was indexed is still shown this time but marked stale, so Search
        // can refresh it and run again.
        if (stamp.nTime != hit.Int(6) || stamp.nSize != hit.Int(7)) {
            stale.push_back(id);
        }
    }
    for (const std::int64_t id : ids) {
        auto it = found.find(id);
        if (it != found.end()) {
            hits.push_back(std::move(it->second));
        }
    }
    // SQLITE_DONE when every row was read, else the error that stopped the loop.
    return rc;
}
