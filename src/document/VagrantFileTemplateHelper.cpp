/*
 * Renders one document model as Vagrantfile text. readTemplate picks the template: a user copy in
 * the support folder first, else the one under ":/templates/". templateString fills the
 * placeholders in a fixed order, building each value only when its placeholder occurs and checking
 * the size before each replacement. Values placed inside Ruby strings go through
 * rubyStringContent. portForwards and syncedDirectories build their blocks one line at a time.
 * displayTemplateString puts the header in front and turns a refused rendering into a comment
 * line.
 */
#include "VagrantFileTemplateHelper.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QDir>
#include <QFile>

#include "DataModel.h"
#include "Utilities.h"

namespace vesk {

namespace {

// File names searched in the support folder first and then in the shipped resources.
const QString kVagrantFileTemplate = QStringLiteral("VagrantFileTemplate.txt");
const QString kHeaderTemplate = QStringLiteral("VagrantFileDisplayTempHeaderTemplate.txt");

// Gives nothing only when the file cannot be opened; otherwise the whole content is decoded as
// UTF-8.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace

// A user template that exists but cannot be opened falls back to the shipped one instead of
// failing.
std::optional<QString> readTemplate(const QString& fileName)
{
    const QString userTemplate = QDir(applicationSupportDirectory()).filePath(fileName);
    if (QFile::exists(userTemplate)) {
        if (std::optional<QString> text = readText(userTemplate))
            return text;
    }
    return readText(QStringLiteral(":/templates/") + fileName);
}

VagrantFileTemplateHelper::VagrantFileTemplateHelper(const DataModel& dataModel)
    : m_dataModel(dataModel)
{
}

std::optional<QString> VagrantFileTemplateHelper::templateString(QString* error) const
{
    std::optional<QString> text = readTemplate(kVagrantFileTemplate);
    if (!text) {
        if (error)
            *error = QStringLiteral("The Vagrantfile template could not be read.");
        return std::nullopt;
    }
    // The order matters: a later placeholder typed into an earlier raw value (the preamble) is
    // filled too. Values placed inside Ruby strings are escaped and carry no placeholders. Each
    // value is made only when its placeholder is there, and stops growing once it alone would
    // pass the limit: a hostile document is refused without building gigabytes first.
    constexpr qsizetype limit = kMaxRenderedSize;
    // No preamble: its line and the blank line after it go, rather than three blank lines.
    if (m_dataModel.preamble().value_or(QString()).trimmed().isEmpty())
        text->replace(QStringLiteral("\n{{{preamble}}}\n\n"), QStringLiteral("\n"));
    // Each placeholder is paired with a lambda, so a costly block such as the synced folders is
    // never built for a template that lacks it.
    const std::pair<QString, std::function<QString()>> steps[] = {
        {QStringLiteral("{{{date}}}"), [] { return shortDateString(); }},
        {QStringLiteral("{{{preamble}}}"),
         [this] { return m_dataModel.preamble().value_or(QString()); }},
        {QStringLiteral("{{{boxName}}}"),
         [this] { return rubyStringContent(m_dataModel.boxName().value_or(QString()), limit); }},
        {QStringLiteral("{{{bootstrap}}}"), [this] { return bootstrap(); }},
        {QStringLiteral("{{{portForwards}}}"), [this] { return portForwards(limit); }},
        {QStringLiteral("{{{syncedDirectories}}}"), [this] { return syncedDirectories(limit); }},
        {QStringLiteral("{{{additionalVagrantCommands}}}"),
         [this] { return m_dataModel.additionalVagrantCommands().value_or(QString()); }},
    };
    for (const auto& [placeholder, make] : steps) {
        const qsizetype count = text->count(placeholder);
        if (count == 0)
            continue;
        const QString value = make();
        const qsizetype growth = value.size() - placeholder.size();
        // Divides the room left by the growth per replacement instead of multiplying, so count
        // times growth cannot overflow. Example: text 1000, growth 10, count 3 gives (16777216 -
        // 1000) / 10 = 1677621, which is at least 3, so the replacement goes ahead. Values that
        // shrink or keep the size are never refused.
        if (growth > 0 && (kMaxRenderedSize - text->size()) / growth < count) {
            if (error)
                *error = QStringLiteral("The Vagrantfile would be larger than 16 MB: %1 is "
                                        "filled in %2 times.")
                             .arg(placeholder)
                             .arg(count);
            return std::nullopt;
        }
        // Later steps also search inside raw values placed here, such as the preamble. This is why
        // the order of the steps matters.
        text->replace(placeholder, value);
    }
    return text;
}

QString VagrantFileTemplateHelper::rubyStringContent(const QString& text, qsizetype limit)
{
    QString quoted;
    quoted.reserve(std::min(text.size(), limit) + 8);
    for (const QChar c : text) {
        // Tested before each character, so the result can pass `limit` by at most one escape: four
        // characters, as in "\x1b".
        if (quoted.size() > limit)
            break;
        switch (c.unicode()) {
        case u'\\':
            quoted += QStringLiteral("\\\\");
            break;
        case u'"':
            quoted += QStringLiteral("\\\"");
            break;
        case u'#':
            quoted += QStringLiteral("\\#");
            break;
        case u'{':
            quoted += QStringLiteral("\\{");
            break;
        case u'\n':
            quoted += QStringLiteral("\\n");
            break;
        case u'\r':
            quoted += QStringLiteral("\\r");
            break;
        case u'\t':
            quoted += QStringLiteral("\\t");
            break;
        default:
            // Other C0 controls and DEL become two-digit hex escapes (0x1b gives "\x1b").
            // Characters from 0x80 upward are copied unchanged.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    return quoted;
}

std::optional<QString> VagrantFileTemplateHelper::displayTemplateString() const
{
    const std::optional<QString> header = displayTempHeader();
    QString error;
    std::optional<QString> body = templateString(&error);
    // A rendering that is refused says why where the Vagrantfile would be.
    if (!body && readTemplate(kVagrantFileTemplate))
        body = QStringLiteral("# ") + error + u'\n';
    if (!header && !body)
        return std::nullopt;
    // The line feed is added even when one of the two parts is missing.
    return header.value_or(QString()) + u'\n' + body.value_or(QString());
}

std::optional<QString> VagrantFileTemplateHelper::displayTempHeader() const
{
    return readTemplate(kHeaderTemplate);
}

QString VagrantFileTemplateHelper::bootstrap() const
{
    // A script of only whitespace counts as none, and the placeholder is replaced by an empty
    // string.
    if (m_dataModel.bootstrapShellCode().value_or(QString()).trimmed().isEmpty())
        return {};
    return QStringLiteral("\tconfig.vm.provision :shell, path: \"bootstrap.sh\"");
}

QString VagrantFileTemplateHelper::portForwards(qsizetype limit) const
{
    QString block;
    for (const PortForward& forward : m_dataModel.portForwards()) {
        // Tested before each line, so the block may pass `limit` by one line. templateString then
        // refuses the rendering on size.
        if (block.size() > limit)
            break;
        if (!block.isEmpty())
            block += u'\n';
        // Ports are numbers, so this line needs no escaping.
        block += QStringLiteral("\tconfig.vm.network :forwarded_port, host: ") +
                 QString::number(forward.from) + QStringLiteral(", guest: ") +
                 QString::number(forward.to);
    }
    return block;
}

QString VagrantFileTemplateHelper::syncedDirectories(qsizetype limit) const
{
    QString block;
    for (const SyncedFolder& folder : m_dataModel.syncedDirectories()) {
        if (block.size() > limit)
            break;
        if (!block.isEmpty())
            block += u'\n';
        // Both paths are escaped, so a quote, "#" or "{" in a path cannot end the literal,
        // interpolate or bring in a placeholder.
        block += QStringLiteral("\tconfig.vm.synced_folder \"") +
                 rubyStringContent(folder.host, limit) + QStringLiteral("\", \"") +
                 rubyStringContent(folder.guest, limit) + u'"';
    }
    return block;
}

} // namespace vesk
