/*
 * Draws a flat, full-width button with a 32-pixel icon at the left and a bold title over an
 * optional smaller, dimmer subtitle. sizeHint, textWidth and paintEvent share the same padding
 * arithmetic, so at the hinted width both texts fit without eliding. paintEvent draws its own
 * hover or pressed tint and focus ring, then the icon and the text block, each centred vertically.
 * galleryIcon separately builds a two-by-two tile icon at one and two times the icon size.
 */
#include "WelcomeActionButton.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace vesk {

namespace {

constexpr int kIconSize = 32;
constexpr int kPadding = 10;

QFont titleFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subtitleFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}

} // namespace

WelcomeActionButton::WelcomeActionButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize({kIconSize, kIconSize});
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without WA_Hover the button is not repainted when the pointer enters or leaves, so the tint
    // drawn from underMouse would not follow it.
    setAttribute(Qt::WA_Hover);
}

void WelcomeActionButton::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    // sizeHint depends on the subtitle, so the layout must measure again before the repaint.
    updateGeometry();
    update();
}

int WelcomeActionButton::textWidth() const
{
    // Left padding, icon, gap and right padding are taken away: a 300-pixel button leaves 300 - 52
    // - 10 = 238 for text.
    return width() - (kPadding * 2 + kIconSize) - kPadding;
}

QString WelcomeActionButton::shownTitle() const
{
    return QFontMetrics(titleFont(font())).elidedText(text(), Qt::ElideRight, textWidth());
}

QString WelcomeActionButton::shownSubtitle() const
{
    return QFontMetrics(subtitleFont(font())).elidedText(m_subtitle, Qt::ElideRight, textWidth());
}

QSize WelcomeActionButton::sizeHint() const
{
    // Measured as the text is drawn, in fractions of a pixel: a width rounded down by one
    // would cut the last letters of a text in a font of fractional size.
    const QFontMetricsF title(titleFont(font()));
    const QFontMetricsF sub(subtitleFont(font()));
    const int textWidth = int(
        std::ceil(std::max(title.horizontalAdvance(text()), sub.horizontalAdvance(m_subtitle))));
    const int textHeight =
        int(std::ceil(title.height() + (m_subtitle.isEmpty() ? 0 : 2 + sub.height())));
    // Width is 62 plus the text, the same sum textWidth subtracts; height is the taller of icon
    // and text plus 18.
    return {kPadding * 3 + kIconSize + textWidth,
            std::max(kIconSize, textHeight) + 2 * kPadding - 2};
}

QSize WelcomeActionButton::minimumSizeHint() const
{
    // The minimum is the full hint, so a layout cannot squeeze the button below its unelided text.
    return sizeHint();
}

void WelcomeActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // Inset by half a pixel so antialiased edges fall on pixel centres; the focus ring goes one
    // pixel further in so its 1.5-pixel pen stays inside.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown() || underMouse()) {
        QColor fill = colours.color(QPalette::Highlight);
        fill.setAlphaF(isDown() ? 0.28 : 0.14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(area, 6, 6);
    }
    if (hasFocus()) {
        QColor ring = colours.color(QPalette::Highlight);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 6, 6);
    }

    const int iconTop = (height() - kIconSize) / 2;
    icon().paint(&painter, QRect(kPadding, iconTop, kIconSize, kIconSize), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);

    const QFont title = titleFont(font());
    const QFont sub = subtitleFont(font());
    const QFontMetrics titleMetrics(title);
    const QFontMetrics subMetrics(sub);
    const int textLeft = kPadding * 2 + kIconSize;
    const int textWidth = this->textWidth();
    const int textHeight =
        titleMetrics.height() + (m_subtitle.isEmpty() ? 0 : 2 + subMetrics.height());
    // Title, the 2-pixel gap and subtitle are centred as one block; with no subtitle the title
    // alone is centred.
    int y = (height() - textHeight) / 2;
    painter.setFont(title);
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(QRect(textLeft, y, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
    if (!m_subtitle.isEmpty()) {
        y += titleMetrics.height() + 2;
        painter.setFont(sub);
        painter.setPen(colours.color(QPalette::PlaceholderText));
        painter.drawText(QRect(textLeft, y, textWidth, subMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, shownSubtitle());
    }
}

QIcon WelcomeActionButton::galleryIcon(const QColor& colour)
{
    QIcon icon;
    // Pixmaps at 32 and 64 pixels let the icon stay sharp on high-density screens.
    for (int size : {kIconSize, kIconSize * 2}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const qreal unit = size / 32.0;
        const qreal tile = 12 * unit;
        const qreal gap = 3 * unit;
        // Centres the grid: at 32 pixels the tiles are 12 with a gap of 3, so start is (32 - 24 -
        // 3) / 2 = 2.5 and tiles begin at 2.5 and 17.5.
        const qreal start = (size - 2 * tile - gap) / 2;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                QColor fill = colour;
                // One tile lighter, so the grid reads as pictures rather than a button.
                if (row == 0 && column == 1)
                    fill = fill.lighter(135);
                painter.setBrush(fill);
                painter.drawRoundedRect(
                    QRectF(start + column * (tile + gap), start + row * (tile + gap), tile, tile),
                    2.5 * unit, 2.5 * unit);
            }
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace vesk
