#pragma once

#include <QString>

namespace vesk {

/// A name or title as the text of a menu item or button: Qt reads "&" as the mark of a shortcut
/// letter, so "A & B.vesk" would show as "A _B.vesk". Doubled, it shows as itself.
inline QString menuText(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace vesk
