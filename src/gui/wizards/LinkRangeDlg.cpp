/*
 * Edits the link range, site limits and browser name of a top-page job through public fields: the
 * caller sets them, the first show copies them into the boxes, and accept copies the boxes back
 * before closing. Cancel skips accept, so the fields keep the caller's values. The subdomain box
 * is enabled only while the same-site box is checked, and its value is dropped when same-site is
 * off.
 */
#include "wizards/LinkRangeDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "download/DownloadTask.h"

CLinkRangeDlg::CLinkRangeDlg(QWidget* parent)
    : QDialog(parent)
    , m_pFrom(new QLineEdit(this))
    , m_pTo(new QLineEdit(this))
    , m_pSameSite(new QCheckBox(QStringLiteral("只下载本站的链接"), this))
    , m_pSubdomains(new QCheckBox(QStringLiteral("包括本站的子域名"), this))
    , m_pUserAgent(new QLineEdit(this))
{
    setObjectName(QStringLiteral("linkRangeDlg"));
    setWindowTitle(QStringLiteral("设置下载条件"));
    m_pFrom->setObjectName(QStringLiteral("fromEdit"));
    m_pTo->setObjectName(QStringLiteral("toEdit"));
    m_pSameSite->setObjectName(QStringLiteral("sameSiteCheck"));
    m_pSubdomains->setObjectName(QStringLiteral("subdomainsCheck"));
    m_pUserAgent->setObjectName(QStringLiteral("userAgentEdit"));
    m_pUserAgent->setPlaceholderText(QString::fromLatin1(kDefaultUserAgent));

    auto* group = new QGroupBox(QStringLiteral("设置下载网页内链接的起始地址："), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("从:"), group), 0, 0);
    grid->addWidget(m_pFrom, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("到:"), group), 1, 0);
    grid->addWidget(m_pTo, 1, 1);
    auto* hint =
        new QLabel(QStringLiteral("顶层网页内的链接太多，为了更准确的定位您要下载的网页，您可以设置顶层链接内要下"
                                  "载的链接的起始网址。"),
                   group);
    hint->setWordWrap(true);
    grid->addWidget(hint, 2, 0, 1, 2);
    grid->addWidget(m_pSameSite, 3, 0, 1, 2);
    grid->addWidget(m_pSubdomains, 4, 0, 1, 2);
    // Subdomains only make sense on top of the site's own links.
    m_pSubdomains->setEnabled(false);
    // Keeps the subdomain box's enabled state in step with same-site after the first show; the box
    // starts disabled because same-site starts unchecked.
    connect(m_pSameSite, &QCheckBox::toggled, m_pSubdomains, &QCheckBox::setEnabled);

    auto* agentGroup = new QGroupBox(QStringLiteral("浏览器标识(User-Agent)："), this);
    auto* agentRow = new QVBoxLayout(agentGroup);
    agentRow->addWidget(m_pUserAgent);
    auto* agentHint =
        new QLabel(QStringLiteral("下载和更新网页时向网站报告的浏览器名称，不填则用默认值。"), agentGroup);
    agentHint->setWordWrap(true);
    agentRow->addWidget(agentHint);

    // OK at the right, Cancel to its left, whatever the platform's usual order.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &CLinkRangeDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CLinkRangeDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(agentGroup);
    layout->addLayout(buttons);
    setMinimumWidth(440);
}

CLinkRangeDlg::~CLinkRangeDlg() = default;

void CLinkRangeDlg::showEvent(QShowEvent* event)
{
    // The fields are read only at the first show, so they must be set before the dialog runs;
    // showing it again keeps what the user typed.
    if (!m_bInitialised) {
        m_bInitialised = true;
        m_pFrom->setText(m_strFromUrl);
        m_pTo->setText(m_strToUrl);
        m_pSameSite->setChecked(m_bSameSite != 0);
        m_pSubdomains->setChecked(m_bSubdomains != 0);
        // Set explicitly, because setChecked emits toggled only on a change: with m_bSameSite 0
        // and the box already unchecked no signal would fire.
        m_pSubdomains->setEnabled(m_bSameSite != 0);
        m_pUserAgent->setText(m_strUserAgent);
    }
    QDialog::showEvent(event);
}

void CLinkRangeDlg::accept()
{
    // A pasted line break or tab would end the request's header early: control characters become spaces.
    QString strUserAgent = m_pUserAgent->text();
    for (QChar& c : strUserAgent) {
        // Control characters below 0x20 and DEL become spaces; "Agent\r\nX" becomes "Agent  X".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QLatin1Char(' ');
        }
    }
    // Trimmed, then cut to 1000 characters; input of only spaces becomes empty and so means the
    // default.
    strUserAgent = strUserAgent.trimmed().left(1000);
    m_strFromUrl = m_pFrom->text();
    m_strToUrl = m_pTo->text();
    m_bSameSite = m_pSameSite->isChecked() ? 1 : 0;
    // Subdomains is stored as 1 only when same-site is checked too.
    m_bSubdomains = m_bSameSite && m_pSubdomains->isChecked() ? 1 : 0;
    m_strUserAgent = strUserAgent;
    QDialog::accept();
}
