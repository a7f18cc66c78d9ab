#pragma once

#include <string>
#include <unordered_map>

#include "platform/ScratchTable.h"

// The resources one download job has asked for, by address as compared (AddressKey: "HTTP://Host:80/a.gif"
// and "http://host/a.gif" are one address). Each address is fetched once per job: the first page that
// uses it gets the fetched file, a later page a hard link to that copy (a copy where the file system has
// no links), and an address that failed is not asked for again.
//
// A job of thousands of pages sees tens of thousands of addresses and placed copies, so the table is a
// scratch table on disk; only the fetched files still waiting for their page are known in memory.
class CJobResources
{
public:
    enum class State
    {
        Unknown,
        Running,
        Ready,
        Failed
    };

    CJobResources();
    // Removes fetched files that were never placed.
    ~CJobResources();
    CJobResources(const CJobResources&) = delete;
    CJobResources& operator=(const CJobResources&) = delete;

    State StateOf(const std::string& strUrl) const;
    // A request for the address has been queued on behalf of page nPage.
    void Started(const std::string& strUrl, int nPage);
    // The request ended: the body is in strTempFile (handed over), or it failed for strWhy.
    void Fetched(const std::string& strUrl, const std::string& strTempFile);
    void Failed(const std::string& strUrl, const std::string& strWhy);
    // Forgets requests queued for pages after nPage (abandoned); their addresses count as unknown again.
    void ForgetPagesAbove(int nPage);

    // The files placed below strFolder are gone (a failed page's folder was removed): their addresses
    // are fetched again when a later page needs them.
    void ForgetPlacedIn(const std::string& strFolder);

    // Puts a Ready address's body at strPath, replacing what is there. False (with pWhy) when that fails;
    // the address is then failed for the rest of the job.
    bool Place(const std::string& strUrl, const std::string& strPath, std::string* pWhy = nullptr);
    // Why a Failed address failed.
    std::string WhyFailed(const std::string& strUrl) const;

private:
    enum Statement
    {
        kStateOf,
        kStarted,
        kReady,
        kFailed,
        kForgetAbove,
        kPlacedIn,
        kForgetPlacedIn,
        kEntryOf,
        kHolderOf,
        kHeld,
        kFirstCopy,
        kWhy,
        kErase
    };
    void erase(const std::string& strUrl);

    CScratchTable m_table;
    std::unordered_map<std::string, std::string> m_temp; // fetched, not placed yet: address → file
};
