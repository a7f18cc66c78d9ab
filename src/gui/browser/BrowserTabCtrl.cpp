/*
 * Hosts a set of web views as tabs: a tab row runs across the top, one browser per tab sits below
 * it, and every browser except the current one is hidden. Each browser and its optional side panel
 * are owned by a node in m_nodes under an integer key. That key is also stored as the tab's data,
 * so KeyAt, FindNode and BrowserAt still map a tab to its browser after moves and closes shift the
 * indices. m_nCurrentKey names the browser in view. m_bUpdating is set whenever this code changes
 * the row itself, so onCurrentChanged reacts only to outside selection. Pages are saved either by
 * the page's own save or by the shown-page saver.
 */
#include "browser/BrowserTabCtrl.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QResizeEvent>
#include <QWebEnginePage>

#include "browser/BrowserCommands.h"
#include "browser/BrowserProfile.h"
#include "browser/BrowserTabRow.h"
#include "browser/MyWB.h"
#include "browser/ShownPageSaver.h"
#include "common/UserPrompts.h"

namespace
{
// How the zoom values 0 (smallest) .. 4 (largest) scale a page.
constexpr double ZOOM_FACTORS[] = {0.75, 0.875, 1.0, 1.25, 1.5};
} // namespace

CBrowserTabCtrl::CBrowserTabCtrl(CBrowserProfile* pProfile, QWidget* pParent)
    : QWidget(pParent)
    , m_pProfile(pProfile)
    , m_pTabRow(new CBrowserTabRow(this))
    , m_pShownSaver(new CShownPageSaver(this))
{
    setObjectName(QStringLiteral("browserTabCtrl"));
    setFocusPolicy(Qt::NoFocus);
    // Without a tab nothing else covers the view: the strip fills itself with the window colour then,
    // and behind its tabs, so no stale pixels of earlier layouts show through.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    connect(m_pShownSaver, &CShownPageSaver::statusTextReported, this, &CBrowserTabCtrl::statusTextReported);
    connect(m_pTabRow, &QTabBar::currentChanged, this, &CBrowserTabCtrl::onCurrentChanged);
    // The row reports user actions here (close the selected tab, a close button, a drag move, the
    // context menu), so the row and the node list always change together.
    connect(m_pTabRow, &CBrowserTabRow::closeSelectedRequested, this, [this] {
        // On an empty strip currentIndex would be -1; CloseTab would reject that as well.
        if (Count() > 0) {
            CloseTab(m_pTabRow->currentIndex());
        }
    });
    connect(m_pTabRow, &CBrowserTabRow::closeRequested, this, &CBrowserTabCtrl::CloseTabByButton);
    connect(m_pTabRow, &CBrowserTabRow::moveRequested, this, &CBrowserTabCtrl::MoveTab);
    connect(m_pTabRow, &CBrowserTabRow::menuRequested, this, &CBrowserTabCtrl::ShowTabMenu);
}

CBrowserTabCtrl::~CBrowserTabCtrl()
{
    // Browsers go first, in creation order, while the row and the profile they use still exist. The
    // host may already be on its way out (the view dies with the frame), so nothing reports to it now.
    m_bUpdating = true;
    // A save in the background is cancelled and waited for before the pages go.
    delete m_pShownSaver;
    m_pShownSaver = nullptr;
    for (const BrowserNode& node : m_nodes) {
        // Each browser is detached before the clear below destroys it together with its side
        // panel.
        node.pBrowser->DetachHost();
    }
    m_nodes.clear();
}

// The browser is made current and shown before its tab exists. The tab is then added under
// m_bUpdating, because addTab and setCurrentIndex emit currentChanged before or without the key
// being in the tab data, and KeyAt would read 0 there.
CMyWB* CBrowserTabCtrl::AddTab()
{
    // A window a page opens becomes a new tab at the end of the strip.
    auto pBrowser = std::make_unique<CMyWB>(
        m_pProfile->profile(), [this] { return AddTab(); }, this);
    CMyWB* pNew = pBrowser.get();
    connect(pNew, &CMyWB::addressReported, this, &CBrowserTabCtrl::addressReported);
    connect(pNew, &CMyWB::progressReported, this, &CBrowserTabCtrl::progressReported);
    connect(pNew, &CMyWB::loadProgressed, this, &CBrowserTabCtrl::loadProgressed);
    connect(pNew, &CMyWB::statusTextReported, this, &CBrowserTabCtrl::statusTextReported);
    connect(pNew, &CMyWB::tabTitleChanged, this,
            [this, pNew](const QString& strTitle) { SetTabText(strTitle, pNew->TabIndex()); });
    pNew->setGeometry(BrowserArea());
    // Keys count up and go back to FIRST_KEY only when the last tab closes, so no two live tabs
    // share a key; the rest of the code reads 0 as no tab.
    const int nKey = m_nNextKey++;
    m_nodes.push_back(BrowserNode{std::move(pBrowser), nKey, nullptr});
    m_nCurrentKey = nKey;
    ShowOnlyCurrent();

    m_bUpdating = true;
    const int nIndex = m_pTabRow->addTab(QStringLiteral("About:blank"));
    m_pTabRow->setTabData(nIndex, nKey);
    m_pTabRow->setCurrentIndex(nIndex);
    m_bUpdating = false;
    pNew->SetTabIndex(nIndex);
    return pNew;
}

// Takes pPanel for the given browser, replacing any earlier panel, and gives it the browser's
// present visibility. For a browser not in the list, pPanel is left untouched and not owned.
void CBrowserTabCtrl::SetSidePanel(CMyWB* pBrowser, QWidget* pPanel)
{
    for (BrowserNode& node : m_nodes) {
        if (node.pBrowser.get() == pBrowser) {
            pPanel->setParent(this);
            node.pSidePanel.reset(pPanel);
            PlaceBrowser(pBrowser);
            SetBrowserVisible(pBrowser, !pBrowser->isHidden());
            return;
        }
    }
}

QWidget* CBrowserTabCtrl::SidePanelOf(const CMyWB* pBrowser) const
{
    for (const BrowserNode& node : m_nodes) {
        if (node.pBrowser.get() == pBrowser) {
            return node.pSidePanel.get();
        }
    }
    return nullptr;
}

void CBrowserTabCtrl::PlaceBrowser(CMyWB* pBrowser)
{
    const QRect rcArea = BrowserArea();
    QWidget* pPanel = SidePanelOf(pBrowser);
    if (!pPanel) {
        pBrowser->setGeometry(rcArea);
        return;
    }
    // The panel takes a quarter of the area, held between 160 and 320: a width of 1000 gives 250,
    // 400 gives 160 and 2000 gives 320. Below 160 the browser's width bottoms out at 0, e.g. 100
    // gives 0 rather than -60.
    const int nPanelWidth = std::clamp(rcArea.width() / 4, 160, 320);
    pPanel->setGeometry(rcArea.x(), rcArea.y(), nPanelWidth, rcArea.height());
    pBrowser->setGeometry(rcArea.x() + nPanelWidth, rcArea.y(), std::max(0, rcArea.width() - nPanelWidth),
                          rcArea.height());
}

void CBrowserTabCtrl::SetBrowserVisible(CMyWB* pBrowser, bool bVisible)
{
    pBrowser->setVisible(bVisible);
    if (QWidget* pPanel = SidePanelOf(pBrowser)) {
        pPanel->setVisible(bVisible);
    }
}

// Acts only on the current browser, does nothing without one, and ignores unknown ids.
void CBrowserTabCtrl::ExecuteBrowserCommand(int nCommand)
{
    CMyWB* pBrowser = CurrentBrowser();
    if (!pBrowser) {
        return;
    }
    switch (nCommand) {
    case browsercmd::BC_STOP:
        pBrowser->stop();
        // Progress is reported as 100 of 100 right after the stop, so the host's progress display
        // does not stay at a partial value.
        pBrowser->OnProgressChange(100, 100);
        break;
    case browsercmd::BC_REFRESH:
        pBrowser->reload();
        break;
    case browsercmd::BC_BACK:
        pBrowser->back();
        break;
    case browsercmd::BC_FORWARD:
        pBrowser->forward();
        break;
    case browsercmd::BC_NAVIGATE_SELECTED:
        // The stored index is re-synced with the selected tab before navigating, so titles from
        // the new page land on that tab; BC_NAVIGATE_NEW skips this.
        pBrowser->SetTabIndex(m_pTabRow->currentIndex());
        pBrowser->Navigate(m_strNavigationAddress);
        break;
    case browsercmd::BC_NAVIGATE_NEW:
        pBrowser->Navigate(m_strNavigationAddress);
        break;
    default:
        break;
    }
}

void CBrowserTabCtrl::SetTabText(const QString& strText, int nIndex)
{
    // An empty title is dropped, so a tab keeps its last text (About:blank at first) until a
    // non-empty one arrives.
    if (strText.isEmpty() || nIndex < 0 || nIndex >= Count()) {
        return;
    }
    m_pTabRow->setTabText(nIndex, strText);
}

void CBrowserTabCtrl::SetZoom(int nValue)
{
    CMyWB* pBrowser = CurrentBrowser();
    // nValue indexes ZOOM_FACTORS, e.g. 2 gives 1.0 and 4 gives 1.5; values outside 0 up to
    // TEXT_SIZE_LEVELS - 1 are ignored.
    if (!pBrowser || nValue < 0 || nValue >= browsercmd::TEXT_SIZE_LEVELS) {
        return;
    }
    pBrowser->setZoomFactor(ZOOM_FACTORS[nValue]);
}

void CBrowserTabCtrl::GetNavigationState(bool& bCanGoBack, bool& bCanGoForward) const
{
    // Without a current tab both outputs keep the values the caller put in.
    if (const CMyWB* pBrowser = CurrentBrowser()) {
        bCanGoBack = pBrowser->CanGoBack();
        bCanGoForward = pBrowser->CanGoForward();
    }
}

void CBrowserTabCtrl::CloseTab(int nIndex)
{
    if (nIndex < 0 || nIndex >= Count()) {
        return;
    }
    // The key must be read before the tab goes, since the tab data is the only link from this
    // index to its browser.
    const int nKey = KeyAt(nIndex);
    m_bUpdating = true;
    // removeTab would move the selection by itself; under m_bUpdating that is ignored, and
    // RemoveBrowser chooses the next tab instead.
    m_pTabRow->removeTab(nIndex);
    m_bUpdating = false;
    const int nSelect = RemoveBrowser(nKey, nIndex);
    // Both values signal that the last tab closed (key 0, index -1), leaving nothing to select.
    if (m_nCurrentKey != 0 && nSelect != -1) {
        m_bUpdating = true;
        m_pTabRow->setCurrentIndex(nSelect);
        m_bUpdating = false;
        ShowOnlyCurrent();
        RenumberTabs();
    }
}

void CBrowserTabCtrl::CloseTabByButton(int nIndex)
{
    // Closing a tab other than the selected one keeps the selected tab in view. With tabs A B C
    // and C selected, closing A makes CloseTab select B at 0; the loop then finds C's key at 1 and
    // selects it again.
    const int nKeepKey = nIndex != CurrentIndex() ? m_nCurrentKey : 0;
    CloseTab(nIndex);
    for (int i = 0; nKeepKey != 0 && i < Count(); ++i) {
        if (KeyAt(i) == nKeepKey) {
            SelectTab(i);
        }
    }
}

void CBrowserTabCtrl::SelectTab(int nIndex)
{
    if (nIndex >= 0 && nIndex < Count()) {
        m_pTabRow->setCurrentIndex(nIndex);
    }
}

// Runs after the tab has left the row, so Count() already excludes it. nIndex, the removed
// position, becomes the tab to select, held to the new last index: closing 2 of 3 selects 1, while
// closing 0 selects the tab that slid into 0. Returns -1 once the strip is empty.
int CBrowserTabCtrl::RemoveBrowser(int nKey, int nIndex)
{
    if (m_nodes.size() == 1) {
        // The last tab: the host's address box empties and the strip starts afresh.
        m_nodes.front().pBrowser->NotifyAddress(-1);
        m_nodes.clear();
        m_nCurrentKey = 0;
        m_nNextKey = FIRST_KEY;
        m_ptMenu = QPoint(-1, -1);
        return -1;
    }
    auto it =
        std::find_if(m_nodes.begin(), m_nodes.end(), [nKey](const BrowserNode& node) { return node.nKey == nKey; });
    if (it == m_nodes.end()) {
        // A key with no node changes nothing and hands back the same index.
        return nIndex;
    }
    // The browser is moved out and erased, and m_nCurrentKey already points at its successor,
    // before it is destroyed; at that point neither the list nor the current key refers to it.
    std::unique_ptr<CMyWB> pRemoved = std::move(it->pBrowser);
    m_nodes.erase(it);
    if (nIndex >= Count()) {
        nIndex = Count() - 1;
    }
    m_nCurrentKey = KeyAt(nIndex);
    pRemoved.reset();
    return nIndex;
}

void CBrowserTabCtrl::MoveTab(int nFrom, int nTo)
{
    if (nFrom == nTo || nFrom < 0 || nTo < 0 || nFrom >= Count() || nTo >= Count()) {
        return;
    }
    // The moved tab becomes current, so its key is taken before the move changes indices.
    const int nKey = KeyAt(nFrom);
    if (CMyWB* pMoved = BrowserAt(nFrom)) {
        pMoved->UnloadPage();
    }
    m_bUpdating = true;
    m_pTabRow->moveTab(nFrom, nTo);
    m_pTabRow->setCurrentIndex(nTo);
    m_bUpdating = false;
    m_nCurrentKey = nKey;
    // Every tab between nFrom and nTo shifts by one (A B C moved 0 to 2 gives B C A), so every
    // stored index is rewritten.
    RenumberTabs();
    ShowOnlyCurrent();
    m_pTabRow->repaint();
}

bool CBrowserTabCtrl::OnMenuCommand(int nId)
{
    // False only for ids this control does not own. Its own ids count as handled even when the
    // menu point hits no tab.
    if (nId != browsercmd::ID_TAB_CLOSE && nId != browsercmd::ID_TAB_SAVE_AS) {
        return false;
    }
    // The tab is the one under the row-local point stored by ShowTabMenu, not the selected tab.
    const int nIndex = m_pTabRow->tabAt(m_ptMenu);
    if (nIndex < 0) {
        return true;
    }
    if (nId == browsercmd::ID_TAB_CLOSE) {
        CloseTab(nIndex);
        // After the point is reset, a later command without a new menu finds no tab.
        m_ptMenu = QPoint(-1, -1);
    } else {
        SaveTabWithDialog(nIndex);
    }
    return true;
}

bool CBrowserTabCtrl::SaveTabAs(int nIndex, const QString& strPath)
{
    CMyWB* pBrowser = BrowserAt(nIndex);
    if (!pBrowser || strPath.isEmpty() || pBrowser->url().isEmpty()) {
        return false;
    }
    // A .mht or .mhtml ending, in any case, picks the single-file archive and anything else
    // complete HTML: page.MHTML is an archive, page.htm is not. The true returned below means only
    // that the save was requested.
    const bool bArchive = strPath.endsWith(QStringLiteral(".mht"), Qt::CaseInsensitive) ||
                          strPath.endsWith(QStringLiteral(".mhtml"), Qt::CaseInsensitive);
    pBrowser->page()->save(strPath, bArchive ? QWebEngineDownloadRequest::MimeHtmlSaveFormat
                                             : QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
    return true;
}

bool CBrowserTabCtrl::SaveTabAsShown(int nIndex, const QString& strPath)
{
    CMyWB* pBrowser = BrowserAt(nIndex);
    if (!pBrowser || strPath.isEmpty() || pBrowser->url().isEmpty()) {
        return false;
    }
    // Only one shown-page save runs at a time; a second one gets a status message and false.
    if (m_pShownSaver->IsBusy()) {
        emit statusTextReported(QStringLiteral("另一个网页正在保存，请稍候。"));
        return false;
    }
    std::vector<std::string> cookies;
    // Without a cookie source an empty cookie list is passed.
    if (m_cookieSource) {
        cookies = m_cookieSource(pBrowser->url());
    }
    return m_pShownSaver->Save(pBrowser->page(), strPath, std::move(cookies));
}

QString CBrowserTabCtrl::ShownPageFilter()
{
    // This exact string is both offered in the dialog and compared with the chosen filter, so both
    // uses must come from here.
    return QStringLiteral("网页，按当前显示的样子 (*.htm *.html)");
}

void CBrowserTabCtrl::SaveTabWithDialog(int nIndex)
{
    CMyWB* pBrowser = BrowserAt(nIndex);
    if (!pBrowser || pBrowser->url().isEmpty()) {
        return;
    }
    QString strName = pBrowser->title();
    // A slash would read as a folder in the proposed file name.
    strName.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (strName.isEmpty()) {
        strName = QStringLiteral("page");
    }
    std::unique_ptr<QFileDialog> dialog = MakeFileChooser(
        this, QStringLiteral("另存为"),
        QStringLiteral("网页，全部 (*.htm *.html);;Web 档案，单一文件 (*.mht *.mhtml);;") + ShownPageFilter());
    dialog->setObjectName(QStringLiteral("saveTabDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(strName + QStringLiteral(".htm"));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return;
    }
    // The dialog ran its own event loop: the tab may have gone meanwhile.
    if (BrowserAt(nIndex) != pBrowser) {
        return;
    }
    // The shown-page filter shares .htm/.html with the first filter, so the chosen filter, not the
    // extension, picks this route; the archive choice is found later by extension.
    if (dialog->selectedNameFilter() == ShownPageFilter()) {
        SaveTabAsShown(nIndex, dialog->selectedFiles().constFirst());
    } else {
        SaveTabAs(nIndex, dialog->selectedFiles().constFirst());
    }
}

void CBrowserTabCtrl::ShowTabMenu(const QPoint& ptLocal, const QPoint& ptGlobal)
{
    // OnMenuCommand later resolves the tab from this point, because the queued command runs after
    // the menu has closed.
    m_ptMenu = ptLocal;
    auto* pMenu = new QMenu(this);
    pMenu->setObjectName(QStringLiteral("browserTabMenu"));
    // popup returns at once, and the menu deletes itself when it closes.
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    for (int nId : {browsercmd::ID_TAB_CLOSE, browsercmd::ID_TAB_SAVE_AS}) {
        QAction* pAction = pMenu->addAction(browsercmd::MenuText(nId));
        pAction->setData(nId);
        // Queued, so the menu has closed before a tab (and perhaps the menu's parent row) changes.
        connect(
            pAction, &QAction::triggered, this, [this, nId] { OnMenuCommand(nId); }, Qt::QueuedConnection);
    }
    pMenu->popup(ptGlobal);
}

int CBrowserTabCtrl::Count() const
{
    return m_pTabRow->count();
}

int CBrowserTabCtrl::CurrentIndex() const
{
    return Count() > 0 ? m_pTabRow->currentIndex() : -1;
}

QString CBrowserTabCtrl::TabText(int nIndex) const
{
    return m_pTabRow->tabText(nIndex);
}

int CBrowserTabCtrl::KeyAt(int nIndex) const
{
    // An out-of-range index gives 0, which the rest of the code treats as no tab.
    if (nIndex < 0 || nIndex >= Count()) {
        return 0;
    }
    return m_pTabRow->tabData(nIndex).toInt();
}

CMyWB* CBrowserTabCtrl::BrowserAt(int nIndex) const
{
    const BrowserNode* pNode = FindNode(KeyAt(nIndex));
    return pNode ? pNode->pBrowser.get() : nullptr;
}

CMyWB* CBrowserTabCtrl::CurrentBrowser() const
{
    const BrowserNode* pNode = FindNode(m_nCurrentKey);
    return pNode ? pNode->pBrowser.get() : nullptr;
}

void CBrowserTabCtrl::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    // Browsers are laid out whether or not they are hidden, so a tab switched to later needs no
    // layout of its own.
    m_pTabRow->setGeometry(0, 0, width(), m_pTabRow->RowHeight());
    for (const BrowserNode& node : m_nodes) {
        PlaceBrowser(node.pBrowser.get());
    }
}

// The current browser is shown before the others are hidden, so HideBrowser can hand the focus to
// a visible page.
void CBrowserTabCtrl::ShowOnlyCurrent()
{
    CMyWB* pCurrent = CurrentBrowser();
    if (pCurrent) {
        SetBrowserVisible(pCurrent, true);
        pCurrent->NotifyAddress(0);
        pCurrent->PushProgress();
    }
    for (const BrowserNode& node : m_nodes) {
        if (node.pBrowser.get() != pCurrent) {
            HideBrowser(node.pBrowser.get(), pCurrent);
        }
    }
}

void CBrowserTabCtrl::HideBrowser(CMyWB* pBrowser, CMyWB* pShown)
{
    // Hiding the page that has the keyboard focus would pass the focus on to whatever widget comes next
    // in the window (a toolbar button); it goes to the page now in view instead.
    QWidget* pFocus = QApplication::focusWidget();
    // isAncestorOf also catches focus held by a widget inside the page.
    if (pShown && pFocus && (pFocus == pBrowser || pBrowser->isAncestorOf(pFocus))) {
        pShown->setFocus(Qt::OtherFocusReason);
    }
    SetBrowserVisible(pBrowser, false);
}

void CBrowserTabCtrl::RenumberTabs()
{
    // Tab titles use these stored indices, so this must run after any change that shifts tab
    // positions.
    for (int i = 0; i < Count(); ++i) {
        if (CMyWB* pBrowser = BrowserAt(i)) {
            pBrowser->SetTabIndex(i);
        }
    }
}

void CBrowserTabCtrl::onCurrentChanged(int nIndex)
{
    // A negative index comes from an emptied row.
    if (m_bUpdating || nIndex < 0) {
        return;
    }
    CMyWB* pOld = CurrentBrowser();
    m_nCurrentKey = KeyAt(nIndex);
    CMyWB* pNew = CurrentBrowser();
    if (pNew) {
        // The new browser is shown before the old one is hidden, in the same order as
        // ShowOnlyCurrent.
        SetBrowserVisible(pNew, true);
    }
    if (pOld && pOld != pNew) {
        HideBrowser(pOld, pNew);
    }
    if (pNew) {
        pNew->NotifyAddress(0);
        pNew->PushProgress();
    }
}

QRect CBrowserTabCtrl::BrowserArea() const
{
    const int nTop = m_pTabRow->RowHeight();
    // The height stays at 0 when the widget is shorter than the tab row.
    return {0, nTop, width(), std::max(0, height() - nTop)};
}

const BrowserNode* CBrowserTabCtrl::FindNode(int nKey) const
{
    auto it =
        std::find_if(m_nodes.begin(), m_nodes.end(), [nKey](const BrowserNode& node) { return node.nKey == nKey; });
    // A linear search by key, giving null when no node carries it.
    return it == m_nodes.end() ? nullptr : &*it;
}
