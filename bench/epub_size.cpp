// Binds a project made like a real manual (every page's .files folder holds its own copy of the site's
// sheet, icons and logo, and a few pictures of its own) into an EPUB book and a compiled help book, and
// prints how many resource bytes each book stores against the distinct bytes the project holds.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

#include "book/EpubBuilder.h"
#include "chm/ChmBookReader.h"
#include "chm/ChmBuildParams.h"
#include "chm/ChmBuildWorker.h"
#include "chm/ChmWriter.h"
#include "platform/Files.h"
#include "project/PageFiles.h"

namespace
{

// Each of the 200 pages saves 2 + kIcons + kOwnPictures = 9 resource files, so the project holds
// 1800 files. Only 7 of them are distinct site files (sheet, logo, 5 icons), plus 2 × 200 = 400
// pictures of each page's own, so 407 are distinct.
constexpr int kPages = 200;
constexpr int kIcons = 5;
constexpr int kOwnPictures = 2;

// A GIF header, then bytes that do not compress, from seed.
std::string picture(std::size_t nBytes, unsigned seed)
{
    // resize pads with zero bytes after the 6-byte header, and the loop then overwrites every byte
    // from index 6 on. The same seed therefore always gives the same bytes.
    std::string image = "GIF89a";
    image.resize(nBytes);
    for (std::size_t k = 6; k < image.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        // Each byte is the top 8 bits of a linear congruential step, so the data looks random and
        // does not compress.
        image[k] = static_cast<char>(seed >> 24);
    }
    return image;
}

long long fileSize(const std::string& path)
{
    struct stat st
    {};
    // A book that was never written prints as -1 bytes.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

} // namespace

int main()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = files::MakeUniqueFolder(tmp && *tmp ? tmp : "/tmp", "trawlix-bench-epub-size-");
    if (root.empty()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::string project = files::Join(root, "save");
    files::CreateFolders(project);
    // The sheet names logo.gif and icon0.gif to icon4.gif. It is padded with spaces to exactly
    // 8192 bytes, so every page's copy is identical.
    std::string sheet = "body { background: url(logo.gif) no-repeat }\n";
    for (int j = 0; j < kIcons; ++j) {
        sheet += ".i" + std::to_string(j) + " { background: url(icon" + std::to_string(j) + ".gif) }\n";
    }
    sheet.resize(8192, ' ');
    EpubBuildParams params;
    params.m_strEpubFile = files::Join(root, "bench.epub");
    params.m_strBookName = params.m_strProjectName = "bench";
    // Keyed by content, so the 200 identical copies of a file count once. nCopies adds up every
    // write.
    std::map<std::string, long long> distinct; // content → size
    long long nCopies = 0;
    auto save = [&](const std::string& path, const std::string& data) {
        files::WriteFile(path, data);
        distinct[data] = static_cast<long long>(data.size());
        nCopies += static_cast<long long>(data.size());
    };
    for (int i = 0; i < kPages; ++i) {
        const std::string name = "page" + std::to_string(i);
        const std::string resources = files::Join(project, name + ".files");
        files::CreateFolder(resources);
        // The sheet's href is relative to the project folder, where the page itself is written.
        std::string html = "<html><head><title>" + name + "</title><link rel=\"stylesheet\" href=\"" + name +
                           ".files/site.css\"></head><body>";
        save(files::Join(resources, "site.css"), sheet);
        // Seed 1 on every page, so all 200 logos are byte-for-byte the same.
        save(files::Join(resources, "logo.gif"), picture(20 * 1024, 1));
        for (int j = 0; j < kIcons; ++j) {
            save(files::Join(resources, "icon" + std::to_string(j) + ".gif"),
                 picture(2048, 100 + static_cast<unsigned>(j)));
        }
        for (int j = 0; j < kOwnPictures; ++j) {
            const std::string pic = "fig" + std::to_string(j) + ".gif";
            // Seeds run from 1000 to 1399, one per page and picture, and never meet the icon seeds
            // 100 to 104. For example, page 3's fig1 uses seed 1000 + 3·2 + 1 = 1007.
            save(files::Join(resources, pic), picture(8192, 1000 + static_cast<unsigned>(i * kOwnPictures + j)));
            html += "<p class=\"i" + std::to_string(j) + "\">Figure " + std::to_string(j) + "</p><img src=\"" + name +
                    ".files/" + pic + "\" alt=\"\">";
        }
        const std::string page = files::Join(project, name + ".htm");
        // Pages are written directly, not through save, so their HTML counts in neither the copies
        // nor the distinct bytes.
        files::WriteFile(page, html + "</body></html>");
        CProjectInfor record;
        record.m_strTitle = name;
        record.m_strLocalFile = page;
        params.m_pages.push_back(record);
    }
    const EpubBuildResult result = EpubBuildWorker(params);

    ChmBuildParams chm;
    chm.m_strChmFile = ChmFilePath(root, "bench");
    chm.m_strBookName = "bench";
    std::vector<std::string> pageFiles;
    std::vector<std::string> titles;
    for (const auto& record : params.m_pages) {
        pageFiles.push_back(record.m_strLocalFile);
        titles.push_back(record.m_strTitle);
    }
    const std::string work = files::Join(root, "work");
    files::CreateFolder(work);
    chm.SetPages(pageFiles, work);
    chm.SetTitles(titles);
    const bool bChmBuilt = ChmBuildWorker(chm, {}).Succeeded();
    // Each saved resource looked up by its path: chmlib's listing of a book whose directory spans several
    // chunks starts at the second one, so it is not asked.
    long long nInChm = 0;
    int nChmObjects = 0;
    CChmBookReader reader;
    if (reader.Open(chm.m_strChmFile)) {
        for (const auto& page : pageFiles) {
            std::vector<std::string> saved;
            // Lists the files of this page's .files folder, each path beginning with the project
            // folder.
            ListTree(ResourceFolderOf(page), saved);
            for (const auto& path : saved) {
                std::string data;
                // Strips the project folder and its slash, so root/save/page3.files/logo.gif is
                // looked up as /page3.files/logo.gif. A path the book cannot read is left out of
                // both counts.
                if (reader.Read("/" + path.substr(project.size() + 1), data)) {
                    nInChm += static_cast<long long>(data.size());
                    ++nChmObjects;
                }
            }
        }
    }

    long long nInBook = 0;
    int nEntries = 0;
    int nError = 0;
    if (zip_t* book = zip_open(params.m_strEpubFile.c_str(), ZIP_RDONLY, &nError)) {
        const zip_int64_t n = zip_get_num_entries(book, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            // Only entries under EPUB/res/ count, and st.size is the uncompressed size. A ratio of
            // 1.00 thus means each distinct resource is stored once; if the EPUB cannot be opened,
            // it reports 0 entries.
            if (zip_stat_index(book, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
                std::string(st.name).rfind("EPUB/res/", 0) == 0) {
                nInBook += static_cast<long long>(st.size);
                ++nEntries;
            }
        }
        zip_close(book);
    }
    long long nDistinct = 0;
    for (const auto& [data, size] : distinct) {
        nDistinct += size;
    }
    std::printf("pages: %d; resource files in the project: %d (%lld bytes), distinct: %zu (%lld bytes)\n", kPages,
                kPages * (2 + kIcons + kOwnPictures), nCopies, distinct.size(), nDistinct);
    std::printf("EPUB: %d resource entries, %lld bytes of resources (%.2f of the distinct bytes), book %lld bytes%s\n",
                nEntries, nInBook, nDistinct > 0 ? static_cast<double>(nInBook) / static_cast<double>(nDistinct) : 0.0,
                fileSize(params.m_strEpubFile), result.Succeeded() ? "" : " (FAILED)");
    std::printf("CHM: %d resource objects, %lld bytes of resources (%.2f of the distinct bytes), book %lld bytes%s\n",
                nChmObjects, nInChm, nDistinct > 0 ? static_cast<double>(nInChm) / static_cast<double>(nDistinct) : 0.0,
                fileSize(chm.m_strChmFile), bChmBuilt ? "" : " (FAILED)");
    // Removes the project, both books and the work folder; the exit status depends only on whether
    // both books were built.
    files::RemoveTree(root);
    return result.Succeeded() && bChmBuilt ? 0 : 1;
}
