/*
 * A feedback window with three tabs (support, feature, and bug or crash) that builds a
 * FeedbackReport from the visible tab and posts it raw to the feedback service. The public present
 * calls all go through openTab. openTab shows and raises the window, switches the tab without
 * re-entering selectedTabDidChange, picks the bug or crash page and focuses the main text. Every
 * edit, checkbox toggle and tab change funnels into updateSendButton. The rule behind it,
 * sendButtonIsEnabled, also gates sendFeedback. m_crashReportMode, set only by the bug and crash
 * entry points, decides both which bug page shows and how the report message is built.
 */
#include "OFController.h"

#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>

#include "AlertPresenter.h"
#include "ApplicationInfo.h"
#include "BuildConfig.h"
#include "ServiceAddresses.h"
#include "HTTPRequests.h"
#include "ui_OFController.h"

namespace vesk {

OFController::OFController(QWidget* parent) : OFController(Options(), parent) {}

// Empty options fall back to the build's feedback address and the executable's name; a null
// requests pointer is resolved to the shared layer at send time.
OFController::OFController(const Options& options, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::OFController>()),
      m_feedbackUrl(options.feedbackUrl.isEmpty() ? serviceAddress(Service::Feedback)
                                                  : options.feedbackUrl),
      m_appName(options.appName.isEmpty() ? applicationExecutableName() : options.appName),
      m_requests(options.requests)
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::Window);

    populateEmailAddresses();
    setWindowTitle(tr("%1 Feedback").arg(applicationName()));
    // The form's crash title holds a "%@" marker that is replaced with the application name.
    m_ui->txtCrashTitle->setText(
        m_ui->txtCrashTitle->text().replace(QStringLiteral("%@"), applicationName()));
    m_ui->cboEmailAddress->lineEdit()->setPlaceholderText(tr("you@example.com"));
    // The address box follows the checkbox's initial state from the form.
    m_ui->cboEmailAddress->setEnabled(m_ui->btnIncludeMyEmail->isChecked());
    // Keeping the indicator's size while hidden stops the layout from moving when a send starts.
    QSizePolicy policy = m_ui->piStatus->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_ui->piStatus->setSizePolicy(policy);
    m_ui->piStatus->hide();

    // A tab the user picks goes through openTab, so focus and the bug or crash page follow it.
    connect(m_ui->tabs, &QTabWidget::currentChanged, this, &OFController::selectedTabDidChange);
    connect(m_ui->btnIncludeMyEmail, &QCheckBox::toggled, this, &OFController::chkIncludeEmail);
    for (QPlainTextEdit* text :
         {m_ui->txtQuestion, m_ui->txtFeature, m_ui->txtWhatHappened, m_ui->txtStepsToReproduce,
          m_ui->txtCrashDescription, m_ui->txtCrashStepsToReproduce})
        connect(text, &QPlainTextEdit::textChanged, this, &OFController::textDidChange);
    // A picked entry and typed text both change currentText, which the send rule reads, so both
    // re-check the button.
    connect(m_ui->cboEmailAddress, &QComboBox::currentIndexChanged, this,
            &OFController::comboBoxSelectionDidChange);
    connect(m_ui->cboEmailAddress, &QComboBox::editTextChanged, this, &OFController::textDidChange);
    connect(m_ui->btnSend, &QPushButton::clicked, this, &OFController::sendFeedback);
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);

    // This sets the button for the empty form before any edit arrives.
    updateSendButton();
}

OFController::~OFController() = default;

void OFController::populateEmailAddresses()
{
    // The desktop offers no contacts card of the user's own, so the box starts empty and the
    // user types the address.
    m_ui->cboEmailAddress->clear();
}

OFController::Tab OFController::selectedTab() const
{
    // The tab order in the form must match the Tab values, since the index is cast directly;
    // openTab relies on the same match when it sets the index.
    return Tab(m_ui->tabs->currentIndex());
}

void OFController::showFeedbackWindow()
{
    show();
    raise();
    activateWindow();
}

void OFController::presentFeedbackPanelForSupport()
{
    openTab(SupportTab);
}

void OFController::presentFeedbackPanelForFeature()
{
    openTab(FeatureTab);
}

void OFController::presentFeedbackPanelForBug()
{
    // Bug mode also resets the tab label, which a previous crash report may have changed.
    m_crashReportMode = false;
    m_ui->tabs->setTabText(BugTab, tr("Bug Report"));
    presentFeedbackPanelForBugOrCrash();
}

void OFController::presentFeedbackPanelForCrash(const QString& crashLog)
{
    m_crashReportMode = true;
    m_ui->tabs->setTabText(BugTab, tr("Crash Report"));
    // Four blank lines precede the log, and openTab puts the cursor at the start so the user
    // writes above it.
    m_ui->txtCrashDescription->setPlainText(
        tr("\n\n\n\nThe text below is application's crash log, please leave it unchanged to help "
           "us determine possible cause!\n\n%1")
            .arg(crashLog));
    presentFeedbackPanelForBugOrCrash();
}

void OFController::presentFeedbackPanelForBugOrCrash()
{
    openTab(BugTab);
}

void OFController::selectedTabDidChange(int index)
{
    // The range check drops -1 (no current tab) and any index past BugTab.
    if (index >= SupportTab && index <= BugTab)
        openTab(Tab(index));
}

void OFController::openTab(Tab tab)
{
    // The window is shown before switching, so every entry point also brings it to the front.
    showFeedbackWindow();
    {
        // Blocking signals keeps currentChanged from calling selectedTabDidChange and thus openTab
        // again.
        const QSignalBlocker blocker(m_ui->tabs);
        m_ui->tabs->setCurrentIndex(tab);
    }
    QPlainTextEdit* first = nullptr;
    switch (tab) {
    case SupportTab:
        first = m_ui->txtQuestion;
        break;
    case FeatureTab:
        first = m_ui->txtFeature;
        break;
    case BugTab:
        // The bug tab holds two pages; crash mode picks the crash one.
        m_ui->tabView->setCurrentWidget(m_crashReportMode ? m_ui->viewCrash : m_ui->viewBug);
        first = m_crashReportMode ? m_ui->txtCrashDescription : m_ui->txtWhatHappened;
        break;
    }
    // The send rule depends on the tab, so it is re-evaluated after the switch.
    updateSendButton();
    if (first) {
        first->setFocus();
        // The crash log follows the blank lines left for the user's own words.
        first->moveCursor(QTextCursor::Start);
    }
}

void OFController::chkIncludeEmail()
{
    // Unchecking disables the address box; currentReport then leaves the email out.
    m_ui->cboEmailAddress->setEnabled(m_ui->btnIncludeMyEmail->isChecked());
    updateSendButton();
}

void OFController::textDidChange()
{
    updateSendButton();
}

void OFController::comboBoxSelectionDidChange()
{
    updateSendButton();
}

bool OFController::sendButtonIsEnabled() const
{
    // While a request runs the button stays off, whatever the text.
    if (m_sending)
        return false;
    QString mainText;
    switch (selectedTab()) {
    case SupportTab:
        mainText = m_ui->txtQuestion->toPlainText();
        break;
    case FeatureTab:
        mainText = m_ui->txtFeature->toPlainText();
        break;
    case BugTab:
        mainText = m_crashReportMode ? m_ui->txtCrashDescription->toPlainText()
                                     : m_ui->txtWhatHappened->toPlainText();
        break;
    }
    // Only truly empty text blocks sending; a single space counts as text.
    if (mainText.isEmpty())
        return false;
    // An address is required only when the user chose to include it.
    return !m_ui->btnIncludeMyEmail->isChecked() || !m_ui->cboEmailAddress->currentText().isEmpty();
}

void OFController::updateSendButton()
{
    m_ui->btnSend->setEnabled(sendButtonIsEnabled());
}

FeedbackReport OFController::currentReport() const
{
    FeedbackReport report;
    report.appName = m_appName;
    report.appVersion = applicationVersion();
    report.systemVersion = operatingSystemVersion();
    if (m_ui->btnIncludeMyEmail->isChecked())
        report.email = m_ui->cboEmailAddress->currentText();
    switch (selectedTab()) {
    case SupportTab:
        report.type = QStringLiteral("support");
        report.message = m_ui->txtQuestion->toPlainText();
        break;
    case FeatureTab:
        report.type = QStringLiteral("feature");
        report.message = m_ui->txtFeature->toPlainText();
        // Importance is sent only with feature requests.
        report.importance = m_ui->btnImportance->currentText();
        break;
    case BugTab:
        report.type = QStringLiteral("bug");
        // A crash report is always critical; a plain bug uses the user's checkbox.
        if (m_crashReportMode) {
            report.message = crashReportMessage(m_ui->txtCrashDescription->toPlainText(),
                                                m_ui->txtCrashStepsToReproduce->toPlainText());
            report.critical = true;
        } else {
            report.message = bugReportMessage(m_ui->txtWhatHappened->toPlainText(),
                                              m_ui->txtStepsToReproduce->toPlainText());
            report.critical = m_ui->btnIsCritical->isChecked();
        }
        break;
    }
    return report;
}

void OFController::setSending(bool sending)
{
    m_sending = sending;
    m_ui->piStatus->setVisible(sending);
    // The button re-reads m_sending through sendButtonIsEnabled, so it is disabled while sending
    // and restored afterwards.
    updateSendButton();
}

void OFController::sendFeedback()
{
    // The same rule as the button applies, so a call while sending or with empty text does
    // nothing.
    if (!sendButtonIsEnabled())
        return;
    setSending(true);
    // The body is encoded once, and the headers are derived from those same bytes.
    const QByteArray body = encodeFeedbackBody(feedbackFields(currentReport()));
    HTTPRequests& requests = m_requests ? *m_requests : HTTPRequests::shared();
    // The QPointer keeps a window that was closed and deleted meanwhile from being touched.
    const QPointer<OFController> self(this);
    requests.rawPost(
        QUrl(m_feedbackUrl), body, feedbackHeaders(body),
        [self](int, const QByteArray&) {
            if (self)
                self->feedbackFinished();
        },
        [self](const HTTPError&) {
            if (self)
                self->feedbackFailed();
        });
}

void OFController::feedbackFinished()
{
    setSending(false);
    Alert alert;
    alert.icon = QMessageBox::Information;
    alert.messageText = tr("Feedback Sent");
    alert.informativeText = tr("Your feedback has been sent successfully. Thank you!");
    alert.buttons = {tr("OK")};
    // The crash texts stay: they belong to the crash, not to what was just sent.
    for (QPlainTextEdit* text :
         {m_ui->txtQuestion, m_ui->txtFeature, m_ui->txtWhatHappened, m_ui->txtStepsToReproduce})
        text->clear();
    // The window closes once the user answers the success alert.
    const QPointer<OFController> self(this);
    AlertPresenter::present(this, alert, [self](const AlertResponse&) {
        if (self)
            self->close();
    });
}

void OFController::feedbackFailed()
{
    // On failure the texts are kept, so the user can send again unchanged.
    setSending(false);
    Alert alert;
    alert.icon = QMessageBox::Warning;
    alert.messageText = tr("Can't Send Feedback");
    alert.informativeText = tr("We were unable to send your feedback. Please check your internet "
                               "connection and try again.");
    alert.buttons = {tr("OK")};
    AlertPresenter::present(this, alert);
}

} // namespace vesk
