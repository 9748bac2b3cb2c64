/*
 * A login window for Atlas that hands the typed user name and password to its AtlasHelper and
 * reports the result in an alert. While a request runs, setNetworkActivity locks the fields and
 * the button, and the same flag makes any further login call return at once. The callbacks hold a
 * QPointer to the window, so a reply that arrives after the window is gone does nothing. Closing
 * by Escape, the close shortcut or the alert ends in closeEvent, which emits windowClosed only
 * when the close went through.
 */
#include "AtlasLoginWindowController.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QUrl>

#include "AlertPresenter.h"
#include "AtlasHelper.h"
#include "Icons.h"
#include "Workspace.h"
#include "ui_AtlasLoginWindowController.h"

namespace vesk {

AtlasLoginWindowController::AtlasLoginWindowController(AtlasHelper& helper, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::AtlasLoginWindowController>()), m_helper(helper)
{
    m_ui->setupUi(this);
    // Makes the widget a top-level window of its own even when a parent is passed.
    setWindowFlag(Qt::Window);
    m_ui->lblIcon->setPixmap(veskIcon(QStringLiteral("vesk")).pixmap(48, 48));
    QFont titleFont = m_ui->lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_ui->lblTitle->setFont(titleFont);
    m_ui->lblMessage->setForegroundRole(QPalette::PlaceholderText);
    // Keeps its place while hidden, so the buttons do not jump when a login starts.
    QSizePolicy policy = m_ui->spinner->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_ui->spinner->setSizePolicy(policy);
    m_ui->spinner->hide();

    connect(m_ui->btnLogin, &QPushButton::clicked, this, &AtlasLoginWindowController::login);
    connect(m_ui->btnSignUp, &QPushButton::clicked, this, &AtlasLoginWindowController::signUp);
    // Return in the user name field moves on to the password field, and Return there starts the
    // login, just like the button.
    connect(m_ui->txtUsername, &QLineEdit::returnPressed, m_ui->txtPassword,
            qOverload<>(&QWidget::setFocus));
    connect(m_ui->txtPassword, &QLineEdit::returnPressed, this, &AtlasLoginWindowController::login);
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);

    // The layout's preferred size, widened to at least 440 pixels and then fixed: a hint of 380 by
    // 210 gives a 440 by 210 window that cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(440, 0)));
    m_ui->txtUsername->setFocus();
}

AtlasLoginWindowController::~AtlasLoginWindowController() = default;

void AtlasLoginWindowController::setNetworkActivity(bool active)
{
    m_networkActivity = active;
    if (active)
        m_ui->txtUsername->setFocus();
    m_ui->txtUsername->setEnabled(!active);
    m_ui->txtPassword->setEnabled(!active);
    m_ui->btnLogin->setEnabled(!active);
    m_ui->spinner->setVisible(active);
}

void AtlasLoginWindowController::login()
{
    // A second Return or click while a request is pending would send the credentials again; the
    // flag set just below prevents that.
    if (m_networkActivity)
        return;
    setNetworkActivity(true);
    const QPointer<AtlasLoginWindowController> self(this);
    m_helper.loginToAtlasWithUsername(
        m_ui->txtUsername->text(), m_ui->txtPassword->text(),
        [self] {
            if (self)
                self->loginSucceeded();
        },
        [self] {
            if (self)
                self->loginFailed();
        });
}

void AtlasLoginWindowController::loginSucceeded()
{
    setNetworkActivity(false);
    Alert alert;
    alert.icon = QMessageBox::Information;
    alert.messageText = tr("Logged Into Atlas");
    alert.informativeText =
        tr("You are now logged into Hashicorp Atlas and can share your virtual machines.");
    alert.buttons = {tr("OK")};
    const QPointer<AtlasLoginWindowController> self(this);
    // The window closes only once the alert is answered, and only if it still exists by then.
    AlertPresenter::present(this, alert, [self](const AlertResponse&) {
        if (self)
            self->close();
    });
}

void AtlasLoginWindowController::loginFailed()
{
    setNetworkActivity(false);
    Alert alert;
    alert.icon = QMessageBox::Information;
    alert.messageText = tr("Could Not Sign Into Atlas");
    alert.informativeText =
        tr("An error occurred while attempting to sign into Atlas. Please try again.");
    alert.buttons = {tr("OK")};
    AlertPresenter::present(this, alert);
}

void AtlasLoginWindowController::signUp()
{
    Workspace::shared().openUrl(QUrl(m_helper.signUpUrl()));
}

void AtlasLoginWindowController::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Emitted only for an accepted close, because AtlasHelper forgets its window on this signal
    // and must not lose one that stayed open.
    if (event->isAccepted())
        Q_EMIT windowClosed();
}

void AtlasLoginWindowController::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape closes the window; with any modifier held, the key goes to the default
    // handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vesk
