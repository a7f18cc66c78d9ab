/*
 * Saves a page as it is currently shown, in three stages. Save runs the shared serialising script
 * in the page under a size limit. onSerialised takes the returned markup and hands it to
 * SaveDocumentComplete on a worker thread. onSaved reports the result on the UI thread. The thread
 * posts per-file progress and the result back with queued calls, so only m_bCancel is touched from
 * two threads. m_nSave numbers each save so a late answer from an abandoned page is ignored, and a
 * joinable m_thread marks the thread stage. Every ending goes through end, which emits finished;
 * fail also shows a warning.
 */
#include "browser/ShownPageSaver.h"

#include <utility>

#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "common/Text.h"
#include "complete/DocumentSave.h"

namespace
{
// How long a page may take to write out its document.
constexpr int SERIALISE_TIMEOUT_MS = 30000;

// The script that writes a document as it is shown, shared with the page renderer.
QString serialiseScript()
{
    // The script comes from Qt's resource system; if the resource can't be read, the script is
    // empty and Save refuses to start.
    QFile file(QStringLiteral(":/render/Serialize.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}
} // namespace

CShownPageSaver::CShownPageSaver(QWidget* pParent)
    : QObject(pParent)
    , m_pParent(pParent)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        // A joinable thread means the document already came and the timer was stopped, so a
        // timeout arriving then is stale and ignored.
        if (m_bBusy && !m_thread.joinable()) {
            fail(QStringLiteral("网页没有应答，未能保存。"));
        }
    });
}

CShownPageSaver::~CShownPageSaver()
{
    // Raised before joining so that SaveDocumentComplete, which polls this flag, stops early
    // instead of making the destructor wait for every download.
    m_bCancel = true;
    join();
    // The dialog's parent is m_pParent, so this object deletes it itself; if end already deleted
    // it, the QPointer is null and this does nothing.
    delete m_pProgress;
}

void CShownPageSaver::join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CShownPageSaver::Save(QWebEnginePage* pPage, const QString& strPath, std::vector<std::string> cookieLines)
{
    if (m_bBusy || !pPage || strPath.isEmpty()) {
        return false;
    }
    const QString script = serialiseScript();
    if (script.isEmpty()) {
        return false;
    }
    // State is reset only after every check has passed, so a refused call leaves a running save
    // untouched.
    m_bBusy = true;
    m_bCancel = false;
    m_nFiles = 0;
    m_nFailed = 0;
    m_strPath = strPath;
    m_strBaseUrl = pPage->url().toString();
    m_cookieLines = std::move(cookieLines);
    m_pPage = pPage;
    // The callbacks below capture this number; a callback whose number no longer equals m_nSave
    // belongs to an earlier save.
    const int nSave = ++m_nSave;

    emit statusTextReported(QStringLiteral("正在保存网页（按显示的样子）..."));
    // A range of 0..0 makes the dialog a busy indicator with no percentage; with auto-close and
    // auto-reset off, only end removes it.
    m_pProgress =
        new QProgressDialog(QStringLiteral("正在读取网页当前显示的内容..."), QStringLiteral("取消"), 0, 0, m_pParent);
    m_pProgress->setObjectName(QStringLiteral("saveShownProgress"));
    m_pProgress->setWindowTitle(QStringLiteral("另存为"));
    m_pProgress->setWindowModality(Qt::NonModal);
    m_pProgress->setMinimumDuration(0);
    m_pProgress->setAutoClose(false);
    m_pProgress->setAutoReset(false);
    connect(m_pProgress, &QProgressDialog::canceled, this, &CShownPageSaver::Cancel);
    m_pProgress->show();

    // The markup of a page over the limit has at least that many UTF-16 units: the script refuses it
    // before it is handed across.
    const QString source = QStringLiteral("var trawlixMaxChars = %1;\n").arg(MAX_PAGE_BYTES) + script;
    // Started before the script runs, so a renderer that never calls back still ends the save
    // through fail after 30 seconds.
    m_watchdog.start(SERIALISE_TIMEOUT_MS);
    // A tab closed before its page answered ends the save; its answer never comes.
    m_pageGone = connect(pPage, &QObject::destroyed, this, [this, nSave] {
        if (m_bBusy && m_nSave == nSave && !m_thread.joinable()) {
            end(false, QStringLiteral("网页已关闭，未保存。"));
        }
    });
    // The page may outlive this object, so the callback holds a guarded pointer and does nothing
    // once the saver is gone.
    QPointer<CShownPageSaver> pSelf(this);
    pPage->runJavaScript(source, QWebEngineScript::ApplicationWorld, [pSelf, nSave](const QVariant& value) {
        if (pSelf && pSelf->m_bBusy && pSelf->m_nSave == nSave && !pSelf->m_thread.joinable()) {
            pSelf->onSerialised(value);
        }
    });
    return true;
}

void CShownPageSaver::Cancel()
{
    if (!m_bBusy) {
        return;
    }
    // In the thread stage a save can only be asked to stop; onSaved ends it after joining the
    // thread.
    if (m_thread.joinable()) {
        // The thread ends soon and reports.
        m_bCancel = true;
        if (m_pProgress) {
            m_pProgress->setLabelText(QStringLiteral("正在取消..."));
        }
        return;
    }
    // Still waiting for the page. Once m_bBusy is false, the page's late answer fails the
    // callback's busy check, or the number check if a newer save has started.
    end(false, QStringLiteral("已取消保存网页。"));
}

void CShownPageSaver::onSerialised(const QVariant& value)
{
    m_watchdog.stop();
    disconnect(m_pageGone);
    m_pPage = nullptr;
    const QVariantMap map = value.toMap();
    // There are two size checks. A string under the limit in UTF-16 units can still exceed it as
    // UTF-8: one Chinese character is one unit but three bytes.
    if (map.value(QStringLiteral("tooLarge")).toBool()) {
        fail(QStringLiteral("网页大于 64 MiB，未保存。"));
        return;
    }
    QByteArray html = map.value(QStringLiteral("html")).toString().toUtf8();
    if (html.size() > MAX_PAGE_BYTES) {
        fail(QStringLiteral("网页大于 64 MiB，未保存。"));
        return;
    }
    // An answer that is not a map gives an empty map and so empty markup; this case catches that
    // too.
    if (html.isEmpty()) {
        fail(QStringLiteral("未能读取网页当前显示的内容。"));
        return;
    }
    if (m_pProgress) {
        m_pProgress->setLabelText(QStringLiteral("正在保存网页中的图片和样式表..."));
    }
    DocumentSaveRequest request;
    request.strDocument = html.toStdString();
    // The request now holds the markup, so clearing the local copy frees up to 64 MiB before the
    // thread starts.
    html.clear();
    request.strBaseUrl = fromQ(m_strBaseUrl);
    request.strPagePath = fromQ(m_strPath);
    request.cookieLines = std::move(m_cookieLines);
    // From here m_thread is joinable, which the watchdog, page-closed and script callbacks test to
    // tell that the thread stage has begun.
    m_thread = std::thread([this, request = std::move(request)] {
        // What the thread posts to this object is dropped when it goes, after it has waited for the thread.
        DocumentSaveResult result = SaveDocumentComplete(
            request,
            [this](const RequisiteTransfer& t) {
                QMetaObject::invokeMethod(
                    this, [this, bOk = t.bOk] { onFileDone(bOk); }, Qt::QueuedConnection);
            },
            &m_bCancel);
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { onSaved(result); }, Qt::QueuedConnection);
    });
}

void CShownPageSaver::onFileDone(bool bOk)
{
    // Counts toward the saved or the failed total: three good transfers and one bad show 3 saved
    // and 1 failed.
    ++(bOk ? m_nFiles : m_nFailed);
    if (m_pProgress && !m_bCancel) {
        m_pProgress->setLabelText(
            QStringLiteral("正在保存网页中的图片和样式表：已保存 %1 个，失败 %2 个").arg(m_nFiles).arg(m_nFailed));
    }
}

void CShownPageSaver::onSaved(const DocumentSaveResult& result)
{
    // Joined before anything else, so no joinable thread is left behind for the next Save to
    // assign over; assigning to a joinable std::thread terminates.
    join();
    if (result.bOk) {
        end(true, result.nFailed == 0
                      ? QStringLiteral("网页已保存到 %1").arg(m_strPath)
                      : QStringLiteral("网页已保存到 %1（%2 个文件未能取得）").arg(m_strPath).arg(result.nFailed));
    } else if (m_bCancel) {
        end(false, QStringLiteral("已取消保存网页。"));
    } else {
        fail(QStringLiteral("未能保存网页 %1：%2").arg(m_strPath, toQ(result.strWhy)));
    }
}

void CShownPageSaver::fail(const QString& strText)
{
    end(false, strText);
    // Not waited for: the program goes on while the message is shown.
    auto* pBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("另存为"), strText, QMessageBox::Ok, m_pParent);
    pBox->setObjectName(QStringLiteral("saveShownFailed"));
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    // open shows the box window-modal and returns at once; WA_DeleteOnClose frees it when it is
    // closed.
    pBox->open();
}

void CShownPageSaver::end(bool bOk, const QString& strText)
{
    m_watchdog.stop();
    disconnect(m_pageGone);
    m_pPage = nullptr;
    m_bBusy = false;
    if (m_pProgress) {
        // The dialog's connection to Cancel is removed before it is deleted.
        disconnect(m_pProgress, nullptr, this, nullptr);
        delete m_pProgress;
    }
    emit statusTextReported(strText);
    emit finished(m_strPath, bOk);
}
