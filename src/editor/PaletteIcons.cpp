/*
 * Keeps action icons drawn in the current text colour of a widget's palette. setPaletteIcon finds
 * or creates the single helper object that is a direct child of the widget and filters that
 * widget's events. Each add() records the action and its artwork name and paints the icon at once,
 * and every later palette or style change repaints all recorded icons. Each icon also gets a
 * second, fainter tint for its disabled state.
 */
#include "PaletteIcons.h"

#include <QAction>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "Icons.h"

namespace vesk {

namespace {

// Re-tints the template icons of a widget's actions when its palette or style changes.
class PaletteIcons : public QObject
{
    Q_OBJECT

public:
    explicit PaletteIcons(QWidget* widget) : QObject(widget), m_widget(widget)
    {
        widget->installEventFilter(this);
    }

    void add(QAction* action, const QString& name)
    {
        m_icons.append({action, name});
        apply(m_icons.last());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            for (const Entry& entry : std::as_const(m_icons))
                apply(entry);
        }
        // Returning false lets the widget handle the palette or style change as usual.
        return false;
    }

private:
    struct Entry
    {
        QPointer<QAction> action;
        QString name;
    };

    void apply(const Entry& entry)
    {
        // A deleted action leaves a null QPointer, so its entry is skipped rather than used.
        if (!entry.action)
            return;
        const QPalette palette = m_widget->palette();
        const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
        QColor faint = palette.color(QPalette::Disabled, QPalette::WindowText);
        if (faint == ink) {
            // A palette without a disabled group: halfway to the window's colour.
            const QColor window = palette.color(QPalette::Window);
            // Black ink on a white window gives each channel (0 + 1) / 2, a mid grey of (0.5, 0.5,
            // 0.5).
            faint = QColor::fromRgbF((ink.redF() + window.redF()) / 2,
                                     (ink.greenF() + window.greenF()) / 2,
                                     (ink.blueF() + window.blueF()) / 2);
        }
        QIcon icon = templateIcon(entry.name, ink);
        const QIcon disabled = templateIcon(entry.name, faint);
        // Pixmaps at these toolbar sizes go into the Disabled mode of the ink icon, so one icon
        // carries both tints.
        for (int size : {16, 22, 24, 32})
            icon.addPixmap(disabled.pixmap(size, size), QIcon::Disabled);
        entry.action->setIcon(icon);
    }

    QWidget* m_widget;
    QList<Entry> m_icons;
};

} // namespace

void setPaletteIcon(QWidget* widget, QAction* action, const QString& name)
{
    auto* icons = widget->findChild<PaletteIcons*>(QString(), Qt::FindDirectChildrenOnly);
    if (!icons)
        icons = new PaletteIcons(widget);
    icons->add(action, name);
}

} // namespace vesk

#include "PaletteIcons.moc"
