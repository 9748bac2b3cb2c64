/*
 * Checks NotificationCenter, a name-keyed broadcast. observe ties a callback to a notification
 * name and a context QObject, and post hands an optional QVariant to the callbacks registered for
 * that name. The tests cover call order, separation between names, the two ways an observation
 * ends (context destroyed, connection disconnected), and the single shared defaultCenter.
 */
#include <QTest>

#include "NotificationCenter.h"
#include "TestMain.h"

using namespace vesk;

class TestNotificationCenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void observersHearTheirNameInOrder()
    {
        NotificationCenter center;
        QObject context;
        QStringList heard;
        // Both observers share one context. They are called in the order they were registered, as
        // the comparison after the post shows.
        center.observe(NOTE_MACHINE_INDEX_CHANGED, &context, [&heard](const QVariant& object) {
            heard.append(QStringLiteral("first:") + object.toString());
        });
        center.observe(NOTE_MACHINE_INDEX_CHANGED, &context, [&heard](const QVariant& object) {
            heard.append(QStringLiteral("second:") + object.toString());
        });
        center.observe(NOTE_ATLAS_LOGIN_CHANGED, &context,
                       [&heard](const QVariant&) { heard.append(QStringLiteral("atlas")); });

        center.post(NOTE_MACHINE_INDEX_CHANGED, QStringLiteral("index"));
        QCOMPARE(heard,
                 QStringList({QStringLiteral("first:index"), QStringLiteral("second:index")}));
        heard.clear();
        center.post(NOTE_ATLAS_LOGIN_CHANGED);
        // Nobody observes this name, so the post adds nothing and heard keeps only "atlas".
        center.post(NOTE_VC_VESK_DATA_CHANGED);
        QCOMPARE(heard, QStringList({QStringLiteral("atlas")}));
    }

    void observationEndsWithItsContext()
    {
        NotificationCenter center;
        int calls = 0;
        auto context = std::make_unique<QObject>();
        center.observe(NOTE_VC_VESK_DATA_CHANGED, context.get(),
                       [&calls](const QVariant&) { ++calls; });
        center.post(NOTE_VC_VESK_DATA_CHANGED);
        // Destroying the context ends the observation, so the second post is not counted and calls
        // stays at 1.
        context.reset();
        center.post(NOTE_VC_VESK_DATA_CHANGED);
        QCOMPARE(calls, 1);
    }

    void observationEndsWhenDisconnected()
    {
        NotificationCenter center;
        QObject context;
        int calls = 0;
        // observe returns the QMetaObject::Connection, so a caller can end an observation without
        // destroying its context.
        const QMetaObject::Connection connection = center.observe(
            NOTE_VC_VESK_DATA_CHANGED, &context, [&calls](const QVariant&) { ++calls; });
        QVERIFY(connection);
        center.post(NOTE_VC_VESK_DATA_CHANGED);
        QVERIFY(QObject::disconnect(connection));
        center.post(NOTE_VC_VESK_DATA_CHANGED);
        QCOMPARE(calls, 1);
    }

    void defaultCenterIsOne()
    {
        // defaultCenter returns the same instance on both calls.
        QCOMPARE(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
        QObject context;
        QVariant received;
        NotificationCenter::defaultCenter().observe(
            NOTE_MACHINE_INDEX_CHANGED, &context,
            [&received](const QVariant& object) { received = object; });
        // The payload travels as a QVariant, and a map arrives unchanged.
        const QVariantMap records = {{QStringLiteral("abc123"), QStringLiteral("web")}};
        NotificationCenter::defaultCenter().post(NOTE_MACHINE_INDEX_CHANGED, records);
        QCOMPARE(received.toMap(), records);
    }
};

VESK_TEST(TestNotificationCenter)
#include "TestNotificationCenter.moc"
