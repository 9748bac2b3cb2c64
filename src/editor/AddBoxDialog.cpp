/*
 * Builds a non-blocking Add Box dialog with a name field and a source field, which can be typed in
 * or filled from a file chooser. When the dialog is accepted, it passes both trimmed texts to the
 * shared VagrantHelper's addBox. The Add button is enabled only while at least one field holds
 * non-whitespace text, and this is re-checked on every edit of either field. The dialog deletes
 * itself when closed, and the function returns as soon as it is opened, so the outcome is handled
 * only through the accepted signal.
 */
#include "AddBoxDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sheet.h"
#include "VagrantHelper.h"

namespace vesk {

void showAddBoxDialog(QWidget* parent)
{
    // Heap-allocated with a parent and WA_DeleteOnClose, so nothing here keeps or deletes it after
    // open() returns.
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("dialogAddBox"));
    dialog->setWindowTitle(QStringLiteral("Add Box"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("txtAddBoxName"));
    name->setPlaceholderText(QStringLiteral("owner/box"));
    form->addRow(QStringLiteral("Name:"), name);
    auto* sourceRow = new QHBoxLayout;
    auto* source = new QLineEdit(dialog);
    source->setObjectName(QStringLiteral("txtAddBoxSource"));
    source->setPlaceholderText(
        QStringLiteral("a .box file or address, or a metadata.json address"));
    sourceRow->addWidget(source, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose File..."), dialog);
    // Not auto-default, so taking focus does not make this button the one that Return presses.
    choose->setAutoDefault(false);
    // The dialog is the context object, so this connection is dropped when the dialog is
    // destroyed.
    QObject::connect(choose, &QPushButton::clicked, dialog, [dialog, source] {
        const QString file = QFileDialog::getOpenFileName(
            dialog, QStringLiteral("Choose a Box File"), QDir::homePath(),
            QStringLiteral("Boxes (*.box);;All Files (*)"));
        // A cancelled chooser returns an empty string, which leaves any source already typed
        // unchanged.
        if (!file.isEmpty())
            source->setText(file);
    });
    sourceRow->addWidget(choose);
    form->addRow(QStringLiteral("From:"), sourceRow);
    layout->addLayout(form);
    auto* help = new QLabel(QStringLiteral("Leave “From” empty to add a box by its catalogue "
                                           "name. A metadata.json address names its box itself."),
                            dialog);
    help->setWordWrap(true);
    help->setEnabled(false);
    layout->addWidget(help);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton* add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    add->setObjectName(QStringLiteral("btnAdd"));
    // Starts disabled because both fields start empty; for example, a name of three spaces alone
    // keeps it disabled, while "owner/box" with an empty source enables it.
    add->setEnabled(false);
    const auto complete = [name, source, add] {
        add->setEnabled(!name->text().trimmed().isEmpty() || !source->text().trimmed().isEmpty());
    };
    QObject::connect(name, &QLineEdit::textChanged, dialog, complete);
    QObject::connect(source, &QLineEdit::textChanged, dialog, complete);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    Sheet::installKeys(dialog, add);
    // The download runs in an output window of its own; the list follows the boxes folder.
    QObject::connect(dialog, &QDialog::accepted, dialog, [name, source] {
        // Both texts are trimmed again, so an empty source reaches addBox as an empty string, the
        // case the help label gives for a catalogue name.
        VagrantHelper::sharedInstance().addBox(name->text().trimmed(), source->text().trimmed());
    });
    // Width is fixed at 480 while the height follows the layout's size hint; open() shows the
    // dialog window-modal and returns at once.
    dialog->resize(480, dialog->sizeHint().height());
    dialog->open();
}

} // namespace vesk
