/*
 * Runs CDownloadCommands and CProjectCommands end to end against a TestHttpServer, in a
 * QMainWindow that holds a CProjectBar dock, a CMessageBar dock and a plain central widget. init
 * builds a new temp folder, server routes, prompt callbacks and window for every test. The
 * callbacks log message boxes, dialog names, report summaries and notifications into lists that
 * the tests compare, and they answer from m_buttons and m_dialog. CDownloadJobs signals are wired
 * to the tree, the message bar and the document, so pages saved by background jobs become tree
 * items. Tests start a command, wait with QTRY_* for reports and for JobCount to reach zero, and
 * cleanup shuts the jobs down before the window and the server go.
 */
#include "wizards/DownloadCommands.h"

#include <deque>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStringDecoder>
#include <QTest>
#include <QTreeWidgetItem>

#include "ProjectFixtures.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "app/MessageBar.h"
#include "app/MessageEdit.h"
#include "browser/BrowserTabCtrl.h"
#include "browser/MyWB.h"
#include "browser/TrawlixView.h"
#include "common/Text.h"
#include "common/UserPrompts.h"
#include "download/DownloadWorker.h"
#include "jobs/DownloadJobs.h"
#include "platform/Files.h"
#include "project/ProjectBar.h"
#include "project/ProjectCommands.h"
#include "project/ProjectStore.h"
#include "project/ProjectTree.h"
#include "project/TrawlixDoc.h"
#include "wizards/AddPageDlg.h"
#include "wizards/DownloadReportDlg.h"
#include "wizards/WizardPage1.h"
#include "wizards/WizardPage2.h"
#include "wizards/WizardPage3.h"
#include "wizards/WizardSheet.h"

namespace
{
// Finds a descendant by object name and ends the whole run with qFatal when there is none, so a
// renamed widget fails at once instead of being dereferenced as null.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    if (!widget) {
        qFatal("no child %s", name);
    }
    return widget;
}
} // namespace

// The download commands, run as a user runs them against a local server, in a window of the project
// tree and the message window alone (no browser).
class DownloadCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once, then init before and cleanup after every other private slot,
    // so each test below gets its own window, server and temp folder.
    void initTestCase();
    void init();
    void cleanup();

    void wizardRunDownloadsTwoPagesIntoTheTree();
    void renderedWizardRunSavesWhatScriptsBuilt();
    void addPagesFromTheInternetToAnEmptyProject();
    void stopEndsEveryRunningJob();
    void aBusyProjectRefusesASecondJob();
    void deletingABusyProjectAsksFirst();
    void droppedLinks();
    void notificationWhenTheWindowIsNotInFront();

private:
    // Full address of a path on the local server, for example "/s/p1.htm". The host and port come
    // from the server and differ per run, so expected strings are built through here too.
    QString url(const char* path) const { return toQ(m_pServer->Url(path)); }
    // Whole text of the message window, which receives each logLine from the jobs. showLog resets
    // it when a run starts.
    QString log() const { return m_pMessages->Edit()->toPlainText(); }
    QTreeWidgetItem* emptyProject();
    // Adds pages to the selected project through the add-page dialog.
    void addPages(const QString& strFrom, const QString& strTo);

    // Replaced in init. The settings path and the documents folder both live under it, so nothing
    // leaks from one test into the next.
    std::unique_ptr<TempFolder> m_pTemp;
    std::unique_ptr<TestHttpServer> m_pServer;
    // The commands' window: the project tree and the message window beside a plain central widget.
    std::unique_ptr<QMainWindow> m_pWindow;
    // Target for links dropped outside the tree. m_pWindow owns it and every raw pointer below, so
    // these are only valid between init and cleanup.
    QWidget* m_pCentral = nullptr;
    CProjectBar* m_pBar = nullptr;
    CMessageBar* m_pMessages = nullptr;
    // Cleared in cleanup after the window that owns the jobs object is destroyed.
    CDownloadJobs* m_pJobs = nullptr;
    CTrawlixDoc* m_pDoc = nullptr;
    CDownloadCommands* m_pCommands = nullptr;
    CProjectCommands* m_pProjectCommands = nullptr;
    // The callbacks installed in init. The document gets it directly and both command objects get
    // it through context.pPrompts, so it has to live as long as they do.
    CUserPrompts m_prompts;
    // Handed out by context.recordedUrls as the recorded start and end addresses. init clears
    // both, and tests set them to check what the add-page dialog and the wizard preset.
    QString m_strStartUrl;
    QString m_strEndUrl;
    // Folder that init exports as XDG_DOCUMENTS_DIR. The wizard offers it as the save folder, and
    // an empty project saves under it.
    std::string m_strDocuments;
    // The user's side.
    std::deque<QMessageBox::StandardButton> m_buttons;
    // One entry per message box, as "caption|text", in the order they were asked.
    QStringList m_asked;
    // m_strSummary of each report dialog. The comparisons show its tab-separated layout: project
    // name, pages saved, pages failed, folder.
    QStringList m_reports;
    // One "title|text" entry per notify call.
    QStringList m_notes;
    // Answers every dialog except the download report. init resets it to reject, so a test that
    // opens a dialog without setting it sees a cancel.
    std::function<int(QDialog&)> m_dialog;
    QStringList m_dialogs; // object names of the dialogs run, in order
};

// Points user-scope native settings at a temp folder before any test runs. init repeats this for
// each test with that test's own folder.
void DownloadCommandsTest::initTestCase()
{
    m_pTemp = std::make_unique<TempFolder>();
    // Settings and the documents folder of a user of our own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, toQ(m_pTemp->file("config")));
}

void DownloadCommandsTest::init()
{
    // Clears the global stop event before each test, so a stop signalled in an earlier test cannot
    // reach this test's jobs.
    g_stopDownloadEvent.ResetEvent();
    m_pTemp = std::make_unique<TempFolder>();
    // The documents folder has a non-ASCII name, so multibyte paths go through the offered-folder
    // check and the save paths.
    m_strDocuments = m_pTemp->file("文档");
    QVERIFY(files::CreateFolder(m_strDocuments));
    qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(m_strDocuments));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, toQ(m_pTemp->file("config")));

    m_pServer = std::make_unique<TestHttpServer>();
    // p1 holds an image, so saving it also fetches i.gif. p2 has none, and both titles become tree
    // item texts.
    m_pServer->Route("/s/p1.htm", TestHttpResponse::Html("<html><head><title>一</title></head><body>"
                                                         "<img src=\"i.gif\">1</body></html>"));
    m_pServer->Route("/s/p2.htm", TestHttpResponse::Html("<html><head><title>二</title></head><body>2</body></html>"));
    m_pServer->Route("/s/i.gif", TestHttpResponse::Text("GIF89a"));
    // Each /d/ page answers after 400 ms. A run over p1..p3 then lasts long enough for a second
    // job to start and for a stop to catch both while they run.
    for (const char* path : {"/d/p1.htm", "/d/p2.htm", "/d/p3.htm"}) {
        TestHttpResponse slow = TestHttpResponse::Html("<html><head><title>d</title></head><body>d</body></html>");
        slow.nDelayMs = 400;
        m_pServer->Route(path, slow);
    }
    // Answers its headers, then never sends the body: a job fetching it stands until cancelled.
    TestHttpResponse stalled = TestHttpResponse::Html(std::string(1000, 'x'));
    // A stall after zero body bytes keeps the project's job in the downloading state, which the
    // busy and delete tests rely on.
    stalled.nStallAfter = 0;
    m_pServer->Route("/stall.htm", stalled);

    // The record lists start empty in each test, and dialogs are rejected unless a test replaces
    // m_dialog.
    m_buttons.clear();
    m_asked.clear();
    m_reports.clear();
    m_notes.clear();
    m_dialogs.clear();
    m_dialog = [](QDialog&) { return int(QDialog::Rejected); };

    m_strStartUrl.clear();
    m_strEndUrl.clear();
    CUserPrompts& prompts = m_prompts;
    // Logs caption|text and answers with the next queued button. Once the queue is empty every box
    // gets Ok, so a test only queues answers for the questions it cares about.
    prompts.messageBox = [this](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text,
                                QMessageBox::StandardButtons) {
        m_asked.append(caption + QLatin1Char('|') + text);
        if (m_buttons.empty()) {
            return QMessageBox::Ok;
        }
        const QMessageBox::StandardButton answer = m_buttons.front();
        m_buttons.pop_front();
        return answer;
    };
    // Every dialog's object name is logged. A report dialog is accepted at once after its summary
    // is kept, so reports never reach m_dialog and never block a run.
    prompts.execDialog = [this](QDialog& dialog) {
        m_dialogs.append(dialog.objectName());
        if (auto* report = qobject_cast<CDownloadReportDlg*>(&dialog)) {
            m_reports.append(report->m_strSummary);
            return int(QDialog::Accepted);
        }
        return m_dialog(dialog);
    };
    // Notifications are only logged, never shown.
    prompts.notify = [this](const QString& title, const QString& text) {
        m_notes.append(title + QLatin1Char('|') + text);
    };
    m_pWindow = std::make_unique<QMainWindow>();
    m_pCentral = new QWidget(m_pWindow.get());
    m_pWindow->setCentralWidget(m_pCentral);
    m_pBar = new CProjectBar(m_pWindow.get());
    m_pWindow->addDockWidget(Qt::LeftDockWidgetArea, m_pBar);
    m_pMessages = new CMessageBar(m_pWindow.get());
    m_pWindow->addDockWidget(Qt::BottomDockWidgetArea, m_pMessages);
    // Hidden at the start so a test can check that starting a run shows it again through showLog.
    m_pMessages->hide();
    m_pDoc = new CTrawlixDoc(m_prompts, m_pWindow.get(), m_pWindow.get());
    m_pJobs = new CDownloadJobs(m_pWindow.get());
    // Saved pages reach the tree only through this connection, found by project key. A page whose
    // project no longer exists is dropped, because ProjectByKey then gives null and nothing is
    // added.
    connect(m_pJobs, &CDownloadJobs::pageSaved, m_pBar, [this](const CDownloadJobs::SavedPage& page) {
        if (QTreeWidgetItem* project = m_pBar->ProjectByKey(page.key)) {
            m_pBar->AddPage(project, page.strTitle, page.strFile, page.strUrl, false);
        }
    });
    // Job log lines go to the message window, and that text is what log() reads.
    connect(m_pJobs, &CDownloadJobs::logLine, m_pMessages, &CMessageBar::AppendLine);
    // A job that changes a project marks the document modified, independently of markModified in
    // the context.
    connect(m_pJobs, &CDownloadJobs::projectModified, m_pDoc, &CTrawlixDoc::MarkModified);
    // Both command objects get this same context. recordedUrls serves the test's start and end
    // fields, and addressText always answers with an empty string.
    CCommandContext context;
    context.pProjects = m_pBar;
    context.pJobs = m_pJobs;
    context.pPrompts = &m_prompts;
    context.pWindow = m_pWindow.get();
    context.recordedUrls = [this](QString& strStart, QString& strEnd) {
        strStart = m_strStartUrl;
        strEnd = m_strEndUrl;
    };
    context.addressText = [] { return QString(); };
    context.markModified = [this] { m_pDoc->MarkModified(); };
    // Shows the message dock and resets its log. The wizard test checks both: the dock is visible
    // and the text starts with the start banner instead of the earlier line.
    context.showLog = [this] {
        m_pMessages->show();
        m_pMessages->ResetLog();
    };
    m_pCommands = new CDownloadCommands(context, m_pWindow.get());
    m_pProjectCommands = new CProjectCommands(
        context, *m_pDoc, [](const QString&) { return false; }, m_pWindow.get());
    m_pWindow->resize(1000, 700);
    m_pWindow->show();
    // Waits until the window is on screen, so visibility checks and drop positions taken from item
    // rectangles are real.
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
}

void DownloadCommandsTest::cleanup()
{
    // Shuts the jobs down first, then deletes the window that owns them, and only then stops the
    // server, so the jobs end before the server their fetches talk to goes away.
    if (m_pJobs) {
        m_pJobs->Shutdown();
    }
    m_pWindow.reset();
    // The window's deletion freed the jobs object, and clearing the pointer keeps a later cleanup
    // from calling Shutdown on it.
    m_pJobs = nullptr;
    m_pServer.reset();
    qunsetenv("XDG_DOCUMENTS_DIR");
}

// Makes a project with no pages, takes it as the last project in the tree, and selects it.
// AddFromInternet acts on the selected project and opens no dialog when none is selected.
QTreeWidgetItem* DownloadCommandsTest::emptyProject()
{
    m_pCommands->NewEmptyProject();
    QTreeWidgetItem* project = m_pBar->Projects().last();
    m_pBar->SelectNode(project);
    return project;
}

void DownloadCommandsTest::addPages(const QString& strFrom, const QString& strTo)
{
    // Types both addresses and clicks OK, so the dialog's own checks run. The value returned is
    // whatever result OK left, which is Rejected when a check refused.
    m_dialog = [strFrom, strTo](QDialog& dialog) {
        auto& add = dynamic_cast<CAddPageDlg&>(dialog);
        add.show();
        child<QLineEdit>(&add, "fromEdit")->setText(strFrom);
        child<QLineEdit>(&add, "toEdit")->setText(strTo);
        child<QPushButton>(&add, "okButton")->click();
        return add.result();
    };
    m_pCommands->AddFromInternet();
}

void DownloadCommandsTest::wizardRunDownloadsTwoPagesIntoTheTree()
{
    const std::string strOut = m_pTemp->file("out");
    QVERIFY(files::CreateFolder(strOut));
    // Walks the four wizard pages like a user: name, address range, save folder, Finish. If page 3
    // does not offer the documents folder, the wizard is rejected, no job starts, and the report
    // wait below times out.
    m_dialog = [&](QDialog& dialog) {
        auto& wizard = dynamic_cast<CWizardSheet&>(dialog);
        wizard.show();
        const auto next = [&] { wizard.button(QWizard::NextButton)->click(); };
        child<QLineEdit>(wizard.Page1(), "nameEdit")->setText(QStringLiteral("本地站"));
        next();
        child<QLineEdit>(wizard.Page2(), "fromEdit")->setText(url("/s/p1.htm"));
        child<QLineEdit>(wizard.Page2(), "toEdit")->setText(url("/s/p2.htm"));
        next();
        // The documents folder is offered; the user picks another one, typed with a trailing separator.
        const QString strOffered = child<QLineEdit>(wizard.Page3(), "saveFolderEdit")->text();
        if (strOffered != toQ(m_strDocuments)) {
            qWarning() << "offered" << strOffered;
            return int(QDialog::Rejected);
        }
        // The trailing '/' must not reach the report: the expected folder is out joined with the
        // project name with no doubled separator.
        child<QLineEdit>(wizard.Page3(), "saveFolderEdit")->setText(toQ(strOut) + QLatin1Char('/'));
        next();
        wizard.button(QWizard::FinishButton)->click();
        return wizard.result();
    };
    // An old line with the bar hidden shows that starting the run both shows the message window
    // and clears its earlier text.
    m_pMessages->AppendLine(QStringLiteral("old line"));
    m_pMessages->hide();
    m_pCommands->NewProject();
    // Exactly one dialog ran, the wizard. The report comes later, once the job ends.
    QCOMPARE(m_dialogs, QStringList{QStringLiteral("wizardSheet")});
    QVERIFY(m_pMessages->isVisible());
    QVERIFY(m_pBar->isVisible());
    QVERIFY(log().startsWith(QStringLiteral("-----------Start download webpage-----------------\n")));

    // The report comes from the background job, so the test waits for it. Its fields are name, 2
    // saved, 0 failed, and the folder out/<name>.
    QTRY_COMPARE(m_reports.size(), 1);
    const std::string strFolder = files::Join(strOut, "本地站");
    QCOMPARE(m_reports.at(0), QStringLiteral("本地站\t2\t0\t") + toQ(strFolder));
    QTreeWidgetItem* project = m_pBar->Projects().last();
    QCOMPARE(project->text(0), QStringLiteral("本地站"));
    QCOMPARE(project->childCount(), 2);
    // Item texts are the pages' titles, in the order p1 then p2.
    QCOMPARE(project->child(0)->text(0), QStringLiteral("一"));
    QCOMPARE(project->child(1)->text(0), QStringLiteral("二"));
    for (int i = 0; i < 2; ++i) {
        // Each item's file lies inside the project folder, one separator deep, and exists on disk.
        const QString strFile = CProjectTree::ItemPath(project->child(i));
        QVERIFY2(strFile.startsWith(toQ(strFolder) + QLatin1Char('/')), qPrintable(strFile));
        QVERIFY(files::Exists(fromQ(strFile)));
    }
    // The log line of the second page shows the address between the dotted runs, ending in ok.
    QVERIFY(log().contains(QStringLiteral(".........") + url("/s/p2.htm") + QStringLiteral(" .......... ok ")));
    QVERIFY(m_pDoc->IsModified());
    // Waits for the finished job to leave the list before the next command, so JobCount below
    // counts only new work.
    QTRY_COMPARE(m_pJobs->JobCount(), 0);

    // Cancel ends a run without a trace.
    m_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    m_pCommands->NewProject();
    QCOMPARE(m_pBar->Projects().size(), 1);
    QCOMPARE(m_pJobs->JobCount(), 0);
}

// The box 按浏览器显示的样子保存 through a whole wizard run: the page's text and picture come from its script,
// and the saved copy shows them in a tab without running anything.
void DownloadCommandsTest::renderedWizardRunSavesWhatScriptsBuilt()
{
#ifndef TRAWLIX_RENDER_PATH
    // Without a built renderer this test is skipped as a whole.
    QSKIP("trawlix-render is not built");
#else
    // Points the code under test at the built renderer. It is unset again at the end.
    qputenv("TRAWLIX_RENDER", TRAWLIX_RENDER_PATH);
    // The page's heading text and image exist only after its script fetches data.json and sets
    // them.
    m_pServer->Route("/r/data.json", TestHttpResponse::Text(R"({"text": "脚本写出的正文"})"));
    TestHttpResponse picture = TestHttpResponse::Text("<svg xmlns='http://www.w3.org/2000/svg' width='160' height='60'>"
                                                      "<rect width='160' height='60' fill='#2a7'/></svg>");
    // Served with an SVG content type, so the image is rendered as a picture.
    picture.headers = {{"Content-Type", "image/svg+xml"}};
    m_pServer->Route("/r/pic.svg", picture);
    m_pServer->Route("/r/page.htm",
                     TestHttpResponse::Html("<html><head><meta charset='utf-8'><title>渲染</title></head><body>"
                                            "<h1 id='h'></h1><img id='i'><script>"
                                            "fetch('data.json').then(r => r.json()).then(j => {"
                                            "document.getElementById('h').textContent = j.text;"
                                            "document.getElementById('i').src = 'pic.svg'; });"
                                            "</script></body></html>"));
    const std::string strOut = m_pTemp->file("out");
    QVERIFY(files::CreateFolder(strOut));
    // An empty end address makes a one-page run. renderCheck asks for the saved copy to be what
    // the rendered page shows.
    m_dialog = [&](QDialog& dialog) {
        auto& wizard = dynamic_cast<CWizardSheet&>(dialog);
        wizard.show();
        const auto next = [&] { wizard.button(QWizard::NextButton)->click(); };
        child<QLineEdit>(wizard.Page1(), "nameEdit")->setText(QStringLiteral("渲染站"));
        next();
        child<QLineEdit>(wizard.Page2(), "fromEdit")->setText(url("/r/page.htm"));
        child<QLineEdit>(wizard.Page2(), "toEdit")->clear();
        next();
        child<QLineEdit>(wizard.Page3(), "saveFolderEdit")->setText(toQ(strOut));
        child<QCheckBox>(wizard.Page3(), "renderCheck")->setChecked(true);
        next();
        wizard.button(QWizard::FinishButton)->click();
        return wizard.result();
    };
    m_pCommands->NewProject();
    // Rendering runs a browser engine, so the report is given up to 120 s.
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 1, 120000);
    // One page saved, none failed. On failure the message shows the report and the log.
    QVERIFY2(m_reports.at(0).startsWith(QStringLiteral("渲染站\t1\t0\t")), qPrintable(m_reports.at(0) + log()));
    QTreeWidgetItem* project = m_pBar->Projects().last();
    QCOMPARE(project->childCount(), 1);
    QCOMPARE(project->child(0)->text(0), QStringLiteral("渲染"));
    const QString strFile = CProjectTree::ItemPath(project->child(0));
    QString strSaved;
    {
        QFile file(strFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Saved pages are written in the Chinese code page.
        QStringDecoder decode("GB18030");
        strSaved = decode(file.readAll());
    }
    // The saved copy has the script-written text, has no script elements left, and points the
    // image at a file under a .files folder.
    QVERIFY2(strSaved.contains(QStringLiteral("脚本写出的正文")), qPrintable(strSaved));
    QVERIFY(!strSaved.contains(QStringLiteral("<script")));
    QVERIFY2(strSaved.contains(QStringLiteral(".files/pic.svg")), qPrintable(strSaved));
    QTRY_COMPARE(m_pJobs->JobCount(), 0);

    // The saved page in a tab beside the tree, as the user sees it.
    auto* view = new CTrawlixView(m_pWindow.get());
    // The tab view replaces the plain central widget, and the dock sizes are fixed so the layout
    // is the same each run.
    m_pWindow->setCentralWidget(view);
    view->show();
    m_pWindow->resize(1100, 700);
    m_pWindow->resizeDocks({m_pBar}, {240}, Qt::Horizontal);
    m_pWindow->resizeDocks({m_pMessages}, {120}, Qt::Vertical);
    // Opens the saved local file, waits for full progress and for the saved title, then 500 ms
    // more for painting before the screen is grabbed.
    view->OpenInNewTab(QUrl::fromLocalFile(strFile), {});
    QTRY_COMPARE_WITH_TIMEOUT(view->TabCtrl()->CurrentBrowser()->Progress(), 100, 30000);
    QTRY_VERIFY(view->TabCtrl()->CurrentBrowser()->title() == QStringLiteral("渲染"));
    QTest::qWait(500);
    // Kept for a person to look at: in $TRAWLIX_SHOTS when set.
    const QImage shot = m_pWindow->screen()->grabWindow(m_pWindow->winId()).toImage();
    if (const QString strShots = qEnvironmentVariable("TRAWLIX_SHOTS"); !strShots.isEmpty()) {
        QDir().mkpath(strShots);
        shot.save(QDir(strShots).filePath(QStringLiteral("render-wizard-saved-page.png")));
    }
    // The script's picture is drawn: its green is on the screen.
    bool bGreen = false;
    // Samples every second pixel in both directions. The SVG fill '#2a7' is CSS shorthand for
    // #22aa77, the colour compared. A 160 by 60 rectangle cannot fall between samples taken two
    // pixels apart.
    for (int y = 0; y < shot.height() && !bGreen; y += 2) {
        for (int x = 0; x < shot.width() && !bGreen; x += 2) {
            bGreen = shot.pixelColor(x, y) == QColor(0x22, 0xaa, 0x77);
        }
    }
    QVERIFY(bGreen);
    // Unset only on the path that gets here, since failed checks return early.
    qunsetenv("TRAWLIX_RENDER");
#endif
}

void DownloadCommandsTest::addPagesFromTheInternetToAnEmptyProject()
{
    // A new empty project leaves the document unmodified until something is added.
    QTreeWidgetItem* project = emptyProject();
    const std::uintptr_t key = m_pBar->ProjectKey(project);
    QVERIFY(!m_pDoc->IsModified());

    // The recorded addresses are the dialog's first guess.
    m_strStartUrl = url("/s/p1.htm");
    // The dialog presets its boxes from recordedUrls, not from the address bar, which answers
    // empty.
    m_strEndUrl = url("/s/p2.htm");
    QStringList presets;
    // Notes what the boxes show on opening, then accepts them as they are.
    m_dialog = [&](QDialog& dialog) {
        auto& add = dynamic_cast<CAddPageDlg&>(dialog);
        add.show();
        presets << child<QLineEdit>(&add, "fromEdit")->text() << child<QLineEdit>(&add, "toEdit")->text();
        child<QPushButton>(&add, "okButton")->click();
        return add.result();
    };
    m_pCommands->AddFromInternet();
    QCOMPARE(presets, (QStringList{url("/s/p1.htm"), url("/s/p2.htm")}));
    // The command marks the document modified at once, before the job has saved anything.
    QVERIFY(m_pDoc->IsModified());
    QTRY_COMPARE(m_reports.size(), 1);
    // An empty project saves into the documents folder, never the root.
    const std::string strFolder = files::Join(m_strDocuments, "新建工程");
    // Two pages saved, none failed, in documents/<name>.
    QCOMPARE(m_reports.at(0), QStringLiteral("新建工程\t2\t0\t") + toQ(strFolder));
    QCOMPARE(project->childCount(), 2);
    // m_nAddCount counts the adds made to this project's task: one so far.
    QCOMPARE(m_pJobs->TaskFor(key)->m_nAddCount, 1);
    QTRY_COMPARE(m_pJobs->JobCount(), 0);

    // Pages the project holds already: the user is asked first. No leaves the project as it was.
    const QString strAsked =
        QStringLiteral("Trawlix|工程 新建工程 已包含这些网页，要更新请用 update\n\n仍要再下载一份吗？");
    // No to the already-holds-these-pages question: no job starts and the tree keeps its two
    // pages.
    m_asked.clear();
    m_buttons = {QMessageBox::No};
    addPages(url("/s/p1.htm"), QString());
    QCOMPARE(m_asked, QStringList{strAsked});
    QCOMPARE(m_pJobs->JobCount(), 0);
    QCOMPARE(project->childCount(), 2);

    // Yes: a second add appends to the same project and folder, under names of its own.
    m_asked.clear();
    // Yes: p1 alone makes one more page, so three children. The add count rises to 2, and the new
    // file gets its own name in the same folder.
    m_buttons = {QMessageBox::Yes};
    addPages(url("/s/p1.htm"), QString());
    QCOMPARE(m_asked, QStringList{strAsked});
    QTRY_COMPARE(m_reports.size(), 2);
    QCOMPARE(project->childCount(), 3);
    QCOMPARE(m_pJobs->TaskFor(key)->m_nAddCount, 2);
    const QString strFirst = CProjectTree::ItemPath(project->child(0));
    const QString strThird = CProjectTree::ItemPath(project->child(2));
    QVERIFY(strThird != strFirst);
    QCOMPARE(QFileInfo(strThird).absolutePath(), toQ(strFolder));
    QVERIFY(files::Exists(fromQ(strFirst)) && files::Exists(fromQ(strThird)));
    QTRY_COMPARE(m_pJobs->JobCount(), 0);

    // No project selected: no dialog.
    m_pBar->Tree()->clearSelection();
    // Clearing the current item as well as the selection leaves no project for the command to act
    // on.
    m_pBar->Tree()->setCurrentItem(nullptr);
    m_dialogs.clear();
    m_pCommands->AddFromInternet();
    QCOMPARE(m_dialogs, QStringList());
}

void DownloadCommandsTest::stopEndsEveryRunningJob()
{
    QTreeWidgetItem* first = emptyProject();
    // A stop while nothing downloads does not end the next job.
    m_pCommands->StopDownload();
    // Both projects get the slow three-page range. The stop just before, with nothing running,
    // must not end this job.
    addPages(url("/d/p1.htm"), url("/d/p3.htm"));
    QTreeWidgetItem* second = emptyProject();
    addPages(url("/d/p1.htm"), url("/d/p3.htm"));
    // Waiting until the first project has a page means its job is mid-run, and two jobs are
    // counted.
    QTRY_VERIFY(first->childCount() >= 1);
    QCOMPARE(m_pJobs->JobCount(), 2);
    // One stop ends both.
    m_pCommands->StopDownload();
    // Stopped runs still report. Field 1 of each report, the saved count, is below 3, and the two
    // counts add up to the pages the tree received.
    QTRY_COMPARE(m_reports.size(), 2);
    int nSaved = 0;
    for (const QString& strReport : m_reports) {
        const QStringList fields = strReport.split(QLatin1Char('\t'));
        QVERIFY2(fields.at(1).toInt() < 3, qPrintable(strReport));
        nSaved += fields.at(1).toInt();
    }
    QCOMPARE(first->childCount() + second->childCount(), nSaved);
    QTRY_COMPARE(m_pJobs->JobCount(), 0);
}

void DownloadCommandsTest::aBusyProjectRefusesASecondJob()
{
    QTreeWidgetItem* project = emptyProject();
    const std::uintptr_t key = m_pBar->ProjectKey(project);
    // The stalled page keeps this project's job running. The log's fetch line shows the job has
    // started.
    addPages(url("/stall.htm"), QString());
    QTRY_VERIFY(log().contains(QStringLiteral("DownLoad file from : ")));
    QVERIFY(m_pJobs->IsDownloading(key));

    m_dialogs.clear();
    // A second add on the busy project only shows the busy message: no dialog, add count still 1,
    // still one job.
    m_pCommands->AddFromInternet();
    QCOMPARE(m_asked,
             QStringList{QStringLiteral("Trawlix|") + CDownloadCommands::BusyText(QStringLiteral("新建工程"))});
    QCOMPARE(m_dialogs, QStringList());
    QCOMPARE(m_pJobs->TaskFor(key)->m_nAddCount, 1);
    QCOMPARE(m_pJobs->JobCount(), 1);

    // Another project downloads meanwhile.
    emptyProject();
    // The busy project does not block others: a second project's one-page add finishes with a
    // report.
    addPages(url("/s/p1.htm"), QString());
    QTRY_COMPARE(m_reports.size(), 1);
}

void DownloadCommandsTest::deletingABusyProjectAsksFirst()
{
    QTreeWidgetItem* project = emptyProject();
    const std::uintptr_t key = m_pBar->ProjectKey(project);
    addPages(url("/stall.htm"), QString());
    QTRY_VERIFY(log().contains(QStringLiteral("DownLoad file from : ")));

    // The exact question asked when deleting a project whose job is running.
    const QString strQuestion = QStringLiteral("删除|工程 '新建工程' 正在下载。确定要停止下载并删除这个工程?");
    // No keeps the project and its running job.
    m_buttons = {QMessageBox::No};
    m_pProjectCommands->DeleteNode();
    QCOMPARE(m_asked, QStringList{strQuestion});
    QVERIFY(m_pBar->ProjectByKey(key));
    QVERIFY(m_pJobs->IsDownloading(key));

    // Yes removes the project and its task. The job then ends without a report and without its
    // failure line in the log.
    m_buttons = {QMessageBox::Yes};
    m_pProjectCommands->DeleteNode();
    QVERIFY(!m_pBar->ProjectByKey(key));
    QVERIFY(!m_pJobs->TaskFor(key));
    QTRY_COMPARE(m_pJobs->JobCount(), 0);
    // Nothing of the cancelled job reaches the window.
    QVERIFY(m_reports.isEmpty());
    QVERIFY(!log().contains(QStringLiteral("download file faild")));
}

void DownloadCommandsTest::droppedLinks()
{
    QTreeWidgetItem* project = emptyProject();
    // With no selection, the project under the drop point chooses where pages go.
    m_pBar->Tree()->clearSelection();
    // Sends drag-enter then drop to the target. Both have to be accepted, as a drop is only
    // delivered after an accepted enter.
    const auto drop = [&](QWidget* target, const QPoint& pos, const QString& strUrl) {
        QMimeData mime;
        mime.setUrls({QUrl(strUrl)});
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(pos), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QVERIFY(dropped.isAccepted());
    };

    // On a project: add pages to it, the link filled in.
    QStringList presets;
    // Handles either dialog a drop may open, notes its preset addresses, and always rejects so
    // nothing downloads.
    m_dialog = [&](QDialog& dialog) {
        if (auto* add = qobject_cast<CAddPageDlg*>(&dialog)) {
            add->show();
            presets << child<QLineEdit>(add, "fromEdit")->text() << child<QLineEdit>(add, "toEdit")->text();
        } else if (auto* wizard = qobject_cast<CWizardSheet*>(&dialog)) {
            wizard->show();
            child<QLineEdit>(wizard->Page1(), "nameEdit")->setText(QStringLiteral("x"));
            wizard->button(QWizard::NextButton)->click();
            presets << child<QLineEdit>(wizard->Page2(), "fromEdit")->text()
                    << child<QLineEdit>(wizard->Page2(), "toEdit")->text();
        }
        return int(QDialog::Rejected);
    };
    // A recorded end address is set, yet both dialogs show an empty end: the dropped link alone
    // fills the range.
    m_strEndUrl = url("/s/p2.htm");
    QWidget* viewport = m_pBar->Tree()->viewport();
    drop(viewport, m_pBar->Tree()->visualItemRect(project).center(), url("/s/p1.htm"));
    // QTRY lets the dialog open after the drop event has returned.
    QTRY_COMPARE(m_dialogs, QStringList{QStringLiteral("addPageDlg")});
    QCOMPARE(presets, (QStringList{url("/s/p1.htm"), QString()}));

    // Anywhere else: a new project with the link as its first address.
    presets.clear();
    m_dialogs.clear();
    // A drop on the central widget opens the wizard. Its second page shows the link as the start.
    drop(m_pCentral, m_pCentral->rect().center(), url("/s/p1.htm"));
    QTRY_COMPARE(m_dialogs, QStringList{QStringLiteral("wizardSheet")});
    QCOMPARE(presets, (QStringList{url("/s/p1.htm"), QString()}));
}

void DownloadCommandsTest::notificationWhenTheWindowIsNotInFront()
{
    emptyProject();
    // If the window can become active, a run ends with a report and no notification. Where
    // activation fails, this half is skipped.
    m_pWindow->activateWindow();
    if (QTest::qWaitForWindowActive(m_pWindow.get())) {
        addPages(url("/s/p1.htm"), QString());
        QTRY_COMPARE(m_reports.size(), 1);
        QCOMPARE(m_notes, QStringList());
        QTRY_COMPARE(m_pJobs->JobCount(), 0);
    }

    // Another window is activated and then destroyed, leaving no active window in the application.
    auto other = std::make_unique<QWidget>();
    other->show();
    other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other.get()));
    other.reset();
    QTRY_VERIFY(!QApplication::activeWindow());
    const qsizetype nReports = m_reports.size();
    // A two-page run while no window is active raises exactly one notification with name, saved
    // and failed counts.
    addPages(url("/s/p1.htm"), url("/s/p2.htm"));
    QTRY_COMPARE(m_notes.size(), 1);
    QCOMPARE(m_notes.at(0), QStringLiteral("工程下载完成|工程名: 新建工程\n下载网页成功: 2\n下载网页失败: 0"));
    // The report still comes.
    QTRY_COMPARE(m_reports.size(), nReports + 1);
}

QTEST_MAIN(DownloadCommandsTest)
#include "DownloadCommandsTest.moc"
