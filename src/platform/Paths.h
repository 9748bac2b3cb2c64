#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace vesk {

/// A path as people read it: the home folder abbreviated to "~" ("/home/u/proj" → "~/proj").
QString tildePath(const QString& path);

/// Vesk's preferences file (QSettings' INI format), read by the windows and the command line.
QString preferencesFilePath();

/// When the computer started (Linux: /proc/stat's btime; macOS: kern.boottime); nothing when
/// it cannot be told.
std::optional<QDateTime> systemBootTime();

} // namespace vesk
