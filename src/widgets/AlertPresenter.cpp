/*
 * Shows alerts as Qt message boxes built from an Alert, and maps the clicked button back to the
 * index of its title in Alert::buttons through a property set on each button. present shows a box
 * that deletes itself on close and answers through its finished signal; ask runs the box in a
 * nested loop and returns the answer. With a responder installed, neither builds a box: ask
 * returns the responder's answer at once, while present queues it on a zero-delay timer and counts
 * it in onTheirWay until it is delivered or dropped.
 */
#include "AlertPresenter.h"

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace vesk {

namespace {

// One responder for the whole process, shared by present and ask; an empty function means real
// boxes are shown.
AlertPresenter::Responder& responder()
{
    static AlertPresenter::Responder instance;
    return instance;
}

// Answers queued by present and not yet delivered or dropped; read through answersOnTheirWay.
int& onTheirWay()
{
    static int count = 0;
    return count;
}

// The first button is always the accepting one, whatever its title; later titles pick their role
// by exact wording. For {"Save", "Don't Save", "Cancel"} the roles are Accept, Destructive and
// Reject.
QMessageBox::ButtonRole roleFor(const QString& title, int index)
{
    if (index == 0)
        return QMessageBox::AcceptRole;
    if (title == QStringLiteral("Cancel") || title == QStringLiteral("No"))
        return QMessageBox::RejectRole;
    if (title == QStringLiteral("Don't Save"))
        return QMessageBox::DestructiveRole;
    return QMessageBox::ActionRole;
}

} // namespace

Alert sshFailureAlert(const QString& reason)
{
    Alert alert;
    alert.icon = QMessageBox::Warning;
    alert.messageText = QStringLiteral("The SSH session could not be opened.");
    alert.informativeText = reason;
    alert.buttons = {QStringLiteral("OK")};
    return alert;
}

QString AlertPresenter::defaultSuppressionText()
{
    return QStringLiteral("Do not show this message again");
}

QMessageBox* AlertPresenter::createMessageBox(QWidget* parent, const Alert& alert)
{
    auto* box = new QMessageBox(parent);
    box->setIcon(alert.icon);
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    box->setTextFormat(Qt::PlainText);
    // The message reads as a heading above the explanation, and long explanations get room
    // instead of a narrow column of short lines.
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = message->font();
        font.setBold(true);
        message->setFont(font);
        // No fixed width here: QMessageBox decides whether the heading wraps from the width its
        // text needs, and a fixed one made it lay out a long bold heading unwrapped, cut off.
    }
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setMinimumWidth(380);
    const QStringList titles =
        alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (int i = 0; i < titles.size(); ++i) {
        QPushButton* button = box->addButton(titles.at(i), roleFor(titles.at(i), i));
        // The index, not the title, identifies the answer, since QMessageBox may lay buttons out
        // in another order by role.
        button->setProperty("alertButtonIndex", i);
        // An out-of-range defaultButton is clamped: with two buttons, 5 picks the second and -1
        // the first.
        if (i == qBound(0, alert.defaultButton, int(titles.size()) - 1))
            box->setDefaultButton(button);
        // A lone button is also the Escape answer; otherwise a Cancel or No button is, and when
        // several match, the last one set wins.
        if (titles.size() == 1 || roleFor(titles.at(i), i) == QMessageBox::RejectRole)
            box->setEscapeButton(button);
    }
    if (!alert.suppressionText.isEmpty())
        box->setCheckBox(new QCheckBox(alert.suppressionText, box));
    return box;
}

void AlertPresenter::present(QWidget* window, const Alert& alert, Completion completion)
{
    if (responder()) {
        const AlertResponse response = responder()(window, alert);
        // Answered on a later turn of the event loop, as a shown alert is, and not at all when
        // its window goes first.
        QObject* context = window ? static_cast<QObject*>(window) : QCoreApplication::instance();
        ++onTheirWay();
        // Counted down however it ends: delivered, or dropped with its window.
        auto delivery = std::shared_ptr<void>(nullptr, [](void*) { --onTheirWay(); });
        QTimer::singleShot(0, context,
                           [completion = std::move(completion), response, delivery]() mutable {
                               const std::shared_ptr<void> delivered = std::move(delivery);
                               if (completion)
                                   completion(response);
                           });
        return;
    }

    QMessageBox* box = createMessageBox(window, alert);
    box->setObjectName(QStringLiteral("alert"));
    // Qt frees the box once it is closed, because present returns long before the answer arrives.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(alert.applicationModal || !window ? Qt::ApplicationModal
                                                             : Qt::WindowModal);
    QPointer<QMessageBox> guard(box);
    // If no button was clicked and there is no escape button, the answer stays 0, the first
    // button.
    QObject::connect(box, &QMessageBox::finished, box, [guard, completion](int) {
        if (!guard)
            return;
        AlertResponse response;
        if (QAbstractButton* clicked = guard->clickedButton())
            response.button = clicked->property("alertButtonIndex").toInt();
        else if (QAbstractButton* escape = guard->escapeButton())
            response.button = escape->property("alertButtonIndex").toInt();
        response.suppressionChecked = guard->checkBox() && guard->checkBox()->isChecked();
        if (completion)
            completion(response);
    });
    box->show();
}

AlertResponse AlertPresenter::ask(QWidget* window, const Alert& alert)
{
    // A responder's answer comes back at once here and is not counted in answersOnTheirWay.
    if (responder())
        return responder()(window, alert);
    QMessageBox* box = createMessageBox(window, alert);
    box->setObjectName(QStringLiteral("alert"));
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // Runs a nested event loop until the box closes; the box is read before it is deleted below.
    box->exec();
    AlertResponse response;
    if (QAbstractButton* clicked = box->clickedButton())
        response.button = clicked->property("alertButtonIndex").toInt();
    else if (QAbstractButton* escape = box->escapeButton())
        response.button = escape->property("alertButtonIndex").toInt();
    response.suppressionChecked = box->checkBox() && box->checkBox()->isChecked();
    delete box;
    return response;
}

int AlertPresenter::answersOnTheirWay()
{
    return onTheirWay();
}

void AlertPresenter::setResponder(Responder newResponder)
{
    responder() = std::move(newResponder);
}

} // namespace vesk
