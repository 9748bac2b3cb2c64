/*
 * Builds the preferences dialog from the stored settings and writes them back when it is accepted.
 * The constructor loads every widget from settings and selects the terminal row that matches the
 * stored command. choiceChanged keeps the command field in step with the terminal combo box.
 * accept() writes each widget back, resetting a setting to its default when its field is empty or
 * on automatic, and calls the Vagrant home handler only when the stored home really changed.
 */
#include "PreferencesDialog.h"

#include <QUrl>

#include "BuildConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "Settings.h"
#include "Terminals.h"
#include "Paths.h"
#include "UserDefaults.h"
#include "VagrantHome.h"

namespace vesk {

namespace {

// The combo box's items carry the command line they stand for; these two carry none.
const QString kAutomatic = QStringLiteral("automatic");
const QString kCustom = QStringLiteral("custom");

} // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_terminal = new QComboBox(this);
    m_terminal->setObjectName(QStringLiteral("cmbTerminal"));
    m_terminal->addItem(QStringLiteral("Find one automatically"), kAutomatic);
    for (const Terminal& terminal : knownTerminals()) {
        // Only terminals whose program is found on the PATH are offered, so the list differs from
        // machine to machine.
        if (QStandardPaths::findExecutable(terminal.program).isEmpty())
            continue;
        // The data is a list holding the program followed by its leading arguments; joined with
        // spaces it is compared with the stored command further down.
        m_terminal->addItem(terminal.name, QStringList{terminal.program} + terminal.before);
    }
    m_terminal->addItem(QStringLiteral("Another command..."), kCustom);
    form->addRow(QStringLiteral("Terminal:"), m_terminal);
    m_command = new QLineEdit(this);
    m_command->setObjectName(QStringLiteral("txtTerminalCommand"));
    m_command->setPlaceholderText(QStringLiteral("for example: myterm --execute"));
    form->addRow(QStringLiteral("Command:"), m_command);
    layout->addLayout(form);
    auto* help = new QLabel(
        QStringLiteral("SSH sessions open in this terminal. The path of the script to run is "
                       "added at the end of the command."),
        this);
    help->setWordWrap(true);
    help->setEnabled(false);
    layout->addWidget(help);
    // Where Vagrant keeps its data; a desktop launch may not see VAGRANT_HOME from a shell.
    auto* homeRow = new QHBoxLayout;
    m_vagrantHome = new QLineEdit(this);
    m_vagrantHome->setObjectName(QStringLiteral("txtVagrantHome"));
    m_vagrantHome->setPlaceholderText(QStringLiteral("~/.vagrant.d"));
    // Shows only the stored choice, which may be empty so that the placeholder shows through; the
    // folder actually in use appears in the help label below.
    m_vagrantHome->setText(chosenVagrantHome());
    homeRow->addWidget(m_vagrantHome, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose..."), this);
    choose->setObjectName(QStringLiteral("btnChooseVagrantHome"));
    // Keeps this button from becoming the dialog's default button, so Enter in a field accepts the
    // dialog instead of opening the folder picker.
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Vagrant's Home"),
            m_vagrantHome->text().isEmpty() ? vagrantHome() : m_vagrantHome->text());
        // A cancelled picker returns an empty string and leaves the field as it was.
        if (!folder.isEmpty())
            m_vagrantHome->setText(folder);
    });
    homeRow->addWidget(choose);
    auto* homeForm = new QFormLayout;
    homeForm->addRow(QStringLiteral("Vagrant's home:"), homeRow);
    layout->addSpacing(6);
    layout->addLayout(homeForm);
    auto* homeHelp = new QLabel(
        QStringLiteral("In use: %1. Empty: VAGRANT_HOME when it is set, else ~/.vagrant.d. "
                       "Commands run with the folder chosen here.")
            .arg(tildePath(vagrantHome())),
        this);
    homeHelp->setObjectName(QStringLiteral("lblVagrantHomeInUse"));
    homeHelp->setWordWrap(true);
    homeHelp->setEnabled(false);
    layout->addWidget(homeHelp);

    // The public catalogue closes at the end of 2026: an organisation's or a community's
    // catalogue can take its place.
    m_boxCatalogue = new QLineEdit(this);
    m_boxCatalogue->setObjectName(QStringLiteral("txtBoxCatalogue"));
    m_boxCatalogue->setPlaceholderText(QString::fromUtf8(build::boxCatalogueHost));
    m_boxCatalogue->setText(settings::boxCatalogue.value());
    auto* catalogueForm = new QFormLayout;
    catalogueForm->addRow(QStringLiteral("Box catalogue:"), m_boxCatalogue);
    layout->addSpacing(6);
    layout->addLayout(catalogueForm);

    m_askBeforeDestroy = new QCheckBox(QStringLiteral("Ask before destroying a machine"), this);
    m_askBeforeDestroy->setObjectName(QStringLiteral("chkAskBeforeDestroy"));
    // The box is the inverse of the stored flag: checked means the question is not suppressed.
    m_askBeforeDestroy->setChecked(!settings::suppressDestroyQuestion.value());
    layout->addSpacing(6);
    layout->addWidget(m_askBeforeDestroy);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // With nothing stored, row 0 (automatic) is chosen; otherwise the last row (custom) is chosen
    // unless a terminal row's joined data equals the command, e.g. data {"term", "-x"} matches a
    // stored "term -x".
    const QString stored = settings::terminalCommand.value().trimmed();
    int index = 0;
    if (!stored.isEmpty()) {
        index = m_terminal->count() - 1;
        // Skips the automatic and custom rows, which carry no list; if two rows join to the same
        // text, the later one wins.
        for (int i = 1; i < m_terminal->count() - 1; ++i) {
            if (m_terminal->itemData(i).toStringList().join(u' ') == stored)
                index = i;
        }
    }
    m_terminal->setCurrentIndex(index);
    // Set before choiceChanged so a custom command keeps its stored text; for a terminal row
    // choiceChanged rewrites the same text.
    m_command->setText(stored);
    // Called by hand because the signal is connected only afterwards, and setting index 0 on a box
    // already at 0 would emit nothing anyway.
    choiceChanged(index);
    connect(m_terminal, &QComboBox::currentIndexChanged, this, &PreferencesDialog::choiceChanged);
    // Wide enough for the explanations on two lines each; as tall as they then need.
    setMinimumWidth(460);
    // heightForWidth gives -1 when the layout's height does not depend on its width; the size hint
    // is used then.
    setMinimumHeight(layout->heightForWidth(460) > 0 ? layout->heightForWidth(460)
                                                     : sizeHint().height());
    resize(460, minimumHeight());
}

void PreferencesDialog::choiceChanged(int index)
{
    const QVariant data = m_terminal->itemData(index);
    const bool custom = data.toString() == kCustom;
    // Only the custom row is editable; the other rows show their command, or nothing, read-only.
    m_command->setReadOnly(!custom);
    if (data.toString() == kAutomatic)
        m_command->clear();
    else if (!custom)
        m_command->setText(data.toStringList().join(u' '));
    if (custom)
        m_command->setFocus();
}

void PreferencesDialog::accept()
{
    // Automatic, or an empty custom command, removes the stored command, so a blank "Another
    // command..." acts like automatic.
    const bool automatic = m_terminal->currentData().toString() == kAutomatic;
    const QString command = m_command->text().trimmed();
    if (automatic || command.isEmpty())
        settings::terminalCommand.reset();
    else
        settings::terminalCommand.setValue(command);
    // A new home: Vesk reads the machines from there, and commands run with it.
    if (m_vagrantHome->text().trimmed() != chosenVagrantHome()) {
        setChosenVagrantHome(m_vagrantHome->text().trimmed());
        if (m_vagrantHomeChanged)
            m_vagrantHomeChanged();
    }
    if (const QString catalogue = m_boxCatalogue->text().trimmed(); catalogue.isEmpty())
        settings::boxCatalogue.reset();
    else
        settings::boxCatalogue.setValue(QUrl::fromUserInput(catalogue).toString());
    if (m_askBeforeDestroy->isChecked())
        settings::suppressDestroyQuestion.reset();
    else
        settings::suppressDestroyQuestion.setValue(true);
    // Closes the dialog only after every setting has been written.
    QDialog::accept();
}

} // namespace vesk
