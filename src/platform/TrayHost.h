#pragma once

#include <optional>

namespace vesk {

/// Whether a StatusNotifier host is on the session bus now: the tray of KDE Plasma, GNOME's
/// AppIndicator extension, waybar or swaybar. Such a host reads the tray menu over D-Bus,
/// and some read submenus without asking for them to be filled first.
bool statusNotifierHostRegistered();

/// Whether a menu popped up at the mouse pointer appears there. On Wayland a program cannot
/// know where the pointer is, and such a menu opens as a window in the middle of the screen.
bool menusOpenAtThePointer();
/// Replaces the answer of menusOpenAtThePointer() (tests); none restores the real one.
void setMenusOpenAtThePointerForTesting(std::optional<bool> answer);

} // namespace vesk
