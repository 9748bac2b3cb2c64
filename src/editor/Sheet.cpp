#include "Sheet.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QShortcut>

namespace vesk {

Sheet::Sheet(QWidget* window) : QDialog(window, Qt::Sheet)
{
    setWindowModality(Qt::WindowModal);
}

void Sheet::installKeys(QDialog* dialog, QPushButton* defaultButton)
{
    // QDialog already maps Escape to reject(). Return belongs to the focused editor, so the
    // default button also answers Ctrl+Return, wherever the focus is in the sheet.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, dialog);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, defaultButton, [defaultButton] {
            if (defaultButton->isEnabled() && defaultButton->isVisible())
                defaultButton->click();
        });
    }
}

void Sheet::styleHeading(QLabel* title, QLabel* info)
{
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() + 1);
    title->setFont(font);
    QPalette palette = info->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText).darker(140));
    info->setPalette(palette);
}

void Sheet::fitHeight(QDialog* dialog)
{
    QLayout* layout = dialog->layout();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                   : layout->totalSizeHint().height();
    dialog->resize(dialog->width(), height);
}

void Sheet::styleProblem(QLabel* label)
{
    // Dark red on light windows, a light red on dark ones: readable on both.
    QPalette palette = label->palette();
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    palette.setColor(QPalette::WindowText,
                     dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x1c, 0x12));
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
}

QHBoxLayout* Sheet::cautiousButtons(QDialog* dialog, const QString& action,
                                    const QString& actionName, QPushButton** cancelButton,
                                    QPushButton** actionButton)
{
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto* act = new QPushButton(action);
    act->setObjectName(actionName);
    // Nothing runs by a key pressed out of habit: Return and Ctrl+Return cancel.
    act->setAutoDefault(false);
    cancel->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(act, &QPushButton::clicked, dialog, &QDialog::accept);
    installKeys(dialog, cancel);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(act);
    *cancelButton = cancel;
    *actionButton = act;
    return row;
}

} // namespace vesk
