#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QProgressDialog;
class QVariant;
class QWebEnginePage;
class QWidget;
struct DocumentSaveResult;

// Saves a tab's page as it is shown now: the document the page's scripts have built is written out
// in the page itself (by the same script the page renderer uses), then saved as a complete page by the
// core on a thread of its own. A small window shows how far it is and can cancel it; the status bar
// hears how it ended, and a failure is also shown in a message. One save at a time. Lives on the UI
// thread.
class CShownPageSaver final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CShownPageSaver)

public:
    explicit CShownPageSaver(QWidget* pParent);
    // Cancels a save that is still running and waits for its thread.
    ~CShownPageSaver() override;

    bool IsBusy() const { return m_bBusy; }
    // Starts saving pPage to strPath; the page's files are fetched with cookieLines (Netscape cookie-file
    // lines). False when a save runs already or there is nothing to save.
    bool Save(QWebEnginePage* pPage, const QString& strPath, std::vector<std::string> cookieLines);
    void Cancel();

    // A page whose markup is larger than this is refused.
    static constexpr qint64 MAX_PAGE_BYTES = qint64(64) << 20;

signals:
    // A save has ended; bOk false when the page was not written.
    void finished(const QString& strPath, bool bOk);
    void statusTextReported(const QString& strText);

private:
    void onSerialised(const QVariant& value);
    void onFileDone(bool bOk);
    void onSaved(const DocumentSaveResult& result);
    void fail(const QString& strText);
    void end(bool bOk, const QString& strText);
    void join();

    QWidget* m_pParent;
    QPointer<QProgressDialog> m_pProgress;
    // The page being written out, until its document has come.
    QPointer<QWebEnginePage> m_pPage;
    QMetaObject::Connection m_pageGone;
    // A page that never answers (its renderer hangs) does not keep the saver busy.
    QTimer m_watchdog;
    QString m_strPath;
    QString m_strBaseUrl;
    std::vector<std::string> m_cookieLines;
    int m_nFiles = 0;
    int m_nFailed = 0;
    // Raised per save: an answer of a page that was given up on is known by its number.
    int m_nSave = 0;
    bool m_bBusy = false;
    std::atomic<bool> m_bCancel{false};
    std::thread m_thread;
};
