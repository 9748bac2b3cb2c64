#pragma once

#include <QString>

class QAction;
class QWidget;

namespace vesk {

/// Gives `action` the template artwork `name` in the text colour of `widget`'s palette, and
/// again whenever that palette changes (a dark theme switched on while Vesk runs), so toolbar
/// icons stay visible on light and dark windows alike.
void setPaletteIcon(QWidget* widget, QAction* action, const QString& name);

} // namespace vesk
