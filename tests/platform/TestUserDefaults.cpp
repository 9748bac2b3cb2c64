#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"

using namespace vesk;

class TestUserDefaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_path = m_folder->filePath(QStringLiteral("Vesk.conf"));
    }

    void missingKeysReadEmpty()
    {
        UserDefaults defaults(m_path);
        QVERIFY(!defaults.value(kLaunchCount).isValid());
        QCOMPARE(defaults.boolForKey(kShowWelcomeWindow), false);
        QCOMPARE(defaults.integerForKey(kLaunchCount), 0);
        QCOMPARE(defaults.stringForKey(UD_ATLAS_USERNAME), QString());
        QVERIFY(defaults.dictionaryForKey(kUserDefaultsUpdateIgnores).isEmpty());
    }

    void registeredValuesLieBelowTheUsersOwn()
    {
        UserDefaults defaults(m_path);
        defaults.registerDefaults({{kShowWelcomeWindow, true}, {kLaunchCount, 7}});
        QCOMPARE(defaults.boolForKey(kShowWelcomeWindow), true);
        QCOMPARE(defaults.integerForKey(kLaunchCount), 7);

        defaults.setValue(kShowWelcomeWindow, false);
        QCOMPARE(defaults.boolForKey(kShowWelcomeWindow), false);
        defaults.removeObject(kShowWelcomeWindow);
        QCOMPARE(defaults.boolForKey(kShowWelcomeWindow), true);

        // Registered values are never written to disk.
        defaults.setValue(kLaunchCount, 8);
        UserDefaults other(m_path);
        QCOMPARE(other.integerForKey(kLaunchCount), 8);
        QCOMPARE(other.boolForKey(kShowWelcomeWindow), false);
        QVERIFY(!test::readFile(m_path).contains("showWelcomeWindow"));
    }

    void registersDefaultsFromJson_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("object") << QByteArray(R"({"showWelcomeWindow": true, "launchCount": 3})")
                                << true;
        QTest::newRow("not an object") << QByteArray("[true, 3]") << false;
        QTest::newRow("truncated") << QByteArray(R"({"showWelcomeWindow": tr)") << false;
    }
    void registersDefaultsFromJson()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        const QString json = m_folder->filePath(QStringLiteral("Defaults.json"));
        QVERIFY(test::writeFile(json, content));
        UserDefaults defaults(m_path);
        QCOMPARE(defaults.registerDefaultsFromFile(json), accepted);
        QCOMPARE(defaults.boolForKey(kShowWelcomeWindow), accepted);
        QCOMPARE(defaults.integerForKey(kLaunchCount), accepted ? 3 : 0);
        QVERIFY(
            !defaults.registerDefaultsFromFile(m_folder->filePath(QStringLiteral("none.json"))));
    }

    void writesPersistAcrossInstances_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("true") << kAutoCloseOutputWindow << QVariant(true);
        QTest::newRow("false") << kShowWelcomeWindow << QVariant(false);
        QTest::newRow("integer") << kLaunchCount << QVariant(42);
        QTest::newRow("text") << UD_ATLAS_USERNAME << QVariant(QStringLiteral("ada"));
        QTest::newRow("dictionary") << kUserDefaultsUpdateIgnores
                                    << QVariant(QVariantMap{{QStringLiteral("UUID-1"), 999999999}});
    }
    void writesPersistAcrossInstances()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        auto expectRead = [&](const UserDefaults& defaults) {
            switch (value.typeId()) {
            case QMetaType::Bool:
                QCOMPARE(defaults.boolForKey(key), value.toBool());
                break;
            case QMetaType::Int:
                QCOMPARE(defaults.integerForKey(key), value.toLongLong());
                break;
            case QMetaType::QString:
                QCOMPARE(defaults.stringForKey(key), value.toString());
                break;
            default:
                QCOMPARE(defaults.dictionaryForKey(key), value.toMap());
            }
        };
        // Registered opposite values show that the stored value wins.
        const QVariantMap registered = {
            {kAutoCloseOutputWindow, false}, {kShowWelcomeWindow, true}, {kLaunchCount, 1}};
        {
            UserDefaults writer(m_path);
            UserDefaults reader(m_path); // alive at the same time
            writer.setValue(key, value);
            reader.registerDefaults(registered);
            expectRead(reader);
        }
        UserDefaults later(m_path);
        later.registerDefaults(registered);
        expectRead(later);
    }

    void changedNamesTheKey()
    {
        UserDefaults defaults(m_path);
        QSignalSpy changed(&defaults, &UserDefaults::changed);
        defaults.setValue(kAutoCloseOutputWindow, true);
        defaults.removeObject(kAutoCloseOutputWindow);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), kAutoCloseOutputWindow);
        QCOMPARE(changed.at(1).at(0).toString(), kAutoCloseOutputWindow);
    }

    void clearForgetsStoredValues()
    {
        UserDefaults defaults(m_path);
        defaults.registerDefaults({{kLaunchCount, 2}});
        defaults.setValue(kLaunchCount, 5);
        defaults.setValue(UD_ATLAS_USERNAME, QStringLiteral("ada"));
        defaults.clear();
        QCOMPARE(defaults.integerForKey(kLaunchCount), 2);
        QCOMPARE(defaults.stringForKey(UD_ATLAS_USERNAME), QString());
        QCOMPARE(UserDefaults(m_path).stringForKey(UD_ATLAS_USERNAME), QString());
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

VESK_TEST(TestUserDefaults)
#include "TestUserDefaults.moc"
