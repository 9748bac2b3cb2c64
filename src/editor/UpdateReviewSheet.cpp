/*
 * Builds the review shown before an update replaces a document. changes() pairs each reviewed
 * field of the current and incoming models, compares the raw texts and keeps only those that
 * differ, turned into display text by shown(). The constructor adds warnings for a plain-http
 * download and for a changed or removed remote URL. It renders the changes as an escaped HTML
 * table in a read-only browser and makes Cancel, placed before Update, the default. The sheet
 * deletes itself on close; the caller learns the answer from accepted() or rejected().
 */
#include "UpdateReviewSheet.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "DataModel.h"
#include "Utilities.h"

namespace vesk {

namespace {

// Each line as it runs, control characters and direction marks made visible.
QString shown(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n'))
        lines.append(visibleText(line));
    // Trailing blank lines are dropped and, if nothing is left, the text reads "(none)". So
    // "ls\n\n" shows as "ls", and an empty text splits into one blank line and becomes "(none)".
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines.isEmpty() ? QStringLiteral("(none)") : lines.join(u'\n');
}

QString folderLines(const DataModel& model)
{
    QStringList lines;
    for (const SyncedFolder& folder : model.syncedDirectories())
        lines.append(folder.host + QStringLiteral("  →  ") + folder.guest);
    return lines.join(u'\n');
}

QString portLines(const DataModel& model)
{
    QStringList lines;
    for (const PortForward& forward : model.portForwards())
        lines.append(QStringLiteral("%1 (host)  →  %2 (guest)").arg(forward.from).arg(forward.to));
    return lines.join(u'\n');
}

} // namespace

QList<UpdateReviewSheet::Change> UpdateReviewSheet::changes(const DataModel& now,
                                                            const DataModel& update)
{
    // This is the order shown: code run on the host and in the machine first, then folders, box,
    // ports and revision. Missing values count as empty text, and a missing revision as 1.
    const QList<Change> all{
        {QStringLiteral("Ruby run on this computer before the configuration"),
         now.preamble().value_or(QString()), update.preamble().value_or(QString())},
        {QStringLiteral("Ruby run on this computer inside the configuration"),
         now.additionalVagrantCommands().value_or(QString()),
         update.additionalVagrantCommands().value_or(QString())},
        {QStringLiteral("Script run as root in the machine"),
         now.bootstrapShellCode().value_or(QString()),
         update.bootstrapShellCode().value_or(QString())},
        {QStringLiteral("Folders of this computer shared with the machine"), folderLines(now),
         folderLines(update)},
        {QStringLiteral("Box"), now.boxName().value_or(QString()),
         update.boxName().value_or(QString())},
        {QStringLiteral("Forwarded ports"), portLines(now), portLines(update)},
        {QStringLiteral("Revision"), QString::number(now.revision().value_or(1)),
         QString::number(update.revision().value_or(1))},
    };
    QList<Change> changed;
    for (const Change& change : all) {
        // The comparison runs before shown(), so texts that differ only in trailing blank lines
        // still count as changed, though both sides look alike.
        if (change.now != change.after)
            changed.append({change.field, shown(change.now), shown(change.after)});
    }
    return changed;
}

UpdateReviewSheet::UpdateReviewSheet(QWidget* window, const DataModel& now, const DataModel& update,
                                     bool overPlainHTTP)
    : Sheet(window)
{
    setObjectName(QStringLiteral("sheetUpdateReview"));
    // Qt deletes the sheet when it closes, so the pointers its accessors return are not usable
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString version = QString::number(update.revision().value_or(1));
    setWindowTitle(QStringLiteral("Review the Update to Version %1").arg(version));

    auto* title = new QLabel(QStringLiteral("Review the update to version %1").arg(version));
    auto* info = new QLabel(QStringLiteral(
        "The update replaces what this document holds with what is below. vagrant runs its Ruby "
        "lines on this computer, as you, and its script as root in the machine."));
    for (QLabel* label : {title, info}) {
        label->setWordWrap(true);
        // Plain text keeps these labels from being read as markup.
        label->setTextFormat(Qt::PlainText);
    }
    styleHeading(title, info);

    QStringList warnings;
    if (overPlainHTTP)
        warnings.append(QStringLiteral(
            "This update came over an unprotected connection (http): anyone between this "
            "computer and the server could have changed it."));
    const QString oldURL = now.remoteURL().value_or(QString());
    const QString newURL = update.remoteURL().value_or(QString());
    // A removed URL and a changed one get different lines; both quote through visibleText() so
    // hidden characters show.
    if (oldURL != newURL)
        warnings.append(
            newURL.isEmpty()
                ? QStringLiteral("The update removes the Remote URL: no later updates will be "
                                 "looked for.")
                : QStringLiteral("The update changes the Remote URL, where later updates come "
                                 "from, to “%1” (now “%2”).")
                      .arg(visibleText(newURL), visibleText(oldURL)));
    m_warnings = warnings.join(u'\n');
    auto* warning = new QLabel(m_warnings);
    warning->setObjectName(QStringLiteral("lblWarnings"));
    warning->setWordWrap(true);
    styleProblem(warning);
    // The label is hidden when there is nothing to warn about, so it takes no room.
    warning->setVisible(!m_warnings.isEmpty());

    // Now beside after, one table per changed field; every text is escaped.
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\">");
    const auto cell = [](const QString& text) {
        // <pre> keeps each text's line breaks and spacing, and escaping keeps update text from
        // being read as markup.
        return QStringLiteral("<td valign=\"top\" width=\"50%\"><pre>%1</pre></td>")
            .arg(text.toHtmlEscaped());
    };
    for (const Change& change : changes(now, update)) {
        html += QStringLiteral("<tr><th colspan=\"2\" align=\"left\">%1</th></tr>")
                    .arg(change.field.toHtmlEscaped());
        html += QStringLiteral("<tr><td><i>Now</i></td><td><i>After the update</i></td></tr>");
        html += QStringLiteral("<tr>") + cell(change.now) + cell(change.after) +
                QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    m_view = new QTextBrowser;
    m_view->setObjectName(QStringLiteral("txtChanges"));
    // Links in the rendered text are not followed.
    m_view->setOpenLinks(false);
    m_view->setHtml(html);
    m_view->setTabChangesFocus(true);

    QHBoxLayout* buttons = cautiousButtons(this, QStringLiteral("Update"),
                                           QStringLiteral("btnUpdate"), &m_cancel, &m_update);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(info);
    layout->addWidget(warning);
    // Stretch factor 1 gives the changes view all spare height.
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    resize(760, 520);
    // Focus starts on Cancel, so Return or Space pressed at once cancels.
    m_cancel->setFocus();
}

} // namespace vesk
