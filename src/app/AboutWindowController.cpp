/*
 * Sets up the About window from its generated form, filling the icon, name and version labels. The
 * two buttons open product-site pages and are hidden when `productPage` returns an empty address,
 * that is, when the build has no product site. The window closes on the platform's Close shortcut
 * or on a bare Escape, and it emits `windowClosed` only when a close is accepted. `setup` runs
 * before the size is fixed, so the version text counts toward the window's size.
 */
#include "AboutWindowController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QWindow>

#include "ApplicationInfo.h"
#include "BackgroundDrag.h"
#include "Icons.h"
#include "Workspace.h"
#include "ui_AboutWindowController.h"

namespace vesk {

AboutWindowController::AboutWindowController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::AboutWindowController>())
{
    m_ui->setupUi(this);
    // No title bar: the background moves the window.
    new BackgroundDrag(this);
    // Makes it a top-level window even when a parent widget is passed.
    setWindowFlag(Qt::Window);
    setWindowTitle(tr("About %1").arg(applicationName()));
    m_ui->lblIcon->setPixmap(veskIcon(QStringLiteral("vesk")).pixmap(96, 96));
    m_ui->lblName->setText(applicationName());
    for (QLabel* secondary : {m_ui->lblTagline, m_ui->lblCopyright})
        secondary->setForegroundRole(QPalette::PlaceholderText);
    connect(m_ui->btnAcknowledgments, &QPushButton::clicked, this,
            &AboutWindowController::acknowlegments);
    connect(m_ui->btnSupport, &QPushButton::clicked, this, &AboutWindowController::support);
    // Both are pages of the product site, which a build may not have.
    const bool site = !productPage(QString()).isEmpty();
    m_ui->btnAcknowledgments->setVisible(site);
    m_ui->btnSupport->setVisible(site);
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
    setup();
    // Fixed size comes last: `sizeHint` has to see the version label that `setup` has just filled.
    setFixedSize(sizeHint());
}

AboutWindowController::~AboutWindowController() = default;

void AboutWindowController::setup()
{
    // The short version string: what the application announces, else the build's own.
    QString version = QCoreApplication::applicationVersion();
    // An application that sets no version of its own gets the build's version string.
    if (version.isEmpty())
        version = applicationVersion();
    m_ui->lblVersion->setText(tr("Version %1").arg(version));
    // Labels pass mouse presses on, so the whole background moves the window.
    for (QLabel* label : findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AboutWindowController::acknowlegments()
{
    Workspace::shared().openUrl(QUrl(productPage(QStringLiteral("/vesk/acknowledgments/"))));
}

void AboutWindowController::support()
{
    Workspace::shared().openUrl(QUrl(productPage(QStringLiteral("/support/"))));
}

void AboutWindowController::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A close refused by the base class or by an event filter emits nothing, so the owner keeps
    // its pointer.
    if (event->isAccepted())
        Q_EMIT windowClosed();
}

void AboutWindowController::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape closes the window; Shift+Escape or Ctrl+Escape go on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vesk
