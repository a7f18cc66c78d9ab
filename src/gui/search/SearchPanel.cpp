/*
 * Builds the search side panel: a query box, a status line and a list of hits drawn as rich text.
 * Each edit restarts a short timer whose timeout calls Search. The number Search returns is kept
 * in m_nQuery, and onResults shows only the answer carrying it, so stale results are dropped. A
 * change to the index reruns the shown query after a pause. Enter or a click emits pageChosen with
 * the hit's file and the text to find in it. The event filter moves the keyboard between box and
 * list and lays items out again when the list's width changes.
 */
#include "search/SearchPanel.h"

#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include "common/Text.h"
#include "search/DesktopSearch.h"

namespace
{
// Typing pauses this long before the query runs.
constexpr int kTypingDelayMs = 200;
// A list shown runs its query again this long after the index changed (pages come in bursts).
constexpr int kIndexDelayMs = 400;
// Inner margin of a hit in pixels. Text starts at (4, 2) in the item, is laid out 8 pixels
// narrower than the item, and the item is 4 pixels taller than its text.
constexpr int kPadding = 4;

// Draws a hit's rich text (title, project, snippet) over the item's usual background.
class CHitDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // With the text cleared, the style draws only the item's background, selection and focus;
        // the rich text is drawn over it below.
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) {
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        }
        QTextDocument document;
        layOut(document, index, item, item.rect.width());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = item.palette;
        // Selected items use the highlighted-text colour so the text stays readable on the
        // selection.
        if (item.state & QStyle::State_Selected) {
            context.palette.setColor(QPalette::Text, item.palette.color(QPalette::HighlightedText));
        }
        painter->save();
        painter->translate(item.rect.topLeft() + QPoint(kPadding, kPadding / 2));
        // The clip keeps long text out of neighbouring items.
        painter->setClipRect(QRect(QPoint(0, 0), item.rect.size()));
        document.documentLayout()->draw(painter, context);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // The height is measured for the viewport's width, the width the item will actually get. A
        // 300-pixel viewport lays the text out 292 pixels wide and returns the text height plus 4.
        const int nWidth = view ? view->viewport()->width() : option.rect.width();
        QTextDocument document;
        layOut(document, index, option, nWidth);
        return {nWidth, static_cast<int>(document.size().height()) + kPadding};
    }

private:
    static void
    layOut(QTextDocument& document, const QModelIndex& index, const QStyleOptionViewItem& option, int nWidth)
    {
        document.setDefaultFont(option.font);
        // The project in grey, unless the selection's colours are in force.
        document.setDefaultStyleSheet((option.state & QStyle::State_Selected)
                                          ? QStringLiteral(".project{}")
                                          : QStringLiteral(".project{color:#707070}"));
        document.setDocumentMargin(0);
        document.setHtml(index.data(CSearchPanel::kRoleHtml).toString());
        // Kept at 40 pixels or more: a list 30 pixels wide still lays text out 40 wide rather than
        // one character per line.
        document.setTextWidth(qMax(40, nWidth - 2 * kPadding));
    }
};

QString hitHtml(const SearchHit& hit)
{
    const QString strTitle = toQ(hit.m_strTitle).trimmed();
    // The title and project are escaped and the snippet is escaped inside SnippetHtml, so angle
    // brackets in page text show as text. An empty title shows a placeholder.
    return QStringLiteral("<div style=\"font-weight:600\">%1</div><div class=\"project\">%2</div><div>%3</div>")
        .arg((strTitle.isEmpty() ? QStringLiteral("(无标题)") : strTitle).toHtmlEscaped(),
             toQ(hit.m_strProject).toHtmlEscaped(), CSearchPanel::SnippetHtml(toQ(hit.m_strSnippet)));
}
} // namespace

CSearchPanel::CSearchPanel(CDesktopSearch& search, QWidget* parent)
    : QWidget(parent)
    , m_search(search)
    , m_wndBox(new QLineEdit(this))
    , m_wndResults(new QListWidget(this))
    , m_wndStatus(new QLabel(this))
{
    setObjectName(QStringLiteral("searchPanel"));
    m_wndBox->setObjectName(QStringLiteral("searchBox"));
    m_wndBox->setPlaceholderText(QStringLiteral("搜索"));
    m_wndBox->setAccessibleName(QStringLiteral("搜索"));
    m_wndBox->setClearButtonEnabled(true);
    // The box, the list and the list's viewport all pass their events through eventFilter: keys
    // from the box and the list, resizes from the viewport.
    m_wndBox->installEventFilter(this);

    m_wndResults->setObjectName(QStringLiteral("searchResults"));
    m_wndResults->setItemDelegate(new CHitDelegate(m_wndResults));
    m_wndResults->setResizeMode(QListView::Adjust);
    m_wndResults->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_wndResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_wndResults->installEventFilter(this);
    m_wndResults->viewport()->installEventFilter(this);
    m_wndStatus->setObjectName(QStringLiteral("searchStatus"));
    m_wndStatus->setContentsMargins(kPadding, 0, kPadding, 0);
    m_wndStatus->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_wndBox);
    layout->addWidget(m_wndStatus);
    layout->addWidget(m_wndResults, 1);
    // Hidden until a query has results.
    showResults(false);

    m_queryTimer.setSingleShot(true);
    connect(&m_queryTimer, &QTimer::timeout, this, &CSearchPanel::runQuery);
    connect(m_wndBox, &QLineEdit::textChanged, this, [this](const QString& strText) {
        // Any edit withdraws a pending Enter, so the best hit is not opened for a query that has
        // changed since.
        m_bChooseBest = false;
        if (strText.trimmed().isEmpty()) {
            m_queryTimer.stop();
            ++m_nQuery; // results still on their way are not shown
            m_strShownQuery.clear();
            m_wndResults->clear();
            showResults(false);
            return;
        }
        // Each keystroke restarts the 200 ms timer, so a query runs only after a pause in typing.
        m_queryTimer.start(kTypingDelayMs);
    });
    connect(&m_search, &CDesktopSearch::indexChanged, this, [this] {
        // Only a list already showing a query is refreshed. A running timer is left alone, so a
        // burst of index changes cannot keep pushing the query back.
        if (!m_strShownQuery.isEmpty() && !m_queryTimer.isActive()) {
            m_queryTimer.start(kIndexDelayMs);
        }
    });
    connect(&m_search, &CDesktopSearch::resultsReady, this, &CSearchPanel::onResults);
    connect(m_wndResults, &QListWidget::itemClicked, this, &CSearchPanel::choose);
}

CSearchPanel::~CSearchPanel() = default;

void CSearchPanel::FocusBox()
{
    // Selecting everything lets the next typing replace the old query.
    m_wndBox->setFocus(Qt::ShortcutFocusReason);
    m_wndBox->selectAll();
}

QString CSearchPanel::SnippetHtml(const QString& strSnippet)
{
    QString strHtml = strSnippet.toHtmlEscaped();
    // Escaped first, then each marker becomes a tag: the snippet x<y with markers around y gives
    // x&lt;<b>y</b>.
    strHtml.replace(QChar(CDesktopSearch::kMatchOpen), QStringLiteral("<b>"));
    strHtml.replace(QChar(CDesktopSearch::kMatchClose), QStringLiteral("</b>"));
    return strHtml;
}

QString CSearchPanel::FindText(const QString& strSnippet, const QString& strQuery)
{
    // The first marked match is preferred as the find text. With no opener, nOpen is -1 and the
    // closer is searched from 0, but the check below then fails.
    const qsizetype nOpen = strSnippet.indexOf(QChar(CDesktopSearch::kMatchOpen));
    const qsizetype nClose = strSnippet.indexOf(QChar(CDesktopSearch::kMatchClose), nOpen + 1);
    // Markers with nothing between them fall through to the query.
    if (nOpen >= 0 && nClose > nOpen + 1) {
        return strSnippet.mid(nOpen + 1, nClose - nOpen - 1).trimmed();
    }
    // The first word or "phrase" that is looked for, not an operator or an excluded word.
    const QString strText = strQuery.trimmed();
    // For the query -draft "user guide" OR api*, the excluded draft is skipped and user guide is
    // returned; for -draft api* the result is api.
    qsizetype i = 0;
    while (i < strText.size()) {
        if (strText.at(i).isSpace() || strText.at(i) == QLatin1Char('(') || strText.at(i) == QLatin1Char(')')) {
            ++i;
            continue;
        }
        const bool bNot = strText.at(i) == QLatin1Char('-');
        if (bNot) {
            ++i;
        }
        QString strTerm;
        if (i < strText.size() && strText.at(i) == QLatin1Char('"')) {
            const qsizetype nEnd = strText.indexOf(QLatin1Char('"'), i + 1);
            // An unclosed quote takes the rest of the query as the term.
            strTerm = strText.mid(i + 1, nEnd < 0 ? -1 : nEnd - i - 1);
            i = nEnd < 0 ? strText.size() : nEnd + 1;
        } else {
            const qsizetype nStart = i;
            while (i < strText.size() && !strText.at(i).isSpace() && strText.at(i) != QLatin1Char('(') &&
                   strText.at(i) != QLatin1Char(')')) {
                ++i;
            }
            strTerm = strText.mid(nStart, i - nStart);
            if (strTerm == QLatin1String("AND") || strTerm == QLatin1String("OR") || strTerm == QLatin1String("NOT")) {
                // Operators are skipped with continue, and bNot is set afresh for the next term.
                continue;
            }
            // A trailing * is dropped, so the browser's find looks for the prefix itself.
            if (strTerm.endsWith(QLatin1Char('*'))) {
                strTerm.chop(1);
            }
        }
        // A term after '-' or an empty one such as "" is passed over and the loop goes on.
        if (!bNot && !strTerm.trimmed().isEmpty()) {
            return strTerm.trimmed();
        }
    }
    return {};
}

bool CSearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == m_wndResults->viewport()) {
        // A hit's height follows the list's width, and the list lays its items out again only when its
        // height changes: a narrower list (a scroll bar shown, the panel dragged) would paint them over
        // each other. Laid out once the resizing is over.
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            QMetaObject::invokeMethod(m_wndResults, &QListWidget::doItemsLayout, Qt::QueuedConnection);
        }
        // Not consumed: the viewport still handles its own resize.
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const int nKey = static_cast<QKeyEvent*>(event)->key();
    const bool bEnter = nKey == Qt::Key_Return || nKey == Qt::Key_Enter;
    if (watched == m_wndBox) {
        if (bEnter) {
            // Enter in the box opens the hit picked in the list, or the best one (once found).
            if (m_queryTimer.isActive() || m_strShownQuery != m_wndBox->text().trimmed()) {
                // The list is stale (a query is pending, or the box changed since the last one),
                // so the query runs now and onResults opens its first hit.
                runQuery();
                // With a blank box m_strShownQuery is empty, so nothing is marked to open.
                m_bChooseBest = !m_strShownQuery.isEmpty();
                return true;
            }
            const QListWidgetItem* item = m_wndResults->currentItem();
            // With no hit picked, the first one opens; an empty list gives a null item, which
            // choose ignores.
            choose(item ? item : m_wndResults->item(0));
            return true;
        }
        // Down enters the list only when it has hits, and picks the first when none is current.
        if (nKey == Qt::Key_Down && m_wndResults->count() > 0) {
            m_wndResults->setFocus(Qt::TabFocusReason);
            if (!m_wndResults->currentItem()) {
                m_wndResults->setCurrentRow(0);
            }
            return true;
        }
        // Escape clears the box, and textChanged then empties the list; with an empty box the key
        // passes on.
        if (nKey == Qt::Key_Escape && !m_wndBox->text().isEmpty()) {
            m_wndBox->clear();
            return true;
        }
    } else if (watched == m_wndResults) {
        if (bEnter) {
            choose(m_wndResults->currentItem());
            return true;
        }
        // Up on the first row, or with no current row (-1), goes back to the box.
        if (nKey == Qt::Key_Up && m_wndResults->currentRow() <= 0) {
            m_wndBox->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CSearchPanel::runQuery()
{
    // Stopped so that a direct call from Enter is not followed by the same query again when the
    // timer fires.
    m_queryTimer.stop();
    const QString strQuery = m_wndBox->text().trimmed();
    if (strQuery.isEmpty()) {
        return;
    }
    m_strShownQuery = strQuery;
    // Search answers later through resultsReady; the number it returns is kept to recognise that
    // answer.
    m_nQuery = m_search.Search(strQuery, kMaxHits);
}

void CSearchPanel::onResults(std::uint64_t nQuery, const std::vector<SearchHit>& hits, const SearchStatus& status)
{
    if (nQuery != m_nQuery) {
        return; // an older query, or the box was emptied since
    }
    // The same page stays picked when the list is filled again.
    const QListWidgetItem* current = m_wndResults->currentItem();
    const QString strCurrent = current ? current->data(kRoleFile).toString() : QString();
    m_wndResults->clear();
    for (const SearchHit& hit : hits) {
        auto* item = new QListWidgetItem(toQ(hit.m_strTitle), m_wndResults);
        const QString strSnippet = toQ(hit.m_strSnippet);
        item->setData(kRoleFile, toQ(hit.m_strFile));
        // Each hit gets its own find text from its snippet, falling back to the shown query's
        // words.
        item->setData(kRoleFind, FindText(strSnippet, m_strShownQuery));
        item->setData(kRoleHtml, hitHtml(hit));
        item->setToolTip(toQ(hit.m_strFile));
        if (!strCurrent.isEmpty() && toQ(hit.m_strFile) == strCurrent) {
            m_wndResults->setCurrentItem(item);
        }
    }
    using Code = SearchStatus::Code;
    QString strStatus;
    // A bad query and an index that can't be opened each get a message. A working search with hits
    // leaves the status empty, and showResults then hides it.
    if (status.m_code == Code::BadQuery) {
        strStatus = QStringLiteral("无法理解这个查询");
    } else if (status.m_code != Code::Ok) {
        strStatus = QStringLiteral("搜索索引无法打开");
    } else if (hits.empty()) {
        strStatus = QStringLiteral("没有找到");
    }
    m_wndStatus->setText(strStatus);
    showResults(true);
    // Opens the first hit once, for the Enter that asked for it; exchange clears the flag so a
    // later refresh of the same query doesn't open it again.
    if (std::exchange(m_bChooseBest, false)) {
        choose(m_wndResults->item(0));
    }
}

void CSearchPanel::choose(const QListWidgetItem* item)
{
    if (item) {
        emit pageChosen(item->data(kRoleFile).toString(), item->data(kRoleFind).toString());
    }
}

void CSearchPanel::showResults(bool bShow)
{
    // Each part shows only when it has content: an empty status or an empty list stays hidden even
    // when bShow is true.
    m_wndStatus->setVisible(bShow && !m_wndStatus->text().isEmpty());
    m_wndResults->setVisible(bShow && m_wndResults->count() > 0);
    // A shown list shares the height with the tree under it.
    setSizePolicy(QSizePolicy::Preferred,
                  m_wndResults->isVisibleTo(this) ? QSizePolicy::Expanding : QSizePolicy::Fixed);
}
