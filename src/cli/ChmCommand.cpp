/*
 * Builds a CHM help file from a project's pages. RunChm checks the request through
 * ReadBookRequest, then takes an interrupt guard and a working folder. It hands each page's saved
 * file and title to ChmBuildWorker and writes the build's text to stdout through printOutput. The
 * working folder is deleted as soon as the build returns. The result is then checked in a fixed
 * order: interruption, copy failure, warnings for unparsed pages, success, and finally which
 * compiler step went wrong.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "BookProject.h"
#include "InterruptGuard.h"
#include "chm/ChmBuildWorker.h"
#include "chm/ChmWriter.h"

namespace
{

void printUsage(FILE* out)
{
    std::fprintf(out, "usage: trawlix-cli chm PROJECT-FILE --project NAME --out FOLDER [--name BOOK]\n\n"
                      "Builds FOLDER/BOOK.chm from the pages of project NAME (\".chm\" is always added;\n"
                      "BOOK defaults to the project's name; FOLDER is made when missing).\n"
                      "Needs the help compiler chmcmd.\n"
                      "Exit status: 0 built, 1 failed, 2 bad arguments.\n");
}

// Drops every carriage return, so a line ending in CR LF reaches the terminal ending in LF alone,
// and flushes at once so the text appears while the build runs.
void printOutput(const std::string& text)
{
    // The build's texts end their lines with CR LF for the desktop's output box.
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '\r'; });
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int RunChm(const CliArgs& args)
{
    BookRequest request;
    // Any status of 0 or more is final, because the usage or the problem has already been printed.
    if (const int nStatus = ReadBookRequest(args, printUsage, request); nStatus >= 0) {
        return nStatus;
    }
    const CProjectObject& project = request.project;

    // Taken before the working folder exists, so a request to stop that comes at any moment removes it.
    // Ctrl-C at a terminal stops the compiler too; a termination request lets it end.
    CInterruptGuard guard;
    const std::string workFolder = MakeChmWorkFolder();
    if (workFolder.empty()) {
        std::fprintf(stderr, "trawlix-cli: cannot create a working folder for the build\n");
        return 1;
    }
    // Two parallel lists in project order, so entry i of each describes the same page.
    std::vector<std::string> pageFiles;
    std::vector<std::string> pageTitles;
    for (const auto& page : project.m_pages) {
        pageFiles.push_back(page.m_strLocalFile);
        pageTitles.push_back(page.m_strTitle);
    }
    ChmBuildParams params;
    params.m_strChmFile = ChmFilePath(request.strFolder, request.strBook);
    params.m_strBookName = project.m_strName;
    params.SetPages(pageFiles, workFolder);
    params.SetTitles(pageTitles);

    const ChmBuildResult result = ChmBuildWorker(params, printOutput, {}, CInterruptGuard::Flag());
    // Removed before any of the returns below, so no outcome leaves the working folder behind.
    DeleteTree(workFolder);
    // Checked first, so a stopped build is reported as interrupted rather than as a copy or
    // compiler failure.
    if (CInterruptGuard::Interrupted()) {
        std::fprintf(stderr, "trawlix-cli: interrupted\n");
        return 1;
    }
    if (!result.m_bCopied) {
        std::fprintf(stderr, "trawlix-cli: cannot copy the pages for the build: %s\n", result.m_strCopyError.c_str());
        return 1;
    }

    for (const auto& page : result.m_unparsedPages) {
        std::fprintf(stderr, "warning: the help compiler could not parse the page %s\n", TerminalSafe(page).c_str());
    }
    if (!result.m_unparsedPages.empty()) {
        std::fprintf(stderr,
                     "warning: %zu of %zu pages could not be parsed by the help compiler (the book holds them, "
                     "but may not index them)\n",
                     result.m_unparsedPages.size(), project.m_pages.size());
    }
    if (result.Succeeded()) {
        std::printf("built %s\n", params.m_strChmFile.c_str());
        return 0;
    }
    // Only the first matching cause is reported: the compiler never ran, it exited nonzero, or it
    // exited 0 without writing the file.
    if (!result.m_bCompilerStarted) {
        std::fprintf(stderr, "trawlix-cli: cannot start the help compiler %s\n", params.m_strCommand.c_str());
    } else if (result.m_nCompilerStatus != 0) {
        std::fprintf(stderr, "trawlix-cli: the help compiler failed (exit status %d)\n", result.m_nCompilerStatus);
    } else {
        std::fprintf(stderr, "trawlix-cli: the help compiler did not write %s\n", params.m_strChmFile.c_str());
    }
    return 1;
}
