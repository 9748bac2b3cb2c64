/*
 * Builds wording that depends on the desktop. macOS gets fixed strings. Elsewhere the name comes
 * from the Name key in the desktop entry of the default folder application, which is found by
 * searching mimeapps.list files in XDG order. fileManagerName resolves that application through
 * defaultFolderApplication and then applicationName, falling back to "Files".
 * showInFileManagerTitle is built from it.
 */
#include "PlatformWords.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace vesk::PlatformWords {

namespace {

#ifndef Q_OS_MACOS
// One "key=value" of a group in a desktop entry or mimeapps.list file.
QString desktopEntryValue(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Each "[...]" header switches whether the lines after it belong to the wanted group. The
        // first matching key wins. Only whitespace may sit between the key and '=', so
        // "Name[de]=x" is skipped when looking for "Name". The value keeps everything after the
        // first '='.
        if (line.startsWith(u'['))
            inGroup = line == group;
        else if (inGroup && line.startsWith(key) && line.mid(key.size()).trimmed().startsWith(u'='))
            return line.section(u'=', 1).trimmed();
    }
    return {};
}

// The application that opens folders, as the desktop's mimeapps.list files name it.
QString defaultFolderApplication()
{
    QStringList lists;
    // XDG_CURRENT_DESKTOP may list several desktops separated by colons. For example, "X-A:B"
    // checks x-a-mimeapps.list, then b-mimeapps.list, then mimeapps.list in each config folder.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        for (const QString& name : desktop.split(u':', Qt::SkipEmptyParts))
            lists.append(folder + u'/' + name + QStringLiteral("-mimeapps.list"));
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    }
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    // The first list that names a handler wins. A value like "a.desktop;b.desktop;" yields
    // "a.desktop".
    for (const QString& list : lists) {
        const QString found = desktopEntryValue(list, QStringLiteral("[Default Applications]"),
                                                QStringLiteral("inode/directory"));
        const QString first = found.section(u';', 0, 0).trimmed();
        if (!first.isEmpty())
            return first;
    }
    return {};
}

QString applicationName(const QString& desktopFile)
{
    // Only bare file names are looked up. An empty name or a path returns empty, which makes
    // fileManagerName fall back to "Files".
    if (desktopFile.isEmpty() || desktopFile.contains(u'/'))
        return {};
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile);
    if (path.isEmpty())
        return {};
    return desktopEntryValue(path, QStringLiteral("[Desktop Entry]"), QStringLiteral("Name"));
}
#endif

} // namespace

QString fileManagerName()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Finder");
#else
    // The lookup reads the mimeapps.list and desktop files on every call; nothing is cached.
    const QString found = applicationName(defaultFolderApplication());
    // A long name ("File Manager PCManFM") reads worse than the plain word.
    if (found.isEmpty() || found.size() > 16)
        return QStringLiteral("Files");
    return found;
#endif
}

QString showInFileManagerTitle()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Reveal in Finder");
#else
    return QStringLiteral("Show in %1").arg(fileManagerName());
#endif
}

QString lowHostPortMessage()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("From Port Cannot Be Less Than 1024");
#else
    return QStringLiteral("Host Port Cannot Be Less Than 1024");
#endif
}

// The macOS text names the field "From Port" and the Linux text names it "Host port", matching
// lowHostPortMessage.
QString lowHostPortExplanation()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Due to security restrictions built into OS X, the \"From Port\" cannot "
                          "be less than 1024.");
#else
    return QStringLiteral("On Linux, only programs with administrator privileges may listen on "
                          "ports below 1024 of the host, so the \"Host port\" cannot be less "
                          "than 1024.");
#endif
}

} // namespace vesk::PlatformWords
