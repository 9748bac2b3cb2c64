#include "CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include "ApplicationInfo.h"
#include "DataModel.h"
#include "DocumentExport.h"
#include "MachineIndex.h"
#include "MachineStateCheck.h"
#include "Paths.h"
#include "SystemInfo.h"
#include "Utilities.h"
#include "VagrantHome.h"
#include "VagrantFileTemplateHelper.h"

namespace vesk {

namespace {

enum ExitStatus { Success = 0, Failure = 1, Usage = 2 };

bool survivesAsText(const QByteArray& native)
{
    return QFile::encodeName(QFile::decodeName(native)) == native;
}

// The bytes as a message shows them: valid UTF-8 as text, any other byte as \xNN, quoted.
QString shownBytes(const QByteArray& native)
{
    QString shown;
    qsizetype i = 0;
    while (i < native.size()) {
        const auto lead = uchar(native.at(i));
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        const QByteArray sequence = native.mid(i, length);
        const QString decoded = QString::fromUtf8(sequence);
        if (lead < 0xf8 && sequence.size() == length && decoded.toUtf8() == sequence &&
            !decoded.contains(QChar::ReplacementCharacter)) {
            shown += decoded;
            i += length;
        } else {
            shown += QStringLiteral("\\x%1").arg(int(lead), 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    const QString name = displayName(shown);
    return name.startsWith(u'"') ? name : QLatin1Char('"') + name + QLatin1Char('"');
}

// A document named on the command line. Qt's file functions take text, and a name that is not
// valid in the locale's encoding (a Latin-1 byte under UTF-8) does not survive the trip; such
// a document is reached through descriptors of its folder and of itself instead.
struct DocumentArgument
{
    QString path;        // for Qt's file functions: names the document in its folder
    QString readPath;    // where its bytes are read
    QString folder;      // the folder part of `path` when it is a descriptor
    QString shownFolder; // that folder as messages show it
    QString shown;       // the document as messages show it

    QString shownName(const QString& file) const
    {
        if (!folder.isEmpty() && file.startsWith(folder + u'/'))
            return shownFolder.chopped(1) + visibleText(file.mid(folder.size())) + u'"';
        return displayName(file);
    }
};

DocumentArgument documentArgument(const QByteArray& native)
{
    const QString text = QFile::decodeName(native);
    DocumentArgument document{text, text, QString(), QString(), displayName(text)};
    if (survivesAsText(native))
        return document;
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : native.left(qMax<qsizetype>(slash, 1));
    const QByteArray name = native.mid(slash + 1);
    const bool nameIsText = survivesAsText(name);
    document.shown = shownBytes(native);
    const std::optional<PinnedPaths> pinned = pinPaths(folder, nameIsText ? QByteArray() : name);
    if (!pinned)
        return document;
    document.folder = pinned->folder;
    document.shownFolder = shownBytes(folder);
    if (nameIsText) {
        document.path = document.folder + u'/' + QFile::decodeName(name);
        document.readPath = document.path;
        return document;
    }
    document.path = document.folder + QStringLiteral("/document.vesk");
    document.readPath =
        pinned->file.isEmpty() ? document.folder + u'/' + QFile::decodeName(name) : pinned->file;
    return document;
}

// Reads and parses a document; on failure prints one line naming the file and the reason.
bool loadDocument(const DocumentArgument& document, DataModel& model, QTextStream& err)
{
    QString reason;
    const std::optional<QByteArray> data = readRegularFile(document.readPath, &reason);
    if (!data || !model.loadData(*data, &reason)) {
        err << "vesk: " << document.shown << ": cannot be read: " << reason << Qt::endl;
        return false;
    }
    return true;
}

int render(const DocumentArgument& document, QTextStream& out, QTextStream& err)
{
    DataModel model;
    if (!loadDocument(document, model, err))
        return Failure;
    QString error;
    const std::optional<QString> text = VagrantFileTemplateHelper(model).templateString(&error);
    if (!text) {
        err << "vesk: " << document.shown << ": cannot be rendered: " << error << Qt::endl;
        return Failure;
    }
    out << *text;
    out.flush();
    return Success;
}

int exportFiles(const DocumentArgument& document, bool force, QTextStream& out, QTextStream& err)
{
    DataModel model;
    if (!loadDocument(document, model, err))
        return Failure;
    const ExportResult result =
        exportDocument(model, QFileInfo(document.path).absoluteFilePath(), force);
    for (const QString& kept : result.kept)
        out << document.shownName(kept) << Qt::endl;
    for (const QString& written : result.written)
        out << document.shownName(written) << Qt::endl;
    if (result.refusedForeign) {
        // A file written by hand is the user's work: replaced only on request, and kept.
        err << "vesk: " << document.shownName(result.failedFile)
            << ": not written by Vesk, left as it is (--force replaces it and keeps it as "
            << QFileInfo(result.failedFile).fileName() << ".orig)" << Qt::endl;
        return Failure;
    }
    if (!result.ok) {
        err << "vesk: " << document.shownName(result.failedFile)
            << ": cannot be written: " << result.reason << Qt::endl;
        return Failure;
    }
    return Success;
}

QJsonValue jsonText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Asks vagrant for every machine's state first (two at a time), so the index is right.
void refreshStates(QTextStream& err)
{
    const QString vagrant = findVagrant();
    if (vagrant.isEmpty()) {
        err << "vesk: vagrant was not found, so the states are shown as Vagrant last recorded "
               "them"
            << Qt::endl;
        return;
    }
    static char name[] = "vesk";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    QCoreApplication application(argc, argv);
    MachineStateCheck check;
    check.setVagrant(vagrant);
    QObject::connect(&check, &MachineStateCheck::finished, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    check.check(loadMachineIndex(defaultPathToMachineIndex()).values());
    if (check.isRunning())
        application.exec();
    for (const QString& failure : check.failures())
        err << "vesk: not checked: " << visibleText(failure) << Qt::endl;
}

// Vagrant's machines as Vesk reads them, in index order; only the index file is read (after
// vagrant was asked for their states, with --refresh).
int machines(bool json, bool refresh, QTextStream& out, QTextStream& err)
{
    if (refresh)
        refreshStates(err);
    // What cannot be read is said, and the rest listed: one broken entry hides no machine.
    const QString indexPath = defaultPathToMachineIndex();
    const MachineIndexReading reading = readMachineIndexFile(indexPath);
    if (reading.failure)
        err << "vesk: " << displayName(tildePath(indexPath))
            << ": cannot be read: " << *reading.failure << Qt::endl;
    for (const QString& line : reading.leftOut)
        err << "vesk: " << line << Qt::endl;
    const QList<VagrantEnvironmentPtr> records = reading.machines.values();
    for (const VagrantEnvironmentPtr& record : records)
        record->lookForFolder();
    if (json) {
        QJsonArray array;
        for (const VagrantEnvironmentPtr& record : records) {
            array.append(
                QJsonObject{{QStringLiteral("id"), jsonText(record->hexId())},
                            {QStringLiteral("name"), jsonText(record->name())},
                            {QStringLiteral("friendlyName"), jsonText(record->friendlyName())},
                            {QStringLiteral("state"), jsonText(record->stateString())},
                            {QStringLiteral("provider"), jsonText(record->provider())},
                            {QStringLiteral("path"), jsonText(record->path())},
                            {QStringLiteral("folderMissing"), record->folderMissing()}});
        }
        out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        out.flush();
        return Success;
    }
    const auto cell = [](const std::optional<QString>& text) {
        return text && !text->isEmpty() ? visibleText(*text) : QStringLiteral("-");
    };
    QList<QStringList> rows;
    QList<qsizetype> widths(4, 0);
    // Named as the windows name them: "shop/web" in a project of several machines, "alpha
    // (~/blog)" where two projects have an "alpha".
    const QStringList titles = machineTitles(records);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const VagrantEnvironmentPtr& record = records.at(i);
        // A machine whose project is gone has no state worth showing.
        const QStringList row{cell(titles.at(i)), cell(record->shortId()),
                              record->folderMissing() ? QStringLiteral("folder-missing")
                                                      : cell(record->stateString()),
                              cell(record->provider()), cell(record->path())};
        for (int column = 0; column < 4; ++column)
            widths[column] = qMax(widths[column], row.at(column).size());
        rows.append(row);
    }
    for (const QStringList& row : rows) {
        for (int column = 0; column < 4; ++column)
            out << row.at(column).leftJustified(widths[column]) << "  ";
        out << row.at(4) << '\n';
    }
    out.flush();
    return Success;
}

int usageError(const QString& message, QTextStream& err)
{
    err << "vesk: " << message << Qt::endl << usageText();
    err.flush();
    return Usage;
}

} // namespace

std::optional<QString> documentPathFromArgument(const QString& argument, QString* errorMessage)
{
    // What QApplication left that begins with "-" is an option for Qt WebEngine or a mistake,
    // not a document. A desktop or file manager may hand over file:// URLs; other URLs have no
    // document. A file whose name only looks like a URL ("notes:draft.vesk") is that file.
    if (argument.startsWith(u'-') && argument != QStringLiteral("-"))
        return std::nullopt;
    const QUrl url(argument, QUrl::StrictMode);
    if (!QFileInfo::exists(argument) && url.isValid() && url.scheme().size() > 1) {
        if (url.isLocalFile())
            return QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (errorMessage)
            *errorMessage = QStringLiteral("vesk: %1: only files on this computer can be opened")
                                .arg(displayName(argument));
        return std::nullopt;
    }
    return QFileInfo(argument).absoluteFilePath();
}

QString usageText()
{
    return QStringLiteral("Usage: vesk [FILE.vesk ...]        open documents in Vesk\n"
                          "       vesk render FILE.vesk       print the Vagrantfile of a document\n"
                          "       vesk export [--force] FILE.vesk\n"
                          "                                   write Vagrantfile and bootstrap.sh "
                          "for a document;\n"
                          "                                   --force replaces files Vesk did not "
                          "write,\n"
                          "                                   keeping each as NAME.orig\n"
                          "       vesk machines [--json] [--refresh]\n"
                          "                                   list Vagrant's machines: name, id, "
                          "state, provider, folder;\n"
                          "                                   --refresh asks vagrant for every "
                          "state first\n"
                          "       vesk --version              print the version\n"
                          "       vesk --help                 print this help\n");
}

std::optional<int> runCommandLine(const QList<QByteArray>& nativeArguments, QTextStream& out,
                                  QTextStream& err)
{
    QStringList arguments;
    for (const QByteArray& argument : nativeArguments)
        arguments.append(QFile::decodeName(argument));
    if (arguments.isEmpty())
        return std::nullopt;
    const QString& command = arguments.first();

    const bool help = command == QStringLiteral("--help") || command == QStringLiteral("-h");
    const bool version = command == QStringLiteral("--version") || command == QStringLiteral("-v");
    if ((help || version) && arguments.size() > 1)
        return usageError(QStringLiteral("%1 takes nothing more").arg(command), err);
    if (help) {
        out << usageText();
        out.flush();
        return Success;
    }
    if (version) {
        out << applicationName() << ' ' << applicationVersion() << Qt::endl;
        return Success;
    }
    if (command == QStringLiteral("render") || command == QStringLiteral("export")) {
        // export takes --force before or after the document; "--" ends the options.
        QList<QByteArray> operands;
        bool force = false;
        bool optionsEnded = false;
        for (qsizetype i = 1; i < nativeArguments.size(); ++i) {
            const QByteArray& argument = nativeArguments.at(i);
            if (!optionsEnded && argument == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && argument == "--force" &&
                       command == QStringLiteral("export")) {
                force = true;
            } else if (!optionsEnded && argument.startsWith('-') && argument != "-") {
                return usageError(QStringLiteral("%1 does not take %2")
                                      .arg(command, displayName(QFile::decodeName(argument))),
                                  err);
            } else {
                operands.append(argument);
            }
        }
        if (operands.size() != 1)
            return usageError(QStringLiteral("%1 takes one document").arg(command), err);
        const DocumentArgument document = documentArgument(operands.first());
        return command == QStringLiteral("render") ? render(document, out, err)
                                                   : exportFiles(document, force, out, err);
    }
    if (command == QStringLiteral("machines")) {
        bool json = false;
        bool refresh = false;
        for (const QString& option : arguments.mid(1)) {
            if (option == QStringLiteral("--json"))
                json = true;
            else if (option == QStringLiteral("--refresh"))
                refresh = true;
            else
                return usageError(QStringLiteral("machines takes only --json and --refresh"), err);
        }
        return machines(json, refresh, out, err);
    }
    // Anything else is for the windows: documents, and Qt's own options (-platform xcb,
    // -style Fusion ...), which QApplication takes first. What is neither is said here, where
    // the user typed it, rather than as an alert per word from the windows.
    static const QStringList withValue = {QStringLiteral("platform"),
                                          QStringLiteral("platformpluginpath"),
                                          QStringLiteral("platformtheme"),
                                          QStringLiteral("plugin"),
                                          QStringLiteral("qwindowgeometry"),
                                          QStringLiteral("qwindowtitle"),
                                          QStringLiteral("qwindowicon"),
                                          QStringLiteral("style"),
                                          QStringLiteral("stylesheet"),
                                          QStringLiteral("session"),
                                          QStringLiteral("display"),
                                          QStringLiteral("geometry"),
                                          QStringLiteral("name"),
                                          QStringLiteral("title"),
                                          QStringLiteral("visual"),
                                          QStringLiteral("qmljsdebugger")};
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"),
                                      QStringLiteral("sync")};
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-') && argument != QStringLiteral("-")) {
            const QString name =
                argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1).section(u'=', 0, 0);
            if (withValue.contains(name)) {
                if (!argument.contains(u'=') && ++i >= arguments.size())
                    return usageError(QStringLiteral("%1 needs a value").arg(displayName(argument)),
                                      err);
                continue;
            }
            if (flags.contains(name))
                continue;
            return usageError(QStringLiteral("unknown option %1").arg(displayName(argument)), err);
        }
        QString problem;
        const std::optional<QString> path = documentPathFromArgument(argument, &problem);
        if (!problem.isEmpty()) {
            err << problem << Qt::endl;
            return Failure;
        }
        if (path && QFileInfo::exists(*path))
            continue;
        // A word that is no file is a command Vesk does not have; a path is a missing file.
        if (!argument.contains(u'/') && !argument.contains(u'.'))
            return usageError(QStringLiteral("unknown command %1").arg(displayName(argument)), err);
        err << "vesk: " << displayName(argument) << ": no such file" << Qt::endl;
        return Failure;
    }
    return std::nullopt;
}

} // namespace vesk
