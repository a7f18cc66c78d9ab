/*
 * Keeps an on-disk scratch table of every resource address a job asked for and of every path where
 * a copy was placed, and moves fetched bodies into place. A caller marks an address Started for a
 * page, then Fetched (handing over a temporary file) or Failed. Place renames that file to the
 * first page's path and records it as the first copy; later pages get a hard link or a copy of it.
 * m_temp holds fetched files not yet placed, keyed by the same AddressKey as the table, and the
 * destructor deletes what is left. When a first copy is overwritten or its folder removed, its
 * address is erased so a later page fetches it again.
 */
#include "JobResources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "complete/ProjectLinks.h"
#include "platform/Files.h"
#include "platform/ScratchTable.h"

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
    // The target exists, so the link is made under a unique hidden name in the same folder; the
    // rename below then stays on one file system and replaces the target in one step, so no
    // half-written file is ever seen at strPath.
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
        // Linking fails across devices or where links are not supported; a full copy takes its
        // place.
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
    // On any failure the hidden name is removed so nothing stays beside the target.
    if (!bMade) {
        std::remove(strTemp.c_str());
    }
    return bMade;
}

// The address table: each address asked for, its state (as CJobResources::State), the page it was queued
// for, the path of its first placed copy and why it failed; and every path a copy was placed at, with the
// address whose body it holds.
const char kSchema[] = "CREATE TABLE address(url TEXT PRIMARY KEY, state INTEGER NOT NULL, page INTEGER NOT NULL,"
                       " placed TEXT, why TEXT) WITHOUT ROWID;"
                       "CREATE TABLE placed(path TEXT PRIMARY KEY, url TEXT NOT NULL) WITHOUT ROWID;";

// In the order of CJobResources::Statement.
const std::vector<const char*> kStatements = {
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

} // namespace

// Each value of Statement is the index of its SQL text in kStatements.
CJobResources::CJobResources()
    : m_table(kSchema, kStatements)
{}

CJobResources::~CJobResources()
{
    for (auto& [strUrl, strTemp] : m_temp) {
        std::remove(strTemp.c_str());
    }
}

// Dropping the row makes StateOf answer Unknown, so a later page fetches the address again; a
// fetched file that was never placed is deleted with it.
void CJobResources::erase(const std::string& strUrl)
{
    CScratchUse(m_table, kErase).Text(1, strUrl).Run();
    auto temp = m_temp.find(strUrl);
    if (temp != m_temp.end()) {
        std::remove(temp->second.c_str());
        m_temp.erase(temp);
    }
}

CJobResources::State CJobResources::StateOf(const std::string& strAddress) const
{
    const std::string strUrl = AddressKey(strAddress);
    CScratchUse use(m_table, kStateOf);
    // The table stores 1, 2 or 3, the values of Running, Ready and Failed; an address with no row
    // is Unknown.
    if (!use.Text(1, strUrl).Row()) {
        return State::Unknown;
    }
    return static_cast<State>(use.IntegerAt(0));
}

void CJobResources::Started(const std::string& strAddress, int nPage)
{
    const std::string strUrl = AddressKey(strAddress);
    // An upsert: a Ready or Failed address becomes Running for the new page, and its placed path
    // and reason stay in the row.
    CScratchUse(m_table, kStarted).Text(1, strUrl).Integer(2, nPage).Run();
}

void CJobResources::Fetched(const std::string& strAddress, const std::string& strTempFile)
{
    const std::string strUrl = AddressKey(strAddress);
    CScratchUse(m_table, kReady).Text(1, strUrl).Run();
    // kReady only updates an existing row. No change means the address was forgotten meanwhile
    // (ForgetPagesAbove or erase), so the body has no taker and is deleted.
    if (m_table.Changes() == 0) {
        std::remove(strTempFile.c_str());
        return;
    }
    std::string& strTemp = m_temp[strUrl];
    // A second fetch of the same address replaces the first file, which is deleted rather than
    // left behind.
    if (!strTemp.empty() && strTemp != strTempFile) {
        std::remove(strTemp.c_str());
    }
    strTemp = strTempFile;
}

void CJobResources::Failed(const std::string& strAddress, const std::string& strWhy)
{
    const std::string strUrl = AddressKey(strAddress);
    CScratchUse(m_table, kFailed).Text(1, strUrl).Text(2, strWhy).Run();
}

void CJobResources::ForgetPagesAbove(int nPage)
{
    // Only Running rows go; Ready and Failed addresses keep their state. Example:
    // ForgetPagesAbove(4) drops a request queued for page 5 and keeps one queued for page 4.
    CScratchUse(m_table, kForgetAbove).Integer(1, nPage).Run();
}

void CJobResources::ForgetPlacedIn(const std::string& strFolder)
{
    // Every path below the folder sorts from "folder/" up to "folder0" ('0' follows '/').
    const std::string from = files::Join(strFolder, "");
    // For "out/a.files", from is "out/a.files/" and to is "out/a.files0", so the range holds every
    // path inside the folder but not a sibling such as "out/a.files2".
    std::string to = from;
    to.back() = static_cast<char>(to.back() + 1);
    {
        CScratchUse placed(m_table, kPlacedIn);
        placed.Text(1, from).Text(2, to);
        while (placed.Row()) {
            const std::string strPath = placed.TextAt(0);
            const std::string strUrl = placed.TextAt(1);
            bool bFirstCopy = false;
            {
                CScratchUse entry(m_table, kEntryOf);
                // Only an address whose first copy lay in the folder is erased; one whose first
                // copy is elsewhere can still be linked from there.
                bFirstCopy = entry.Text(1, strUrl).Row() && !entry.IsNull(1) && entry.TextAt(1) == strPath;
            }
            if (bFirstCopy) {
                // erase changes the address table, not placed, so the scan over placed is not
                // disturbed.
                erase(strUrl);
            }
        }
    }
    // This runs after the scan's block has closed, so the select over these rows is finished
    // before they are deleted.
    CScratchUse(m_table, kForgetPlacedIn).Text(1, from).Text(2, to).Run();
}

bool CJobResources::Place(const std::string& strAddress, const std::string& strPath, std::string* pWhy)
{
    const std::string strUrl = AddressKey(strAddress);
    State state = State::Unknown;
    std::string strFirst; // where the first copy lies, if one was placed
    {
        CScratchUse entry(m_table, kEntryOf);
        if (entry.Text(1, strUrl).Row()) {
            state = static_cast<State>(entry.IntegerAt(0));
            strFirst = entry.IsNull(1) ? std::string() : entry.TextAt(1);
        }
    }
    // Nothing to place here, and the address is not marked failed.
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
    // A body still waiting becomes the first copy by renaming, with no copying. Its map entry goes
    // either way, and a failed rename deletes the file.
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
        // Marked Failed, the address is not asked for again by a later page.
        Failed(strUrl, strFailed);
        if (pWhy) {
            *pWhy = strFailed;
        }
        return false;
    }
    // Another address whose first copy lay here has lost it: it is fetched again if a later page needs it.
    std::string strHolder;
    {
        CScratchUse holder(m_table, kHolderOf);
        if (holder.Text(1, strPath).Row()) {
            strHolder = holder.TextAt(0);
        }
    }
    // Example: a.gif was first placed at p1.files/x.gif, and now b.gif is placed there; a.gif is
    // erased and its next user fetches it anew. A holder whose first copy lies elsewhere only
    // loses this path's record.
    if (!strHolder.empty() && strHolder != strUrl) {
        bool bHolderFirst = false;
        {
            CScratchUse entry(m_table, kEntryOf);
            bHolderFirst = entry.Text(1, strHolder).Row() && !entry.IsNull(1) && entry.TextAt(1) == strPath;
        }
        if (bHolderFirst) {
            erase(strHolder);
        }
    }
    // From now on the path holds this address's body, whether it is the first copy or a link to
    // it.
    CScratchUse(m_table, kHeld).Text(1, strPath).Text(2, strUrl).Run();
    if (bFirst) {
        // Only a renamed download becomes the first copy that later Place calls link from.
        CScratchUse(m_table, kFirstCopy).Text(1, strUrl).Text(2, strPath).Run();
    }
    return true;
}

std::string CJobResources::WhyFailed(const std::string& strAddress) const
{
    const std::string strUrl = AddressKey(strAddress);
    CScratchUse why(m_table, kWhy);
    // Empty when the address has no row.
    return why.Text(1, strUrl).Row() ? why.TextAt(0) : std::string();
}
