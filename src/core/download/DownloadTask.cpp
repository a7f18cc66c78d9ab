/*
 * Helpers for download jobs: choosing a save folder from a project's saved pages, turning a
 * project name into a folder name, checking a user agent, and judging whether a job would fetch
 * only pages its project already holds. The functions share no state; JobPagesHeld expands an
 * address series with CUrlSequence and asks held about each address.
 */
#include "DownloadTask.h"

#include "UrlSequence.h"
#include "platform/Files.h"

std::string SaveFolderForPages(const std::vector<std::string>& localFiles)
{
    for (const std::string& strFile : localFiles) {
        if (strFile.empty()) {
            continue;
        }
        // A page lies in its project's folder, which lies in the save folder.
        const std::string strSave = files::FolderOf(files::FolderOf(strFile));
        if (!strSave.empty() && strSave != "/") {
            return strSave;
        }
        // Only the first non-empty path is judged: when its folder's folder is empty or the root,
        // the documents folder is used.
        break;
    }
    return files::DocumentsFolder();
}

std::string ProjectFolderName(std::string strName)
{
    for (char& c : strName) {
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    // "." and ".." contain no slash yet would still name the save folder or its parent.
    if (strName.empty() || strName == "." || strName == "..") {
        strName = "_";
    }
    return strName;
}

bool UserAgentIsValid(const std::string& strUserAgent, std::string* pWhy)
{
    const char* pProblem = nullptr;
    if (strUserAgent.size() > 1000) {
        pProblem = "is longer than 1000 bytes";
    }
    // Every byte is checked, tab included, so a control character's reason replaces the length
    // reason.
    for (unsigned char c : strUserAgent) {
        // A line break would end the header and start another one of the user's making.
        if (c < 0x20 || c == 0x7F) {
            pProblem = "holds a line break or another control character";
        }
    }
    if (pProblem && pWhy) {
        *pWhy = pProblem;
    }
    return pProblem == nullptr;
}

bool JobPagesHeld(const CDownloadTask& task, const std::function<bool(const std::string&)>& held)
{
    if (task.m_nMode == 1) {
        return !task.m_strTopUrl.empty() && held(task.m_strTopUrl);
    }
    // Mode 2 and any other mode never count as held.
    if (task.m_nMode != 0) {
        return false;
    }
    CUrlSequence sequence;
    sequence.SetRange(task.m_strFirstUrl, task.m_strLastUrl);
    std::vector<std::string> urls;
    std::vector<std::string> names;
    std::string strExt;
    // A series that fails to expand, or expands to nothing, counts as not held, so the job runs.
    if (sequence.Expand(urls, names, 0, strExt) < 0 || urls.empty()) {
        return false;
    }
    for (const std::string& strUrl : urls) {
        if (!held(strUrl)) {
            return false;
        }
    }
    return true;
}

std::string SameJobWarning(const std::string& strProjectName)
{
    return "工程 " + strProjectName + " 已包含这些网页，要更新请用 update";
}
