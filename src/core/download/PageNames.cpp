/*
 * Chooses the file names of a job's pages, where each page takes a file name plus extension and a
 * folder name.files, so that no name clashes with another page of the job or with one already in
 * the project folder. CPageNameSet tells whether a name is taken (by the job through IsTakenInJob,
 * by a folder snapshot after ListFolder, or else on disk). When reserving, it claims a name by
 * creating an empty page file and its folder, so that another job saving into the same folder
 * cannot take it too. MakePageNamesUnique passes every name of a list through the set, and
 * ReleasePageName removes a claim.
 */
#include "PageNames.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"

namespace
{

// A name that would put a file outside its folder (or nowhere).
bool isUnsafeName(const std::string& strName)
{
    // A backslash is refused as well as a slash, so the name stays a single path component.
    return strName.empty() || strName == "." || strName == ".." || strName.find_first_of("/\\") != std::string::npos;
}

bool exists(const std::string& path)
{
    struct stat st
    {};
    // lstat: a symbolic link counts as taken even when its target is gone.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

CPageNameSet::CPageNameSet(std::string strProjectFolder, std::string strExt, bool bReserve)
    : m_strProjectFolder(std::move(strProjectFolder))
    , m_strExt(std::move(strExt))
    , m_bReserve(bReserve && !m_strProjectFolder.empty())
{
    // The trailing slash lets a name be appended directly.
    if (!m_strProjectFolder.empty() && m_strProjectFolder.back() != '/') {
        m_strProjectFolder.push_back('/');
    }
}

bool CPageNameSet::IsTaken(const std::string& strName) const
{
    if (IsTakenInJob(strName)) {
        return true;
    }
    if (m_bListed) {
        // The listing is a snapshot: files made after ListFolder are not seen. Either the page
        // file or its .files folder blocks the name.
        return m_listing.count(strName + m_strExt) != 0 || m_listing.count(strName + ".files") != 0;
    }
    return !m_strProjectFolder.empty() &&
           (exists(m_strProjectFolder + strName + m_strExt) || exists(m_strProjectFolder + strName + ".files"));
}

void CPageNameSet::ListFolder()
{
    m_listing.clear();
    // Set even when the folder cannot be opened, so IsTaken then finds nothing on disk.
    m_bListed = true;
    if (m_strProjectFolder.empty()) {
        return;
    }
    DIR* pDir = ::opendir(m_strProjectFolder.c_str());
    if (!pDir) {
        return; // not made yet: nothing in it is taken
    }
    while (const dirent* pEntry = ::readdir(pDir)) {
        m_listing.insert(pEntry->d_name);
    }
    ::closedir(pDir);
}

CPageNameSet::Claim CPageNameSet::claim(const std::string& strName) const
{
    const std::string page = m_strProjectFolder + strName + m_strExt;
    // O_EXCL makes the check and the creation one step: of two claimants only one gets the file.
    const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // EEXIST means the name is in use; any other error, such as a missing folder or no
        // permission, is Unwritable.
        return errno == EEXIST ? Claim::Taken : Claim::Unwritable;
    }
    ::close(fd);
    const std::string folder = m_strProjectFolder + strName + ".files";
    if (::mkdir(folder.c_str(), 0777) != 0 && errno == EEXIST) {
        // Another page's folder (a job saving pages with another extension).
        ::unlink(page.c_str());
        return Claim::Taken;
    }
    return Claim::Reserved;
}

bool CPageNameSet::reserve(const std::string& strName, bool& bReserved) const
{
    const Claim result = claim(strName);
    bReserved = result == Claim::Reserved;
    // Not writable here: the name is only checked, and saving the page will tell why it fails.
    return bReserved || (result == Claim::Unwritable && !IsTaken(strName));
}

bool CPageNameSet::ReserveChosen(std::string& strName)
{
    // No folder: nothing is claimed and the name stays as given.
    if (m_strProjectFolder.empty()) {
        return false;
    }
    const Claim first = claim(strName);
    if (first != Claim::Taken) {
        // Reserved or Unwritable keeps the chosen name; only Reserved returns true.
        return first == Claim::Reserved;
    }
    // Example: with index taken, index_2, index_3 and so on are tried until one is not Taken; an
    // Unwritable one is accepted and false is returned.
    for (int n = 2;; ++n) {
        const std::string name = strName + "_" + std::to_string(n);
        if (IsTakenInJob(name)) {
            continue;
        }
        const Claim result = claim(name);
        if (result == Claim::Taken) {
            continue;
        }
        m_job.insert(name);
        strName = name;
        return result == Claim::Reserved;
    }
}

std::string CPageNameSet::Take(const std::string& strName, bool* pReserved)
{
    bool bReserved = false;
    std::string name = strName;
    for (int n = 2;; ++n) {
        // Suffixes are built from the original name: with a and a_2 taken, the result is a_3, not
        // a_2_2.
        if (m_bReserve ? !IsTakenInJob(name) && reserve(name, bReserved) : !IsTaken(name)) {
            break;
        }
        name = strName + "_" + std::to_string(n);
    }
    m_job.insert(name);
    if (pReserved) {
        *pReserved = bReserved;
    }
    return name;
}

std::string PageFileExtension(const std::string& strExt)
{
    // A value holding a path separator is read as a file path and gives the extension of its last
    // component, or .htm when it has none: "t/page.html" gives ".html" and "t/page" gives ".htm".
    // Any other value is returned as it is.
    auto separator = strExt.find_last_of("/\\");
    if (separator == std::string::npos) {
        return strExt;
    }
    std::string tail = strExt.substr(separator + 1);
    auto dot = tail.rfind('.');
    return dot == std::string::npos ? ".htm" : tail.substr(dot);
}

bool MakePageNamesUnique(std::vector<std::string>& names,
                         std::string& strExt,
                         const std::string& strProjectFolder,
                         const std::function<bool()>& stopped,
                         std::vector<bool>* pReserved)
{
    // strExt is rewritten in place, so the caller learns the extension the names were made for;
    // names are reserved only when pReserved is given.
    strExt = PageFileExtension(strExt);
    CPageNameSet taken(strProjectFolder, strExt, pReserved != nullptr);
    return MakePageNamesUnique(names, taken, stopped, pReserved);
}

bool MakePageNamesUnique(std::vector<std::string>& names,
                         CPageNameSet& taken,
                         const std::function<bool()>& stopped,
                         std::vector<bool>* pReserved)
{
    if (pReserved) {
        pReserved->assign(names.size(), false);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // stopped is polled on every 256th name, starting with the first; on a false return the
        // names from i onward stay as given.
        if (stopped && i % 256 == 0 && stopped()) {
            return false;
        }
        std::string& name = names[i];
        // Example: an empty name at index 4 becomes 005; if the job already took that name, it
        // becomes 0005, and Take may still add a suffix.
        if (isUnsafeName(name)) {
            name = "00" + std::to_string(i + 1);
        }
        if (taken.IsTakenInJob(name)) {
            name = "000" + std::to_string(i + 1);
        }
        bool bReserved = false;
        name = taken.Take(name, &bReserved);
        if (pReserved) {
            (*pReserved)[i] = bReserved;
        }
    }
    return true;
}

void ReleasePageName(const std::string& strProjectFolder, const std::string& strName, const std::string& strExt)
{
    const std::string folder = files::Join(strProjectFolder, "");
    const std::string page = folder + strName + strExt;
    struct stat st
    {};
    // Only an empty regular file is removed, such as the placeholder a claim leaves, so a written
    // page file stays. The .files folder is removed whatever it holds.
    if (::lstat(page.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        ::unlink(page.c_str());
    }
    files::RemoveTree(folder + strName + ".files");
}
