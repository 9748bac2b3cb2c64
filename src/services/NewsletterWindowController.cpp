/*
 * Collects one email address, posts it with the list identifier to the service's "/subscribe"
 * path, and turns the service's short text reply into one of four outcomes, each shown in an
 * alert. subscribe trims and checks the address, then setSending locks the field and button and
 * shows the spinner. The success and error callbacks both feed one answer lambda. That lambda
 * stores the subscribed preference before checking whether the window still exists, then restores
 * the form and defers showReply to the event loop. Only a fresh subscription closes the window
 * once its alert is answered.
 */
#include "NewsletterWindowController.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include "AlertPresenter.h"
#include "ApplicationInfo.h"
#include "BuildConfig.h"
#include "ServiceAddresses.h"
#include "HTTPRequests.h"
#include "Icons.h"
#include "Settings.h"
#include "UserDefaults.h"
#include "ui_NewsletterWindowController.h"

namespace vesk {

NewsletterWindowController::NewsletterWindowController(QWidget* parent)
    : NewsletterWindowController(Options(), parent)
{
}

// Empty option strings fall back to the build's service address and list. A null requests pointer
// is kept as null and resolved to the shared HTTP layer at each send.
NewsletterWindowController::NewsletterWindowController(const Options& options, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::NewsletterWindowController>()),
      m_host(options.host.isEmpty() ? serviceAddress(Service::Newsletter) : options.host),
      m_list(options.list.isEmpty() ? QString::fromUtf8(build::newsletterList) : options.list),
      m_requests(options.requests)
{
    m_ui->setupUi(this);
    // Qt::Window makes the widget a top-level window even when it has a parent.
    setWindowFlag(Qt::Window);
    setWindowTitle(tr("%1 Newsletter").arg(applicationName()));
    m_ui->lblIcon->setPixmap(veskIcon(QStringLiteral("vesk")).pixmap(48, 48));
    QFont titleFont = m_ui->lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_ui->lblTitle->setFont(titleFont);
    m_ui->lblTitle->setText(tr("Subscribe to the %1 newsletter").arg(applicationName()));
    // The PlaceholderText role draws the message dimmer than the title.
    m_ui->lblMessage->setForegroundRole(QPalette::PlaceholderText);
    // Keeping the size while hidden stops the layout from shifting when the spinner appears during
    // a send.
    QSizePolicy policy = m_ui->spinner->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_ui->spinner->setSizePolicy(policy);
    m_ui->spinner->hide();

    connect(m_ui->subscribeButton, &QPushButton::clicked, this,
            &NewsletterWindowController::subscribe);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &NewsletterWindowController::cancel);
    // Return in the field submits just like the button; the m_sending guard in subscribe stops a
    // second request.
    connect(m_ui->emailTextField, &QLineEdit::returnPressed, this,
            &NewsletterWindowController::subscribe);
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);

    // Width is at least 440 and height comes from the layout; a fixed size leaves the window
    // unresizable.
    setFixedSize(sizeHint().expandedTo(QSize(440, 0)));
    m_ui->emailTextField->setFocus();
}

NewsletterWindowController::~NewsletterWindowController() = default;

NewsletterWindowController::Reply
NewsletterWindowController::replyKind(const std::optional<QString>& text)
{
    // No text at all, which the HTTP error path passes in, counts as a failure.
    if (!text)
        return Reply::Failed;
    // Comparisons are exact, so a reply of " 1" or "1\n" falls through to Failed.
    if (*text == QStringLiteral("1"))
        return Reply::Subscribed;
    if (*text == QStringLiteral("Already subscribed."))
        return Reply::AlreadySubscribed;
    if (*text == QStringLiteral("Invalid email address."))
        return Reply::InvalidAddress;
    return Reply::Failed;
}

QVariantMap NewsletterWindowController::subscriptionParameters(const QString& email,
                                                               const QString& list)
{
    return {{QStringLiteral("email"), email},
            {QStringLiteral("list"), list},
            {QStringLiteral("boolean"), QStringLiteral("true")}};
}

QString NewsletterWindowController::senderAddress()
{
    // Only the host part of the product site address is used; scheme, port and path are dropped.
    return QStringLiteral("newsletter@") + QUrl(serviceAddress(Service::ProductSite)).host();
}

void NewsletterWindowController::subscribe()
{
    // A second press, or Return, while a request is under way is ignored.
    if (m_sending)
        return;
    const QString email = m_ui->emailTextField->text().trimmed();
    // Only blankness is checked here; a malformed address is left for the service to answer with
    // InvalidAddress.
    if (email.isEmpty()) {
        Alert alert;
        alert.icon = QMessageBox::Warning;
        alert.messageText = tr("Please Enter Your Email Address");
        alert.informativeText = tr("You must enter a valid email address to subscribe.");
        alert.buttons = {tr("OK")};
        AlertPresenter::present(this, alert);
        return;
    }

    setSending(true);
    // The QPointer becomes null if the window is destroyed before the reply arrives.
    const QPointer<NewsletterWindowController> self(this);
    // The answer is evaluated even when the window has gone meanwhile (cancel), so the
    // preference is written all the same.
    auto answer = [self](const std::optional<QString>& text) {
        const Reply reply = replyKind(text);
        // Both a new and an existing subscription set the preference, and this happens before the
        // window check.
        if (reply == Reply::Subscribed || reply == Reply::AlreadySubscribed)
            settings::newsletterSubscribed.setValue(true);
        if (!self)
            return;
        self->setSending(false);
        self->m_ui->emailTextField->setFocus();
        // A zero-delay timer shows the alert after the HTTP callback has returned. With self as
        // the context object, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, self, [self, reply] {
            if (self)
                self->showReply(reply);
        });
    };
    HTTPRequests& requests = m_requests ? *m_requests : HTTPRequests::shared();
    // The success callback's integer is ignored. The error callback maps to nullopt, which
    // replyKind turns into Failed.
    requests.postForText(
        m_host + QStringLiteral("/subscribe"), subscriptionParameters(email, m_list),
        [answer](const std::optional<QString>& text, int) { answer(text); },
        [answer](const HTTPError&) { answer(std::nullopt); });
}

void NewsletterWindowController::setSending(bool sending)
{
    // m_sending is what subscribe and isSending read; the controls mirror it.
    m_sending = sending;
    m_ui->emailTextField->setEnabled(!sending);
    m_ui->subscribeButton->setEnabled(!sending);
    m_ui->spinner->setVisible(sending);
}

void NewsletterWindowController::showReply(Reply reply)
{
    Alert alert;
    alert.buttons = {tr("OK")};
    // Only the Subscribed case sets this, so every other alert leaves the window open for another
    // try.
    bool closeAfterwards = false;
    switch (reply) {
    case Reply::Subscribed:
        alert.icon = QMessageBox::Information;
        alert.messageText = tr("Success!");
        alert.informativeText = tr("You have been successfully subscribed to our newsletter. "
                                   "Thanks for your interest!");
        closeAfterwards = true;
        break;
    case Reply::AlreadySubscribed:
        alert.icon = QMessageBox::Information;
        alert.messageText = tr("That email address is already subscribed.");
        alert.informativeText =
            tr("Your email address is already a member of our newsletter. If you're not "
               "receiving our emails, please check your spam folder.") +
            u' ' + tr("Our newsletter is sent from %1.").arg(senderAddress());
        break;
    case Reply::InvalidAddress:
        alert.icon = QMessageBox::Warning;
        alert.messageText = tr("Invalid email address.");
        alert.informativeText = tr("The email address you entered is not valid.");
        break;
    case Reply::Failed:
        alert.icon = QMessageBox::Warning;
        alert.messageText = tr("Oops! Something went wrong.");
        alert.informativeText =
            tr("We encountered an error when trying to subscribe you. Try again?");
        break;
    }
    const QPointer<NewsletterWindowController> self(this);
    // The window closes on any response to the alert, and only if it still exists.
    AlertPresenter::present(this, alert, [self, closeAfterwards](const AlertResponse&) {
        if (self && closeAfterwards)
            self->close();
    });
}

void NewsletterWindowController::cancel()
{
    close();
}

void NewsletterWindowController::closeEvent(QCloseEvent* event)
{
    // The base handler runs first, so windowClosed is emitted only when no override ignored the
    // event.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT windowClosed();
}

void NewsletterWindowController::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape cancels; Escape with a modifier goes to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vesk
