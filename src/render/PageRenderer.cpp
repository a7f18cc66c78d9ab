#include "PageRenderer.h"

#include <algorithm>
#include <utility>

#include <QDateTime>
#include <QFile>
#include <QNetworkCookie>
#include <QVariantMap>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

// Notes when the browser last asked for anything, whoever asked (a picture, a frame, a script's fetch).
class CRequestClock final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo&) override { m_nLast = QDateTime::currentMSecsSinceEpoch(); }
    qint64 SinceLast() const { return QDateTime::currentMSecsSinceEpoch() - m_nLast.load(); }

private:
    std::atomic<qint64> m_nLast{0};
};

namespace
{

// A page that never asks anybody anything: nobody sits at this browser, and a dialog a page opens
// (alert, confirm, prompt, a file chooser) would wait for an answer for ever.
class CSilentPage final : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
};

QString scriptText(const QString& strResource)
{
    QFile file(strResource);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// The page's own state: its requests in flight, how long the network has been quiet, pictures still
// loading, whether the bottom is in view, how far it is scrolled, and how many frames were drawn since
// it was last scrolled (a page sees where it is scrolled to only once a frame is drawn).
const QString kStateScript =
    QStringLiteral("(function(){const n=window.__trawlixNet;const s=window.__trawlixScrolled;"
                   "const loading=[...document.images].filter(i=>i.src&&!i.complete).length;"
                   "const el=document.scrollingElement||document.documentElement;"
                   "return [n?n.pending:0,n?performance.now()-n.last:1e9,loading,document.readyState==='complete',"
                   "el?(el.scrollTop+window.innerHeight>=el.scrollHeight-2):true,el?el.scrollTop:0,"
                   "s?s.frames:1e9];})()");

// Scrolls to a place (at once, whatever the page's scrolling behaviour) and counts the frames drawn after.
QString scrollScript(const QString& strTop)
{
    return QStringLiteral("(function(){const el=document.scrollingElement||document.documentElement;"
                          "window.scrollTo({top:%1,behavior:'instant'});"
                          "const s=window.__trawlixScrolled={frames:0};"
                          "const f=()=>{if(++s.frames<3){requestAnimationFrame(f);}};requestAnimationFrame(f);})()")
        .arg(strTop);
}

} // namespace

CPageRenderer::CPageRenderer(QObject* parent)
    : QObject(parent)
    , m_pProfile(new QWebEngineProfile(this)) // off the record: nothing is kept on disk
    , m_pClock(new CRequestClock(this))
{
    m_pProfile->setUrlRequestInterceptor(m_pClock);
    m_pProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);

    QWebEngineScript tracker;
    tracker.setName(QStringLiteral("trawlix-tracker"));
    tracker.setSourceCode(scriptText(QStringLiteral(":/render/Tracker.js")));
    tracker.setInjectionPoint(QWebEngineScript::DocumentCreation);
    tracker.setWorldId(QWebEngineScript::MainWorld);
    tracker.setRunsOnSubFrames(true);
    m_pProfile->scripts()->insert(tracker);

    m_pView = new QWebEngineView();
    auto* page = new CSilentPage(m_pProfile, m_pView);
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    page->setAudioMuted(true);
    m_pView->setPage(page);
    // Pictures that load when scrolled into view need a viewport of a reader's size.
    m_pView->resize(1280, 1024);
    m_pView->show();
    connect(page, &QWebEnginePage::loadingChanged, this, &CPageRenderer::loadingChanged);

    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &CPageRenderer::poll);
}

CPageRenderer::~CPageRenderer()
{
    // The page belongs to the profile's life: it goes first.
    delete m_pView;
}

void CPageRenderer::SetUserAgent(const QString& strUserAgent)
{
    m_pProfile->setHttpUserAgent(strUserAgent);
}

void CPageRenderer::AddCookie(const QString& strLine)
{
    QString line = strLine;
    bool bHttpOnly = false;
    if (line.startsWith(QStringLiteral("#HttpOnly_"))) {
        line = line.mid(10);
        bHttpOnly = true;
    } else if (line.startsWith(QLatin1Char('#'))) {
        return;
    }
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() < 7) {
        return;
    }
    QNetworkCookie cookie(fields[5].toUtf8(), fields[6].toUtf8());
    QString domain = fields[0];
    const bool bSubdomains = fields[1].compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
    if (bSubdomains && !domain.startsWith(QLatin1Char('.'))) {
        domain.prepend(QLatin1Char('.'));
    }
    cookie.setDomain(domain);
    cookie.setPath(fields[2]);
    cookie.setSecure(fields[3].compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0);
    cookie.setHttpOnly(bHttpOnly);
    const qint64 nExpires = fields[4].toLongLong();
    if (nExpires > 0) {
        cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(nExpires));
    }
    const QString host = domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain;
    const QString scheme = cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http");
    m_pProfile->cookieStore()->setCookie(cookie, QUrl(scheme + QStringLiteral("://") + host + QLatin1Char('/')));
}

void CPageRenderer::SetMaxBytes(qint64 nBytes)
{
    if (nBytes > 0) {
        m_nMaxBytes = nBytes;
    }
}

void CPageRenderer::Render(const QUrl& url, int nTimeoutMs, std::function<void(RenderedPage)> done)
{
    m_result = RenderedPage();
    m_result.strUrl = url.toString();
    m_done = std::move(done);
    m_nTimeoutMs = nTimeoutMs;
    m_nScrollSteps = 0;
    m_nLastScrollTop = -1;
    m_bSettled = false;
    m_nScriptsPending = 0;
    ++m_nPage;
    m_bTimedOut = false;
    m_bPollPending = false;
    m_phase = Phase::Loading;
    m_elapsed.start();
    m_nextUrl = url;
    if (!m_bBlanking) {
        loadNext();
    }
    m_poll.start();
}

void CPageRenderer::loadNext()
{
    m_bBlanking = false;
    if (m_nextUrl.isValid()) {
        m_pView->page()->load(std::exchange(m_nextUrl, QUrl()));
    }
}

void CPageRenderer::loadingChanged(const QWebEngineLoadingInfo& info)
{
    // The blank page between two pages reports too: the next page is loaded once it is there, or its
    // late arrival would take the next page's place.
    if (info.url().scheme() == QStringLiteral("about")) {
        if (m_bBlanking && info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
            loadNext();
        }
        return;
    }
    if (m_phase != Phase::Loading) {
        return;
    }
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        m_result.strUrl = info.url().toString();
        m_phase = Phase::Settling;
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        m_result.status = RenderedPage::Status::Failed;
        m_result.notes
            << QStringLiteral("page could not be loaded: %1 (%2)").arg(info.errorString()).arg(info.errorCode());
        finish();
    }
}

void CPageRenderer::runScript(const QString& strScript,
                              QWebEngineScript::ScriptWorldId nWorld,
                              std::function<void(QVariant)> done)
{
    if (m_nScriptsPending++ == 0) {
        m_scriptWait.start();
    }
    m_pView->page()->runJavaScript(strScript, nWorld, [this, nPage = m_nPage, done](const QVariant& value) {
        if (nPage != m_nPage) {
            return;
        }
        if (--m_nScriptsPending > 0) {
            m_scriptWait.start();
        }
        done(value);
    });
}

void CPageRenderer::poll()
{
    if (m_phase == Phase::Idle) {
        return;
    }
    // A page whose scripts never end answers nothing, not even the writing of its document.
    if (m_nScriptsPending > 0 && m_scriptWait.elapsed() >= kHungMs) {
        giveUp();
        return;
    }
    if (m_phase == Phase::Writing) {
        return;
    }
    if (m_bBlanking && m_elapsed.elapsed() >= kBlankMs) {
        loadNext();
    }
    if (m_elapsed.elapsed() >= m_nTimeoutMs) {
        m_bTimedOut = true;
        if (m_phase == Phase::Loading) {
            // Whatever has come so far is written.
            m_pView->page()->triggerAction(QWebEnginePage::Stop);
        } else if (m_phase == Phase::Scrolling) {
            m_result.notes
                << QStringLiteral("scrolling stopped at the time limit after %1 screens").arg(m_nScrollSteps);
        }
        write();
        return;
    }
    if (m_phase != Phase::Loading && !m_bPollPending) {
        checkQuiet();
    }
}

void CPageRenderer::checkQuiet()
{
    m_bPollPending = true;
    runScript(kStateScript, QWebEngineScript::MainWorld, [this](const QVariant& value) {
        m_bPollPending = false;
        if (m_phase != Phase::Settling && m_phase != Phase::Scrolling && m_phase != Phase::Returning) {
            return;
        }
        const QVariantList state = value.toList();
        if (state.size() < 7) {
            return;
        }
        const double nQuietMs = std::min(state[1].toDouble(), double(m_pClock->SinceLast()));
        const bool bIdle = state[0].toInt() <= 0 && state[2].toInt() == 0 && state[3].toBool();
        if (m_phase == Phase::Settling) {
            // A page that never stops asking (a poll, a counter) is scrolled all the same, in the second
            // half of its time.
            const bool bQuiet = bIdle && nQuietMs >= kQuietMs;
            if (bQuiet || m_elapsed.elapsed() >= m_nTimeoutMs / 2) {
                scrollStep();
            }
            return;
        }
        // A step has settled once the page has drawn where it is, had time to act on it (lazy loaders wait
        // a little before they load what came into view) and has everything it then asked for.
        const bool bSettled =
            state[6].toInt() >= 2 && m_step.elapsed() >= kStepMinMs && bIdle && nQuietMs >= kStepQuietMs;
        if (!bSettled && m_step.elapsed() < kStepMaxMs) {
            return;
        }
        if (m_phase == Phase::Returning) {
            m_bSettled = bSettled;
            write();
            return;
        }
        const int nTop = state[5].toInt();
        const bool bAtBottom = state[4].toBool() || nTop <= m_nLastScrollTop;
        m_nLastScrollTop = nTop;
        if (!bAtBottom && m_nScrollSteps >= kMaxScrollSteps) {
            m_result.notes << QStringLiteral("the page kept growing as it was scrolled: stopped after %1 screens")
                                  .arg(m_nScrollSteps);
        }
        if (bAtBottom || m_nScrollSteps >= kMaxScrollSteps) {
            // What a reader sees first is the top of the page.
            m_phase = Phase::Returning;
            m_step.start();
            runScript(scrollScript(QStringLiteral("0")), QWebEngineScript::MainWorld, [](const QVariant&) {});
        } else {
            scrollStep();
        }
    });
}

void CPageRenderer::scrollStep()
{
    m_phase = Phase::Scrolling;
    ++m_nScrollSteps;
    m_step.start();
    runScript(scrollScript(QStringLiteral("el.scrollTop+window.innerHeight")), QWebEngineScript::MainWorld,
              [](const QVariant&) {});
}

void CPageRenderer::write()
{
    m_phase = Phase::Writing;
    // A UTF-8 page has at least as many bytes as its text has UTF-16 units: the script refuses a page
    // over the limit before it is handed across.
    const QString script = QStringLiteral("var trawlixMaxChars = %1;\n").arg(m_nMaxBytes) +
                           scriptText(QStringLiteral(":/render/Serialize.js"));
    runScript(script, QWebEngineScript::ApplicationWorld, [this](const QVariant& value) {
        const QVariantMap map = value.toMap();
        m_result.html = map.value(QStringLiteral("html")).toString().toUtf8();
        for (const QVariant& note : map.value(QStringLiteral("notes")).toList()) {
            m_result.notes << note.toString();
        }
        if (map.value(QStringLiteral("tooLarge")).toBool() || m_result.html.size() > m_nMaxBytes) {
            m_result.html.clear();
            m_result.status = RenderedPage::Status::TooLarge;
        } else if (m_result.html.isEmpty()) {
            m_result.status = RenderedPage::Status::Failed;
            m_result.notes << QStringLiteral("the page could not be written");
        } else {
            m_result.status = m_bTimedOut || !m_bSettled ? RenderedPage::Status::Unsettled : RenderedPage::Status::Ok;
        }
        finish();
    });
}

void CPageRenderer::giveUp()
{
    m_result.html.clear();
    m_result.status = RenderedPage::Status::Hung;
    m_result.notes
        << QStringLiteral("the page's scripts kept the browser busy for over %1 s without a break").arg(kHungMs / 1000);
    finish();
}

void CPageRenderer::finish()
{
    m_poll.stop();
    m_phase = Phase::Idle;
    // The next page starts from an empty one, so nothing of this page keeps running meanwhile.
    m_bBlanking = true;
    m_pView->page()->load(QUrl(QStringLiteral("about:blank")));
    if (auto done = std::move(m_done)) {
        m_done = nullptr;
        done(std::move(m_result));
    }
}
