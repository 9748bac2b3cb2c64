#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// What differs between the systems Vesk runs on, on Qt Core alone. The rest of the program asks
// here instead of testing Q_OS_* itself.

namespace vesk {

/// The system as web servers are told it: "Debian GNU/Linux 12 (bookworm)", "Mac OS X 14.5".
QString systemDescription();

/// The operating system's version for feedback reports, read once and then kept: the
/// os-release name on Linux, the product version on macOS.
QString operatingSystemVersion();

/// The system's version from the text of an os-release file: PRETTY_NAME, else VERSION_ID.
std::optional<QString> systemVersionFromOsRelease(const QByteArray& content);

/// The computer-wide folder whose Logs/CrashReporter may hold crash logs of Vesk.
QString systemLibraryFolder();

/// Paths that keep naming a folder (and a file in it) whatever bytes their names are made of:
/// descriptors opened once and held until the process ends, reached through /proc/self/fd.
struct PinnedPaths
{
    QString folder;
    QString file; ///< empty when no file was asked for or it could not be opened
};

/// Pins `folder` and, when `name` is not empty, the file `name` in it. None where the system
/// has no such paths, or when the folder cannot be opened.
std::optional<PinnedPaths> pinPaths(const QByteArray& folder, const QByteArray& name);

} // namespace vesk
