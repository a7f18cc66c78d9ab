#include "ProjectUpdate.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <set>

#include "ProjectRecord.h"
#include "download/DownloadMessages.h"
#include "download/DownloadTask.h"
#include "download/DownloadWorker.h"
#include "download/PageNames.h"
#include "download/UrlSequence.h"
#include "platform/Files.h"
#include "project/PageFiles.h"
#include "project/ProjectFileAppend.h"
#include "project/ProjectStore.h"

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A saved page's file name split into the name a job gave it and its extension. The name is the one
// its resource folder carries (ch01.zh-cn for ch01.zh-cn.zh-cn.html beside ch01.zh-cn.files), so a
// changed page keeps its pictures where they are.
void splitFileName(const std::string& strFolderSlash,
                   const std::string& strFile,
                   std::string& strName,
                   std::string& strExt)
{
    const std::string strResources = files::FileName(ResourceFolderOf(strFolderSlash + strFile));
    const std::string strStem = strResources.substr(0, strResources.size() - std::string(".files").size());
    if (!strStem.empty() && strFile.size() > strStem.size() && strFile.compare(0, strStem.size(), strStem) == 0 &&
        strFile[strStem.size()] == '.') {
        strName = strStem;
        strExt = strFile.substr(strStem.size());
        return;
    }
    const auto dot = strFile.rfind('.');
    strName = dot == std::string::npos ? strFile : strFile.substr(0, dot);
    strExt = dot == std::string::npos ? std::string() : strFile.substr(dot);
}

// Passes the job's record on to the project's record and keeps what the update reports.
class CUpdateRecorder final : public IJobRecorder
{
public:
    explicit CUpdateRecorder(CProjectRecord* pRecord)
        : m_pRecord(pRecord)
    {}

    void OnJobList(const std::vector<std::string>&,
                   const std::vector<std::string>&,
                   const std::vector<std::string>&) override
    {}
    void OnPageSaved(const SavedTransfer& page) override
    {
        if (m_pRecord) {
            m_pRecord->OnPageSaved(page);
        }
        saved.push_back(page);
    }
    void OnResourceSaved(const SavedTransfer& resource) override
    {
        if (m_pRecord) {
            m_pRecord->OnResourceSaved(resource);
        }
    }
    void OnPageOutcome(int nIndex, const std::string& strUrl, PageOutcome outcome) override
    {
        outcomes[nIndex] = {strUrl, outcome};
    }

    std::vector<SavedTransfer> saved;
    std::map<int, std::pair<std::string, PageOutcome>> outcomes;

private:
    CProjectRecord* m_pRecord;
};

// The folder most of the project's pages lie in, when its own folder holds none of them.
std::string projectFolderOf(const std::string& strNamed, const std::vector<std::string>& localFiles)
{
    std::map<std::string, int> counts;
    std::string strMost;
    for (const std::string& strFile : localFiles) {
        const std::string strFolder = files::AbsolutePath(files::FolderOf(strFile));
        if (strFolder == strNamed) {
            return strNamed;
        }
        if (!strFolder.empty() && strFolder != "/" && ++counts[strFolder] > counts[strMost]) {
            strMost = strFolder;
        }
    }
    return strMost.empty() ? strNamed : strMost;
}

// Whether the record is the project's: it names it, names none (an earlier version's), or is the record
// of the pages the project holds (a project renamed).
bool isProjectsRecord(const CProjectRecord& record,
                      const std::string& strProject,
                      const std::vector<CProjectInfor>& pages,
                      const std::string& strFolderSlash)
{
    const std::string strNamed = record.ProjectName();
    if (strNamed.empty() || strNamed == strProject) {
        return true;
    }
    std::map<std::string, RecordedPage> recorded;
    for (RecordedPage& page : record.Pages()) {
        recorded[page.strFileName] = std::move(page);
    }
    size_t nSame = 0;
    for (const CProjectInfor& page : pages) {
        if (page.m_strLocalFile.compare(0, strFolderSlash.size(), strFolderSlash) != 0) {
            continue;
        }
        const auto it = recorded.find(page.m_strLocalFile.substr(strFolderSlash.size()));
        if (it == recorded.end() || (it->second.strUrl != page.m_strUrl && it->second.strListUrl != page.m_strUrl)) {
            return false;
        }
        ++nSame;
    }
    return nSame > 0;
}

std::string historyFolder(const std::string& strProjectFolder)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string strBase = files::Join(files::Join(strProjectFolder, kHistoryFolderName), stamp);
    std::string strFolder = strBase;
    for (int n = 2; files::Exists(strFolder); ++n) {
        strFolder = strBase + "-" + std::to_string(n);
    }
    return strFolder;
}

} // namespace

std::string SeriesAddressAfter(const std::string& strFirst, const std::string& strLast, long long nAfter)
{
    // The number is the run of digits where the pair first differs; a single address has its last one.
    size_t nAt = 0;
    while (nAt < strFirst.size() && nAt < strLast.size() && strFirst[nAt] == strLast[nAt]) {
        ++nAt;
    }
    if (nAt == strLast.size() && nAt == strFirst.size()) {
        return std::string();
    }
    size_t nStart = nAt;
    size_t nEnd = nAt;
    while (nStart > 0 && isDigit(strLast[nStart - 1])) {
        --nStart;
    }
    while (nEnd < strLast.size() && isDigit(strLast[nEnd])) {
        ++nEnd;
    }
    if (nStart >= nEnd || nEnd - nStart > 15) {
        return std::string();
    }
    const std::string number = strLast.substr(nStart, nEnd - nStart);
    size_t nFirstEnd = nStart;
    while (nFirstEnd < strFirst.size() && isDigit(strFirst[nFirstEnd])) {
        ++nFirstEnd;
    }
    const std::string firstNumber = strFirst.substr(nStart, nFirstEnd - nStart);
    // A series written with leading zeros (ch01 .. ch10) keeps its width: past its largest number the
    // addresses would lose their zeros and name other pages.
    const bool bPadded = (number.size() > 1 && number[0] == '0') || (firstNumber.size() > 1 && firstNumber[0] == '0');
    std::string next = std::to_string(std::stoll(number) + nAfter);
    if (bPadded && next.size() > number.size()) {
        next.assign(number.size(), '9');
    }
    if (bPadded && next.size() < number.size()) {
        next.insert(0, number.size() - next.size(), '0');
    }
    return strLast.substr(0, nStart) + next + strLast.substr(nEnd);
}

std::vector<std::string> UpdateReportLines(const UpdateReport& report)
{
    const std::pair<const char*, std::string> rows[] = {
        {"工程名:", report.strProject},
        {"新增网页:", std::to_string(report.nNew)},
        {"更新网页:", std::to_string(report.nUpdated)},
        {"未变网页:", std::to_string(report.nUnchanged)},
        {"已删除网页:", std::to_string(report.nRemoved)},
        {"下载网页失败:", std::to_string(report.nFailed)},
        {"网页保存路径:", report.strFolder},
    };
    std::vector<std::string> lines;
    for (const auto& [label, value] : rows) {
        lines.push_back(label);
        lines.push_back(std::string(9, ' ') + value);
    }
    return lines;
}

UpdateResult UpdateProject(const UpdateOptions& options, IDownloadNotify* pNotify, const std::atomic<bool>* pCancel)
{
    UpdateResult result;
    UpdateReport& report = result.report;
    report.strProject = options.strProject;

    // A first job killed before it wrote the project file leaves only its record: the file is made then.
    const bool bFileExists = options.bPagesGiven || files::IsRegularFile(options.strProjectFile);
    std::vector<CProjectObject> projects;
    if (options.bPagesGiven) {
        CProjectObject project;
        project.m_strName = options.strProject;
        project.m_pages = options.pages;
        projects.push_back(std::move(project));
    } else if (bFileExists) {
        CProjectStore store;
        store.SetPath(options.strProjectFile);
        store.Transfer(false);
        if (!store.LastTransferOk()) {
            result.code = UpdateResult::Code::NoProjectFile;
            result.strMessage =
                "cannot read the project file '" + options.strProjectFile + "': " + store.LastStatus().m_strMessage;
            return result;
        }
        store.GetProjects(projects);
    }
    const CProjectObject* pProject = nullptr;
    for (const CProjectObject& project : projects) {
        if (project.m_strName == options.strProject) {
            pProject = &project;
            break;
        }
    }
    const std::vector<CProjectInfor> noPages;
    const std::vector<CProjectInfor>& pages = pProject ? pProject->m_pages : noPages;

    // The project's folder: where its pages lie (a renamed project keeps them in the folder of its earlier
    // name), else where its first job was saving them.
    std::vector<std::string> localFiles;
    for (const CProjectInfor& page : pages) {
        localFiles.push_back(page.m_strLocalFile);
    }
    const std::string strSaveFolder = files::AbsolutePath(
        !pages.empty() ? SaveFolderForPages(localFiles)
                       : (options.strSaveFolder.empty() ? files::DocumentsFolder() : options.strSaveFolder));
    const std::string strFolder =
        projectFolderOf(files::Join(strSaveFolder, ProjectFolderName(options.strProject)), localFiles);
    const std::string strFolderSlash = strFolder + "/";
    report.strFolder = strFolder;
    if (!bFileExists && !CProjectRecord::Exists(strFolder)) {
        result.code = UpdateResult::Code::NoProjectFile;
        result.strMessage = "cannot read the project file '" + options.strProjectFile + "': there is no such file";
        return result;
    }
    if (!pProject && !CProjectRecord::Exists(strFolder)) {
        result.code = UpdateResult::Code::NoProject;
        result.strMessage = NoProjectMessage(options.strProjectFile, options.strProject);
        return result;
    }

    // A record that cannot be read is put aside: the update then works from the pages' addresses. One in
    // use is left alone, and so is the project.
    CProjectRecord record;
    bool bRecorded = CProjectRecord::Exists(strFolder);
    std::string strWhy;
    bool bRecordOk = record.Open(strFolder, true, &strWhy);
    if (record.Busy()) {
        result.code = UpdateResult::Code::Busy;
        result.strMessage = strWhy + "; nothing was updated";
        return result;
    }
    if (bRecordOk && !record.HoldProject()) {
        result.code = UpdateResult::Code::Busy;
        result.strMessage =
            "a job is saving pages into the project '" + options.strProject + "'; update it when the job has ended";
        return result;
    }
    // A record of another project (a folder copied) is set aside, so nothing of it is taken for this one's.
    if (bRecordOk && bRecorded) {
        if (!isProjectsRecord(record, options.strProject, pages, strFolderSlash)) {
            const std::string strOther = record.ProjectName();
            record.SetAside(".other");
            if (pNotify) {
                pNotify->OnDownloadMessage(WM_DOWNLOAD_NOTE,
                                           "The record in " + strFolder + " belongs to the project '" + strOther +
                                               "', not to this one; it is set aside as " + CProjectRecord::kFileName +
                                               ".other",
                                           0);
            }
            bRecorded = false;
            bRecordOk = record.Open(strFolder, true) && record.HoldProject();
        } else if (record.ProjectName() != options.strProject) {
            record.SetProjectName(options.strProject);
        }
    }
    JobDefinition definition;
    const bool bDefined = bRecordOk && record.LastDefinition(definition);
    std::map<std::string, RecordedPage> recorded;
    std::vector<RecordedPage> recordedOrder;
    if (bRecordOk && bRecorded) {
        recordedOrder = record.Pages();
        for (const RecordedPage& page : recordedOrder) {
            recorded[page.strFileName] = page;
        }
    }

    // The pages whose pictures are not all where they were saved.
    std::set<std::string> missingPictures;
    if (bRecordOk && bRecorded) {
        for (const std::string& strFile : record.ResourceFiles()) {
            const auto slash = strFile.find('/');
            if (slash != std::string::npos && !files::IsRegularFile(strFolderSlash + strFile)) {
                missingPictures.insert(strFile.substr(0, slash));
            }
        }
    }
    const bool bRendered = bDefined && definition.nRenderMs > 0;

    auto plan = std::make_shared<UpdatePlan>();
    plan->nMaxNew = std::max(0, options.nMaxNew);
    plan->strHistoryFolder = historyFolder(strFolder);
    std::set<std::string> knownUrls;
    std::set<std::string> knownFiles;
    std::vector<std::string> projectFiles;
    bool bAnyRendered = false;
    auto addSaved = [&](const std::string& strUrl, const std::string& strFile) {
        UpdatePage page;
        page.kind = UpdatePage::Kind::Saved;
        page.strUrl = strUrl;
        splitFileName(strFolderSlash, strFile, page.strName, page.strExt);
        auto it = recorded.find(strFile);
        if (it != recorded.end()) {
            page.strETag = it->second.strETag;
            page.strLastModified = it->second.strLastModified;
            page.strDigest = it->second.strDigest;
            page.bRender = it->second.bRendered;
            bAnyRendered = bAnyRendered || page.bRender;
        }
        // A page whose file or pictures went is saved again whatever the site says of it.
        page.bRefetch = !files::IsRegularFile(strFolderSlash + strFile) ||
                        missingPictures.count(files::FileName(ResourceFolderOf(strFolderSlash + strFile))) != 0;
        plan->pages.push_back(std::move(page));
        knownUrls.insert(strUrl);
        knownFiles.insert(strFile);
    };
    for (const CProjectInfor& page : pages) {
        // A page kept outside the project's folder (moved by hand) is not the update's to save.
        if (files::FolderOf(page.m_strLocalFile) + "/" != strFolderSlash &&
            files::FolderOf(page.m_strLocalFile) != strFolder) {
            continue;
        }
        addSaved(page.m_strUrl, files::FileName(page.m_strLocalFile));
        projectFiles.push_back(files::FileName(page.m_strLocalFile));
    }
    // Pages a killed job saved before it could write the project file join it, in the order they came;
    // a page the project held once was removed from it, and stays out.
    std::set<std::string> listed;
    if (bRecordOk && bRecorded) {
        record.SetListed(projectFiles);
        for (std::string& strFile : record.ListedFiles(projectFiles)) {
            listed.insert(std::move(strFile));
        }
    }
    std::vector<CProjectInfor> recovered;
    const size_t nProjectPages = plan->pages.size();
    for (const RecordedPage& page : recordedOrder) {
        if (knownFiles.count(page.strFileName) == 0 && listed.count(page.strFileName) == 0 &&
            files::IsRegularFile(strFolderSlash + page.strFileName)) {
            addSaved(page.strListUrl.empty() ? page.strUrl : page.strListUrl, page.strFileName);
            recovered.push_back({page.strTitle, strFolderSlash + page.strFileName, page.strUrl, 0});
        }
    }
    // Pages of an interrupted job's list never saved.
    if (bRecordOk && bRecorded) {
        for (const PlannedPage& page : record.UnsavedPages()) {
            // The name is the job's: it reserved it with an empty file, or was killed after writing the
            // page and before recording it. Either way the page is saved (again) under it.
            if (knownUrls.count(page.strUrl) != 0 || knownFiles.count(page.strName + page.strExt) != 0) {
                continue;
            }
            UpdatePage planned;
            planned.kind = UpdatePage::Kind::New;
            planned.strUrl = page.strUrl;
            planned.strName = page.strName;
            planned.strExt = page.strExt;
            planned.bRender = bRendered;
            plan->pages.push_back(std::move(planned));
            knownUrls.insert(page.strUrl);
        }
    }

    // The series the project's pages follow: as its job recorded it, else from its first and last page.
    std::string strFirst;
    std::string strLast;
    if (bDefined && definition.nMode == 0) {
        strFirst = definition.strFirstUrl;
        strLast = definition.strLastUrl.empty() ? definition.strFirstUrl : definition.strLastUrl;
    } else if (!bDefined && pages.size() >= 2) {
        CUrlSequence sequence;
        sequence.SetRange(pages.front().m_strUrl, pages.back().m_strUrl);
        if (sequence.Check() == 0) {
            strFirst = pages.front().m_strUrl;
            strLast = pages.back().m_strUrl;
        }
    }
    long long nSeriesLength = 0;
    // A page alone is no series: its address may hold any number (a port, a part of the host).
    if (!strFirst.empty() && strFirst != strLast && plan->nMaxNew > 0) {
        std::vector<std::string> urls;
        std::vector<std::string> names;
        std::string strExt;
        CUrlSequence sequence;
        sequence.SetRange(strFirst, strLast);
        if (sequence.Expand(urls, names, 0, strExt) == 0) {
            nSeriesLength = static_cast<long long>(urls.size());
        }
        // Enough numbers for every page wanted with a gap of one before each.
        const long long nProbes = 2LL * plan->nMaxNew + plan->nMissingInARow;
        const std::string strFurther = SeriesAddressAfter(strFirst, strLast, nProbes);
        std::vector<std::string> probeUrls;
        std::vector<std::string> probeNames;
        std::vector<std::string> allLocal = localFiles;
        for (const CProjectInfor& page : recovered) {
            allLocal.push_back(page.m_strLocalFile);
        }
        sequence.SetRange(strFirst, strFurther);
        if (nSeriesLength > 0 && !strFurther.empty() &&
            sequence.Expand(probeUrls, probeNames, NextAddCount(allLocal), strExt) == 0 &&
            static_cast<long long>(probeUrls.size()) > nSeriesLength) {
            probeUrls.erase(probeUrls.begin(), probeUrls.begin() + nSeriesLength);
            probeNames.erase(probeNames.begin(), probeNames.begin() + nSeriesLength);
            if (MakePageNamesUnique(probeNames, strExt, strFolderSlash)) {
                for (size_t k = 0; k < probeUrls.size(); ++k) {
                    if (knownUrls.count(probeUrls[k]) != 0) {
                        continue;
                    }
                    UpdatePage probe;
                    probe.kind = UpdatePage::Kind::Probe;
                    probe.strUrl = probeUrls[k];
                    probe.strName = probeNames[k];
                    probe.strExt = strExt;
                    probe.bRender = bRendered;
                    plan->pages.push_back(std::move(probe));
                }
            }
        }
    }
    // A top page's job: the top page (the project's first page) is read again for new links.
    if (bDefined && definition.nMode == 1 && nProjectPages > 0) {
        const RecordedPage* pTop = nullptr;
        auto it = recorded.find(plan->pages[0].strName + plan->pages[0].strExt);
        if (it != recorded.end()) {
            pTop = &it->second;
        }
        if (plan->pages[0].strUrl == definition.strTopUrl || (pTop && pTop->strListUrl == definition.strTopUrl)) {
            plan->bTopLinks = 1;
            plan->strFirstLink = definition.strFirstUrl;
            plan->strLastLink = definition.strLastUrl;
            for (size_t k = 1; k < plan->pages.size(); ++k) {
                plan->savedLinks.push_back(plan->pages[k].strUrl);
            }
        }
    }

    CDownloadTask task;
    // The job saves into the project's folder, whatever its name is now.
    task.m_strProjectName = files::FileName(strFolder);
    task.m_strSaveFolder = files::FolderOf(strFolder);
    task.m_nMode = 2;
    task.m_hNotifyWnd = pNotify;
    if (bDefined) {
        task.m_bComplete = definition.bComplete;
        task.m_bKeepScripts = definition.bKeepScripts;
        task.m_strCookieFile = definition.strCookieFile;
        task.m_nConnections = definition.nConnections;
        task.m_nWaitMs = definition.nWaitMs;
        task.m_bSameSite = definition.bSameSite;
        task.m_bSubdomains = definition.bSubdomains;
        task.m_strUserAgent = definition.strUserAgent;
    }
    // Pages saved as a browser rendered them are rendered again, never written over with the bare page.
    if (bRendered || bAnyRendered) {
        task.m_bRender = 1;
        if (definition.nRenderMs > 0) {
            task.m_nRenderTimeoutMs = definition.nRenderMs;
        }
    }
    if (options.nConnections > 0) {
        task.m_nConnections = options.nConnections;
    }
    if (options.nWaitMs >= 0) {
        task.m_nWaitMs = options.nWaitMs;
    }
    if (task.m_bComplete || task.m_bRender) {
        for (const CProjectInfor& page : pages) {
            task.m_projectPages.push_back({page.m_strUrl, page.m_strLocalFile});
        }
    }
    task.m_pUpdate = plan;
    if (!bDefined && bRecordOk) {
        // A project without a record gets one now, from what its pages show.
        JobDefinition derived;
        derived.strFirstUrl = strFirst;
        derived.strLastUrl = strLast;
        derived.strProject = options.strProject;
        if (!strFirst.empty()) {
            record.BeginJob(derived);
            record.LastDefinition(definition);
        }
    }
    record.SetUpdating(true);
    CUpdateRecorder recorder(bRecordOk ? &record : nullptr);
    task.m_pRecorder = &recorder;
    DownloadWorker(&task, pCancel);

    // What happened to each page; pages a killed job saved count as new to the project.
    std::vector<CProjectInfor> added = recovered;
    std::map<std::string, const SavedTransfer*> savedByUrl;
    for (const SavedTransfer& page : recorder.saved) {
        savedByUrl[page.strListUrl] = &page;
    }
    std::string strSeriesEnd;
    for (const auto& [nIndex, entry] : recorder.outcomes) {
        const auto& [strUrl, outcome] = entry;
        const bool bRecovered = static_cast<size_t>(nIndex) >= nProjectPages &&
                                static_cast<size_t>(nIndex) < plan->pages.size() &&
                                plan->pages[nIndex].kind == UpdatePage::Kind::Saved;
        switch (outcome) {
        case PageOutcome::New: {
            ++report.nNew;
            auto it = savedByUrl.find(strUrl);
            if (it != savedByUrl.end()) {
                added.push_back({it->second->strTitle, it->second->strLocalFile, it->second->strUrl, 0});
            }
            if (static_cast<size_t>(nIndex) < plan->pages.size() &&
                plan->pages[nIndex].kind == UpdatePage::Kind::Probe) {
                strSeriesEnd = strUrl;
            }
            break;
        }
        case PageOutcome::Updated:
            ++(bRecovered ? report.nNew : report.nUpdated);
            break;
        case PageOutcome::Unchanged:
            ++(bRecovered ? report.nNew : report.nUnchanged);
            break;
        case PageOutcome::Removed:
            ++report.nRemoved;
            if (static_cast<size_t>(nIndex) < plan->pages.size() &&
                plan->pages[nIndex].kind == UpdatePage::Kind::Saved) {
                report.removedUrls.push_back(strUrl);
            } else {
                report.absentUrls.push_back(strUrl);
            }
            break;
        case PageOutcome::Failed:
            ++report.nFailed;
            report.failedUrls.push_back(strUrl);
            break;
        case PageOutcome::Missing:
            break;
        }
    }
    report.savedPages = recovered;
    for (const SavedTransfer& page : recorder.saved) {
        report.savedPages.push_back({page.strTitle, page.strLocalFile, page.strUrl, 0});
    }
    if (!strSeriesEnd.empty() && definition.nId != 0 && definition.nMode == 0) {
        record.SetLastUrl(definition.nId, strSeriesEnd);
    }
    report.addedPages = added;
    bool bListed = true;
    if (!options.bPagesGiven && (!added.empty() || !pProject)) {
        ProjectFileStatus status;
        bListed = AppendPagesToProjectFile(options.strProjectFile, options.strProject, added, &status);
        if (!bListed) {
            result.code = UpdateResult::Code::NotWritten;
            result.strMessage = "the pages were saved, but the project file was not updated: " + status.m_strMessage;
        }
    }
    if (bListed && bRecordOk) {
        std::vector<std::string> addedFiles;
        for (const CProjectInfor& page : added) {
            addedFiles.push_back(files::FileName(page.m_strLocalFile));
        }
        record.SetListed(addedFiles);
    }
    return result;
}
