#pragma once

#include <QString>

namespace vesk {

/// Words that differ between desktops: what the system calls its file manager, and what holds
/// for low ports there.
namespace PlatformWords {

/// The title of the command that shows a folder in the file manager: "Show in Files" (or the
/// name of the desktop's own file manager, "Show in Dolphin") on Linux, "Reveal in Finder" on
/// macOS.
QString showInFileManagerTitle();
/// The desktop's default file manager by its name ("Files", "Dolphin"), "Files" when unknown.
QString fileManagerName();

/// The host-port alert: its message and its explanation.
QString lowHostPortMessage();
QString lowHostPortExplanation();

} // namespace PlatformWords

} // namespace vesk
