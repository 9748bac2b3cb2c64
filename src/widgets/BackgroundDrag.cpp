/*
 * Turns left-button drags on a frameless window into moves. When startSystemMove succeeds, the
 * window manager moves the window; otherwise the filter moves it on each mouse move, using the
 * offset kept from the press.
 */
#include "BackgroundDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace vesk {

BackgroundDrag::BackgroundDrag(QWidget* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool BackgroundDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        press->accept();
        if (m_window->windowHandle() && m_window->windowHandle()->startSystemMove())
            return true;
        m_dragging = true;
        // For example, a press at (500,300) with the frame at (400,250) stores (100,50); a move to
        // (520,310) then puts the frame at (420,260).
        m_offset = press->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        if (!m_dragging)
            return false;
        m_window->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_offset);
        event->accept();
        return true;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return false;
    default:
        return false;
    }
}

} // namespace vesk
