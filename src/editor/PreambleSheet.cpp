/*
 * Sets up the preamble sheet around a Ruby code editor that callers reach through editor().
 * Choosing Save and rejecting the sheet both emit saveRequested(), and openSheet() opens it with
 * the editor focused.
 */
#include "PreambleSheet.h"

#include "CodeEditorStyle.h"
#include "QsciWidgets.h"
#include "ui_PreambleSheet.h"

namespace vesk {

PreambleSheet::PreambleSheet(QWidget* window)
    : Sheet(window), m_ui(std::make_unique<Ui::PreambleSheet>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("sheetPreamble"));
    styleHeading(m_ui->lblPreambleTitle, m_ui->lblPreambleInfo);
    // Ctrl+Return clicks Save, since Return types a new line in the editor.
    installKeys(this, m_ui->btnSavePreamble);
    configureCodeEditor(m_ui->acePreamble, EditorMode::Ruby, EditorTheme::Slate);
    connect(m_ui->btnSavePreamble, &QPushButton::clicked, this, &PreambleSheet::saveRequested);
    // There is no cancel: closing the sheet any way keeps what was typed.
    connect(this, &QDialog::rejected, this, &PreambleSheet::saveRequested);
}

PreambleSheet::~PreambleSheet() = default;

void PreambleSheet::openSheet()
{
    open();
    m_ui->acePreamble->setFocus();
}

QsciScintilla* PreambleSheet::editor() const
{
    return m_ui->acePreamble;
}

} // namespace vesk
