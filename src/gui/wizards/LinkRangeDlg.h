#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;

// Limits a top-page job to the links from a first to a last link address (either may stay empty) and,
// when asked, to the links on the top page's site; and names the browser the job's requests give.
class CLinkRangeDlg final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CLinkRangeDlg)

public:
    explicit CLinkRangeDlg(QWidget* parent = nullptr);
    ~CLinkRangeDlg() override;

    // Set before running the dialog; after OK they hold what the boxes held. Cancel leaves them alone.
    QString m_strFromUrl;
    QString m_strToUrl;
    int m_bSameSite = 0;
    int m_bSubdomains = 0;
    QString m_strUserAgent; // empty: the program's default

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_pFrom;
    QLineEdit* m_pTo;
    QCheckBox* m_pSameSite;
    QCheckBox* m_pSubdomains;
    QLineEdit* m_pUserAgent;
    bool m_bInitialised = false;
};
