/*
 * Extends the command output window with an address bar above the output: a label, a read-only
 * field, and Open and End Sharing buttons. setURL fills the field and enables Open. End Sharing is
 * handed to the delegate, which decides how the window closes and whether a command is
 * interrupted.
 */
#include "ShareOutputWindowController.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Workspace.h"

namespace vesk {

ShareOutputWindowController::ShareOutputWindowController(QWidget* parent)
    : OutputWindowController(parent)
{
    // The address bar sits above the output, where the eye goes first.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("shareBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    m_lblURL = new QLabel(tr("Public URL:"), bar);
    m_lblURL->setObjectName(QStringLiteral("lblURL"));
    m_txtURL = new QLineEdit(bar);
    m_txtURL->setObjectName(QStringLiteral("txtURL"));
    // Being read-only still lets the user select and copy the address.
    m_txtURL->setReadOnly(true);
    m_txtURL->setPlaceholderText(tr("Waiting for Vagrant to publish the machine..."));
    m_txtURL->setMinimumWidth(260);
    m_lblURL->setBuddy(m_txtURL);
    m_btnOpen = new QPushButton(tr("Open"), bar);
    m_btnOpen->setObjectName(QStringLiteral("btnOpen"));
    m_btnOpen->setToolTip(tr("Open the shared address in your web browser"));
    // Open stays disabled until setURL supplies an address.
    m_btnOpen->setEnabled(false);
    m_btnEndSharing = new QPushButton(tr("End Sharing"), bar);
    m_btnEndSharing->setObjectName(QStringLiteral("btnEndSharing"));
    m_btnEndSharing->setToolTip(tr("Stop vagrant share and close this window"));

    layout->addWidget(m_lblURL);
    layout->addWidget(m_txtURL, 1);
    layout->addWidget(m_btnOpen);
    layout->addSpacing(8);
    layout->addWidget(m_btnEndSharing);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("shareBarSeparator"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    // Inserting at 0 and 1 puts the bar and its separator before the inherited content.
    contentLayout()->insertWidget(0, bar);
    contentLayout()->insertWidget(1, line);
    // The address bar needs more width than the plain output window's smallest size.
    if (QLayout* window = QWidget::layout())
        setMinimumWidth(std::max(minimumWidth(), window->totalMinimumSize().width()));

    connect(m_btnOpen, &QPushButton::clicked, this, &ShareOutputWindowController::openURL);
    connect(m_btnEndSharing, &QPushButton::clicked, this, &ShareOutputWindowController::endSharing);
}

ShareOutputWindowController::~ShareOutputWindowController() = default;

void ShareOutputWindowController::setURL(const QString& url)
{
    m_txtURL->setText(url);
    // Moving the cursor to 0 shows the start of an address longer than the field.
    m_txtURL->setCursorPosition(0);
    m_btnOpen->setEnabled(true);
}

QString ShareOutputWindowController::URL() const
{
    return m_txtURL->text();
}

void ShareOutputWindowController::openURL()
{
    // The field's current text is parsed as the address at each press.
    Workspace::shared().openUrl(QUrl(m_txtURL->text()));
}

void ShareOutputWindowController::endSharing()
{
    // Without a delegate the button does nothing and the window stays open.
    if (m_delegate)
        m_delegate->endSharing(this);
}

} // namespace vesk
