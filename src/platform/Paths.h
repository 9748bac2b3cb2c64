#pragma once

#include <QString>

namespace vesk {

/// A path as people read it: the home folder abbreviated to "~" ("/home/u/proj" → "~/proj").
QString tildePath(const QString& path);

} // namespace vesk
