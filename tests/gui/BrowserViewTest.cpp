/*
 * Qt Test suite for CTrawlixView and its tab control, driven as a user or the main frame would
 * drive them. Before each test, init makes a fresh temporary folder, a fresh 800×600 view and a
 * reset RecordingHost wired to the view's signals; cleanup destroys the view, then the folder.
 * Tests write small HTML pages with MakePage, or serve them from TestHttpServer, and open them
 * through ShowUrl, OpenInNewTab or OnCommand. Loading is asynchronous, so results are polled with
 * the QTRY_ macros. Modal dialogs block the call that opens them, so a QTimer started beforehand
 * inspects and closes them.
 */
#include <atomic>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include "TempFolder.h"
#include "TestHttpServer.h"
#include "WebPageTestSupport.h"
#include "browser/BrowserCommands.h"
#include "browser/BrowserProfile.h"
#include "browser/BrowserTabCtrl.h"
#include "browser/BrowserTabRow.h"
#include "browser/MyWB.h"
#include "browser/ShownPageSaver.h"
#include "browser/TrawlixView.h"
#include "common/Text.h"

using namespace browsercmd;

namespace
{
// Stands in for the main frame: records what the view reports, and takes a page's progress only while
// the page's address is the one it shows, as the frame does.
class RecordingHost final
{
public:
    // Each connection uses the view as its context object, so Qt drops it when the view is
    // destroyed. The lambdas capture this, the host's address, which stays fixed because init
    // assigns a new value into the same member instead of replacing the object.
    void Attach(CTrawlixView& view)
    {
        QObject::connect(&view, &CTrawlixView::addressReported, &view, [this](const QString& strText) {
            // Adds one for each report that arrives after m_bGone was set.
            // viewClosesWhileRequestPending expects the total to stay at zero.
            m_nCallsWhenGone += m_bGone;
            // This address is the filter that loadProgressed checks below, so tests can redirect
            // or silence a page's progress by overwriting it.
            m_strAddress = strText;
        });
        // Besides holding the latest value, the report is appended to m_gauge, so a test can check
        // the exact sequence pushed, e.g. a single 50 when a tab comes back into view.
        QObject::connect(&view, &CTrawlixView::progressReported, &view, [this](int nPercent) {
            m_nCallsWhenGone += m_bGone;
            m_nProgress = nPercent;
            m_gauge.append(nPercent);
        });
        // Mimics the frame: a browser's progress counts only while its location equals the
        // reported address. With the address set to "somewhere else", a report of 50 leaves
        // m_nProgress at whatever it was.
        QObject::connect(&view, &CTrawlixView::loadProgressed, &view, [this](int nPercent, const QString& strLocation) {
            m_nCallsWhenGone += m_bGone;
            if (strLocation == m_strAddress) {
                m_nProgress = nPercent;
            }
        });
        // Address and title are joined with '|' so one string comparison checks both, e.g. path
        // plus "|A very long ...".
        QObject::connect(&view, &CTrawlixView::favoriteRequested, &view,
                         [this](const QString& strAddress, const QString& strTitle) {
                             m_favorites.append(strAddress + QLatin1Char('|') + strTitle);
                         });
        // Every status text is kept in order; the save tests look only at the last one.
        QObject::connect(&view, &CTrawlixView::statusTextReported, &view,
                         [this](const QString& strText) { m_status.append(strText); });
    }

    QString m_strAddress;
    // Every value progressReported pushed, in order; tests clear it just before the step they want
    // to observe.
    QList<int> m_gauge;
    // Last value the host accepted from either progress signal. Tests reset it to 0 before a step
    // to see whether the step moved it.
    int m_nProgress = 0;
    QStringList m_favorites;
    QStringList m_status;
    // Set when the frame is being torn down: the browser must not report any more.
    bool m_bGone = false;
    // Count of reports received while m_bGone was set.
    int m_nCallsWhenGone = 0;
};

// Makes the parent folders first, so nested names such as "project/page.files/..." or
// "private/secret.txt" can be written directly. The file is closed when it goes out of scope.
// QVERIFY can be used because the helper returns void.
void WriteFile(const QString& strPath, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The page declares UTF-8 so Chinese titles and text are read as written. Only a null title omits
// the title element: QString() gives a page without one, which the tab shows as "blank". An empty
// non-null string would still write an empty title element.
QByteArray Html(const QString& strTitle, const QByteArray& body = {})
{
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
    if (!strTitle.isNull()) {
        html += "<title>" + strTitle.toUtf8() + "</title>";
    }
    return html + "</head><body>" + body + "</body></html>";
}

// Collects the tab texts in order, so a whole strip can be compared with one QStringList.
QStringList TabTexts(const CBrowserTabCtrl* pTabs)
{
    QStringList texts;
    for (int i = 0; i < pTabs->Count(); ++i) {
        texts << pTabs->TabText(i);
    }
    return texts;
}

// UpdateCommand fills both flags at once; this helper keeps only the checked state. Both flags
// start false.
bool IsChecked(const CTrawlixView& view, int nId)
{
    bool bEnabled = false;
    bool bChecked = false;
    view.UpdateCommand(nId, bEnabled, bChecked);
    return bChecked;
}

// Same query as IsChecked, keeping the enabled flag instead.
bool IsEnabled(const CTrawlixView& view, int nId)
{
    bool bEnabled = false;
    bool bChecked = false;
    view.UpdateCommand(nId, bEnabled, bChecked);
    return bEnabled;
}
} // namespace

// Each private slot is one test function. QTest calls init before each one and cleanup after each
// one, so no tabs, folder or host records carry over between tests.
class BrowserViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Data-driven pairs: the _data slot adds rows and the slot of the same name runs once per row
    // through QFETCH.
    void shortenTitle_data();
    void shortenTitle();
    void computeProgress_data();
    void computeProgress();

    void showUrlOpensFirstTabThenNavigatesSelectedTab();
    void showUrlWithEmptyAddressOnlyStops();
    void newBlankPageAlwaysOpensSelectedTab();
    void longAndMissingTitlesOnTabs();
    void httpPageReportsAddressAndProgress();
    void linkToNewWindowOpensTabAtEnd();

    void closeTabSelectsNeighbour_data();
    void closeTabSelectsNeighbour();
    void closeOnlyTabEmptiesStripAndStartsKeysAgain();
    void tabMenuClosesTabUnderPoint();
    void doubleClickClosesSelectedTab();
    void dragMovesTabWithItsBrowser();
    void keyboardFocusFollowsThePageInView();
    void closeButtonsAndMiddleClickCloseThatTab();
    void keysCloseAndSwitchTabs();

    void textSizeChangesSelectedTabOnly();
    void backAndForwardFollowSelectedTab();
    void commandsWithoutTabDoNothing();

    void savedPageLoadsOwnImagesButCannotReadOtherFiles();
    void saveAsWritesPage();
    void saveAsDialogOffersThePageTitleInTheDocumentsFolder();
    void saveAsShownKeepsWhatScriptsBuilt();
    void saveAsShownCanBeCancelled();
    void favoritesGetAddressAndShortTitle();
    void printPreviewShowsPageOnPaper();
    void viewClosesWhileRequestPending();

private:
    // Every page and saved file lives inside this test's temporary folder. The folder's path is
    // converted with toQ before it is joined.
    QString Path(const QString& strName) const { return QDir(toQ(m_pFolder->path())).filePath(strName); }
    QString MakePage(const QString& strName, const QString& strTitle, const QByteArray& body = {});
    // Opens each page in a new tab and waits until all have loaded.
    void OpenTabs(const QStringList& titles);

    // Recreated for each test, so files from one test never meet another.
    std::unique_ptr<TempFolder> m_pFolder;
    RecordingHost m_host;
    // Held by unique_ptr so cleanup, and viewClosesWhileRequestPending, can destroy the view at a
    // chosen moment.
    std::unique_ptr<CTrawlixView> m_pView;
    // Not owned: it points into m_pView and is valid only while that view lives.
    CBrowserTabCtrl* m_pTabs = nullptr;
};

// Order matters. The host is attached before any page is shown, so no report is missed. The view
// is shown and exposed before any test runs, because grabs, focus, key and mouse events need a
// mapped window.
void BrowserViewTest::init()
{
    m_pFolder = std::make_unique<TempFolder>();
    // Assigning clears the previous test's records but keeps the host at the same address. The
    // previous view's connections are already gone, because cleanup destroyed that view.
    m_host = RecordingHost();
    m_pView = std::make_unique<CTrawlixView>();
    m_host.Attach(*m_pView);
    m_pTabs = m_pView->TabCtrl();
    m_pView->resize(800, 600);
    m_pView->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pView.get()));
}

// The view goes first, taking its browsers and its connections to m_host with it, and only then is
// the temporary folder released.
void BrowserViewTest::cleanup()
{
    m_pView.reset();
    m_pFolder.reset();
}

// Returns the absolute path, which tests use both as the address to open and as the address the
// host is expected to report.
QString BrowserViewTest::MakePage(const QString& strName, const QString& strTitle, const QByteArray& body)
{
    const QString strPath = Path(strName);
    WriteFile(strPath, Html(strTitle, body));
    return strPath;
}

// Waits for each tab before asking for the next, because a second request made before the first is
// taken would replace it. The tab text becomes the shortened title only once the page's title has
// been read, so the second wait also means the page has loaded. For example, "A very long page
// title" gives the text ShortenTitle returns for it.
void BrowserViewTest::OpenTabs(const QStringList& titles)
{
    for (const QString& strTitle : titles) {
        const int nBefore = m_pTabs->Count();
        m_pView->OpenInNewTab(MakePage(strTitle + QStringLiteral(".htm"), strTitle));
        QTRY_COMPARE(m_pTabs->Count(), nBefore + 1);
        QTRY_COMPARE(m_pTabs->TabText(nBefore), CMyWB::ShortenTitle(strTitle, CMyWB::TITLE_LIMIT));
    }
}

// With TITLE_LIMIT, 14 characters pass unchanged and 15 become the first 12 plus "...". The
// Chinese row has 18 characters and becomes its first 12 plus "...", so the limit counts
// characters, not UTF-8 bytes. A null title stays null.
void BrowserViewTest::shortenTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortened");
    QTest::newRow("14 kept") << QStringLiteral("abcdefghijklmn") << QStringLiteral("abcdefghijklmn");
    QTest::newRow("15 cut") << QStringLiteral("abcdefghijklmno") << QStringLiteral("abcdefghijkl...");
    QTest::newRow("chinese counts characters")
        << QStringLiteral("网页离线阅读与电子书制作工具的帮助页") << QStringLiteral("网页离线阅读与电子书制作...");
    QTest::newRow("empty") << QString() << QString();
}

void BrowserViewTest::shortenTitle()
{
    QFETCH(QString, text);
    QFETCH(QString, shortened);
    QCOMPARE(CMyWB::ShortenTitle(text, CMyWB::TITLE_LIMIT), shortened);
}

// The rows read as progress scaled to a percentage of maximum: 50 of 1000 gives 5, and 150 of 100
// is capped at 100. A maximum below 100 (10 of 99), negative progress, or a zero maximum all give
// NO_PROGRESS instead of a percentage.
void BrowserViewTest::computeProgress_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("percent");
    QTest::newRow("scaled") << 50 << 1000 << 5;
    QTest::newRow("capped") << 150 << 100 << 100;
    QTest::newRow("maximum below 100") << 10 << 99 << CMyWB::NO_PROGRESS;
    QTest::newRow("negative") << -1 << 100 << CMyWB::NO_PROGRESS;
    QTest::newRow("no maximum") << 0 << 0 << CMyWB::NO_PROGRESS;
    QTest::newRow("done") << 100 << 100 << 100;
}

void BrowserViewTest::computeProgress()
{
    QFETCH(int, progress);
    QFETCH(int, maximum);
    QFETCH(int, percent);
    QCOMPARE(CMyWB::ComputeProgress(progress, maximum), percent);
}

// With no tab, ShowUrl creates the first one with key FIRST_KEY. Once a tab exists, ShowUrl
// navigates the selected tab: the count stays 1 and the same CMyWB object shows the second page.
void BrowserViewTest::showUrlOpensFirstTabThenNavigatesSelectedTab()
{
    const QString strFirst = MakePage(QStringLiteral("第一 页.htm"), QStringLiteral("第一页"));
    const QString strSecond = MakePage(QStringLiteral("second.htm"), QStringLiteral("Second"));

    m_pView->ShowUrl(strFirst);
    QTRY_COMPARE(m_pTabs->Count(), 1);
    QCOMPARE(m_pTabs->KeyAt(0), CBrowserTabCtrl::FIRST_KEY);
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("第一页"));
    // The frame gets the local path back, spaces and Chinese names as they are on disk.
    QTRY_COMPARE(m_host.m_strAddress, strFirst);
    CMyWB* pBrowser = m_pTabs->CurrentBrowser();

    m_pView->ShowUrl(strSecond);
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("Second"));
    QTRY_COMPARE(m_host.m_strAddress, strSecond);
    QCOMPARE(m_pTabs->Count(), 1);
    QCOMPARE(m_pTabs->CurrentBrowser(), pBrowser);
}

void BrowserViewTest::showUrlWithEmptyAddressOnlyStops()
{
    OpenTabs({QStringLiteral("One")});
    // Remembered so the test can prove the empty ShowUrl left the first tab where it was.
    const QString strAddress = m_pTabs->CurrentBrowser()->LocationAddress();

    m_pView->ShowUrl(QString());
    // A request that did go through afterwards proves the empty one was never queued behind it.
    m_pView->OnCommand(ID_NEW_BLANK_PAGE);
    QTRY_COMPARE(m_pTabs->Count(), 2);
    QCOMPARE(m_pTabs->BrowserAt(0)->LocationAddress(), strAddress);
    QCOMPARE(m_pTabs->TabText(0), QStringLiteral("One"));
}

// Each blank page is appended at the end and selected, and gets the next key: FIRST_KEY+1, then
// FIRST_KEY+2. It shows about:blank under the tab text "blank".
void BrowserViewTest::newBlankPageAlwaysOpensSelectedTab()
{
    OpenTabs({QStringLiteral("One")});
    for (int nExpected = 2; nExpected <= 3; ++nExpected) {
        m_pView->OnCommand(ID_NEW_BLANK_PAGE);
        QTRY_COMPARE(m_pTabs->Count(), nExpected);
        QCOMPARE(m_pTabs->CurrentIndex(), nExpected - 1);
        QCOMPARE(m_pTabs->KeyAt(nExpected - 1), CBrowserTabCtrl::FIRST_KEY + nExpected - 1);
        QTRY_COMPARE(m_pTabs->TabText(nExpected - 1), QStringLiteral("blank"));
        QCOMPARE(m_pTabs->CurrentBrowser()->url(), QUrl(QStringLiteral("about:blank")));
    }
    // Only the selected tab's browser is shown.
    QVERIFY(m_pTabs->BrowserAt(2)->isVisible());
    QVERIFY(!m_pTabs->BrowserAt(0)->isVisible());
    QVERIFY(!m_pTabs->BrowserAt(1)->isVisible());
}

// The first title has 25 characters and is cut to 12 plus "...". The second page has no title
// element and shows "blank". The browser's ShortTitle matches its tab text.
void BrowserViewTest::longAndMissingTitlesOnTabs()
{
    // One request at a time: a second request before the first is taken would replace it.
    m_pView->OpenInNewTab(MakePage(QStringLiteral("long.htm"), QStringLiteral("A title of twenty-five ch")));
    QTRY_COMPARE(m_pTabs->Count(), 1);
    m_pView->OpenInNewTab(MakePage(QStringLiteral("untitled.htm"), QString(), "no title here"));
    QTRY_COMPARE(m_pTabs->Count(), 2);
    // The wait for two tabs only means the request was taken. This wait also lets the second page
    // finish, so both texts are final.
    QTRY_COMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("A title of t..."), QStringLiteral("blank")}));
    QCOMPARE(m_pTabs->BrowserAt(0)->ShortTitle(), QStringLiteral("A title of t..."));
}

// The page is served over HTTP, so the host must get the URL back unchanged and progress must
// reach 100 through the real load signals.
void BrowserViewTest::httpPageReportsAddressAndProgress()
{
    TestHttpServer server;
    server.Route("/page.html", TestHttpResponse::Html(fromQ(QString::fromUtf8(Html(QStringLiteral("Served"))))));
    const QString strUrl = toQ(server.Url("/page.html"));

    m_pView->ShowUrl(strUrl);
    QTRY_COMPARE(m_pTabs->Count(), 1);
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("Served"));
    QTRY_COMPARE(m_host.m_strAddress, strUrl);
    CMyWB* pBrowser = m_pTabs->CurrentBrowser();
    QTRY_COMPARE(pBrowser->Progress(), 100);

    // Stopping the page whose address the frame shows counts as finished and moves the frame's value.
    m_host.m_nProgress = 0;
    m_pView->OnCommand(ID_STOP);
    QCOMPARE(m_host.m_nProgress, 100);

    // A page whose address is not the frame's leaves the frame's value alone.
    m_host.m_strAddress = QStringLiteral("somewhere else");
    m_host.m_nProgress = 0;
    // OnProgressChange takes raw progress and maximum: 50 of 100 gives 50. The browser stores that
    // value, but its location no longer matches the host's address, so the frame's value stays at
    // 0.
    pBrowser->OnProgressChange(50, 100);
    QCOMPARE(pBrowser->Progress(), 50);
    QCOMPARE(m_host.m_nProgress, 0);

    // Bringing a tab into view pushes its own progress to the gauge.
    m_pView->OnCommand(ID_NEW_BLANK_PAGE);
    QTRY_COMPARE(m_pTabs->Count(), 2);
    QTRY_COMPARE(m_pTabs->CurrentBrowser()->Progress(), 100);
    m_host.m_gauge.clear();
    m_pTabs->TabRow()->setCurrentIndex(0);
    // Exactly one report, carrying the 50 the first tab stored earlier, not a fresh reload. The
    // address reported is that tab's URL again.
    QCOMPARE(m_host.m_gauge, QList<int>{50});
    QCOMPARE(m_host.m_strAddress, strUrl);
}

// The link is a 400×300 block at the top of the page, so a click at (100,100) on the render widget
// hits it. The target="_blank" request must become a new tab at the end of the strip, not a new
// window.
void BrowserViewTest::linkToNewWindowOpensTabAtEnd()
{
    MakePage(QStringLiteral("target.htm"), QStringLiteral("Target"), "<h1>新窗口里的页</h1><p>Opened as a tab.</p>");
    const QString strFirst =
        MakePage(QStringLiteral("opener.htm"), QStringLiteral("Opener"),
                 "<a href=\"target.htm\" target=\"_blank\" style=\"display:block;width:400px;height:300px\">open</a>");
    m_pView->ShowUrl(strFirst);
    QTRY_COMPARE(m_pTabs->Count(), 1);
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("Opener"));
    CMyWB* pFirst = m_pTabs->CurrentBrowser();
    // The render widget that receives mouse input exists only after the page has started showing,
    // so its arrival is polled before clicking.
    QTRY_VERIFY(pFirst->focusProxy());

    QTest::mouseClick(pFirst->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_COMPARE(m_pTabs->Count(), 2);
    QCOMPARE(m_pTabs->CurrentIndex(), 1);
    QTRY_COMPARE(m_pTabs->TabText(1), QStringLiteral("Target"));
    QCOMPARE(m_pTabs->TabText(0), QStringLiteral("Opener"));
    // The opener keeps its own browser object and its address; only visibility moves to the new
    // tab.
    QCOMPARE(m_pTabs->BrowserAt(0), pFirst);
    QCOMPARE(pFirst->LocationAddress(), strFirst);
    QVERIFY(m_pTabs->BrowserAt(1)->isVisible());
    QVERIFY(!pFirst->isVisible());
    // Saves a picture of the view for inspection by hand; nothing checks it.
    m_pView->grab().save(QStringLiteral("/tmp/trawlix-browser-view.png"));
}

// Columns: index selected before the close, index closed, tab texts left, and the text of the tab
// selected afterwards.
void BrowserViewTest::closeTabSelectsNeighbour_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("closed");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("nowSelected");
    const auto L = [](const char* psz) { return QString::fromLatin1(psz); };
    QTest::newRow("last selects the one before") << 2 << 2 << QStringList{L("A"), L("B")} << L("B");
    QTest::newRow("middle selects the one moving in") << 1 << 1 << QStringList{L("A"), L("C")} << L("C");
    QTest::newRow("first selects the one moving in") << 0 << 0 << QStringList{L("B"), L("C")} << L("B");
    // Closing a tab other than the selected one still moves the selection into its place.
    QTest::newRow("other tab") << 0 << 1 << QStringList{L("A"), L("C")} << L("C");
}

void BrowserViewTest::closeTabSelectsNeighbour()
{
    QFETCH(int, selected);
    QFETCH(int, closed);
    QFETCH(QStringList, remaining);
    QFETCH(QString, nowSelected);

    OpenTabs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    m_pTabs->TabRow()->setCurrentIndex(selected);
    CMyWB* pClosed = m_pTabs->BrowserAt(closed);
    // The spy shows the closed browser is destroyed inside CloseTab itself: the count is checked
    // at once, without polling the event loop.
    QSignalSpy destroyed(pClosed, &QObject::destroyed);

    m_pTabs->CloseTab(closed);
    QCOMPARE(destroyed.count(), 1);
    QCOMPARE(TabTexts(m_pTabs), remaining);
    // NodeCount must follow the tab count down to 2, so nothing is left behind for the closed tab.
    QCOMPARE(m_pTabs->NodeCount(), 2);
    QCOMPARE(m_pTabs->TabText(m_pTabs->CurrentIndex()), nowSelected);
    QCOMPARE(m_pTabs->CurrentBrowser(), m_pTabs->BrowserAt(m_pTabs->CurrentIndex()));
    QVERIFY(m_pTabs->CurrentBrowser()->isVisible());
    // The newly selected tab reports its address to the host, here the path of the page named
    // after its title, e.g. "C.htm".
    QCOMPARE(m_host.m_strAddress, Path(nowSelected + QStringLiteral(".htm")));
    // Each browser knows its tab again, so a later title lands on the right tab.
    for (int i = 0; i < m_pTabs->Count(); ++i) {
        QCOMPARE(m_pTabs->BrowserAt(i)->TabIndex(), i);
    }
    // Keys are not reused while tabs remain.
    QCOMPARE(m_pTabs->NextKey(), CBrowserTabCtrl::FIRST_KEY + 3);
}

// Samples three points, near the top-left corner, the centre, and near the bottom-right corner.
// Each must be exactly the tab control's Window colour, both before any tab opens and after the
// last one closes.
void BrowserViewTest::closeOnlyTabEmptiesStripAndStartsKeysAgain()
{
    // Without a tab the view is an empty area in the window colour, not whatever was drawn there before.
    const auto showsEmptyArea = [this] {
        const QImage image = m_pView->grab().toImage();
        const QColor window = m_pTabs->palette().color(QPalette::Window);
        for (const QPoint& pt : {QPoint(5, 5), image.rect().center(), QPoint(image.width() - 5, image.height() - 5)}) {
            if (image.pixelColor(pt) != window) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(showsEmptyArea());

    OpenTabs({QStringLiteral("A"), QStringLiteral("B")});
    m_pTabs->CloseTab(1);
    // With a tab still selected after the first close, the host still has an address. Only closing
    // the last tab clears it.
    QVERIFY(!m_host.m_strAddress.isEmpty());
    m_pTabs->CloseTab(0);
    QCOMPARE(m_pTabs->Count(), 0);
    QCOMPARE(m_pTabs->NodeCount(), 0);
    QCOMPARE(m_pTabs->CurrentBrowser(), nullptr);
    // The empty strip reports an empty address, so the frame stops showing the closed page's
    // location.
    QCOMPARE(m_host.m_strAddress, QString());
    QVERIFY(showsEmptyArea());

    // After the strip has been emptied, key numbering starts again at FIRST_KEY instead of
    // continuing from the earlier tabs.
    m_pView->ShowUrl(Path(QStringLiteral("A.htm")));
    QTRY_COMPARE(m_pTabs->Count(), 1);
    QCOMPARE(m_pTabs->KeyAt(0), CBrowserTabCtrl::FIRST_KEY);
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("A"));
}

// C is selected after opening, so the test can show that the menu acts on the tab under the right
// click, not on the selected one.
void BrowserViewTest::tabMenuClosesTabUnderPoint()
{
    OpenTabs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    CBrowserTabRow* pRow = m_pTabs->TabRow();
    QCOMPARE(m_pTabs->CurrentIndex(), 2);

    // Right click on the first tab while the last is selected: the menu's close acts on the first.
    const QPoint ptFirst = pRow->tabRect(0).center();
    // The context-menu event is sent straight to the tab row at the centre of tab 0. That records
    // the point the menu commands use.
    QContextMenuEvent event(QContextMenuEvent::Mouse, ptFirst, pRow->mapToGlobal(ptFirst));
    QApplication::sendEvent(pRow, &event);
    // The menu is found by object name. It is polled for visibility because a popup may show after
    // the event returns.
    QMenu* pMenu = m_pTabs->findChild<QMenu*>(QStringLiteral("browserTabMenu"));
    QVERIFY(pMenu);
    QTRY_VERIFY(pMenu->isVisible());
    const QList<QAction*> actions = pMenu->actions();
    QCOMPARE(actions.size(), 2);
    // The two entries are close and save-as, in that order; this close entry is the one triggered
    // below.
    QCOMPARE(actions[0]->text(), QStringLiteral("关闭"));
    QCOMPARE(actions[1]->text(), QStringLiteral("另存为.."));
    actions[0]->trigger();
    // Closing the popup stops it from catching the input of later steps.
    pMenu->close();
    QTRY_COMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));

    // The point is used up by the close: a second close does nothing.
    QVERIFY(m_pView->OnCommand(ID_TAB_CLOSE));
    QCOMPARE(m_pTabs->Count(), 2);
    // A point on no tab does nothing either.
    m_pTabs->SetMenuPoint(QPoint(pRow->width() - 2, 2));
    QVERIFY(m_pView->OnCommand(ID_TAB_CLOSE));
    QCOMPARE(m_pTabs->Count(), 2);
}

void BrowserViewTest::doubleClickClosesSelectedTab()
{
    OpenTabs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    CBrowserTabRow* pRow = m_pTabs->TabRow();
    m_pTabs->TabRow()->setCurrentIndex(1);
    // A double click on the selected tab B closes it. Selection then falls on C, which has moved
    // into index 1.
    QTest::mouseDClick(pRow, Qt::LeftButton, {}, pRow->tabRect(1).center());
    QCOMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    QCOMPARE(m_pTabs->CurrentIndex(), 1);
}

void BrowserViewTest::closeButtonsAndMiddleClickCloseThatTab()
{
    OpenTabs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    CBrowserTabRow* pRow = m_pTabs->TabRow();
    // A is selected first, so both closes below are of tabs other than the selected one. In these
    // checks the selection stays on A at index 0 through both.
    m_pTabs->SelectTab(0);
    // Every tab has its own close button, inside the tab, beside its text.
    for (int i = 0; i < m_pTabs->Count(); ++i) {
        // Each tab has a close button on its right side. It must be visible and lie wholly inside
        // its tab's rectangle.
        auto* pButton = pRow->tabButton(i, QTabBar::RightSide);
        QVERIFY(pButton);
        QVERIFY(pButton->isVisible());
        QVERIFY(pRow->tabRect(i).contains(pButton->geometry()));
    }
    QTest::mouseClick(pRow->tabButton(2, QTabBar::RightSide), Qt::LeftButton);
    QCOMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("D")}));
    QCOMPARE(m_pTabs->CurrentIndex(), 0);

    // A middle click on the centre of a tab closes that tab (B here), not the selected one.
    QTest::mouseClick(pRow, Qt::MiddleButton, {}, pRow->tabRect(1).center());
    QCOMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("A"), QStringLiteral("D")}));
    QCOMPARE(m_pTabs->NodeCount(), 2);
    QCOMPARE(m_pTabs->CurrentIndex(), 0);
}

// Ctrl+Tab from the last tab wraps to the first (2 to 0). Ctrl+Shift+Backtab wraps back from 0 to
// 2, then steps to 1. Ctrl+W then closes B, leaving C selected, so Ctrl+F4 closes C. The focus
// widget is fetched again before each key because the focused widget changes with the tab.
void BrowserViewTest::keysCloseAndSwitchTabs()
{
    OpenTabs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    m_pView->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pView.get()));
    // The keys work with the keyboard focus in the page itself.
    m_pTabs->CurrentBrowser()->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() && m_pTabs->CurrentBrowser()->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(m_pTabs->CurrentIndex(), 2);
    QWidget* pFocus = QApplication::focusWidget();

    QTest::keyClick(pFocus, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(m_pTabs->CurrentIndex(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_pTabs->CurrentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_pTabs->CurrentIndex(), 1);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("A")}));
    // With the page closed, the key is sent to the view itself and still closes the last tab.
    QTest::keyClick(m_pView.get(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(m_pTabs->Count(), 0);
    // Without a tab the keys do nothing.
    QTest::keyClick(m_pView.get(), Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(m_pView.get(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(m_pTabs->Count(), 0);
}

void BrowserViewTest::keyboardFocusFollowsThePageInView()
{
    // Focus counts as the browser's when it sits on the browser or any widget inside it, since the
    // page's render widget is a child.
    const auto hasFocus = [](const CMyWB* pBrowser) {
        const QWidget* pFocus = QApplication::focusWidget();
        return pBrowser && pFocus && (pFocus == pBrowser || pBrowser->isAncestorOf(pFocus));
    };
    OpenTabs({QStringLiteral("A")});
    m_pView->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pView.get()));
    m_pTabs->BrowserAt(0)->setFocus();
    QTRY_VERIFY(hasFocus(m_pTabs->BrowserAt(0)));

    // A page that goes out of view hands the focus to the page that comes into view, whether a new tab
    // opens or the user picks another tab.
    OpenTabs({QStringLiteral("B")});
    // Opening a new tab moves focus into the new page without any setFocus call from the test.
    QTRY_VERIFY(hasFocus(m_pTabs->BrowserAt(1)));
    CBrowserTabRow* pRow = m_pTabs->TabRow();
    QTest::mouseClick(pRow, Qt::LeftButton, {}, pRow->tabRect(0).center());
    QCOMPARE(m_pTabs->CurrentIndex(), 0);
    QTRY_VERIFY(hasFocus(m_pTabs->BrowserAt(0)));
}

void BrowserViewTest::dragMovesTabWithItsBrowser()
{
    OpenTabs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    CBrowserTabRow* pRow = m_pTabs->TabRow();
    CMyWB* pMoved = m_pTabs->BrowserAt(0);
    const QString strMovedAddress = pMoved->LocationAddress();

    // Onto its own place: nothing changes.
    const QPoint ptA = pRow->tabRect(0).center();
    // Press, move beyond startDragDistance to start a drag, come back and release on the starting
    // point: the order must not change.
    QTest::mousePress(pRow, Qt::LeftButton, {}, ptA);
    QTest::mouseMove(pRow, ptA + QPoint(QApplication::startDragDistance() + 2, 0));
    QTest::mouseMove(pRow, ptA);
    QTest::mouseRelease(pRow, Qt::LeftButton, {}, ptA);
    QCOMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    // Onto the last tab: the marker shows while dragging, then the tab lands there with its browser.
    const QPoint ptC = pRow->tabRect(2).center();
    QTest::mousePress(pRow, Qt::LeftButton, {}, ptA);
    QTest::mouseMove(pRow, ptA + QPoint(QApplication::startDragDistance() + 2, 0));
    QTest::mouseMove(pRow, ptC);
    QVERIFY(pRow->IsDragging());
    // While hovering over C, the marker is a 2-pixel-wide strip the full height of the tab,
    // starting one pixel left of C's left edge.
    QCOMPARE(pRow->DropMarker(),
             QRect(pRow->tabRect(2).left() - 1, pRow->tabRect(2).top(), 2, pRow->tabRect(2).height()));
    // Saves a picture of the row during the drag for inspection by hand; nothing checks it.
    pRow->grab().save(QStringLiteral("/tmp/trawlix-browser-drag.png"));
    QTest::mouseRelease(pRow, Qt::LeftButton, {}, ptC);

    QVERIFY(!pRow->IsDragging());
    // Dropping A on C's place gives B, C, A. The moved tab keeps its browser and address and
    // becomes the selected, visible tab.
    QCOMPARE(TabTexts(m_pTabs), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    QCOMPARE(m_pTabs->BrowserAt(2), pMoved);
    QCOMPARE(m_pTabs->CurrentIndex(), 2);
    QCOMPARE(m_pTabs->CurrentBrowser(), pMoved);
    QVERIFY(pMoved->isVisible());
    QCOMPARE(pMoved->LocationAddress(), strMovedAddress);
    QCOMPARE(m_pTabs->NodeCount(), 3);
    // Moving hands out no new key: the next key is still FIRST_KEY+3 after three tabs.
    QCOMPARE(m_pTabs->NextKey(), CBrowserTabCtrl::FIRST_KEY + 3);
    for (int i = 0; i < m_pTabs->Count(); ++i) {
        QCOMPARE(m_pTabs->BrowserAt(i)->TabIndex(), i);
    }
    // A title arriving later still reaches the moved tab.
    pMoved->page()->runJavaScript(QStringLiteral("document.title = 'Moved'"));
    QTRY_COMPARE(m_pTabs->TabText(2), QStringLiteral("Moved"));
}

void BrowserViewTest::textSizeChangesSelectedTabOnly()
{
    // Medium is checked before any tab exists.
    QVERIFY(IsChecked(*m_pView, ID_TEXT_MEDIUM));
    OpenTabs({QStringLiteral("A"), QStringLiteral("B")});

    // Expected zoom factor for each text-size command, from 1.5 for the largest down to 0.75 for
    // the smallest.
    const struct
    {
        int nId;
        qreal dZoom;
    } cases[] = {{ID_TEXT_LARGEST, 1.5},
                 {ID_TEXT_LARGER, 1.25},
                 {ID_TEXT_MEDIUM, 1.0},
                 {ID_TEXT_SMALLER, 0.875},
                 {ID_TEXT_SMALLEST, 0.75}};
    for (const auto& c : cases) {
        QVERIFY(m_pView->OnCommand(c.nId));
        QCOMPARE(m_pTabs->CurrentBrowser()->zoomFactor(), c.dZoom);
        // Walks the id range from ID_TEXT_LARGEST to ID_TEXT_SMALLEST, so the five ids are
        // expected to be consecutive. Exactly one is checked, and all stay enabled.
        for (int nId = ID_TEXT_LARGEST; nId <= ID_TEXT_SMALLEST; ++nId) {
            QCOMPARE(IsChecked(*m_pView, nId), nId == c.nId);
            QVERIFY(IsEnabled(*m_pView, nId));
        }
    }
    // Only the selected tab was zoomed; the first tab stays at 1.0.
    QCOMPARE(m_pTabs->BrowserAt(0)->zoomFactor(), 1.0);

    m_pView->OnCommand(ID_NEW_BLANK_PAGE);
    QTRY_COMPARE(m_pTabs->Count(), 3);
    // A new tab starts at zoom 1.0, yet the check mark stays on the last choice, smallest.
    QCOMPARE(m_pTabs->CurrentBrowser()->zoomFactor(), 1.0);
    QVERIFY(IsChecked(*m_pView, ID_TEXT_SMALLEST));
}

void BrowserViewTest::backAndForwardFollowSelectedTab()
{
    OpenTabs({QStringLiteral("A")});
    QVERIFY(!IsEnabled(*m_pView, ID_BACK));
    QVERIFY(!IsEnabled(*m_pView, ID_FORWARD));

    m_pView->ShowUrl(MakePage(QStringLiteral("next.htm"), QStringLiteral("Next")));
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("Next"));
    // Back becomes enabled only once the second page has loaded into the same tab, so it is
    // polled.
    QTRY_VERIFY(IsEnabled(*m_pView, ID_BACK));
    QVERIFY(!IsEnabled(*m_pView, ID_FORWARD));

    QVERIFY(m_pView->OnCommand(ID_BACK));
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("A"));
    QTRY_VERIFY(IsEnabled(*m_pView, ID_FORWARD));
    QVERIFY(!IsEnabled(*m_pView, ID_BACK));

    QVERIFY(m_pView->OnCommand(ID_FORWARD));
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("Next"));
    QTRY_VERIFY(IsEnabled(*m_pView, ID_BACK));

    // A fresh tab has no history of its own.
    m_pView->OnCommand(ID_NEW_BLANK_PAGE);
    QTRY_COMPARE(m_pTabs->Count(), 2);
    QVERIFY(!IsEnabled(*m_pView, ID_BACK));
    m_pTabs->TabRow()->setCurrentIndex(0);
    // Selecting the first tab again brings its own history, and with it an enabled Back.
    QVERIFY(IsEnabled(*m_pView, ID_BACK));
}

void BrowserViewTest::commandsWithoutTabDoNothing()
{
    // With no tab, Back and Forward are disabled while Stop, Refresh and New Blank Page stay
    // enabled, and both print commands are disabled.
    for (int nId : {ID_BACK, ID_FORWARD}) {
        QVERIFY(!IsEnabled(*m_pView, nId));
    }
    for (int nId : {ID_STOP, ID_REFRESH, ID_NEW_BLANK_PAGE}) {
        QVERIFY(IsEnabled(*m_pView, nId));
    }
    QVERIFY(!IsEnabled(*m_pView, ID_FILE_PRINT));
    QVERIFY(!IsEnabled(*m_pView, ID_FILE_PRINT_PREVIEW));
    for (int nId : {ID_BACK, ID_FORWARD, ID_STOP, ID_REFRESH, ID_TEXT_LARGER, ID_TAB_CLOSE, ID_TAB_SAVE_AS,
                    ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW}) {
        // Each command is still reported as handled, yet none of them opens a tab.
        QVERIFY(m_pView->OnCommand(nId));
    }
    QCOMPARE(m_pTabs->Count(), 0);
    // With no page, no favorite is requested.
    m_pView->AddCurrentPageToFavorites();
    QVERIFY(m_host.m_favorites.isEmpty());

    bool bEnabled = true;
    bool bChecked = true;
    // An id the view does not handle: both calls return false, telling the caller to pass it on.
    QVERIFY(!m_pView->UpdateCommand(32771, bEnabled, bChecked));
    QVERIFY(!m_pView->OnCommand(32771));
}

// The page, in "project", tries to read a file from a sibling folder five ways: fetch,
// XMLHttpRequest, an iframe, window.open, and its own image from "page.files". The script sets the
// title only when all five have reported, so a single title comparison checks every result.
void BrowserViewTest::savedPageLoadsOwnImagesButCannotReadOtherFiles()
{
    // A saved page with its picture in its own folder, and someone else's file beside the project.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QDir().mkpath(Path(QStringLiteral("project/page.files")));
    QVERIFY(picture.save(Path(QStringLiteral("project/page.files/pic.png"))));
    WriteFile(Path(QStringLiteral("private/secret.txt")), "SECRET");
    // The script's SECRET placeholders are replaced by this encoded file URL. The text the file
    // holds is written separately and is not changed by that replacement.
    const QByteArray secretUrl = QUrl::fromLocalFile(Path(QStringLiteral("private/secret.txt"))).toEncoded();

    const QByteArray script = R"(
<img id="pic" src="page.files/pic.png">
<iframe id="frame" src="SECRET"></iframe>
<script>
var results = {};
function report(name, value) {
  results[name] = value;
  if (Object.keys(results).length === 5) {
    document.title = ['fetch', 'xhr', 'frame', 'window', 'img'].map(k => k + ':' + results[k]).join(' ');
  }
}
fetch('SECRET').then(r => r.text()).then(t => report('fetch', t), () => report('fetch', 'blocked'));
var xhr = new XMLHttpRequest();
xhr.onload = () => report('xhr', xhr.responseText);
xhr.onerror = () => report('xhr', 'blocked');
try { xhr.open('GET', 'SECRET'); xhr.send(); } catch (e) { report('xhr', 'blocked'); }
var popup = window.open('SECRET');
function readPopup(tries) {
  var text = '';
  try { text = popup.document.body.textContent; } catch (e) { report('window', 'blocked'); return; }
  if (text || tries === 0) { report('window', text || 'blocked'); } else { setTimeout(() => readPopup(tries - 1), 100); }
}
readPopup(30);
window.addEventListener('load', () => {
  var text = 'blocked';
  try { text = document.getElementById('frame').contentDocument.body.textContent || 'blocked'; } catch (e) {}
  report('frame', text);
  report('img', document.getElementById('pic').naturalWidth);
});
</script>)";
    const QString strPage = Path(QStringLiteral("project/page.htm"));
    // Only the script is passed through replace. The expected title still has to show "blocked"
    // for every read and 40, the picture's width, for the image.
    WriteFile(strPage, Html(QStringLiteral("loading"), QByteArray(script).replace("SECRET", secretUrl)));

    m_pView->ShowUrl(strPage);
    QTRY_VERIFY(m_pTabs->Count() >= 1);
    // The page gives the window it opened three seconds to show the file before it reports.
    QTRY_COMPARE_WITH_TIMEOUT(m_pTabs->BrowserAt(0)->title(),
                              QStringLiteral("fetch:blocked xhr:blocked frame:blocked window:blocked img:40"), 30000);
}

// SaveTabAs reports through the profile's pageSaved signal with the target path and a success
// flag. The file must hold the page's title text.
void BrowserViewTest::saveAsWritesPage()
{
    OpenTabs({QStringLiteral("Keep me")});
    QSignalSpy saved(m_pView->Profile(), &CBrowserProfile::pageSaved);
    const QString strTarget = Path(QStringLiteral("saved/copy.htm"));
    QDir().mkpath(Path(QStringLiteral("saved")));

    QVERIFY(m_pTabs->SaveTabAs(0, strTarget));
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(saved[0][0].toString(), strTarget);
    QVERIFY(saved[0][1].toBool());
    QFile file(strTarget);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Keep me"));

    // A tab index beyond the three... the single tab is refused: SaveTabAs(5) returns false.
    QVERIFY(!m_pTabs->SaveTabAs(5, strTarget));
}

// The tab menu's 另存为: the chooser offers the page's title as the name, in the documents folder (home
// when there is none), never in whatever folder the program was started from.
void BrowserViewTest::saveAsDialogOffersThePageTitleInTheDocumentsFolder()
{
    // The expected folder is the documents location if it exists, else home. The check that the
    // current folder differs keeps the test meaningful, since a dialog opening in the current
    // folder would otherwise pass.
    OpenTabs({QStringLiteral("Keep me")});
    const QString strDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString strExpected = QDir(QDir(strDocuments).exists() ? strDocuments : QDir::homePath()).absolutePath();
    QVERIFY(QDir::currentPath() != strExpected);
    QString strFolder;
    QString strName;
    QTimer watcher;
    // OnMenuCommand blocks inside the modal chooser, so this timer, firing every 50 ms, reads the
    // dialog's folder and proposed name, then rejects it to cancel the save.
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            strFolder = pDialog->directory().absolutePath();
            strName = QFileInfo(pDialog->selectedFiles().value(0)).fileName();
            pDialog->reject();
        }
    });
    watcher.start(50);
    // The menu point selects tab 0 as the tab the save-as command acts on.
    m_pTabs->SetMenuPoint(m_pTabs->TabRow()->tabRect(0).center());
    QVERIFY(m_pTabs->OnMenuCommand(ID_TAB_SAVE_AS));
    watcher.stop();
    QCOMPARE(strFolder, strExpected);
    // The proposed name is the page title plus ".htm".
    QCOMPARE(strName, QStringLiteral("Keep me.htm"));
}

// 另存为 with the file type "as shown now": what the page's scripts fetched and inserted, its open shadow
// root, the picture a script pointed at and the one it drew itself are in the saved copy, their files
// local; nothing of the scripts is left, and the copy shows the same in a tab.
void BrowserViewTest::saveAsShownKeepsWhatScriptsBuilt()
{
    // The page only gets its content after loading: the article comes by fetch, one picture from
    // the server, another drawn on a canvas and shown through a blob URL, and a note inside an
    // open shadow root. The title changes last, so the wait for it means everything was built.
    TestHttpServer server;
    server.Route("/article.json", TestHttpResponse::Text(R"({"text": "脚本取来的文章 fetched by a script"})"));
    server.Route("/pics/photo.png", TestHttpResponse::Text(PngBytes(160, 100, QColor(0x20, 0x60, 0xc0)).toStdString()));
    server.Route("/page.html", TestHttpResponse::Html(R"html(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>loading</title><style>img{margin:8px;border:1px solid #444}</style>
<script>
customElements.define('x-note', class extends HTMLElement {
  constructor() { super(); this.attachShadow({mode: 'open'}).innerHTML = '<p><b>影子里的说明 in a shadow root</b></p>'; }
});
const loaded = (img) => new Promise((done) => { img.onload = done; img.onerror = done; document.body.appendChild(img); });
async function build() {
  const article = await (await fetch('/article.json')).json();
  document.getElementById('article').textContent = article.text;
  const photo = document.createElement('img');
  photo.src = '/pics/photo.png';
  await loaded(photo);
  const canvas = document.createElement('canvas');
  canvas.width = 60;
  canvas.height = 40;
  canvas.getContext('2d').fillStyle = '#c03';
  canvas.getContext('2d').fillRect(0, 0, 60, 40);
  const made = document.createElement('img');
  made.src = URL.createObjectURL(await new Promise((done) => canvas.toBlob(done)));
  await loaded(made);
  document.title = '脚本建成的页';
}
window.addEventListener('load', build);
</script></head><body onclick="alert(1)"><h1>按显示的样子保存</h1><div id="article"></div><x-note></x-note>
<noscript>请打开脚本</noscript></body></html>)html"));

    m_pView->ShowUrl(toQ(server.Url("/page.html")));
    QTRY_COMPARE(m_pTabs->Count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_pTabs->TabText(0), QStringLiteral("脚本建成的页"), 20000);

    const QString strTarget = Path(QStringLiteral("saved/shown.htm"));
    QDir().mkpath(Path(QStringLiteral("saved")));
    QSignalSpy finished(m_pTabs->ShownPageSaver(), &CShownPageSaver::finished);
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // The chooser must offer the "as shown" file type; selecting it picks the save path
            // under test.
            QVERIFY(pDialog->nameFilters().contains(CBrowserTabCtrl::ShownPageFilter()));
            pDialog->selectNameFilter(CBrowserTabCtrl::ShownPageFilter());
            // Typed as a user would: the dialog may still be reading its folder, which resets a name chosen
            // through selectFile.
            auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(pName);
            pName->setText(strTarget);
            pDialog->grab().save(QStringLiteral("/tmp/trawlix-browser-save-shown-dialog.png"));
            static_cast<QDialog*>(pDialog)->accept();
        }
    });
    answer.start(50);
    m_pTabs->SetMenuPoint(m_pTabs->TabRow()->tabRect(0).center());
    QVERIFY(m_pTabs->OnMenuCommand(ID_TAB_SAVE_AS));
    answer.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // finished carries the target path and a success flag. The last status text must name the
    // saved file.
    QCOMPARE(finished[0][0].toString(), strTarget);
    QVERIFY(finished[0][1].toBool());
    QVERIFY(m_host.m_status.last().contains(strTarget));

    QFile file(strTarget);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    for (const char* text :
         {"<title>脚本建成的页</title>", "脚本取来的文章 fetched by a script", "影子里的说明 in a shadow root",
          "src=\"shown.files/photo.png\"", "src=\"shown.files/picture.png\""}) {
        QVERIFY2(saved.contains(text), text);
    }
    // Scripts, the onclick handler, the noscript text, blob URLs and inline image data must all be
    // gone from the copy.
    for (const char* text : {"<script", "onclick", "请打开脚本", "blob:", "data:image"}) {
        QVERIFY2(!saved.contains(text), text);
    }
    QCOMPARE(QImage(Path(QStringLiteral("saved/shown.files/photo.png"))).size(), QSize(160, 100));
    QCOMPARE(QImage(Path(QStringLiteral("saved/shown.files/picture.png"))).size(), QSize(60, 40));

    // The copy shows its text and both pictures from its folder.
    m_pView->OpenInNewTab(strTarget);
    QTRY_COMPARE(m_pTabs->Count(), 2);
    QTRY_COMPARE(m_pTabs->TabText(1), QStringLiteral("脚本建成的页"));
    CMyWB* pCopy = m_pTabs->BrowserAt(1);
    // Each image reports its natural width once complete, or 0 until then, so polling for "160,60"
    // waits until both pictures have loaded from the copy's folder.
    QTRY_COMPARE_WITH_TIMEOUT(
        RunScript(pCopy->page(),
                  QStringLiteral("[...document.images].map(i => i.complete ? i.naturalWidth : 0).join(',')"))
            .toString(),
        QStringLiteral("160,60"), 10000);
    m_pView->grab().save(QStringLiteral("/tmp/trawlix-browser-saved-shown.png"));

    // A page that cannot be written ends the save with a message that says so.
    WriteFile(Path(QStringLiteral("not-a-folder")), "a file");
    const QString strBad = Path(QStringLiteral("not-a-folder/shown.htm"));
    QVERIFY(m_pTabs->SaveTabAsShown(0, strBad));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QVERIFY(!finished[1][1].toBool());
    QMessageBox* pMessage = nullptr;
    // The failure message box is found by object name and must start with the failure text
    // followed by the target path.
    QTRY_VERIFY(pMessage = m_pView->findChild<QMessageBox*>(QStringLiteral("saveShownFailed")));
    QVERIFY(pMessage->text().startsWith(QStringLiteral("未能保存网页 ") + strBad));
    QVERIFY(!QFile::exists(strBad));
}

// The progress window's 取消 ends a save whose picture never finishes coming, and writes no page.
void BrowserViewTest::saveAsShownCanBeCancelled()
{
    TestHttpServer server;
    const QByteArray png = PngBytes(20, 20, Qt::green);
    // Counted atomically because the route handler and the test both touch it.
    std::atomic<int> nAsked{0};
    // The browser gets the picture; the save's own request for it gets a few bytes, then silence.
    server.Route("/slow.png", [&](const TestHttpRequest&) {
        TestHttpResponse response = TestHttpResponse::Text(png.toStdString());
        if (++nAsked > 1) {
            // Only the first request, the browser's, gets the whole picture. Every later one stops
            // after 4 bytes and never completes.
            response.nStallAfter = 4;
        }
        return response;
    });
    server.Route("/page.html", TestHttpResponse::Html(fromQ(QString::fromUtf8(
                                   Html(QStringLiteral("Slow picture"), "<p>text</p><img src=\"/slow.png\">")))));
    m_pView->ShowUrl(toQ(server.Url("/page.html")));
    QTRY_COMPARE(m_pTabs->Count(), 1);
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("Slow picture"));
    // Waiting for the first request means the browser has the picture before the save starts.
    QTRY_COMPARE(nAsked.load(), 1);

    QSignalSpy finished(m_pTabs->ShownPageSaver(), &CShownPageSaver::finished);
    const QString strTarget = Path(QStringLiteral("slow.htm"));
    QVERIFY(m_pTabs->SaveTabAsShown(0, strTarget));
    // One save at a time.
    QVERIFY(!m_pTabs->SaveTabAsShown(0, Path(QStringLiteral("second.htm"))));
    // The second request is the save's own fetch of the picture; once it has arrived, the progress
    // dialog is up and stuck.
    QTRY_COMPARE_WITH_TIMEOUT(nAsked.load(), 2, 10000);
    auto* pProgress = m_pView->findChild<QProgressDialog*>(QStringLiteral("saveShownProgress"));
    QVERIFY(pProgress);
    auto* pCancel = pProgress->findChild<QPushButton*>();
    QVERIFY(pCancel);
    QCOMPARE(pCancel->text(), QStringLiteral("取消"));
    pCancel->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // Cancelling reports failure, leaves a cancel status text, writes no file and removes the
    // progress dialog.
    QVERIFY(!finished[0][1].toBool());
    QCOMPARE(m_host.m_status.last(), QStringLiteral("已取消保存网页。"));
    QVERIFY(!QFile::exists(strTarget));
    QVERIFY(!m_pView->findChild<QProgressDialog*>(QStringLiteral("saveShownProgress")));
}

void BrowserViewTest::favoritesGetAddressAndShortTitle()
{
    // The second tab is the selected one, so its full path and its title shortened to 12
    // characters plus "..." are what reach the host.
    OpenTabs({QStringLiteral("A"), QStringLiteral("A very long page title")});
    m_pView->AddCurrentPageToFavorites();
    QCOMPARE(m_host.m_favorites,
             QStringList{Path(QStringLiteral("A very long page title.htm")) + QStringLiteral("|A very long ...")});
}

// 200 paragraphs make the page long enough for at least two sheets. Progress must reach 100 first,
// so the preview lays out the whole page.
void BrowserViewTest::printPreviewShowsPageOnPaper()
{
    QByteArray body;
    for (int i = 0; i < 200; ++i) {
        body += "<p>Line " + QByteArray::number(i) + " of a page long enough for more than one sheet.</p>";
    }
    m_pView->ShowUrl(MakePage(QStringLiteral("long.htm"), QStringLiteral("Long"), body));
    QTRY_COMPARE(m_pTabs->Count(), 1);
    QTRY_COMPARE(m_pTabs->TabText(0), QStringLiteral("Long"));
    QTRY_COMPARE(m_pTabs->CurrentBrowser()->Progress(), 100);
    QVERIFY(IsEnabled(*m_pView, ID_FILE_PRINT_PREVIEW));

    // The preview is modal: look at it from a timer while it runs, then close it.
    int nPages = -1;
    QTimer watcher;
    // The preview dialog renders pages asynchronously, so the timer waits until the preview widget
    // reports pages. It then records the count, saves a picture for inspection by hand, and
    // rejects the dialog, which lets OnCommand return.
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto* pDialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        auto* pPreview = pDialog ? pDialog->findChild<QPrintPreviewWidget*>() : nullptr;
        if (pPreview && pPreview->pageCount() > 0) {
            nPages = pPreview->pageCount();
            pDialog->grab().save(QStringLiteral("/tmp/trawlix-browser-preview.png"));
            pDialog->reject();
        }
    });
    watcher.start(50);
    QVERIFY(m_pView->OnCommand(ID_FILE_PRINT_PREVIEW));
    QTRY_VERIFY_WITH_TIMEOUT(nPages >= 2, 30000);
}

void BrowserViewTest::viewClosesWhileRequestPending()
{
    // A page still loading when the frame goes away, and requests still on their way to the
    // user-interface thread: the view closes at once and no longer calls the frame.
    TestHttpServer server;
    TestHttpResponse slow = TestHttpResponse::Html("<html><title>Slow</title></html>");
    // Stalling after 0 bytes keeps the page loading for as long as the test runs.
    slow.nStallAfter = 0;
    server.Route("/slow.html", slow);
    m_pView->ShowUrl(toQ(server.Url("/slow.html")));
    QTRY_COMPARE(m_pTabs->Count(), 1);
    // Waiting until the server has seen the request means the load is really in flight when the
    // view goes away.
    QTRY_COMPARE(server.RequestCount("/slow.html"), 1);
    for (int i = 0; i < 20; ++i) {
        // Twenty requests are queued for the user-interface thread and are not yet processed when
        // the view is destroyed.
        m_pView->OpenInNewTab(QStringLiteral("about:blank"));
    }
    // Set before the reset, so any report made during destruction or by a queued event is counted.
    m_host.m_bGone = true;
    m_pView.reset();
    // Delivers anything still queued; none of it may reach the host. cleanup later resets the
    // already-empty view pointer.
    QCoreApplication::processEvents();
    QCOMPARE(m_host.m_nCallsWhenGone, 0);
}

// Creates the application object and runs every private slot, calling init and cleanup around each
// one. The moc output is included because the Q_OBJECT test class is declared in this file.
QTEST_MAIN(BrowserViewTest)
#include "BrowserViewTest.moc"
