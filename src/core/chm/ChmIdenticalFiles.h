#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct ChmBuildParams;

// What storing identical files once did to one build's working folder.
struct ChmSharing
{
    int m_nFiles = 0;                  // resource files the pages brought
    int m_nDropped = 0;                // of them, copies of content another file holds
    std::uint64_t m_nDroppedBytes = 0; // their size together
};

// After the pages were copied into the working folder: every resource file whose content another file
// there already holds (in the order the book lists them: a page's resources, then the next page's) is
// removed, and every reference to it in the copied pages, their frames and style sheets points at the
// one copy kept. Only the copies in the working folder change, never the user's saved pages. False,
// with the cause in why, when a copied file cannot be rewritten or pCancel is set.
bool StoreIdenticalFilesOnce(const ChmBuildParams& params,
                             std::string* why = nullptr,
                             const std::atomic<bool>* pCancel = nullptr,
                             ChmSharing* pSharing = nullptr);
