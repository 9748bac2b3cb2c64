#include "BoxPickerSheet.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "BuildConfig.h"
#include "KRNTaskHelper.h"

namespace vesk {

namespace {

QString& programOverride()
{
    static QString path;
    return path;
}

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

BoxPickerSheet::BoxPickerSheet(QWidget* parent)
    : QDialog(parent, Qt::Sheet), m_host(QUrl(QString::fromUtf8(build::boxCatalogueHost)))
{
    if (hostOverride().isValid())
        m_host = hostOverride();
    setObjectName(QStringLiteral("sheetBoxPicker"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblBoxPickerStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto* buttons = new QDialogButtonBox(this);
    m_retry = buttons->addButton(QStringLiteral("Try Again"), QDialogButtonBox::ActionRole);
    m_retry->setObjectName(QStringLiteral("btnRetry"));
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_retry, &QPushButton::clicked, this, &BoxPickerSheet::start);
    connect(cancel, &QPushButton::clicked, this, &BoxPickerSheet::cancelBox);
    layout->addWidget(buttons);
    resize(460, sizeHint().height());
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
    if (!event->spontaneous())
        start();
}

void BoxPickerSheet::start()
{
    if (m_picker)
        return;
    m_output.clear();
    m_retry->hide();
    m_status->setText(QStringLiteral("Choose a box in the catalogue window; its name is filled in "
                                     "here."));
    QStringList arguments{QStringLiteral("--host"), m_host.toString()};
    // Kept above the document window where the desktop allows it.
    if (QWidget* owner = parentWidget(); owner && owner->windowHandle())
        arguments << QStringLiteral("--transient-for")
                  << QString::number(owner->windowHandle()->winId());
    auto* process = new QProcess;
    process->setProgram(pickerProgram());
    process->setArguments(arguments);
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
    const qsizetype end = m_output.indexOf(u'\n');
    if (end < 0)
        return;
    const QString boxName = m_output.left(end).trimmed();
    if (boxName.isEmpty() || !isVisible())
        return;
    if (m_boxNameField)
        m_boxNameField->setText(boxName);
    accept();
    Q_EMIT boxChosen(boxName);
}

void BoxPickerSheet::pickerEnded()
{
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

void BoxPickerSheet::cancelBox()
{
    reject();
}

void BoxPickerSheet::done(int result)
{
    // The picker window goes with the sheet; nothing waits for it.
    delete m_picker.data();
    QDialog::done(result);
}

} // namespace vesk
