#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "complete/PageRequisites.h"

// A page a browser has already built, to be saved on its own as a complete page.
struct DocumentSaveRequest
{
    std::string strDocument; // the page's markup, UTF-8
    std::string strBaseUrl;  // the address it is shown at: its relative references resolve against it
    std::string strPagePath; // the file to write; its resources go into the folder beside it
    // Netscape cookie-file lines every request for the page's files carries (a login made in the browser).
    std::vector<std::string> cookieLines;
};

// How a document save ended.
struct DocumentSaveResult
{
    bool bOk = false;
    std::string strWhy; // why the page was not written, in English
    int nFiles = 0;     // files saved into the resource folder
    int nFailed = 0;    // files that could not be fetched (or were left out): they keep their web address
};

// Saves a given document as a complete page: its pictures, style sheets, fonts and icons are fetched
// through a transfer queue of its own into the page's resource folder (pictures held as data:
// addresses are written there as files), and the page is written pointing at them, with every script,
// event handler and <noscript> taken out. Each file is reported once it was fetched or failed. A
// resource folder left empty is removed. Blocks until done; call it off the interface thread. Stops
// fetching once *pCancel is set, and then does not write the page.
DocumentSaveResult SaveDocumentComplete(const DocumentSaveRequest& request,
                                        const RequisiteReport& report,
                                        const std::atomic<bool>* pCancel = nullptr);
