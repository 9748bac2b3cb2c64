/*
 * Sets up the sheet holding the remote address and revision fields, which callers read and fill
 * through the two accessors. Save and any rejection, Escape included, emit saveRequested(). The
 * help button emits helpRequested() and is shown only when productPage() gives a non-empty page
 * for the support path.
 */
#include "RemoteURLSheet.h"

#include "ApplicationInfo.h"

#include "ui_RemoteURLSheet.h"

namespace vesk {

RemoteURLSheet::RemoteURLSheet(QWidget* window)
    : Sheet(window), m_ui(std::make_unique<Ui::RemoteURLSheet>())
{
    m_ui->setupUi(this);
    fitHeight(this);
    setObjectName(QStringLiteral("sheetRemoteURL"));
    styleHeading(m_ui->lblRemoteURLTitle, m_ui->lblRemoteURLInfo);
    installKeys(this, m_ui->btnSaveRemoteURL);
    connect(m_ui->btnSaveRemoteURL, &QPushButton::clicked, this, &RemoteURLSheet::saveRequested);
    connect(m_ui->btnRemoteURLHelp, &QToolButton::clicked, this, &RemoteURLSheet::helpRequested);
    // The help is a page of the product site, which a build may not have.
    m_ui->btnRemoteURLHelp->setVisible(!productPage(QStringLiteral("/support/")).isEmpty());
    // Rejecting counts as saving, so closing without Save still keeps the typed text.
    connect(this, &QDialog::rejected, this, &RemoteURLSheet::saveRequested);
}

RemoteURLSheet::~RemoteURLSheet() = default;

void RemoteURLSheet::openSheet()
{
    open();
    m_ui->txtRemoteURL->setFocus();
}

QLineEdit* RemoteURLSheet::txtRemoteURL() const
{
    return m_ui->txtRemoteURL;
}

QLineEdit* RemoteURLSheet::txtRevisionNumber() const
{
    return m_ui->txtRevisionNumber;
}

} // namespace vesk
