#pragma once

#include <atomic>
#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>

class QWebEngineProfile;
class QWebEngineView;
class QWebEngineLoadingInfo;
class CRequestClock;

// What one page gave: its document as the browser shows it, and how the rendering went.
struct RenderedPage
{
    enum class Status
    {
        Ok,        // loaded, settled and written
        Unsettled, // the network never went quiet: written as it was at the time limit
        Failed,    // the page could not be loaded
        TooLarge,  // larger than the limit: not written
        Hung,      // the page's scripts never gave the browser back: not written, and the browser is of no
                   // further use
    };
    Status status = Status::Failed;
    QString strUrl;    // the address the page ended at
    QByteArray html;   // UTF-8
    QStringList notes; // what was left as it is, in English
};

// Loads pages one at a time in an off-screen browser, waits for the network to go quiet, scrolls to
// the bottom a screen at a time, letting each screen settle (so pictures and lists that load when they
// come into view come), returns to the top, then writes the document.
// Lives on the UI thread; one page at a time.
class CPageRenderer final : public QObject
{
    Q_OBJECT

public:
    explicit CPageRenderer(QObject* parent = nullptr);
    ~CPageRenderer() override;
    Q_DISABLE_COPY_MOVE(CPageRenderer)

    // One line of a Netscape cookie file; sent with every request to its host.
    void AddCookie(const QString& strLine);
    // What every request of the browser calls it from now on.
    void SetUserAgent(const QString& strUserAgent);
    // A page whose markup would be larger than this is refused.
    void SetMaxBytes(qint64 nBytes);
    // Renders url, giving up waiting after nTimeoutMs; done is called once, on the UI thread.
    void Render(const QUrl& url, int nTimeoutMs, std::function<void(RenderedPage)> done);

private:
    enum class Phase
    {
        Idle,
        Loading,
        Settling,
        Scrolling, // a screen further down each step, until the bottom
        Returning, // back at the top
        Writing,
    };

    void loadingChanged(const QWebEngineLoadingInfo& info);
    void poll();
    void checkQuiet();
    void scrollStep();
    void loadNext();
    void write();
    void giveUp();
    void finish();
    // Runs a script in the page; done hears its value unless the page has been left since.
    void
    runScript(const QString& strScript, QWebEngineScript::ScriptWorldId nWorld, std::function<void(QVariant)> done);

    // The network is quiet once nothing has been asked for this long.
    static constexpr int kQuietMs = 500;
    static constexpr int kPollMs = 100;
    // Scrolling: at most this many screens, each waited on for at least kStepMinMs and until nothing
    // has been asked for kStepQuietMs, but no longer than kStepMaxMs.
    static constexpr int kMaxScrollSteps = 50;
    static constexpr int kStepMinMs = 400;
    static constexpr int kStepQuietMs = 300;
    static constexpr int kStepMaxMs = 3000;
    // A script of ours that has not answered for this long will never answer: the page runs a loop that
    // does not end (a page writing out or doing heavy work answers well within it).
    static constexpr int kHungMs = 15000;
    // The blank page between two pages is waited for at most this long.
    static constexpr int kBlankMs = 2000;

    QWebEngineProfile* m_pProfile = nullptr;
    QWebEngineView* m_pView = nullptr;
    CRequestClock* m_pClock = nullptr;
    QTimer m_poll;
    QElapsedTimer m_elapsed;
    int m_nTimeoutMs = 0;
    QUrl m_nextUrl;           // the page to load once the blank page is there
    bool m_bBlanking = false; // the blank page is on its way
    qint64 m_nMaxBytes = qint64(64) << 20;
    int m_nScrollSteps = 0;
    int m_nLastScrollTop = -1;
    QElapsedTimer m_step; // since the last scroll
    // The page was quiet when it was written.
    bool m_bSettled = false;
    // Scripts of ours sent to the page and not answered yet, and how long the oldest has waited.
    int m_nScriptsPending = 0;
    QElapsedTimer m_scriptWait;
    // Tells the answers of one page's scripts from those of the page before.
    int m_nPage = 0;
    bool m_bPollPending = false;
    bool m_bTimedOut = false;
    Phase m_phase = Phase::Idle;
    RenderedPage m_result;
    std::function<void(RenderedPage)> m_done;
};
