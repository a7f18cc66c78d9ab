#include "JobResources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "platform/Files.h"

namespace
{

// strPath becomes a second name of strSource (a copy where links are not possible), replacing what is
// there only once the new file is complete.
bool LinkOrCopy(const std::string& strSource, const std::string& strPath, std::string* pWhy)
{
    // Already the same file (a page using the address twice): renaming a link over its twin does nothing.
    struct stat source
    {};
    struct stat target
    {};
    if (::stat(strSource.c_str(), &source) == 0 && ::stat(strPath.c_str(), &target) == 0 &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
        return true;
    }
    // Nothing there yet (the usual case): the link is made in place.
    if (::link(strSource.c_str(), strPath.c_str()) == 0) {
        return true;
    }
    std::string strTemp = files::Join(files::FolderOf(strPath), "." + files::FileName(strPath) + ".link-XXXXXX");
    const int fd = mkstemp(strTemp.data());
    if (fd < 0) {
        if (pWhy) {
            *pWhy = "cannot create a file beside " + strPath + ": " + std::strerror(errno);
        }
        return false;
    }
    ::close(fd);
    ::unlink(strTemp.c_str());
    bool bMade = ::link(strSource.c_str(), strTemp.c_str()) == 0;
    if (!bMade) {
        std::error_code ec;
        bMade = std::filesystem::copy_file(strSource, strTemp, std::filesystem::copy_options::overwrite_existing, ec);
        if (!bMade && pWhy) {
            *pWhy = "cannot copy " + strSource + " to " + strPath + ": " + ec.message();
        }
    }
    if (bMade && std::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        if (pWhy) {
            *pWhy = "cannot rename a copy to " + strPath + ": " + std::strerror(errno);
        }
        bMade = false;
    }
    if (!bMade) {
        std::remove(strTemp.c_str());
    }
    return bMade;
}

} // namespace

namespace
{

// The address table: each address asked for, its state (as CJobResources::State), the page it was queued
// for, the path of its first placed copy and why it failed; and every path a copy was placed at, with the
// address whose body it holds.
const char kSchema[] = "CREATE TABLE address(url TEXT PRIMARY KEY, state INTEGER NOT NULL, page INTEGER NOT NULL,"
                       " placed TEXT, why TEXT) WITHOUT ROWID;"
                       "CREATE TABLE placed(path TEXT PRIMARY KEY, url TEXT NOT NULL) WITHOUT ROWID;";

const char* const kStatements[] = {
    "SELECT state FROM address WHERE url = ?1",
    "INSERT INTO address(url, state, page) VALUES(?1, 1, ?2) ON CONFLICT(url) DO UPDATE SET state = 1, page = ?2",
    "UPDATE address SET state = 2 WHERE url = ?1",
    "INSERT INTO address(url, state, page, why) VALUES(?1, 3, 0, ?2)"
    " ON CONFLICT(url) DO UPDATE SET state = 3, why = ?2",
    "DELETE FROM address WHERE state = 1 AND page > ?1",
    "SELECT path, url FROM placed WHERE path >= ?1 AND path < ?2",
    "DELETE FROM placed WHERE path >= ?1 AND path < ?2",
    "SELECT state, placed FROM address WHERE url = ?1",
    "SELECT url FROM placed WHERE path = ?1",
    "INSERT INTO placed(path, url) VALUES(?1, ?2) ON CONFLICT(path) DO UPDATE SET url = ?2",
    "UPDATE address SET placed = ?2 WHERE url = ?1",
    "SELECT why FROM address WHERE url = ?1",
    "DELETE FROM address WHERE url = ?1",
};

// The most memory the table's page cache may take, in KiB.
constexpr int kCacheKib = 128;

// Binds the text values and the integer (when given) of one use of a statement, and resets it when the
// use ends.
class CUse
{
public:
    explicit CUse(sqlite3_stmt* p)
        : m_p(p)
    {}
    ~CUse()
    {
        if (m_p) {
            sqlite3_reset(m_p);
            sqlite3_clear_bindings(m_p);
        }
    }
    CUse(const CUse&) = delete;
    CUse& operator=(const CUse&) = delete;

    CUse& text(int n, const std::string& value)
    {
        if (m_p) {
            sqlite3_bind_text(m_p, n, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    CUse& integer(int n, int value)
    {
        if (m_p) {
            sqlite3_bind_int(m_p, n, value);
        }
        return *this;
    }
    // True while there is a row.
    bool row() { return m_p && sqlite3_step(m_p) == SQLITE_ROW; }
    void run()
    {
        if (m_p) {
            sqlite3_step(m_p);
        }
    }
    int integerAt(int n) const { return sqlite3_column_int(m_p, n); }
    bool isNull(int n) const { return sqlite3_column_type(m_p, n) == SQLITE_NULL; }
    std::string textAt(int n) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_p, n));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_p, n))) : std::string();
    }

private:
    sqlite3_stmt* m_p;
};

// A private database: "" is a file SQLite creates in its temporary folder and unlinks at once; should
// that fail, the table is kept in memory instead.
sqlite3* openTable()
{
    for (const char* pName : {"", ":memory:"}) {
        sqlite3* pDb = nullptr;
        if (sqlite3_open_v2(pName, &pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            // Nothing outlives the job and nothing is rolled back, so there is no journal and one
            // transaction stays open for the job's life: no write waits for the disk.
            const std::string setup = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                                      std::to_string(kCacheKib) + "; " + kSchema + " BEGIN;";
            if (sqlite3_exec(pDb, setup.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
                return pDb;
            }
        }
        sqlite3_close(pDb);
    }
    return nullptr;
}

} // namespace

CJobResources::CJobResources()
    : m_pDb(openTable())
{
    static_assert(std::size(kStatements) == kStatementCount);
    for (int k = 0; m_pDb && k < kStatementCount; ++k) {
        sqlite3_prepare_v3(m_pDb, kStatements[k], -1, SQLITE_PREPARE_PERSISTENT, &m_statements[k], nullptr);
    }
}

CJobResources::~CJobResources()
{
    for (auto& [strUrl, strTemp] : m_temp) {
        std::remove(strTemp.c_str());
    }
    for (sqlite3_stmt* p : m_statements) {
        sqlite3_finalize(p);
    }
    sqlite3_close(m_pDb);
}

sqlite3_stmt* CJobResources::statement(Statement which) const
{
    return m_statements[which];
}

void CJobResources::erase(const std::string& strUrl)
{
    CUse(statement(kErase)).text(1, strUrl).run();
    auto temp = m_temp.find(strUrl);
    if (temp != m_temp.end()) {
        std::remove(temp->second.c_str());
        m_temp.erase(temp);
    }
}

CJobResources::State CJobResources::StateOf(const std::string& strUrl) const
{
    CUse use(statement(kStateOf));
    if (!use.text(1, strUrl).row()) {
        return State::Unknown;
    }
    return static_cast<State>(use.integerAt(0));
}

void CJobResources::Started(const std::string& strUrl, int nPage)
{
    CUse(statement(kStarted)).text(1, strUrl).integer(2, nPage).run();
}

void CJobResources::Fetched(const std::string& strUrl, const std::string& strTempFile)
{
    CUse(statement(kReady)).text(1, strUrl).run();
    if (!m_pDb || sqlite3_changes(m_pDb) == 0) {
        std::remove(strTempFile.c_str());
        return;
    }
    std::string& strTemp = m_temp[strUrl];
    if (!strTemp.empty() && strTemp != strTempFile) {
        std::remove(strTemp.c_str());
    }
    strTemp = strTempFile;
}

void CJobResources::Failed(const std::string& strUrl, const std::string& strWhy)
{
    CUse(statement(kFailed)).text(1, strUrl).text(2, strWhy).run();
}

void CJobResources::ForgetPagesAbove(int nPage)
{
    CUse(statement(kForgetAbove)).integer(1, nPage).run();
}

void CJobResources::ForgetPlacedIn(const std::string& strFolder)
{
    // Every path below the folder sorts from "folder/" up to "folder0" ('0' follows '/').
    const std::string from = files::Join(strFolder, "");
    std::string to = from;
    to.back() = static_cast<char>(to.back() + 1);
    {
        CUse placed(statement(kPlacedIn));
        placed.text(1, from).text(2, to);
        while (placed.row()) {
            const std::string strPath = placed.textAt(0);
            const std::string strUrl = placed.textAt(1);
            bool bFirstCopy = false;
            {
                CUse entry(statement(kEntryOf));
                bFirstCopy = entry.text(1, strUrl).row() && !entry.isNull(1) && entry.textAt(1) == strPath;
            }
            if (bFirstCopy) {
                erase(strUrl);
            }
        }
    }
    CUse(statement(kForgetPlacedIn)).text(1, from).text(2, to).run();
}

bool CJobResources::Place(const std::string& strUrl, const std::string& strPath, std::string* pWhy)
{
    State state = State::Unknown;
    std::string strFirst; // where the first copy lies, if one was placed
    {
        CUse entry(statement(kEntryOf));
        if (entry.text(1, strUrl).row()) {
            state = static_cast<State>(entry.integerAt(0));
            strFirst = entry.isNull(1) ? std::string() : entry.textAt(1);
        }
    }
    if (state != State::Ready) {
        if (pWhy) {
            *pWhy = strUrl + ": not fetched";
        }
        return false;
    }
    std::string strWhy;
    bool bOk = true;
    bool bFirst = false;
    auto temp = m_temp.find(strUrl);
    if (temp != m_temp.end()) {
        if (std::rename(temp->second.c_str(), strPath.c_str()) != 0) {
            strWhy = "cannot rename the download to " + strPath + ": " + std::strerror(errno);
            std::remove(temp->second.c_str());
            bOk = false;
        } else {
            bFirst = true;
        }
        m_temp.erase(temp);
    } else if (strFirst.empty()) {
        strWhy = "the download is gone";
        bOk = false;
    } else if (strFirst != strPath) {
        bOk = LinkOrCopy(strFirst, strPath, &strWhy);
    }
    if (!bOk) {
        const std::string strFailed = strUrl + ": " + strWhy;
        Failed(strUrl, strFailed);
        if (pWhy) {
            *pWhy = strFailed;
        }
        return false;
    }
    // Another address whose first copy lay here has lost it: it is fetched again if a later page needs it.
    std::string strHolder;
    {
        CUse holder(statement(kHolderOf));
        if (holder.text(1, strPath).row()) {
            strHolder = holder.textAt(0);
        }
    }
    if (!strHolder.empty() && strHolder != strUrl) {
        bool bHolderFirst = false;
        {
            CUse entry(statement(kEntryOf));
            bHolderFirst = entry.text(1, strHolder).row() && !entry.isNull(1) && entry.textAt(1) == strPath;
        }
        if (bHolderFirst) {
            erase(strHolder);
        }
    }
    CUse(statement(kHeld)).text(1, strPath).text(2, strUrl).run();
    if (bFirst) {
        CUse(statement(kFirstCopy)).text(1, strUrl).text(2, strPath).run();
    }
    return true;
}

std::string CJobResources::WhyFailed(const std::string& strUrl) const
{
    CUse why(statement(kWhy));
    return why.text(1, strUrl).row() ? why.textAt(0) : std::string();
}
