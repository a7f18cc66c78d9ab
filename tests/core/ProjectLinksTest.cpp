/*
 * Tests for rewriting links in saved HTML pages: AddressKey gives the form under which two
 * addresses count as the same page, RewritePageLinks rewrites one page's text against the list of
 * held pages, and RewriteProjectLinks applies that rewrite to every held page file under a project
 * folder. A link to a held page whose file exists becomes a path relative to the saved page and
 * keeps its absolute address in a data attribute. A link to anything else becomes absolute. Later
 * passes read that attribute back, so links follow pages that are added, renamed or removed.
 */
#include "complete/ProjectLinks.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/Files.h"

TEST(ProjectLinks, AddressKeysIgnoreWhatDoesNotChangeThePage)
{
    // Scheme and host are lowercased, the default port and the fragment are dropped, and a query
    // and a non-default port are kept.
    EXPECT_EQ(AddressKey("HTTP://Host.Test:80/a.html#top"), "http://host.test/a.html");
    // An address with no path gets "/" as its path once the default port 443 is dropped.
    EXPECT_EQ(AddressKey("https://h.test:443"), "https://h.test/");
    EXPECT_EQ(AddressKey("http://h.test:8080/list.php?id=7#x"), "http://h.test:8080/list.php?id=7");
    // Path case is kept, so these are two different pages.
    EXPECT_NE(AddressKey("http://h.test/A.html"), AddressKey("http://h.test/a.html"));
}

TEST(ProjectLinks, HeldPagesBecomeLocalFilesAndOthersAbsolute)
{
    TempFolder folder;
    const std::string project = folder.file("p");
    files::CreateFolders(project + "/sub");
    const std::string index = project + "/index.html";
    const std::string page3 = project + "/page3.html";
    const std::string list = project + "/7.asp";
    const std::string other = project + "/sub/o.htm";
    // Each file must exist, because a held page whose file is missing is linked by its absolute
    // address instead.
    for (const std::string& f : {index, page3, list, other}) {
        files::WriteFile(f, "x");
    }
    const std::vector<HeldPage> held = {
        {"http://h.test/dir/index.html", index},
        {"http://h.test/dir/page3.html", page3},
        {"http://h.test/list.php?id=7", list},
        {"http://h.test/o.htm", other},
        {"http://h.test/gone.html", project + "/gone.html"}, // listed, but its file is not there
    };
    struct Case
    {
        const char* pHtml;
        const char* pSaved;
    };
    const Case cases[] = {
        {"<a href=\"page3.html#top\">",
         "<a href=\"page3.html#top\" data-trawlix-href=\"http://h.test/dir/page3.html#top\">"},
        {"<A HREF='/dir/index.html'>", "<A href=\"index.html\" data-trawlix-href=\"http://h.test/dir/index.html\">"},
        {"<a href=http://H.TEST:80/list.php?id=7>",
         "<a href=\"7.asp\" data-trawlix-href=\"http://H.TEST:80/list.php?id=7\">"},
        {"<area href=\"../o.htm\">", "<area href=\"sub/o.htm\" data-trawlix-href=\"http://h.test/o.htm\">"},
        {"<iframe src=\"page3.html\"></iframe>",
         "<iframe src=\"page3.html\" data-trawlix-href=\"http://h.test/dir/page3.html\"></iframe>"},
        {"<link rel=\"next\" href=\"page3.html\"><LINK REL=Index HREF=/list.php?id=7>",
         "<link rel=\"next\" href=\"page3.html\" data-trawlix-href=\"http://h.test/dir/page3.html\">"
         "<LINK REL=Index href=\"7.asp\" data-trawlix-href=\"http://h.test/list.php?id=7\">"},
        // Not held, or held without a file: the absolute address.
        {"<a href=\"other.html\">", "<a href=\"http://h.test/dir/other.html\">"},
        {"<link rel=\"search\" href=\"search.html\">", "<link rel=\"search\" href=\"http://h.test/dir/search.html\">"},
        // A style sheet or an icon is one of the page's own files, already in its folder.
        {"<link rel=\"stylesheet\" href=\"index.files/a.css\"><link rel=\"shortcut icon\" href=\"index.files/f.ico\">",
         "<link rel=\"stylesheet\" href=\"index.files/a.css\"><link rel=\"shortcut icon\" href=\"index.files/f.ico\">"},
        {"<a href=\"/gone.html#x\">", "<a href=\"http://h.test/gone.html#x\">"},
        // Left alone.
        {"<a href=\"#top\"><a href=\"mailto:a@b.test\"><a name=x>",
         "<a href=\"#top\"><a href=\"mailto:a@b.test\"><a name=x>"},
        {"<a href=\"http://else.test/\">", "<a href=\"http://else.test/\">"},
        // A <base> goes, after its links were resolved against it.
        {"<base href=\"http://h.test/\"><a href=\"o.htm\">",
         "<a href=\"sub/o.htm\" data-trawlix-href=\"http://h.test/o.htm\">"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pHtml);
        // The page's own address is the base for relative links, and its saved file path is the
        // origin for local paths.
        EXPECT_EQ(RewritePageLinks(c.pHtml, "http://h.test/dir/index.html", index, held), c.pSaved);
    }
}

// Runs the project-wide pass twice over two saved pages, then again after the held list changes,
// and checks the count of files it rewrote each time.
TEST(ProjectLinks, ALaterPassUpdatesEarlierPages)
{
    TempFolder folder;
    const std::string a = folder.file("a.html");
    const std::string b = folder.file("b.html");
    files::WriteFile(a, "<a href=\"b.html#s\">B</a> <a href=\"c.html\">C</a>");
    files::WriteFile(b, "<a href=\"a.html\">A</a>");

    // The first job saved a and b; c is not held yet.
    std::vector<HeldPage> held = {{"http://h.test/a.html", a}, {"http://h.test/b.html", b}};
    // Both a and b hold a link to a held page, so both files change and the pass returns 2.
    EXPECT_EQ(RewriteProjectLinks(held, folder.path()), 2);
    std::string text;
    files::ReadFile(a, text);
    EXPECT_EQ(text, "<a href=\"b.html#s\" data-trawlix-href=\"http://h.test/b.html#s\">B</a> "
                    "<a href=\"http://h.test/c.html\">C</a>");
    // The second pass finds every link already in its rewritten form, so no file is written and
    // the count is 0.
    EXPECT_EQ(RewriteProjectLinks(held, folder.path()), 0); // nothing changes twice

    // A later job saved c under another name, and the page b moved: links follow both.
    const std::string c = folder.file("0003.html");
    files::WriteFile(c, "<a href=\"/a.html\">A</a>");
    // With b's file gone and b dropped from the list, a's link to b must fall back to the absolute
    // address kept in its data attribute.
    std::remove(b.c_str());
    held = {{"http://h.test/a.html", a}, {"http://h.test/c.html", c}};
    // Two files change: a, whose links follow both moves, and the new c, whose "/a.html" now
    // points at a.html. The removed b is not visited.
    EXPECT_EQ(RewriteProjectLinks(held, folder.path()), 2);
    files::ReadFile(a, text);
    // The fragment "#s" survives from the data attribute into the absolute address.
    EXPECT_EQ(text, "<a href=\"http://h.test/b.html#s\">B</a> "
                    "<a href=\"0003.html\" data-trawlix-href=\"http://h.test/c.html\">C</a>");
}

// Held entries that resolve outside the project folder must be skipped, whether they lie outside
// by plain path, by a symbolic link to a file, by ".." components or by a symbolic link to a
// folder.
TEST(ProjectLinks, FilesOutsideTheProjectFolderAreNeverWritten)
{
    TempFolder folder;
    const std::string project = folder.file("project");
    files::CreateFolders(project + "/sub");
    const std::string page = project + "/a.html";
    const std::string notes = folder.file("notes.html"); // the user's own page, added from the disk
    const std::string secret = folder.file("secret.html");
    // The name lies under the project folder, but the link points at secret.html outside it.
    const std::string linked = project + "/linked.html"; // inside by name, outside by target
    // After resolving the ".." parts this names folder/notes.html, outside the project.
    const std::string sneaky = project + "/sub/../../notes.html";
    const std::string original = "<base href=\"http://h.test/\"><a href=\"a.html\">A</a>";
    for (const std::string& f : {page, notes, secret}) {
        ASSERT_TRUE(files::WriteFile(f, original));
    }
    // The test needs symbolic links from the platform, so the ASSERTs stop the test where they
    // cannot be made.
    ASSERT_EQ(::symlink(secret.c_str(), linked.c_str()), 0);
    // The "up" entry is a folder link, so project/up/secret.html really is folder/secret.html.
    ASSERT_EQ(::symlink(folder.path().c_str(), (project + "/up").c_str()), 0);

    const std::vector<HeldPage> held = {
        {"http://h.test/notes.html", notes},   {"http://h.test/linked.html", linked},
        {"http://h.test/sneaky.html", sneaky}, {"http://h.test/up.html", project + "/up/secret.html"},
        {"http://h.test/a.html", page},
    };
    // Only project/a.html lies inside the project both by name and by target, so exactly one file
    // is rewritten.
    EXPECT_EQ(RewriteProjectLinks(held, project), 1);
    std::string text;
    for (const std::string& f : {notes, secret}) {
        ASSERT_TRUE(files::ReadFile(f, text));
        EXPECT_EQ(text, original) << f;
    }
    char target[4096] = {};
    // readlink does not terminate its buffer, so one byte is kept back and the array starts
    // zeroed.
    ASSERT_GT(::readlink(linked.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), secret); // the link itself stays
    ASSERT_TRUE(files::ReadFile(page, text));
    EXPECT_EQ(text, "<a href=\"a.html\" data-trawlix-href=\"http://h.test/a.html\">A</a>");

    // A project folder that is not there holds nothing to rewrite.
    EXPECT_EQ(RewriteProjectLinks(held, folder.file("missing")), 0);
}

// The stop callback is asked between pages. Here it answers true on its third call, so two pages
// are rewritten and the pass ends before the rest.
TEST(ProjectLinks, AStopEndsThePassBetweenPages)
{
    TempFolder folder;
    std::vector<HeldPage> held;
    for (int i = 0; i < 5; ++i) {
        const std::string file = folder.file(std::to_string(i) + ".html");
        ASSERT_TRUE(files::WriteFile(file, "<a href=\"0.html\">0</a>"));
        held.push_back({"http://h.test/" + std::to_string(i) + ".html", file});
    }
    int nAsked = 0;
    // nAsked counts the calls, and the lambda returns false for calls 1 and 2 and true from call 3
    // on.
    EXPECT_EQ(RewriteProjectLinks(held, folder.path(), [&] { return ++nAsked > 2; }), 2);
    std::string text;
    ASSERT_TRUE(files::ReadFile(folder.file("4.html"), text));
    // The last page is never reached, so its link to 0.html is not rewritten.
    EXPECT_EQ(text, "<a href=\"0.html\">0</a>");
}

// Builds one large page and checks that the file pass, which reads a page in parts, writes exactly
// what the whole-string rewrite produces, and leaves no temporary file behind.
TEST(ProjectLinks, APageOfThousandsOfLinksIsWrittenWhole)
{
    TempFolder folder;
    std::vector<HeldPage> held = {{"http://h.test/index.html", folder.file("index.html")}};
    std::string top = "<html><body>\n";
    // Only even-numbered pages are held with files, so the odd links are made absolute and the
    // even ones local.
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "p" + std::to_string(i) + ".html";
        top += "<a href=\"" + name + "\">page " + std::to_string(i) + "</a><br>\n";
        // Blocks longer than a part of the page as it is read, whose links are no links.
        if (i == 1000) {
            // The link-like text inside this long script and the comment below must not be
            // rewritten, even where the block crosses the boundary between the parts that are
            // read.
            top += "<script>" + std::string(70000, ' ') + "'<a href=\"p2.html\">'</script>";
        } else if (i == 2000) {
            top += "<!-- <a href=\"p2.html\"> " + std::string(150000, '-') + " -->";
        }
        if (i % 2 == 0) {
            held.push_back({"http://h.test/" + name, folder.file(name)});
            ASSERT_TRUE(files::WriteFile(folder.file(name), "<p>" + name));
        }
    }
    top += "</body></html>\n";
    ASSERT_TRUE(files::WriteFile(folder.file("index.html"), top));
    // The whole-text rewrite is the expected result, and the ASSERT_NE makes sure it is not a
    // no-op.
    const std::string expected = RewritePageLinks(top, "http://h.test/index.html", folder.file("index.html"), held);
    ASSERT_NE(expected, top);

    EXPECT_EQ(RewriteProjectLinks(held, folder.path()), 1);
    std::string text;
    ASSERT_TRUE(files::ReadFile(folder.file("index.html"), text));
    EXPECT_EQ(text, expected);
    EXPECT_EQ(RewriteProjectLinks(held, folder.path()), 0); // nothing changes twice
    // Every entry left in the folder is checked, so a leftover temporary file from the write
    // beside index.html would fail the test.
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_FALSE(files::IsTempBesideName(e.path().filename().string())) << e.path();
    }
}
