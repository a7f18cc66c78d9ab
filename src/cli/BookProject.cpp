/*
 * Turns the arguments of a book command into a BookRequest and checks everything the build depends
 * on before it starts. The arguments are parsed into options; the book's name and output folder
 * are trimmed; the project file is loaded and the named project is looked up. Every page must be a
 * saved web page, and the output folder must exist or be creatable. The result is 0 after help, 2
 * for bad arguments, 1 for a failed check, and -1 only once the request is fully filled.
 */
#include "BookProject.h"

#include <algorithm>
#include <vector>

#include "chm/ChmWriter.h"
#include "platform/Files.h"
#include "project/ProjectStore.h"

namespace
{

std::string trimmed(const std::string& text)
{
    // Blanks here are space, tab and the line and page breaks. For example, " a b \n" becomes "a
    // b", and text of blanks alone becomes empty.
    const char* blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The flags record whether an option was given, so a repeat is refused and an explicitly empty
// value still counts as given.
struct Options
{
    std::string strFile;
    std::string strProject;
    std::string strOut;
    std::string strName;
    bool bProject = false;
    bool bOut = false;
    bool bName = false;
};

// False when the arguments do not make a command.
bool parse(const CliArgs& args, Options& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Fails when the option is repeated or is the last argument. Otherwise it takes the next
        // argument whatever it looks like, even one starting with '-', and moves i past it.
        auto value = [&](std::string& target, bool& seen) {
            if (seen || i + 1 >= args.size()) {
                return false;
            }
            seen = true;
            target = args[++i];
            return true;
        };
        bool bOk = true;
        if (arg == "--project") {
            bOk = value(options.strProject, options.bProject);
        } else if (arg == "--out") {
            bOk = value(options.strOut, options.bOut);
        } else if (arg == "--name") {
            bOk = value(options.strName, options.bName);
        } else if (!arg.empty() && arg[0] != '-' && options.strFile.empty()) {
            options.strFile = arg;
        } else {
            bOk = false;
        }
        if (!bOk) {
            return false;
        }
    }
    // --name is optional, while the file, --project and --out are required.
    return !options.strFile.empty() && options.bProject && options.bOut;
}

} // namespace

int ReadBookRequest(const CliArgs& args, void (*printUsage)(FILE*), BookRequest& request)
{
    // Help is given only when it is the sole argument; mixed with others it is an unknown option,
    // and the usage goes to stderr with 2.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        printUsage(stdout);
        return 0;
    }
    Options options;
    if (!parse(args, options)) {
        printUsage(stderr);
        return 2;
    }
    request.strFile = options.strFile;
    // The name comes from --name when given, otherwise from the project's name. The project is
    // still looked up by its untrimmed name.
    request.strBook = trimmed(options.bName ? options.strName : options.strProject);
    request.strFolder = trimmed(options.strOut);
    if (request.strBook.empty() || request.strFolder.empty()) {
        std::fprintf(stderr, "trawlix-cli: the book's name and the output folder must not be empty\n");
        return 2;
    }

    CProjectStore store;
    store.SetPath(options.strFile);
    store.Transfer(false);
    if (!store.LastTransferOk()) {
        std::fprintf(stderr, "trawlix-cli: %s\n", store.LastStatus().m_strMessage.c_str());
        return 1;
    }
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    auto project = std::find_if(projects.begin(), projects.end(),
                                [&](const CProjectObject& p) { return p.m_strName == options.strProject; });
    if (project == projects.end()) {
        std::fprintf(stderr, "trawlix-cli: %s has no project named \"%s\"\n", options.strFile.c_str(),
                     options.strProject.c_str());
        return 1;
    }
    // A project without pages builds no book.
    if (project->m_pages.empty()) {
        std::fprintf(stderr, "GetProjectInfo() faild !\n");
        return 1;
    }

    // Only pages go into a book: a record naming any other file (a crafted project file) stops the build.
    for (std::size_t i = 0; i < project->m_pages.size(); ++i) {
        const CProjectInfor& page = project->m_pages[i];
        // The first page that fails is named with its number counted from 1, and the whole build
        // stops.
        if (!MayGoIntoBook(page.m_strLocalFile)) {
            std::fprintf(stderr,
                         "trawlix-cli: page %zu \"%s\" of project \"%s\" is not a saved web page: %s\n"
                         "(a book takes .htm, .html and .shtml files and pages saved beside their .files "
                         "folder); no book was built\n",
                         i + 1, TerminalSafe(page.m_strTitle).c_str(), TerminalSafe(project->m_strName).c_str(),
                         TerminalSafe(page.m_strLocalFile).c_str());
            return 1;
        }
    }
    // A missing output folder is made, as a download makes its folder; what cannot be made is named here, as
    // the help compiler would only fail with a message of its own.
    if (files::Exists(request.strFolder) && !files::IsFolder(request.strFolder)) {
        std::fprintf(stderr, "trawlix-cli: %s is not a folder\n", TerminalSafe(request.strFolder).c_str());
        return 1;
    }
    if (!files::CreateFolders(request.strFolder)) {
        std::fprintf(stderr, "trawlix-cli: cannot create the folder %s\n", TerminalSafe(request.strFolder).c_str());
        return 1;
    }
    // The project is moved out of the local list, which is not used afterwards.
    request.project = std::move(*project);
    return -1;
}
