#pragma once

#include <QString>

namespace vesk {

/// A token from the Wayland compositor (xdg-activation) with which a window may ask to come to
/// the front. Asked for when no other program handed one on: compositors that follow the
/// protocol strictly do not raise the window with it, but mark it as wanting attention (sway,
/// KDE Plasma), which is what the user should see then. Empty when not on Wayland or the
/// compositor has no xdg-activation.
QString requestWaylandActivationToken();

} // namespace vesk
