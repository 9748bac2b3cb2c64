/*
 * Keeps each document's content as "<id>.vesk" in the recovery folder, with an optional
 * "<id>.origin" beside it naming the file it came from. `store` makes the folder owner-only and
 * writes both files atomically, `discard` removes both, and `pending` lists what is left, oldest
 * first. Every id is checked before a path is built from it.
 */
#include "DocumentRecovery.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "Utilities.h"

namespace vesk {

namespace {

const QString kSuffix = QStringLiteral(".vesk");
// Beside each copy, the path of the file the document came from.
const QString kOriginSuffix = QStringLiteral(".origin");

QString pathFor(const QString& id)
{
    return QDir(DocumentRecovery::folder()).filePath(id + kSuffix);
}

// Ids are ours, but the folder is on disk: never let a name reach outside it.
bool isValidId(const QString& id)
{
    // A UUID from `newId`, without braces, is 36 letters, digits and hyphens, so it passes.
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        // `isLetterOrNumber` also accepts letters such as "é", hence the ASCII bound; dots and
        // slashes fail, so "../x" is refused.
        if (!(c.isLetterOrNumber() || c == u'-') || c.unicode() > 0x7f)
            return false;
    }
    return true;
}

bool makeFolder(QString* errorMessage)
{
    const QString path = DocumentRecovery::folder();
    if (!QDir().mkpath(path)) {
        if (errorMessage)
            *errorMessage = QStringLiteral("the folder “%1” could not be created").arg(path);
        return false;
    }
    // What users type can be private; the folder is theirs alone.
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

} // namespace

QString DocumentRecovery::folder()
{
    return stateFolder() + QStringLiteral("/recovery");
}

QString DocumentRecovery::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool DocumentRecovery::store(const QString& id, const QByteArray& content, const QString& origin,
                             QString* errorMessage)
{
    if (!isValidId(id) || !makeFolder(errorMessage))
        return false;
    const QString originPath = QDir(folder()).filePath(id + kOriginSuffix);
    // An origin kept by an earlier store under the same id would otherwise still show for a
    // document with none.
    if (origin.isEmpty()) {
        QFile::remove(originPath);
    } else {
        // Only a convenience: the content matters, its origin is a name to show.
        AtomicFile originFile(originPath, AtomicFile::Links::Replace);
        originFile.setOwnerOnly(true);
        // A failed origin write does not fail `store`.
        if (originFile.write(origin.toUtf8()))
            originFile.commit();
    }
    AtomicFile file(pathFor(id), AtomicFile::Links::Replace);
    file.setOwnerOnly(true);
    if (file.write(content) && file.commit())
        return true;
    if (errorMessage)
        *errorMessage = file.errorString();
    return false;
}

void DocumentRecovery::discard(const QString& id)
{
    if (!isValidId(id))
        return;
    QFile::remove(pathFor(id));
    QFile::remove(QDir(folder()).filePath(id + kOriginSuffix));
}

QList<DocumentRecovery::Entry> DocumentRecovery::pending()
{
    QList<Entry> entries;
    // `QDir::Time` lists newest first; `Reversed` turns that into oldest first.
    const QFileInfoList files = QDir(folder()).entryInfoList(
        {QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& file : files) {
        // "id.vesk" gives "id"; a name with more dots keeps them and is refused below.
        const QString id = file.completeBaseName();
        if (!isValidId(id))
            continue;
        // A copy that cannot be read is skipped, not removed.
        if (std::optional<QByteArray> content = readRegularFile(file.filePath())) {
            const std::optional<QByteArray> origin =
                readRegularFile(QDir(folder()).filePath(id + kOriginSuffix), nullptr, 64 * 1024);
            entries.append({id, *content, origin ? QString::fromUtf8(*origin) : QString()});
        }
    }
    return entries;
}

} // namespace vesk
