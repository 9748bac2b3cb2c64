/*
 * Answers what system the program runs on, each function choosing its system-specific branch at
 * compile time. On Linux, readOperatingSystemVersion feeds the standard os-release files to
 * systemVersionFromOsRelease, and operatingSystemVersion keeps the first answer for the life of
 * the process. pinPaths holds a folder open with an O_PATH descriptor and hands out /proc/self/fd
 * paths to it; on other systems it returns none.
 */
#include "SystemInfo.h"

#include <QFile>
#include <QSysInfo>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace vesk {

QString systemDescription()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Mac OS X ") + QSysInfo::productVersion();
#else
    return QSysInfo::prettyProductName();
#endif
}

std::optional<QString> systemVersionFromOsRelease(const QByteArray& content)
{
    // Shell-style assignments: KEY=value, KEY="value" or KEY='value'; lines with # are comments.
    auto valueOf = [&content](const QByteArray& key) -> std::optional<QString> {
        for (QByteArray line : content.split('\n')) {
            line = line.trimmed();
            // A key matches only at the start of the trimmed line and only when '=' follows it
            // directly, so comment lines and spaced forms such as KEY = v are skipped.
            if (!line.startsWith(QByteArray(key + '=')))
                continue;
            QByteArray value = line.mid(key.size() + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                const char quote = value.front();
                value = value.mid(1, value.size() - 2);
                if (quote == '"') {
                    QByteArray unescaped;
                    for (qsizetype i = 0; i < value.size(); ++i) {
                        // A backslash is dropped and the character after it is kept; a backslash
                        // in the last position stays.
                        if (value.at(i) == '\\' && i + 1 < value.size())
                            ++i;
                        unescaped.append(value.at(i));
                    }
                    value = unescaped;
                }
            }
            const QString text = QString::fromUtf8(value).trimmed();
            if (!text.isEmpty())
                return text;
        }
        return std::nullopt;
    };
    // Example: a file with no PRETTY_NAME and VERSION_ID=12 gives "12".
    if (std::optional<QString> pretty = valueOf("PRETTY_NAME"))
        return pretty;
    return valueOf("VERSION_ID");
}

namespace {

QString readOperatingSystemVersion()
{
#ifdef Q_OS_MACOS
    // The product version of /System/Library/CoreServices/SystemVersion.plist.
    return QSysInfo::productVersion();
#else
    // /etc/os-release comes first. The /usr/lib copy is read only when the first file cannot be
    // opened or yields nothing, and Qt's product version is the last resort.
    for (const QString& path :
         {QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (std::optional<QString> version = systemVersionFromOsRelease(file.readAll()))
            return *version;
    }
    return QSysInfo::productVersion();
#endif
}

} // namespace

QString operatingSystemVersion()
{
    // Computed on the first call only, by a thread-safe static initialization.
    static const QString version = readOperatingSystemVersion();
    return version;
}

QString systemLibraryFolder()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/Library");
#else
    // Variable data of our own that outlives a reboot; an administrator or a packaged crash
    // hook can collect logs there in the same layout as the per-user folder.
    return QStringLiteral("/var/lib/vesk");
#endif
}

std::optional<PinnedPaths> pinPaths(const QByteArray& folder, const QByteArray& name)
{
#ifdef Q_OS_LINUX
    // The descriptors stay open until the process ends.
    const int folderDescriptor = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0)
        return std::nullopt;
    // O_PATH needs no read permission on the folder. The /proc/self/fd path keeps reaching the
    // same folder even if its path is renamed or holds bytes that are not valid text.
    PinnedPaths pinned{QStringLiteral("/proc/self/fd/%1").arg(folderDescriptor), QString()};
    if (!name.isEmpty()) {
        // Opened relative to the folder descriptor, so the name is looked up in the pinned folder
        // itself. If this fails, the folder is still returned with an empty file.
        const int fileDescriptor = ::openat(folderDescriptor, name.constData(), O_PATH | O_CLOEXEC);
        if (fileDescriptor >= 0)
            pinned.file = QStringLiteral("/proc/self/fd/%1").arg(fileDescriptor);
    }
    return pinned;
#else
    Q_UNUSED(folder)
    Q_UNUSED(name)
    return std::nullopt;
#endif
}

} // namespace vesk
