/*
 * Finds a tab that already shows the found file, or opens a new one, then runs the browser's find
 * for the search's words.
 */
#include "search/SearchHitTab.h"

#include <QUrl>
#include <QWebEnginePage>

#include "browser/BrowserTabCtrl.h"
#include "browser/MyWB.h"
#include "browser/TrawlixView.h"

CMyWB* OpenSearchHit(CTrawlixView& view, const QString& strFile, const QString& strFind)
{
    const QUrl url = QUrl::fromLocalFile(strFile);
    CBrowserTabCtrl* pTabs = view.TabCtrl();
    for (int i = 0; i < pTabs->Count(); ++i) {
        CMyWB* pBrowser = pTabs->BrowserAt(i);
        // Query and fragment are ignored, so a tab at page.htm#part counts as showing page.htm.
        if (pBrowser && pBrowser->url().matches(url, QUrl::RemoveFragment | QUrl::RemoveQuery)) {
            // A tab shows the page already: it comes to the front and finds this search's words.
            pTabs->SelectTab(i);
            if (!strFind.isEmpty()) {
                pBrowser->page()->findText(strFind);
            }
            return pBrowser;
        }
    }
    CMyWB* pBrowser = view.OpenInNewTab(url, {});
    if (!strFind.isEmpty()) {
        // A new tab's page has not loaded yet, so the find waits for its first loadFinished; the
        // single-shot connection keeps later navigations in that tab from finding again.
        QObject::connect(
            pBrowser, &QWebEngineView::loadFinished, pBrowser,
            [pBrowser, strFind](bool) { pBrowser->page()->findText(strFind); }, Qt::SingleShotConnection);
    }
    return pBrowser;
}
