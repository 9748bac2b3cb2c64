/*
 * Platform path helpers that shorten the home folder to "~", locate the preferences file, and read
 * the boot time from the kernel (sysctl on macOS, /proc/stat elsewhere).
 */
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_MACOS
#include <sys/sysctl.h>
#include <sys/time.h>
#endif

namespace vesk {

QString tildePath(const QString& path)
{
    QString home = QDir::homePath();
    // Trailing slashes are dropped so a home of "/home/u/" still matches "/home/u/proj". A home of
    // "/" is kept as it is and never abbreviated.
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    // Requiring the slash keeps "/home/ua" from matching the home "/home/u".
    if (home.size() > 1 && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

QString preferencesFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vesk/Vesk.conf");
}

std::optional<QDateTime> systemBootTime()
{
#ifdef Q_OS_MACOS
    timeval boot{};
    size_t size = sizeof boot;
    int name[2] = {CTL_KERN, KERN_BOOTTIME};
    if (::sysctl(name, 2, &boot, &size, nullptr, 0) != 0 || boot.tv_sec <= 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(boot.tv_sec);
#else
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read whole: /proc files report no size.
    for (const QByteArray& line : stat.readAll().split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
            // A zero, negative or unparsable btime counts as unknown, and the search goes on to
            // later lines.
            if (ok && seconds > 0)
                return QDateTime::fromSecsSinceEpoch(seconds);
        }
    }
    return std::nullopt;
#endif
}

} // namespace vesk
