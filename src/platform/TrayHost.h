#pragma once

namespace vesk {

/// Whether a StatusNotifier host is on the session bus now: the tray of KDE Plasma, GNOME's
/// AppIndicator extension, waybar or swaybar. Such a host reads the tray menu over D-Bus,
/// and some read submenus without asking for them to be filled first.
bool statusNotifierHostRegistered();

} // namespace vesk
