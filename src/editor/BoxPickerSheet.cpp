/*
 * Shows a window-modal sheet listing the installed boxes and, when shown, launches a separate
 * picker program through KRNTaskHelper. It passes that program the catalogue host and, when it
 * exists, the document window's id. A box name arrives either from the list (activation or Use
 * Box) or as the first line the picker writes to its standard output. Either way it fills the
 * optional box-name field, accepts the sheet and emits boxChosen. pickerEnded turns a failed start
 * or a crash into a status message with Try Again, and any other end while the sheet is visible
 * into rejecting the sheet.
 */
#include "BoxPickerSheet.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "AddBoxDialog.h"
#include "BuildConfig.h"
#include "InstalledBoxes.h"
#include "KRNTaskHelper.h"
#include "Settings.h"
#include "Sheet.h"
#include "VagrantHelper.h"

namespace vesk {

namespace {

// A function-local static, shared by every sheet in the process; an empty string means no
// override.
QString& programOverride()
{
    static QString path;
    return path;
}

// A default-constructed, invalid QUrl means no override; the constructor tests it with isValid.
QUrl& hostOverride()
{
    static QUrl host;
    return host;
}

} // namespace

void BoxPickerSheet::setDefaultCatalogueHost(const QUrl& host)
{
    hostOverride() = host;
}

// Host precedence: the static override, then a non-empty Preferences value, otherwise the build's
// host.
BoxPickerSheet::BoxPickerSheet(QWidget* parent)
    : QDialog(parent, Qt::Sheet), m_host(QUrl(QString::fromUtf8(build::boxCatalogueHost)))
{
    // The catalogue chosen in Preferences: the public one closes at the end of 2026.
    if (hostOverride().isValid())
        m_host = hostOverride();
    else if (const QString chosen = settings::boxCatalogue.value(); !chosen.isEmpty())
        m_host = QUrl(chosen);
    setObjectName(QStringLiteral("sheetBoxPicker"));
    setWindowTitle(QStringLiteral("Choose a Box"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    // The boxes on this computer come first: they need no catalogue.
    auto* installedTitle = new QLabel(QStringLiteral("Installed boxes:"), this);
    layout->addWidget(installedTitle);
    m_installed = new QListView(this);
    m_installed->setObjectName(QStringLiteral("listInstalledBoxes"));
    // The model is shared, and the view does not take ownership of it.
    m_installed->setModel(&InstalledBoxes::shared());
    m_installed->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_installed->setMinimumHeight(140);
    installedTitle->setBuddy(m_installed);
    layout->addWidget(m_installed, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblBoxPickerStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* add =
        buttons->addButton(QStringLiteral("Add Box..."), QDialogButtonBox::ActionRole);
    add->setObjectName(QStringLiteral("btnAddBox"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &BoxPickerSheet::addBox);
    m_retry = buttons->addButton(QStringLiteral("Try Again"), QDialogButtonBox::ActionRole);
    m_retry->setObjectName(QStringLiteral("btnRetry"));
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_retry, &QPushButton::clicked, this, &BoxPickerSheet::start);
    connect(cancel, &QPushButton::clicked, this, &BoxPickerSheet::cancelBox);
    m_use = buttons->addButton(QStringLiteral("Use Box"), QDialogButtonBox::AcceptRole);
    m_use->setObjectName(QStringLiteral("btnUseBox"));
    // Stays disabled until the list has a current index; the currentChanged handler below enables
    // it.
    m_use->setEnabled(false);
    m_use->setDefault(true);
    Sheet::installKeys(this, m_use);
    connect(m_use, &QPushButton::clicked, this, [this] { useBox(m_installed->currentIndex()); });
    connect(m_installed, &QAbstractItemView::activated, this, &BoxPickerSheet::useBox);
    connect(m_installed->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { m_use->setEnabled(current.isValid()); });
    layout->addWidget(buttons);
    resize(520, 360);
}

BoxPickerSheet::~BoxPickerSheet()
{
    // The picker is stopped without waiting for it.
    delete m_picker.data();
}

QString BoxPickerSheet::pickerProgram()
{
    if (!programOverride().isEmpty())
        return programOverride();
    // For example, an application running from /usr/lib/app gives /usr/lib/app/vesk-boxpicker.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vesk-boxpicker");
}

void BoxPickerSheet::setPickerProgram(const QString& path)
{
    programOverride() = path;
}

QLineEdit* BoxPickerSheet::boxNameField() const
{
    return m_boxNameField;
}

void BoxPickerSheet::setBoxNameField(QLineEdit* field)
{
    m_boxNameField = field;
}

QString BoxPickerSheet::statusText() const
{
    return m_status->text();
}

void BoxPickerSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as un-minimising, so only the
    // application's own show launches the picker.
    if (!event->spontaneous())
        start();
}

void BoxPickerSheet::start()
{
    // Only one helper runs at a time; m_picker stays non-null until pickerEnded or a deletion
    // clears it.
    if (m_picker)
        return;
    // Cleared so that partial output from an earlier run cannot join the new one.
    m_output.clear();
    m_retry->hide();
    m_status->setText(QStringLiteral("Choose an installed box, or one in the catalogue window; its "
                                     "name is filled in here."));
    QStringList arguments{QStringLiteral("--host"), m_host.toString()};
    // Kept above the document window where the desktop allows it.
    if (QWidget* owner = parentWidget(); owner && owner->windowHandle())
        arguments << QStringLiteral("--transient-for")
                  << QString::number(owner->windowHandle()->winId());
    auto* process = new QProcess;
    process->setProgram(pickerProgram());
    process->setArguments(arguments);
    // Parented to the sheet, so it is destroyed with the sheet even if it never reports
    // completion.
    m_picker = new KRNTaskHelper(this);
    m_picker->setMode(KRNTaskHelper::Mode::Pipes);
    m_picker->setForwardErrors(true); // the browser's complaints are not box names
    m_picker->setTask(process);
    m_picker->setOutputHandler([this](const QString& chunk) { readName(chunk); });
    m_picker->setCompletionHandler([this] { pickerEnded(); });
    m_picker->launch();
}

void BoxPickerSheet::readName(const QString& chunk)
{
    m_output += chunk;
    // Only the text before the first newline is examined; for example, chunks "own" then
    // "er/box\nmore" give "owner/box".
    const qsizetype end = m_output.indexOf(u'\n');
    if (end < 0)
        return;
    const QString boxName = m_output.left(end).trimmed();
    // A hidden sheet, for example one already accepted from the list, ignores a late name.
    if (boxName.isEmpty() || !isVisible())
        return;
    if (m_boxNameField)
        m_boxNameField->setText(boxName);
    accept();
    Q_EMIT boxChosen(boxName);
}

void BoxPickerSheet::pickerEnded()
{
    // Cleared first so that Try Again can start a new helper; if the helper was already deleted,
    // the QPointer is null and there is nothing to report.
    KRNTaskHelper* picker = m_picker.data();
    m_picker = nullptr;
    if (!picker)
        return;
    picker->deleteLater();
    QProcess* process = picker->task();
    if (process->error() == QProcess::FailedToStart) {
        // Said plainly, with a way to try again; the box name stays as it was.
        m_status->setText(QStringLiteral("The box picker could not be started: %1 (%2).")
                              .arg(process->errorString(), pickerProgram()));
        m_retry->show();
        return;
    }
    // Closed without a choice: the sheet goes too. A crash is said.
    if (!isVisible())
        return;
    if (process->exitStatus() == QProcess::CrashExit) {
        m_status->setText(QStringLiteral("The box picker ended unexpectedly."));
        m_retry->show();
        return;
    }
    reject();
}

void BoxPickerSheet::useBox(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The list's model supplies the name through its NameRole.
    const QString boxName = index.data(InstalledBoxes::NameRole).toString();
    if (m_boxNameField)
        m_boxNameField->setText(boxName);
    accept();
    Q_EMIT boxChosen(boxName);
}

void BoxPickerSheet::addBox()
{
    showAddBoxDialog(this);
}

void BoxPickerSheet::cancelBox()
{
    reject();
}

void BoxPickerSheet::done(int result)
{
    // The picker window goes with the sheet; nothing waits for it.
    delete m_picker.data();
    // Reached for accept, reject and Cancel alike; deleting through a null QPointer does nothing.
    QDialog::done(result);
}

} // namespace vesk
