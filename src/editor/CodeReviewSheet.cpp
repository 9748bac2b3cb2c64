/*
 * Builds the read-only dialog shown before a document's code may run. describe turns the model's
 * preamble, its additional Vagrant commands, its synced folders, its box name and its root script
 * into one text of headed parts, each body indented through shownLines. The constructor puts that
 * text in a fixed-width, unwrapped viewer below a title and an explanation, adds a Cancel/Allow
 * button row and gives Cancel the focus first.
 */
#include "CodeReviewSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "Fonts.h"
#include "DataModel.h"
#include "Utilities.h"

namespace vesk {

namespace {

// Passes each line through visibleText and indents it by four spaces, then drops trailing lines
// that are blank once trimmed; leading and inner blank lines stay. Example: "a\n\n" splits into
// three lines, the last two become only spaces and are removed, so the result is "    a".
QString shownLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n'))
        lines.append(QStringLiteral("    ") + visibleText(line));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

} // namespace

QString CodeReviewSheet::describe(const DataModel& model)
{
    QStringList parts;
    // Text that is empty or only whitespace, such as an absent optional or an empty folder list,
    // becomes "(none)", so each of the five headings below appears whatever the model holds.
    const auto part = [&parts](const QString& heading, const QString& text) {
        parts.append(heading + u'\n' +
                     (text.trimmed().isEmpty() ? QStringLiteral("    (none)") : shownLines(text)));
    };
    part(QStringLiteral("Ruby run on this computer, as you, before the configuration:"),
         model.preamble().value_or(QString()));
    part(QStringLiteral("Ruby run on this computer, as you, inside the configuration:"),
         model.additionalVagrantCommands().value_or(QString()));
    QStringList folders;
    for (const SyncedFolder& folder : model.syncedDirectories())
        folders.append(visibleText(folder.host) + QStringLiteral("  →  ") +
                       visibleText(folder.guest));
    part(QStringLiteral("Folders of this computer shared with the machine (host → guest):"),
         folders.join(u'\n'));
    part(QStringLiteral("Box (it brings a Vagrantfile of its own):"),
         model.boxName().value_or(QString()));
    part(QStringLiteral("Script run as root in the machine:"),
         model.bootstrapShellCode().value_or(QString()));
    return parts.join(QStringLiteral("\n\n"));
}

CodeReviewSheet::CodeReviewSheet(QWidget* window, const QString& documentName,
                                 const DataModel& model)
    : Sheet(window)
{
    setObjectName(QStringLiteral("sheetCodeReview"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Allow “%1” to Run Its Code?").arg(documentName));

    auto* title = new QLabel(QStringLiteral("Allow “%1” to run its code?").arg(documentName));
    auto* info = new QLabel(QStringLiteral(
        "Vesk has not shown you this document's code before: it was made elsewhere, changed by "
        "another program or replaced by an update. vagrant runs its Ruby lines on this computer, "
        "as you, each time it reads the Vagrantfile, and its script as root in the machine. "
        "Allow it only if you trust where it came from."));
    title->setWordWrap(true);
    info->setWordWrap(true);
    // Plain text keeps a document name that contains markup from being rendered as rich text in
    // either label.
    title->setTextFormat(Qt::PlainText);
    info->setTextFormat(Qt::PlainText);
    styleHeading(title, info);

    m_code = new QPlainTextEdit(describe(model));
    m_code->setObjectName(QStringLiteral("txtCode"));
    m_code->setReadOnly(true);
    m_code->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_code->setFont(fixedWidthFont());
    // Tab moves focus on to the buttons instead of staying inside the read-only viewer.
    m_code->setTabChangesFocus(true);

    QHBoxLayout* buttons = cautiousButtons(this, QStringLiteral("Allow and Continue"),
                                           QStringLiteral("btnAllow"), &m_cancel, &m_allow);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(info);
    // The stretch factor of 1 gives the viewer all height the labels and buttons leave over.
    layout->addWidget(m_code, 1);
    layout->addLayout(buttons);
    resize(680, 480);
    m_cancel->setFocus();
}

} // namespace vesk
