#pragma once

#include <QFont>

namespace vesk {

/// The desktop's fixed-width font, or a fixed-width one of its size where the desktop names a
/// proportional font there (qt6ct does until the user chooses one): code, logs and terminal
/// output line up only in a font whose letters are all equally wide.
QFont fixedWidthFont();

} // namespace vesk
