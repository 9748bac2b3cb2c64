/*
 * Drives the sheet that adds or changes a synced folder. The open methods set the title, button
 * text and fields, and record the edited row. Each edit of either field runs validate(), which
 * shows warning() and enables confirm once both fields hold any text. A relative guest path only
 * brings a warning and never disables the button. The chooser button only emits
 * chooseDirectoryRequested(), leaving the picking to the caller through txtFromDirectory().
 */
#include "SyncedDirectorySheet.h"
#include "ui_SyncedDirectorySheet.h"

namespace vesk {

SyncedDirectorySheet::SyncedDirectorySheet(QWidget* window)
    : Sheet(window), m_ui(std::make_unique<Ui::SyncedDirectorySheet>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("sheetSyncDirectory"));
    styleHeading(m_ui->lblSyncDirectoryTitle, m_ui->lblSyncDirectoryInfo);
    styleProblem(m_ui->lblGuestPathWarning);
    // Two lines of room are reserved up front, so the sheet keeps its height when the warning
    // appears or goes.
    m_ui->lblGuestPathWarning->setMinimumHeight(m_ui->lblGuestPathWarning->fontMetrics().height() *
                                                2);
    m_ui->lblGuestPathWarning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ui->lblGuestPathWarning->show();
    fitHeight(this);
    installKeys(this, m_ui->btnConfirmDirectory);
    connect(m_ui->txtFromDirectory, &QLineEdit::textChanged, this, &SyncedDirectorySheet::validate);
    connect(m_ui->txtToDirectory, &QLineEdit::textChanged, this, &SyncedDirectorySheet::validate);
    connect(m_ui->btnConfirmDirectory, &QPushButton::clicked, this,
            &SyncedDirectorySheet::confirmed);
    connect(m_ui->btnCancelDirectory, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->btnChooseDirectory, &QPushButton::clicked, this,
            &SyncedDirectorySheet::chooseDirectoryRequested);
    validate();
}

SyncedDirectorySheet::~SyncedDirectorySheet() = default;

void SyncedDirectorySheet::openForNew()
{
    m_editingRow.reset();
    m_ui->lblSyncDirectoryTitle->setText(QStringLiteral("Share a Folder"));
    m_ui->btnConfirmDirectory->setText(QStringLiteral("Add"));
    m_ui->txtFromDirectory->clear();
    m_ui->txtToDirectory->clear();
    open();
    m_ui->txtFromDirectory->setFocus();
}

void SyncedDirectorySheet::openForEdit(int row, const SyncedFolder& entry)
{
    m_editingRow = row;
    m_ui->lblSyncDirectoryTitle->setText(QStringLiteral("Change a Shared Folder"));
    m_ui->btnConfirmDirectory->setText(QStringLiteral("Change"));
    m_ui->txtFromDirectory->setText(entry.host);
    m_ui->txtToDirectory->setText(entry.guest);
    open();
    m_ui->txtFromDirectory->setFocus();
    m_ui->txtFromDirectory->selectAll();
}

bool SyncedDirectorySheet::isAbsoluteGuestPath(const QString& path)
{
    // "/var/www" and "C:\site" are absolute. "C:" is too short, "www" has no root, and a non-ASCII
    // letter before the colon is refused.
    if (path.startsWith(u'/'))
        return true;
    // Windows guests: a drive letter, a colon and a separator.
    return path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80 &&
           path.at(1) == u':' && (path.at(2) == u'/' || path.at(2) == u'\\');
}

QString SyncedDirectorySheet::warning() const
{
    const QString guest = m_ui->txtToDirectory->text();
    // An empty guest field gets no warning; the disabled button already shows that it is needed.
    if (guest.isEmpty() || isAbsoluteGuestPath(guest))
        return {};
    return QStringLiteral("The guest path is not absolute: Vagrant needs one such as /var/www.");
}

void SyncedDirectorySheet::validate()
{
    m_ui->lblGuestPathWarning->setText(warning());
    // Text is tested untrimmed, so a field of spaces counts as filled.
    m_ui->btnConfirmDirectory->setEnabled(!m_ui->txtFromDirectory->text().isEmpty() &&
                                          !m_ui->txtToDirectory->text().isEmpty());
}

QLineEdit* SyncedDirectorySheet::txtFromDirectory() const
{
    return m_ui->txtFromDirectory;
}

QLineEdit* SyncedDirectorySheet::txtToDirectory() const
{
    return m_ui->txtToDirectory;
}

QPushButton* SyncedDirectorySheet::btnConfirm() const
{
    return m_ui->btnConfirmDirectory;
}

} // namespace vesk
