/*
 * Saves an already built page as a complete page. It creates the resource folder beside the page
 * file and opens an HTTP session that carries the request's cookies. It then hands
 * SaveCompletePage two callbacks: one fetches each batch of files through the session's queue, and
 * one counts and reports each finished file. fetchBatch queues every request with a completion
 * handler that moves the download to its final path, then polls until every handler has run. A
 * resource folder that this call created and left empty is removed at the end.
 */
#include "complete/DocumentSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "complete/CompletePage.h"
#include "complete/CompleteSave.h"
#include "download/HttpSession.h"
#include "download/ResourceDownload.h"
#include "download/TransferQueue.h"
#include "platform/Files.h"
#include "project/PageFiles.h"

namespace
{

// Fetches a batch of the page's files on the queue, each straight into its place.
void fetchBatch(CTransferQueue& queue,
                std::vector<RequisiteTransfer>& batch,
                const std::string& strFolder,
                const std::atomic<bool>* pCancel)
{
    // Each onDone handler counts this down. The handlers hold references to it and to their
    // transfer, and these stay valid because the function only returns once the count reaches
    // zero.
    std::size_t nLeft = batch.size();
    for (RequisiteTransfer& t : batch) {
        TransferRequest request;
        request.kind = TransferRequest::Kind::File;
        request.strUrl = t.strUrl;
        request.strTempFolder = strFolder;
        request.strTempName = files::FileName(t.strPath);
        if (!t.strReferer.empty()) {
            request.headers.push_back("Referer: " + t.strReferer);
        }
        request.nMaxBytes = kMaxResourceSize;
        request.pCancel = pCancel;
        request.onDone = [&t, &nLeft](TransferResult& result) {
            --nLeft;
            if (result.nResult != 0) {
                t.strWhy = result.strWhy;
                return;
            }
            // The download first lands under its temporary name in the folder. Renaming moves it
            // to t.strPath; if the rename fails, the downloaded file is deleted so it does not
            // stay in the resource folder.
            if (std::rename(result.strFile.c_str(), t.strPath.c_str()) != 0) {
                t.strWhy = "cannot rename the download to " + t.strPath + ": " + std::strerror(errno);
                std::error_code ec;
                std::filesystem::remove(result.strFile, ec);
                return;
            }
            t.bOk = true;
        };
        queue.Add(std::move(request));
    }
    // Every request ends: a cancel ends the waiting and running ones at once, a stall after its time-out.
    while (nLeft > 0) {
        if (pCancel && pCancel->load()) {
            queue.EndWaits();
        }
        queue.Poll(100);
    }
}

// True when the folder exists and holds nothing.
bool isEmptyFolder(const std::string& strFolder)
{
    std::error_code ec;
    // The error code is checked last because is_empty can fail after is_directory succeeded. Any
    // error counts as not empty, so the folder is kept.
    return std::filesystem::is_directory(strFolder, ec) && std::filesystem::is_empty(strFolder, ec) && !ec;
}

} // namespace

DocumentSaveResult SaveDocumentComplete(const DocumentSaveRequest& request,
                                        const RequisiteReport& report,
                                        const std::atomic<bool>* pCancel)
{
    DocumentSaveResult result;
    if (request.strPagePath.empty()) {
        result.strWhy = "no file to save the page to";
        return result;
    }
    const std::string strResourceFolder = ResourceFolderOf(request.strPagePath);
    // This is recorded before the folder is created, so only a folder this call made can be
    // removed at the end.
    const bool bFolderWasThere = files::IsFolder(strResourceFolder);
    if (!files::CreateFolders(strResourceFolder)) {
        result.strWhy = "cannot create the folder " + strResourceFolder + ": " + std::strerror(errno);
        return result;
    }

    CHttpSession session;
    std::string strWhy;
    // With no cookie lines, no cookies are set. If the given lines cannot be set, the save stops
    // before anything is fetched.
    if (!request.cookieLines.empty() && !session.SetCookies(std::string(), request.cookieLines, &strWhy)) {
        result.strWhy = strWhy;
        return result;
    }
    CTransferQueue& queue = session.Queue();

    CCompletePage page(request.strDocument, request.strBaseUrl, files::FileName(strResourceFolder), false);
    CompleteSaveTarget target;
    target.strPageUrl = request.strBaseUrl;
    target.strResourceFolder = strResourceFolder;
    target.strPagePath = request.strPagePath;
    target.bKeepScripts = 0;
    target.bInlinePictures = true;
    result.bOk = SaveCompletePage(
        page, target,
        [&](std::vector<RequisiteTransfer>& batch) { fetchBatch(queue, batch, strResourceFolder, pCancel); },
        [&](const RequisiteTransfer& t) {
            // Every finished transfer goes into exactly one count: bOk picks nFiles, otherwise
            // nFailed.
            ++(t.bOk ? result.nFiles : result.nFailed);
            if (report) {
                report(t);
            }
        },
        pCancel, &result.strWhy);
    std::error_code ec;
    // This runs whether the save succeeded, failed or was cancelled.
    if (!bFolderWasThere && isEmptyFolder(strResourceFolder)) {
        std::filesystem::remove(strResourceFolder, ec);
    }
    return result;
}
