/*
 * Turns a feedback report into the body and headers of a form post. feedbackFields orders the
 * report's values as name and value pairs. encodeFeedbackBody escapes each value, joins the pairs
 * with "=" and "&" and reduces the whole text to ASCII. feedbackHeaders then gives the byte length
 * of that body.
 */
#include "FeedbackRequest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "ApplicationInfo.h"

namespace vesk {

FeedbackFields feedbackFields(const FeedbackReport& report)
{
    FeedbackFields fields{
        {QStringLiteral("appname"), report.appName},
        {QStringLiteral("appversion"), report.appVersion},
        {QStringLiteral("systemversion"), report.systemVersion},
        {QStringLiteral("appstore"), QStringLiteral("0")},
    };
    if (report.email)
        fields.append({QStringLiteral("email"), *report.email});
    fields.append({QStringLiteral("type"), report.type});
    fields.append({QStringLiteral("message"), report.message});
    if (report.importance)
        fields.append({QStringLiteral("importance"), *report.importance});
    if (report.critical)
        fields.append({QStringLiteral("critical"), QStringLiteral("1")});
    return fields;
}

QString escapeFeedbackValue(const QString& value)
{
    QString escaped = value;
    // Only the two separators are escaped, so "a&b=c" becomes "a%26b%3dc" and cannot be read as
    // extra fields; "%", "+" and spaces pass unchanged.
    escaped.replace(u'&', QStringLiteral("%26"));
    escaped.replace(u'=', QStringLiteral("%3d"));
    return escaped;
}

namespace {

QByteArray toAsciiLossily(const QString& text)
{
    // Letters keep their base letter ("é" is "e"); what has no ASCII form at all becomes "?".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    // Compatibility decomposition also turns a ligature such as "ﬁ" into the two letters "fi"
    // before the loop runs.
    QByteArray ascii;
    ascii.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        if (c.unicode() < 0x80) {
            ascii.append(char(c.unicode()));
            continue;
        }
        // Decomposition has split "é" into "e" and a combining accent; marks like that are skipped
        // here, so only the base letter remains.
        if (c.category() == QChar::Mark_NonSpacing ||
            c.category() == QChar::Mark_SpacingCombining || c.category() == QChar::Mark_Enclosing)
            continue;
        // One "?" for a character outside the basic plane, not one per code unit.
        if (c.isHighSurrogate() && i + 1 < decomposed.size() &&
            decomposed.at(i + 1).isLowSurrogate())
            ++i;
        // A character with no ASCII form and no base letter, such as "日", ends up here as "?".
        ascii.append('?');
    }
    return ascii;
}

} // namespace

QByteArray encodeFeedbackBody(const FeedbackFields& fields)
{
    QString text;
    for (const auto& [name, value] : fields) {
        if (!text.isEmpty())
            text += u'&';
        // Names are joined as they are; only values are escaped.
        text += name + u'=' + escapeFeedbackValue(value);
    }
    return toAsciiLossily(text);
}

HTTPHeaders feedbackHeaders(const QByteArray& body)
{
    // The body is ASCII by now, so its byte count is also its character count.
    return {{"Content-Length", QByteArray::number(body.size())},
            {"Content-Type", "application/x-www-form-urlencoded"}};
}

QString bugReportMessage(const QString& whatHappened, const QString& stepsToReproduce)
{
    return QStringLiteral("What did you expect to happen?\n") + whatHappened +
           QStringLiteral("\n\nWhat steps will reproduce the problem?\n") + stepsToReproduce;
}

QString crashReportMessage(const QString& crashDescription, const QString& stepsToReproduce)
{
    return QStringLiteral("Crash description:\n") + crashDescription +
           QStringLiteral("\n\nWhat steps will reproduce the problem?\n") + stepsToReproduce;
}

QString applicationExecutableName()
{
    // The same name the crash reporter gives its logs.
    if (QCoreApplication::instance()) {
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!name.isEmpty())
            return name;
    }
    return applicationName();
}

} // namespace vesk
