#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

namespace vesk {

/// Moves a window without a title bar when its background is dragged with the left button:
/// the window manager moves it where it can (Wayland, most X11 managers), else the window
/// follows the mouse.
class BackgroundDrag : public QObject
{
public:
    /// Watches `window`'s own mouse events; owned by the window.
    explicit BackgroundDrag(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    bool m_dragging = false;
    QPoint m_offset;
};

} // namespace vesk
