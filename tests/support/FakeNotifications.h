/*
 * Stands in for the desktop's notification service on a test bus: each Notify call is appended to
 * `notices` in arrival order, and GetCapabilities reports support for actions, bodies and body
 * markup.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vesk::test {

/// The desktop's notification service as far as Vesk uses it, for a private session bus:
/// records every notice.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice
    {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Notice> notices;

    static QString service() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }
    // The returned id is the count after appending, so the first notice gets 1 and the third gets
    // 3. replacesId is ignored, so a replacement is stored as a new notice with a new id.
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replacesId)
        Q_UNUSED(timeout)
        notices.append({appName, icon, summary, body, actions, hints});
        return uint(notices.size());
    }
};

} // namespace vesk::test
