#include "AllowedCode.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "DataModel.h"
#include "Utilities.h"

namespace vesk {

namespace {

constexpr int kRecordLimit = 1000;

// One file reached through a link, or named with "..", is the same document.
QString keyFor(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QString codeDigest(const DataModel& model)
{
    QJsonArray folders;
    for (const SyncedFolder& folder : model.syncedDirectories())
        folders.append(QJsonArray{folder.host, folder.guest});
    // Absent and empty run the same (nothing), so they digest the same.
    const QJsonArray code{model.preamble().value_or(QString()),
                          model.additionalVagrantCommands().value_or(QString()),
                          model.bootstrapShellCode().value_or(QString()),
                          model.boxName().value_or(QString()), folders};
    return digestRecord::digestOf(QJsonDocument(code).toJson(QJsonDocument::Compact));
}

namespace allowedCode {

QString recordPath()
{
    return stateFolder() + QStringLiteral("/allowed-code");
}

bool isAllowed(const QString& path, const QString& digest)
{
    return !path.isEmpty() && digestRecord::noted(recordPath(), keyFor(path)) == digest;
}

bool allow(const QString& path, const QString& digest)
{
    return !path.isEmpty() &&
           digestRecord::note(recordPath(), {{keyFor(path), digest}}, kRecordLimit);
}

} // namespace allowedCode

} // namespace vesk
