/*
 * Returns the desktop's fixed-width system font when it really is fixed-pitch, else a generic
 * monospace font at the system font's size.
 */
#include "Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace vesk {

QFont fixedWidthFont()
{
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(system).fixedPitch())
        return system;
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Qt reports -1 for whichever size unit the font was not set in, so the positive one is
    // copied.
    if (system.pointSizeF() > 0)
        font.setPointSizeF(system.pointSizeF());
    else if (system.pixelSize() > 0)
        font.setPixelSize(system.pixelSize());
    return font;
}

} // namespace vesk
