/*
 * Keeps a project folder's SQLite record of its jobs, each job's planned list, and every page and
 * resource saved, so an update can resume, recover and revalidate. CProjectRecord::Open prepares
 * the database and must come first. BeginJob then inserts a job row whose id, kept in m_nJob, tags
 * the planned and page rows written later by OnJobList and OnPageSaved. The readers
 * (LastDefinition, Pages, UnsavedPages, ListedFiles) serve an update. CRecordOnFirstSave buffers a
 * job's list and renames until its first save, then opens the record and forwards everything to
 * it.
 */
#include "ProjectRecord.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include <sqlite3.h>

#include "download/DownloadTask.h"
#include "platform/Files.h"

namespace
{

// Every statement uses IF NOT EXISTS, so running the schema on each Open leaves an existing record
// as it is. A page or resource is keyed by its file name relative to the folder, so saving the
// same file again replaces its row rather than adding one.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS job(id INTEGER PRIMARY KEY, mode INTEGER, first_url TEXT, last_url TEXT,
    top_url TEXT, add_count INTEGER, complete INTEGER, keep_scripts INTEGER, cookie_file TEXT,
    connections INTEGER, wait_ms INTEGER, started TEXT DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE IF NOT EXISTS planned(job INTEGER, seq INTEGER, url TEXT, name TEXT, ext TEXT,
    PRIMARY KEY(job, seq));
CREATE TABLE IF NOT EXISTS page(file TEXT PRIMARY KEY, list_url TEXT, url TEXT, title TEXT, etag TEXT,
    last_modified TEXT, digest TEXT, job INTEGER, saved_order INTEGER);
CREATE TABLE IF NOT EXISTS resource(file TEXT PRIMARY KEY, url TEXT, etag TEXT, last_modified TEXT,
    digest TEXT);
)";

// One prepared statement, finalized at the end of its scope.
class CStatement
{
public:
    // With no database, m_p stays null; Step and Run then return false, so callers see an empty
    // result instead of a row.
    CStatement(sqlite3* pDb, const char* pSql)
    {
        if (pDb) {
            sqlite3_prepare_v2(pDb, pSql, -1, &m_p, nullptr);
        }
    }
    ~CStatement() { sqlite3_finalize(m_p); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool Ok() const { return m_p != nullptr; }
    CStatement& Bind(int n, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as relative(...) can be
        // bound. The explicit length keeps embedded NULs.
        sqlite3_bind_text(m_p, n, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    CStatement& Bind(int n, long long value)
    {
        sqlite3_bind_int64(m_p, n, value);
        return *this;
    }
    // True only while a row is returned, so `while (Step())` walks the rows and stops on
    // completion or error.
    bool Step() { return m_p && sqlite3_step(m_p) == SQLITE_ROW; }
    // Ready to run again with new values.
    void Reset()
    {
        // Reset alone would keep the old values bound; clearing them too makes each row of
        // OnJobList bind from scratch.
        sqlite3_reset(m_p);
        sqlite3_clear_bindings(m_p);
    }
    bool Run()
    {
        if (!m_p) {
            return false;
        }
        // A statement that returns a row still counts as run.
        const int rc = sqlite3_step(m_p);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    std::string Text(int n) const
    {
        const unsigned char* p = sqlite3_column_text(m_p, n);
        // A NULL column reads as an empty string. The byte count is taken after the text
        // conversion, so it matches the text returned.
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(m_p, n)) : std::string();
    }
    long long Int(int n) const { return sqlite3_column_int64(m_p, n); }

private:
    sqlite3_stmt* m_p = nullptr;
};

// Added by later versions: each job's project and whether it rendered its pages, each page whether it
// was rendered and whether a project held it. Each statement may fail alone (a column already there).
constexpr const char* kUpgrades[] = {
    "ALTER TABLE job ADD COLUMN render_ms INTEGER DEFAULT 0",
    "ALTER TABLE job ADD COLUMN project TEXT",
    "ALTER TABLE page ADD COLUMN rendered INTEGER DEFAULT 0",
    "ALTER TABLE page ADD COLUMN listed INTEGER DEFAULT 0",
};

// Only the low byte is kept, so an extended code such as a busy-recovery variant still compares
// equal to its primary SQLITE_BUSY or SQLITE_LOCKED.
bool isBusy(sqlite3* pDb)
{
    const int rc = pDb ? sqlite3_errcode(pDb) & 0xff : SQLITE_OK;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

} // namespace

CProjectRecord::~CProjectRecord()
{
    // sqlite3_close accepts a null handle, so a record never opened closes without harm.
    sqlite3_close(m_pDb);
    if (m_nHold >= 0) {
        ::close(m_nHold);
    }
}

bool CProjectRecord::HoldProject()
{
    // A second call keeps the descriptor already locked instead of opening another.
    if (m_nHold >= 0) {
        return true;
    }
    // A lock on the folder itself, never on the record's file: closing another descriptor of that file
    // would drop the locks SQLite keeps on it. The system lets it go with a killed process.
    m_nHold = ::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // LOCK_NB makes the call fail at once when another process holds the lock, rather than wait. A
    // folder that cannot be opened is not locked, and the call still returns true.
    if (m_nHold >= 0 && ::flock(m_nHold, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_nHold);
        m_nHold = -1;
        return false;
    }
    return true;
}

void CProjectRecord::upgrade()
{
    // listed is the last column kUpgrades adds; when it is present, every upgrade has already run.
    CStatement columns(m_pDb, "SELECT COUNT(*) FROM pragma_table_info('page') WHERE name = 'listed'");
    if (columns.Step() && columns.Int(0) > 0) {
        return;
    }
    // exec results are ignored, so a column that already exists makes only its own statement fail.
    for (const char* pSql : kUpgrades) {
        exec(pSql);
    }
}

std::string CProjectRecord::ProjectName() const
{
    // The highest id is the latest job.
    CStatement select(m_pDb, "SELECT project FROM job ORDER BY id DESC LIMIT 1");
    return select.Step() ? select.Text(0) : std::string();
}

void CProjectRecord::SetProjectName(const std::string& strProject)
{
    // Without a WHERE clause, every job row is renamed.
    CStatement update(m_pDb, "UPDATE job SET project = ?");
    update.Bind(1, strProject).Run();
}

bool CProjectRecord::SetAside(const std::string& strSuffix)
{
    // The handle is closed before its files move, and nulled so later calls find the record
    // closed.
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    const std::string strPath = m_strFolder + kFileName;
    // Files left from an earlier set-aside under the same suffix are cleared first, so each rename
    // has a free target. For ".other", the targets are ".trawlix-record.sqlite.other",
    // "…other-wal" and "…other-shm".
    for (const char* pPart : {"", "-wal", "-shm"}) {
        std::remove((strPath + strSuffix + pPart).c_str());
    }
    bool bOk = std::rename(strPath.c_str(), (strPath + strSuffix).c_str()) == 0;
    for (const char* pPart : {"-wal", "-shm"}) {
        if (files::Exists(strPath + pPart)) {
            // Journal files are moved only when present. `&& bOk` keeps any earlier failure in the
            // result.
            bOk = std::rename((strPath + pPart).c_str(), (strPath + strSuffix + pPart).c_str()) == 0 && bOk;
        }
    }
    return bOk;
}

bool CProjectRecord::Exists(const std::string& strProjectFolder)
{
    return files::IsRegularFile(files::Join(strProjectFolder, kFileName));
}

bool CProjectRecord::Open(const std::string& strProjectFolder, bool bReplaceDamaged, std::string* pWhy)
{
    // Reopening closes whatever was open before and clears the busy flag from a previous attempt.
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    m_bBusy = false;
    m_strFolder = strProjectFolder;
    // Trailing slashes are trimmed before exactly one is added: "/a/b//" becomes "/a/b/".
    while (m_strFolder.size() > 1 && m_strFolder.back() == '/') {
        m_strFolder.pop_back();
    }
    m_strFolder += '/';
    if (!files::CreateFolders(m_strFolder)) {
        if (pWhy) {
            *pWhy = "cannot make the folder " + m_strFolder;
        }
        return false;
    }
    const std::string strPath = m_strFolder + kFileName;
    // At most two attempts: the second runs only after a damaged file has been renamed away.
    for (int nTry = 0; nTry < 2; ++nTry) {
        std::string strWhy;
        if (sqlite3_open_v2(strPath.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK) {
            // A record locked by another connection is waited on for up to ten seconds before it
            // is reported busy.
            sqlite3_busy_timeout(m_pDb, 10000);
            // The write-ahead journal keeps the record whole through a crash or a full disk.
            // A small page cache: the record is written a row at a time and read back only for an update,
            // so a job of thousands of pages need not hold megabytes of it.
            if (exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-256;", &strWhy) &&
                exec(kSchema, &strWhy) && exec("PRAGMA quick_check;", &strWhy)) {
                // Finds the next page's place in the saved order without reading every row. A record that
                // cannot take it (one an earlier version made, now read-only) works without.
                exec("CREATE INDEX IF NOT EXISTS page_order ON page(saved_order);");
                // A job's later options, by name, so records of every version read alike: a job without a
                // row for one had it off (or at its default).
                exec("CREATE TABLE IF NOT EXISTS job_option(job INTEGER, name TEXT, value TEXT, "
                     "PRIMARY KEY(job, name)) WITHOUT ROWID;");
                // Upgrades run only once the schema and the quick check have succeeded.
                upgrade();
                return true;
            }
        } else {
            // sqlite3_open_v2 usually returns a handle even on failure, and its message gives the
            // reason.
            strWhy = m_pDb ? sqlite3_errmsg(m_pDb) : "cannot open";
        }
        // A record another process keeps locked is whole: it is in use, and nothing of it is touched.
        m_bBusy = isBusy(m_pDb);
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        if (m_bBusy) {
            if (pWhy) {
                *pWhy = strPath + " is in use by another program";
            }
            return false;
        }
        // nTry > 0 means the fresh record also failed, so there is nothing further to replace.
        if (!bReplaceDamaged || nTry > 0) {
            if (pWhy) {
                *pWhy = strPath + ": " + strWhy;
            }
            return false;
        }
        // What cannot be read is kept for whoever wants to look at it, and a new record begins.
        std::rename(strPath.c_str(), (strPath + ".damaged").c_str());
        // The damaged file's journals are removed so the new record does not start from them.
        std::remove((strPath + "-wal").c_str());
        std::remove((strPath + "-shm").c_str());
    }
    return false;
}

void CProjectRecord::Remove()
{
    // A record that is not open is left on disk untouched.
    if (!m_pDb) {
        return;
    }
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    const std::string strPath = m_strFolder + kFileName;
    for (const char* pSuffix : {"", "-wal", "-shm"}) {
        std::remove((strPath + pSuffix).c_str());
    }
}

// sqlite3_exec runs several semicolon-separated statements and stops at the first failure. The
// message it allocates is freed here whether or not it was reported.
bool CProjectRecord::exec(const char* pSql, std::string* pWhy) const
{
    char* pError = nullptr;
    if (sqlite3_exec(m_pDb, pSql, nullptr, nullptr, &pError) == SQLITE_OK) {
        return true;
    }
    if (pWhy) {
        *pWhy = pError ? pError : "cannot write the record";
    }
    sqlite3_free(pError);
    return false;
}

std::string CProjectRecord::relative(const std::string& strPath) const
{
    // Only a path that starts with the folder, including its slash, is shortened: with "/p/",
    // "/p/a.html" becomes "a.html". Any other path is stored whole.
    return strPath.compare(0, m_strFolder.size(), m_strFolder) == 0 ? strPath.substr(m_strFolder.size()) : strPath;
}

bool CProjectRecord::BeginJob(const CDownloadTask& task)
{
    // A job holds its project while it runs: an update waits for it to end. A record that cannot be held
    // still records the job.
    HoldProject();
    return BeginJob(JobDefinitionOf(task));
}

JobDefinition JobDefinitionOf(const CDownloadTask& task)
{
    JobDefinition definition;
    definition.nMode = task.m_nMode;
    definition.strFirstUrl = task.m_strFirstUrl;
    definition.strLastUrl = task.m_strLastUrl;
    definition.strTopUrl = task.m_strTopUrl;
    definition.nAddCount = task.m_nAddCount;
    definition.bComplete = task.m_bComplete;
    definition.bKeepScripts = task.m_bKeepScripts;
    definition.strCookieFile = task.m_strCookieFile;
    definition.nConnections = task.m_nConnections;
    definition.nWaitMs = task.m_nWaitMs;
    definition.bSameSite = task.m_bSameSite;
    definition.bSubdomains = task.m_bSubdomains;
    definition.strUserAgent = task.m_strUserAgent;
    // A render timeout of zero or less is stored as 1, so a rendered job still reads as rendered
    // (nRenderMs > 0). A job without rendering stores 0.
    definition.nRenderMs = task.m_bRender ? std::max(1, task.m_nRenderTimeoutMs) : 0;
    definition.strProject = task.m_strProjectName;
    return definition;
}

// Nothing is opened here; the folder and the definition wait for the first save.
CRecordOnFirstSave::CRecordOnFirstSave(std::string strProjectFolder, const CDownloadTask& task)
    : m_strFolder(std::move(strProjectFolder))
    , m_definition(JobDefinitionOf(task))
{}

void CRecordOnFirstSave::OnJobList(const std::vector<std::string>& urls,
                                   const std::vector<std::string>& names,
                                   const std::vector<std::string>& exts)
{
    // The lists are copied because the record may be opened only later, after the caller's vectors
    // are gone.
    m_urls = urls;
    m_names = names;
    m_exts = exts;
}

bool CRecordOnFirstSave::begin()
{
    // One attempt only: after an open fails, m_bTried stays set, so later saves pass unrecorded
    // and no retry is made.
    if (!m_bTried) {
        m_bTried = true;
        m_bBegun = m_record.Open(m_strFolder, true);
        if (m_bBegun) {
            // The job holds its project while it runs, as a job of the command line does.
            m_record.HoldProject();
            m_bBegun = m_record.BeginJob(m_definition);
        }
        // The list is written only after BeginJob has set the job id, so the planned rows belong
        // to this job.
        if (m_bBegun && !m_urls.empty()) {
            m_record.OnJobList(m_urls, m_names, m_exts);
        }
        // The record has the list now; a job of thousands of pages does not hold it twice.
        std::vector<std::string>().swap(m_urls);
        std::vector<std::string>().swap(m_names);
        std::vector<std::string>().swap(m_exts);
    }
    return m_bBegun;
}

void CRecordOnFirstSave::OnPageSaved(const SavedTransfer& page)
{
    if (begin()) {
        m_record.OnPageSaved(page);
    }
}

void CRecordOnFirstSave::OnResourceSaved(const SavedTransfer& resource)
{
    if (begin()) {
        m_record.OnResourceSaved(resource);
    }
}

bool CProjectRecord::BeginJob(const JobDefinition& d)
{
    CStatement insert(m_pDb, "INSERT INTO job(mode, first_url, last_url, top_url, add_count, complete, keep_scripts, "
                             "cookie_file, connections, wait_ms) VALUES(?,?,?,?,?,?,?,?,?,?)");
    insert.Bind(1, static_cast<long long>(d.nMode))
        .Bind(2, d.strFirstUrl)
        .Bind(3, d.strLastUrl)
        .Bind(4, d.strTopUrl)
        .Bind(5, static_cast<long long>(d.nAddCount))
        .Bind(6, static_cast<long long>(d.bComplete))
        .Bind(7, static_cast<long long>(d.bKeepScripts))
        .Bind(8, d.strCookieFile)
        .Bind(9, static_cast<long long>(d.nConnections))
        .Bind(10, static_cast<long long>(d.nWaitMs));
    if (!insert.Run()) {
        return false;
    }
    // The new row's id becomes the job that later planned and page rows carry.
    m_nJob = sqlite3_last_insert_rowid(m_pDb);
    // Only options that are set get a row. An empty value (flag off, default user agent) writes
    // none, which LastDefinition reads back as the default.
    const std::pair<const char*, std::string> options[] = {
        {"same_site", d.bSameSite ? "1" : ""},
        {"subdomains", d.bSubdomains ? "1" : ""},
        {"user_agent", d.strUserAgent},
    };
    for (const auto& [pName, strValue] : options) {
        if (!strValue.empty()) {
            CStatement option(m_pDb, "INSERT OR REPLACE INTO job_option(job, name, value) VALUES(?,?,?)");
            option.Bind(1, m_nJob).Bind(2, std::string(pName)).Bind(3, strValue).Run();
        }
    }
    // These columns come from kUpgrades. When they are absent, this update fails on its own and
    // the job still counts as begun.
    CStatement more(m_pDb, "UPDATE job SET render_ms = ?, project = ? WHERE id = ?");
    more.Bind(1, static_cast<long long>(d.nRenderMs)).Bind(2, d.strProject).Bind(3, m_nJob).Run();
    return true;
}

bool CProjectRecord::LastDefinition(JobDefinition& d) const
{
    CStatement select(m_pDb, "SELECT id, mode, first_url, last_url, top_url, add_count, complete, keep_scripts, "
                             "cookie_file, connections, wait_ms FROM job ORDER BY id DESC LIMIT 1");
    if (!select.Step()) {
        return false;
    }
    d.nId = select.Int(0);
    d.nMode = static_cast<int>(select.Int(1));
    d.strFirstUrl = select.Text(2);
    d.strLastUrl = select.Text(3);
    d.strTopUrl = select.Text(4);
    d.nAddCount = static_cast<int>(select.Int(5));
    d.bComplete = static_cast<int>(select.Int(6));
    d.bKeepScripts = static_cast<int>(select.Int(7));
    d.strCookieFile = select.Text(8);
    d.nConnections = static_cast<int>(select.Int(9));
    d.nWaitMs = static_cast<int>(select.Int(10));
    // Only options with a row overwrite d. Any other field keeps the value the caller's
    // JobDefinition already held.
    CStatement options(m_pDb, "SELECT name, value FROM job_option WHERE job = ?");
    options.Bind(1, d.nId);
    while (options.Step()) {
        const std::string strName = options.Text(0);
        if (strName == "same_site") {
            d.bSameSite = options.Text(1) == "1";
        } else if (strName == "subdomains") {
            d.bSubdomains = options.Text(1) == "1";
        } else if (strName == "user_agent") {
            d.strUserAgent = options.Text(1);
        }
    }
    // Read apart from the first select, so a record without these columns still yields its base
    // definition.
    CStatement more(m_pDb, "SELECT render_ms, project FROM job WHERE id = ?");
    if (more.Bind(1, d.nId).Step()) {
        d.nRenderMs = static_cast<int>(more.Int(0));
        d.strProject = more.Text(1);
    }
    return true;
}

bool CProjectRecord::SetLastUrl(long long nJob, const std::string& strLastUrl)
{
    CStatement update(m_pDb, "UPDATE job SET last_url = ? WHERE id = ?");
    return update.Bind(1, strLastUrl).Bind(2, nJob).Run();
}

std::vector<RecordedPage> CProjectRecord::Pages() const
{
    std::vector<RecordedPage> pages;
    CStatement select(m_pDb, "SELECT file, list_url, url, title, etag, last_modified, digest FROM page "
                             "ORDER BY saved_order");
    while (select.Step()) {
        pages.push_back({select.Text(0), select.Text(1), select.Text(2), select.Text(3), select.Text(4), select.Text(5),
                         select.Text(6)});
    }
    // A record without the rendered column fails to prepare this statement, which then yields no
    // rows, so every page reads as not rendered.
    std::set<std::string> rendered;
    CStatement made(m_pDb, "SELECT file FROM page WHERE rendered = 1");
    while (made.Step()) {
        rendered.insert(made.Text(0));
    }
    for (RecordedPage& page : pages) {
        page.bRendered = rendered.count(page.strFileName) != 0;
    }
    return pages;
}

std::vector<std::string> CProjectRecord::ResourceFiles() const
{
    std::vector<std::string> fileNames;
    CStatement select(m_pDb, "SELECT file FROM resource");
    while (select.Step()) {
        fileNames.push_back(select.Text(0));
    }
    return fileNames;
}

void CProjectRecord::SetListed(const std::vector<std::string>& fileNames)
{
    // One transaction for the whole list. A name with no page row changes nothing.
    exec("BEGIN");
    for (const std::string& strFile : fileNames) {
        CStatement update(m_pDb, "UPDATE page SET listed = 1 WHERE file = ?");
        update.Bind(1, strFile).Run();
    }
    exec("COMMIT");
}

std::vector<std::string> CProjectRecord::ListedFiles(const std::vector<std::string>& projectFiles) const
{
    const std::set<std::string> held(projectFiles.begin(), projectFiles.end());
    CStatement select(m_pDb, "SELECT file, listed FROM page ORDER BY saved_order DESC");
    // Used when the listed column is absent: the prepare of select fails, and every row then reads
    // as unmarked.
    CStatement earlier(m_pDb, "SELECT file, 0 FROM page ORDER BY saved_order DESC");
    CStatement& rows = select.Ok() ? select : earlier;
    // Pages reach the project file in the order they were saved, when their job ends: a page saved before
    // one the project holds reached it too. Only the pages after the last one it holds never did.
    bool bLaterHeld = false;
    std::vector<std::string> listed;
    // Rows are walked newest first. With the saved order a, b, c, d, the project holding b, and
    // nothing marked: d, c and b are skipped and a is listed. A held page itself is returned only
    // when its row is marked.
    while (rows.Step()) {
        std::string strFile = rows.Text(0);
        const bool bHeld = held.count(strFile) != 0;
        if (rows.Int(1) != 0 || bLaterHeld) {
            listed.push_back(std::move(strFile));
        }
        bLaterHeld = bLaterHeld || bHeld;
    }
    return listed;
}

std::vector<PlannedPage> CProjectRecord::UnsavedPages() const
{
    std::vector<PlannedPage> pages;
    // A planned page counts as saved only when some page file equals its name plus extension
    // exactly; one saved under another name stays unsaved.
    CStatement select(m_pDb, "SELECT url, name, ext FROM planned WHERE name || ext NOT IN (SELECT file FROM page) "
                             "ORDER BY job, seq");
    while (select.Step()) {
        pages.push_back({select.Text(0), select.Text(1), select.Text(2)});
    }
    return pages;
}

void CProjectRecord::OnJobList(const std::vector<std::string>& urls,
                               const std::vector<std::string>& names,
                               const std::vector<std::string>& exts)
{
    // An update's list and a closed record both write nothing.
    if (m_bUpdating || !m_pDb) {
        return;
    }
    exec("BEGIN");
    // One statement for the whole list: a top page of a hundred thousand links is recorded in a moment.
    CStatement insert(m_pDb, "INSERT OR REPLACE INTO planned(job, seq, url, name, ext) VALUES(?,?,?,?,?)");
    // The shortest of the three lists bounds the rows.
    for (size_t i = 0; i < urls.size() && i < names.size() && i < exts.size(); ++i) {
        insert.Reset();
        // The list position becomes seq, which OnPageRenamed uses to find the row again.
        insert.Bind(1, m_nJob).Bind(2, static_cast<long long>(i)).Bind(3, urls[i]).Bind(4, names[i]).Bind(5, exts[i]);
        insert.Run();
    }
    exec("COMMIT");
}

void CProjectRecord::OnPageRenamed(std::size_t nIndex, const std::string& strName)
{
    if (m_bUpdating || !m_pDb) {
        return;
    }
    // Renames the row this job's OnJobList wrote at position nIndex. An index never written
    // matches no row.
    CStatement rename(m_pDb, "UPDATE planned SET name = ? WHERE job = ? AND seq = ?");
    rename.Bind(1, strName).Bind(2, m_nJob).Bind(3, static_cast<long long>(nIndex)).Run();
}

void CRecordOnFirstSave::OnPageRenamed(std::size_t nIndex, const std::string& strName)
{
    // Before the first save, the buffered name is changed so the list written later already
    // carries it. After a failed attempt, renames are dropped. An index past the list is ignored.
    if (!m_bTried) {
        if (nIndex < m_names.size()) {
            m_names[nIndex] = strName;
        }
    } else if (m_bBegun) {
        m_record.OnPageRenamed(nIndex, strName);
    }
}

void CProjectRecord::OnPageSaved(const SavedTransfer& page)
{
    // A page saved again keeps its place in the order.
    CStatement upsert(m_pDb, "INSERT INTO page(file, list_url, url, title, etag, last_modified, digest, job, "
                             "saved_order) VALUES(?,?,?,?,?,?,?,?,(SELECT IFNULL(MAX(saved_order), 0) + 1 FROM page)) "
                             "ON CONFLICT(file) DO UPDATE SET list_url = excluded.list_url, url = excluded.url, "
                             "title = excluded.title, etag = excluded.etag, last_modified = excluded.last_modified, "
                             "digest = excluded.digest");
    upsert.Bind(1, relative(page.strLocalFile))
        .Bind(2, page.strListUrl)
        .Bind(3, page.strUrl)
        .Bind(4, page.strTitle)
        .Bind(5, page.strETag)
        .Bind(6, page.strLastModified)
        .Bind(7, page.strDigest)
        .Bind(8, m_nJob);
    // rendered is set by a second statement, so a record without that column still keeps the page
    // row.
    if (upsert.Run()) {
        CStatement made(m_pDb, "UPDATE page SET rendered = ? WHERE file = ?");
        made.Bind(1, static_cast<long long>(page.bRendered)).Bind(2, relative(page.strLocalFile)).Run();
    }
}

void CProjectRecord::OnResourceSaved(const SavedTransfer& resource)
{
    // REPLACE swaps in a whole new row for the same relative file, so a resource saved again keeps
    // only its latest validators and digest.
    CStatement upsert(m_pDb, "INSERT OR REPLACE INTO resource(file, url, etag, last_modified, digest) "
                             "VALUES(?,?,?,?,?)");
    upsert.Bind(1, relative(resource.strLocalFile))
        .Bind(2, resource.strUrl)
        .Bind(3, resource.strETag)
        .Bind(4, resource.strLastModified)
        .Bind(5, resource.strDigest);
    upsert.Run();
}
