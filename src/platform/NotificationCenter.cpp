/*
 * A process-wide broadcaster: post emits one signal carrying a name and a value, and observe
 * connects a lambda that filters that signal by name.
 */
#include "NotificationCenter.h"

namespace vesk {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name, const QVariant& object)
{
    Q_EMIT posted(name, object);
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, const QObject* context,
                                                    std::function<void(const QVariant&)> handler)
{
    return connect(
        this, &NotificationCenter::posted, context,
        [name, handler = std::move(handler)](const QString& posted, const QVariant& object) {
            // Every observer sees every post, and only matching names reach the handler; Qt drops
            // the connection when the context object is destroyed.
            if (posted == name)
                handler(object);
        });
}

} // namespace vesk
