/*
 * Tests SaveDocumentComplete, which takes a page as a browser rendered it, its base address and
 * the path for the saved copy. It fetches the page's pictures and style sheets into a folder named
 * after the page, points the page's links at those local copies and writes the page without
 * anything that runs. Each transfer is reported to an optional callback as it ends. An optional
 * atomic flag cancels the save, and the result says whether the page was written, how many files
 * came and how many failed, and why a save did not succeed.
 */
#include "complete/DocumentSave.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "TestHttpServer.h"
#include "platform/Files.h"

namespace
{

// Returns an empty string when the file cannot be read, so a missing file fails the comparison
// instead of throwing.
std::string Read(const std::string& path)
{
    std::string text;
    files::ReadFile(path, text);
    return text;
}

// A page as a browser writes it once its scripts have run: the article they inserted, pictures they
// pointed at, what is left of the scripts themselves.
const std::string kShownPage =
    "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
    "<title>文章</title><link rel=\"stylesheet\" href=\"css/site.css\"><script src=\"app.js\"></script></head>"
    "<body onload=\"start()\"><div id=\"article\">插入的文章 inserted by a script</div>"
    "<img src=\"/pics/lazy.png\"><img src=\"pics/private.png\"><img src=\"/pics/gone.png\">"
    "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"
    "<a href=\"javascript:go()\">go</a>"
    "<script>document.title = 'x';</script></body></html>";

} // namespace

TEST(DocumentSave, SavesAShownPageWithItsFilesAndNothingThatRuns)
{
    TempFolder folder;
    TestHttpServer server;
    // The sheet's url(../bg.png) is resolved against /news/css/, so the background comes from
    // /news/bg.png.
    server.Route("/news/css/site.css", TestHttpResponse::Text("body{background:url(../bg.png)}"));
    server.Route("/news/bg.png", TestHttpResponse::Text("PNG-bg"));
    server.Route("/pics/lazy.png", TestHttpResponse::Text("PNG-lazy"));
    server.Route("/news/app.js", TestHttpResponse::Text("start()"));
    // Only the reader who logged in gets this picture.
    server.Route("/news/pics/private.png", [](const TestHttpRequest& request) {
        const auto cookie = request.headers.find("cookie");
        return cookie != request.headers.end() && cookie->second == "session=s3cret"
                   ? TestHttpResponse::Text("PNG-private")
                   : TestHttpResponse::Text("login first", 403);
    });

    DocumentSaveRequest request;
    request.strDocument = kShownPage;
    // With base /news/item.html, "/pics/lazy.png" resolves to /pics/lazy.png at the root, while
    // "pics/private.png" resolves to /news/pics/private.png.
    request.strBaseUrl = server.Url("/news/item.html");
    request.strPagePath = folder.file("item.htm");
    // A tab-separated cookie-file line: host, subdomain flag, path, secure flag, expiry 0, then
    // the name and value that the route above checks.
    request.cookieLines = {"127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ts3cret"};
    std::vector<std::string> reported;
    // The callback runs once per transfer; reported gathers each address with its outcome.
    const DocumentSaveResult result = SaveDocumentComplete(
        request, [&](const RequisiteTransfer& t) { reported.push_back(t.strUrl + (t.bOk ? " ok" : " failed")); });

    // Five transfers are reported and one fails; gone.png is the only picture with no route. The
    // stylesheet, background and pictures land flat in item.files, and the sheet's link to its
    // background is rewritten to the sibling name bg.png.
    ASSERT_TRUE(result.bOk) << result.strWhy;
    EXPECT_EQ(result.nFiles, 4);
    EXPECT_EQ(result.nFailed, 1);
    EXPECT_EQ(reported.size(), 5u);
    EXPECT_EQ(Read(folder.file("item.files/lazy.png")), "PNG-lazy");
    EXPECT_EQ(Read(folder.file("item.files/private.png")), "PNG-private");
    EXPECT_EQ(Read(folder.file("item.files/bg.png")), "PNG-bg");
    EXPECT_EQ(Read(folder.file("item.files/site.css")), "body{background:url(bg.png)}");
    // The inline data: picture is stored as a file of its own, picture.png.
    EXPECT_TRUE(files::Exists(folder.file("item.files/picture.png")));
    // The script file is never even requested.
    EXPECT_EQ(server.RequestCount("/news/app.js"), 0);

    const std::string saved = Read(request.strPagePath);
    EXPECT_NE(saved.find("<title>文章</title>"), std::string::npos);
    EXPECT_NE(saved.find("插入的文章 inserted by a script"), std::string::npos);
    for (const char* local : {"href=\"item.files/site.css\"", "src=\"item.files/lazy.png\"",
                              "src=\"item.files/private.png\"", "src=\"item.files/picture.png\""}) {
        EXPECT_NE(saved.find(local), std::string::npos) << local;
    }
    // A picture that could not be fetched keeps its web address rather than pointing at nothing.
    EXPECT_NE(saved.find("src=\"" + server.Url("/pics/gone.png") + "\""), std::string::npos);
    // Scripts, event handler attributes, javascript: links and inline data: pictures are all gone
    // from the saved page.
    for (const char* gone : {"<script", "onload", "javascript:", "data:image"}) {
        EXPECT_EQ(saved.find(gone), std::string::npos) << gone;
    }
}

TEST(DocumentSave, CancelledSaveWritesNoPageAndAPageWithoutFilesNoFolder)
{
    TempFolder folder;
    TestHttpServer server;
    server.Route("/a.png", TestHttpResponse::Text("PNG"));

    DocumentSaveRequest request;
    request.strDocument = "<p>text</p><img src=\"a.png\">";
    request.strBaseUrl = server.Url("/page.html");
    request.strPagePath = folder.file("cancelled.html");
    // Cancelled before it starts: no request is sent, no page is written and strWhy reads
    // "cancelled".
    const std::atomic<bool> cancel{true};
    DocumentSaveResult result = SaveDocumentComplete(request, nullptr, &cancel);
    EXPECT_FALSE(result.bOk);
    EXPECT_EQ(result.strWhy, "cancelled");
    EXPECT_FALSE(files::Exists(request.strPagePath));
    EXPECT_EQ(server.RequestCount("/a.png"), 0);

    // A cancel while a picture is on its way ends the transfer at once, not after the server's silence.
    std::atomic<bool> cancelLater{false};
    // The flag is set while the picture is on its way, and the answer then stalls partway. The
    // save must notice the flag during the transfer rather than wait for the connection to time
    // out.
    server.Route("/slow.png", [&cancelLater](const TestHttpRequest&) {
        cancelLater = true;
        TestHttpResponse response = TestHttpResponse::Text("PNG-slow");
        response.nStallAfter = 2;
        return response;
    });
    request.strDocument = "<p>text</p><img src=\"slow.png\">";
    result = SaveDocumentComplete(request, nullptr, &cancelLater);
    EXPECT_FALSE(result.bOk);
    // The page path is still the cancelled one, so neither its page nor its cancelled.files folder
    // may be left.
    EXPECT_FALSE(files::Exists(request.strPagePath));
    EXPECT_FALSE(files::Exists(folder.file("cancelled.files")));

    // A page with nothing to fetch is written unchanged, and no empty plain.files folder is made.
    request.strDocument = "<p>only text</p>";
    request.strPagePath = folder.file("plain.html");
    result = SaveDocumentComplete(request, nullptr);
    ASSERT_TRUE(result.bOk) << result.strWhy;
    EXPECT_EQ(Read(request.strPagePath), "<p>only text</p>");
    EXPECT_FALSE(files::Exists(folder.file("plain.files")));

    // A page that cannot be written says why.
    request.strPagePath = folder.file("no/such/folder/page.html");
    // A file named "no" blocks the folders the page path needs, so writing fails and the result
    // carries a reason.
    files::WriteFile(folder.file("no"), "a file, not a folder");
    result = SaveDocumentComplete(request, nullptr);
    EXPECT_FALSE(result.bOk);
    EXPECT_FALSE(result.strWhy.empty());
}
