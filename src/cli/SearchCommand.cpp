/*
 * Offers two commands over the search index at CSearchIndex::DefaultPath. RunSearch reads one
 * query and its options into a SearchScope and rejects a project that the given file does not
 * list. It then brings that file's pages into the index without waiting for other writers, and
 * prints each hit as three tab-separated fields. RunIndex only brings one project file's pages
 * into the index and prints the counts.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Commands.h"
#include "project/ProjectStore.h"
#include "search/SearchIndex.h"

namespace
{

// Printed to stdout for --help and to stderr after an argument error.
const char kSearchUsage[] =
    "usage: trawlix-cli search QUERY [--project-file FILE] [--project NAME] [--limit N]\n"
    "\n"
    "Finds saved pages whose title or text holds the query, best first: one line per page,\n"
    "FILE<TAB>TITLE<TAB>SNIPPET, with the matches in the snippet between \xE3\x80\x90 and \xE3\x80\x91.\n"
    "Chinese is found at any length (\"\xE9\xBC\xA0\", \"\xE5\x86\x85\xE6\xA0\xB8\"); words, \"quoted phrases\" "
    "(or \xE2\x80\x9C...\xE2\x80\x9D),\n"
    "word*, -word, AND, OR, NOT and parentheses work as usual; -word and NOT leave pages out within\n"
    "their own parentheses. The index covers every page saved with a project file;\n"
    "--project-file brings that file's pages up to date first and searches only them.\n"
    "\n"
    "  --limit N   at most N hits (default 20, 0 for all)\n"
    "\n"
    "Exit status: 0 pages found, 1 none found (or the index cannot be used), 2 bad arguments or query.\n";

const char kIndexUsage[] = "usage: trawlix-cli index PROJECT-FILE\n"
                           "\n"
                           "Indexes the pages of a project file for search: new pages and pages changed on disk\n"
                           "are read, pages the file no longer lists are dropped. Prints how many pages it holds.\n";

// Whether the project file lists a project of that name; true too when the file cannot be read, which
// the index reports in its own words.
bool holdsProject(const std::string& strProjectFile, const std::string& strProject)
{
    CProjectStore store;
    store.SetPath(strProjectFile);
    store.Transfer(false);
    if (!store.LastTransferOk()) {
        return true;
    }
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    // An exact, case-sensitive comparison of the name.
    return std::any_of(projects.begin(), projects.end(),
                       [&](const CProjectObject& project) { return project.m_strName == strProject; });
}

} // namespace

int RunSearch(const CliArgs& args)
{
    std::string strQuery;
    SearchScope scope;
    bool bQuery = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kSearchUsage);
            return 0;
        }
        // Each of these consumes the next argument as its value, even one that starts with "--".
        if (arg == "--project-file" || arg == "--project" || arg == "--limit") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "trawlix-cli search: %s needs a value\n\n%s", arg.c_str(), kSearchUsage);
                return 2;
            }
            const std::string& value = args[++i];
            if (arg == "--project-file") {
                scope.m_strProjectFile = value;
            } else if (arg == "--project") {
                scope.m_strProject = value;
            } else {
                char* end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                // Accepts whole numbers from 0 to 1000000; "20x", "-1" and an empty value fail
                // with exit status 2.
                if (value.empty() || *end != '\0' || n < 0 || n > 1000000) {
                    std::fprintf(stderr, "trawlix-cli search: --limit takes a whole number, not '%s'\n", value.c_str());
                    return 2;
                }
                scope.m_nLimit = static_cast<int>(n);
            }
            continue;
        }
        // Only one query is taken, so a second plain argument fails. Anything of two or more
        // characters starting with "--" is refused, while "-draft" or a lone "-" is taken as the
        // query.
        if (bQuery || (arg.size() > 1 && arg.rfind("--", 0) == 0)) {
            std::fprintf(stderr, "trawlix-cli search: unexpected argument '%s'\n\n%s", arg.c_str(), kSearchUsage);
            return 2;
        }
        strQuery = arg;
        bQuery = true;
    }
    if (!bQuery) {
        std::fprintf(stderr, "trawlix-cli search: give a query\n\n%s", kSearchUsage);
        return 2;
    }

    // Checked only when both a file and a project are given; an unreadable file passes here and is
    // reported by the index.
    if (!scope.m_strProjectFile.empty() && !scope.m_strProject.empty() &&
        !holdsProject(scope.m_strProjectFile, scope.m_strProject)) {
        std::fprintf(stderr, "trawlix-cli search: %s\n",
                     TerminalSafe(NoProjectMessage(scope.m_strProjectFile, scope.m_strProject)).c_str());
        return 2;
    }

    CSearchIndex index(CSearchIndex::DefaultPath());
    // A search never waits for another program writing the index: it searches what the index holds.
    index.SetWaitForWriters(false);
    SearchStatus status;
    // A failed sync stops the search only for errors other than Busy and ProjectFile. Busy only
    // warns that recent pages may be missing, ProjectFile prints its message and the search goes
    // on, and anything else ends with status 1.
    if (!scope.m_strProjectFile.empty() && !index.SyncProjectFile(scope.m_strProjectFile, nullptr, &status) &&
        status.m_code != SearchStatus::Code::Ok) {
        if (status.m_code == SearchStatus::Code::Busy) {
            std::fprintf(stderr, "trawlix-cli search: another program is writing the search index; pages changed since "
                                 "it was last brought up to date may be missing\n");
        } else {
            std::fprintf(stderr, "trawlix-cli search: %s\n", status.m_strMessage.c_str());
            if (status.m_code != SearchStatus::Code::ProjectFile) {
                return 1;
            }
        }
        // Cleared so the search below reports only its own status.
        status = {};
    }
    std::vector<SearchHit> hits;
    if (!index.Search(strQuery, scope, hits, &status)) {
        std::fprintf(stderr, "trawlix-cli search: %s\n", status.m_strMessage.c_str());
        // A query the index cannot parse counts as an argument error (status 2); any other failure
        // gives status 1.
        return status.m_code == SearchStatus::Code::BadQuery ? 2 : 1;
    }
    for (const SearchHit& hit : hits) {
        // Every field goes through TerminalSafe before it is printed.
        std::printf("%s\t%s\t%s\n", TerminalSafe(hit.m_strFile).c_str(), TerminalSafe(hit.m_strTitle).c_str(),
                    TerminalSafe(hit.m_strSnippet).c_str());
    }
    std::fflush(stdout);
    // No hits gives status 1.
    return hits.empty() ? 1 : 0;
}

int RunIndex(const CliArgs& args)
{
    // --help is honoured only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("%s", kIndexUsage);
        return 0;
    }
    // Exactly one argument, not empty and not starting with '-', is taken as the project file.
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fprintf(stderr, "%s", kIndexUsage);
        return 2;
    }
    CSearchIndex index(CSearchIndex::DefaultPath());
    SyncCounts counts;
    SearchStatus status;
    const bool bOk = index.SyncProjectFile(args[0], &counts, &status);
    // A failure whose status is Ok prints no message but still exits 1.
    if (!bOk && status.m_code != SearchStatus::Code::Ok) {
        std::fprintf(stderr, "trawlix-cli index: %s\n", status.m_strMessage.c_str());
    }
    // Counts are printed on success, or when a failed sync still left pages indexed. For one page
    // this prints "1 page indexed (1 read, 0 dropped)".
    if (bOk || counts.m_nPages > 0) {
        std::printf("%d page%s indexed (%d read, %d dropped)\n", counts.m_nPages, counts.m_nPages == 1 ? "" : "s",
                    counts.m_nRead, counts.m_nRemoved);
    }
    return bOk ? 0 : 1;
}
