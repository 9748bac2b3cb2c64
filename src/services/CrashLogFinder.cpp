/*
 * Finds the crash and hang logs written for one application under a list of library folders, then
 * reads the newest of them. crashLogsSince walks the folders in their given order, collecting
 * crash logs and then hang logs, each group sorted by path. It keeps only those modified at or
 * after a date. latestCrashLogContents then picks the most recent log from such a list and returns
 * its text.
 */
#include "CrashLogFinder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "FeedbackRequest.h"

namespace vesk {

CrashLogFinder::CrashLogFinder(const QString& applicationName, const QStringList& libraryFolders)
    : m_applicationName(applicationName), m_libraryFolders(libraryFolders)
{
}

QString CrashLogFinder::userLibraryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vesk");
}

QString CrashLogFinder::systemLibraryFolder()
{
    return vesk::systemLibraryFolder();
}

CrashLogFinder CrashLogFinder::standard()
{
    return CrashLogFinder(applicationExecutableName(),
                          {userLibraryFolder(), systemLibraryFolder()});
}

QStringList CrashLogFinder::crashLogsSince(const std::optional<QDateTime>& date) const
{
    QStringList found;
    for (const QString& library : m_libraryFolders) {
        const QString crashFolder = library + QStringLiteral("/Logs/CrashReporter");
        if (QFileInfo(crashFolder).isDir()) {
            const QDir base(crashFolder);
            const QString prefix = m_applicationName + u'_';
            QDirIterator it(crashFolder, QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            QStringList logs;
            while (it.hasNext()) {
                const QString path = it.next();
                // The prefix is tested on the path relative to the crash folder, so a file in a
                // subfolder counts only when the subfolder's own name starts with the prefix: for
                // vesk, "vesk_1.crash" is kept and "old/vesk_1.crash" is not.
                if (base.relativeFilePath(path).startsWith(prefix) &&
                    QFileInfo(path).suffix() == QStringLiteral("crash"))
                    logs.append(path);
            }
            // In name order, so which of two equally new logs is shown does not depend on
            // the order the file system lists them in.
            logs.sort();
            found += logs;
        }
        // Hang logs sit in a folder named after the application, so any file there ending in .hang
        // counts.
        const QString hangFolder =
            library + QStringLiteral("/Logs/HangReporter/") + m_applicationName;
        if (QFileInfo(hangFolder).isDir()) {
            QDirIterator it(hangFolder, QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            QStringList logs;
            while (it.hasNext()) {
                const QString path = it.next();
                if (QFileInfo(path).suffix() == QStringLiteral("hang"))
                    logs.append(path);
            }
            logs.sort();
            found += logs;
        }
    }
    QStringList newer;
    for (const QString& path : std::as_const(found)) {
        if (fileIsNewerThan(path, date))
            newer.append(path);
    }
    return newer;
}

std::optional<QDateTime> CrashLogFinder::modificationTimeOfFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified;
}

bool CrashLogFinder::fileIsNewerThan(const QString& path, const std::optional<QDateTime>& date)
{
    if (!date)
        return true;
    const std::optional<QDateTime> modified = modificationTimeOfFile(path);
    // A file whose time cannot be read is kept rather than dropped, and with no date at all every
    // file is kept.
    return !modified || *modified >= *date;
}

std::optional<QString> CrashLogFinder::latestCrashLogContents(const QStringList& paths)
{
    std::optional<QString> latest;
    // No date yet stands for the earliest possible one: the first file always wins it.
    std::optional<QDateTime> best;
    for (const QString& path : paths) {
        // Ties go to the later path, since an equal time still counts as newer: times 5, 7 and 7
        // pick the third. A file without a readable time takes the lead and clears best, so the
        // next file takes it over as well.
        if (!fileIsNewerThan(path, best))
            continue;
        latest = path;
        best = modificationTimeOfFile(path);
    }
    if (!latest)
        return std::nullopt;
    QFile file(*latest);
    // If the chosen file cannot be opened there is no result; the next newest file is not tried.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace vesk
