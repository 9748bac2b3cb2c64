/*
 * Tests UserDefaults, a key-value store kept in an ini file with an in-memory layer of registered
 * defaults that sits below stored values. init gives each test a fresh temporary folder and file
 * path, so no test sees another's values. The tests cover typed readers on missing keys, the
 * layering of registered and stored values, loading defaults from JSON, persistence across
 * instances open at the same time, the changed signal, clear, and the file's permissions.
 */
#include <sys/stat.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Settings.h"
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
        // A missing key reads as an invalid QVariant, and each typed reader returns its type's
        // empty value: false, 0, an empty string, an empty map.
        QVERIFY(!defaults.value(settings::launchCount.key()).isValid());
        QCOMPARE(defaults.boolForKey(settings::showWelcomeWindow.key()), false);
        QCOMPARE(defaults.integerForKey(settings::launchCount.key()), 0);
        QCOMPARE(defaults.stringForKey(settings::atlasUsername.key()), QString());
        QVERIFY(defaults.dictionaryForKey(settings::updateIgnores.key()).isEmpty());
    }

    void registeredValuesLieBelowTheUsersOwn()
    {
        UserDefaults defaults(m_path);
        defaults.registerDefaults(
            {{settings::showWelcomeWindow.key(), true}, {settings::launchCount.key(), 7}});
        QCOMPARE(defaults.boolForKey(settings::showWelcomeWindow.key()), true);
        QCOMPARE(defaults.integerForKey(settings::launchCount.key()), 7);

        // A stored value hides the registered one; removing it brings back the registered true.
        defaults.setValue(settings::showWelcomeWindow.key(), false);
        QCOMPARE(defaults.boolForKey(settings::showWelcomeWindow.key()), false);
        defaults.removeObject(settings::showWelcomeWindow.key());
        QCOMPARE(defaults.boolForKey(settings::showWelcomeWindow.key()), true);

        // Registered values are never written to disk.
        defaults.setValue(settings::launchCount.key(), 8);
        // A new instance with no registrations reads 8 from the file and false for the welcome
        // key, because the registered true lived only in the first instance.
        UserDefaults other(m_path);
        QCOMPARE(other.integerForKey(settings::launchCount.key()), 8);
        QCOMPARE(other.boolForKey(settings::showWelcomeWindow.key()), false);
        QVERIFY(!test::readFile(m_path).contains("showWelcomeWindow"));
    }

    void registersDefaultsFromJson_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        // Only a JSON object registers its keys. An array or truncated text is rejected and
        // registers nothing, so the reads below fall back to false and 0.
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
        QCOMPARE(defaults.boolForKey(settings::showWelcomeWindow.key()), accepted);
        QCOMPARE(defaults.integerForKey(settings::launchCount.key()), accepted ? 3 : 0);
        // A file that does not exist is rejected too.
        QVERIFY(
            !defaults.registerDefaultsFromFile(m_folder->filePath(QStringLiteral("none.json"))));
    }

    void writesPersistAcrossInstances_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("true") << settings::autoCloseOutputWindow.key() << QVariant(true);
        QTest::newRow("false") << settings::showWelcomeWindow.key() << QVariant(false);
        QTest::newRow("integer") << settings::launchCount.key() << QVariant(42);
        QTest::newRow("text") << settings::atlasUsername.key() << QVariant(QStringLiteral("ada"));
        QTest::newRow("dictionary") << settings::updateIgnores.key()
                                    << QVariant(QVariantMap{{QStringLiteral("UUID-1"), 999999999}});
    }
    void writesPersistAcrossInstances()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Picks the typed reader from the value's type. The map row falls to the default case and
        // uses dictionaryForKey.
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
        const QVariantMap registered = {{settings::autoCloseOutputWindow.key(), false},
                                        {settings::showWelcomeWindow.key(), true},
                                        {settings::launchCount.key(), 1}};
        {
            UserDefaults writer(m_path);
            // The reader exists before the write, so this shows that a write through one instance
            // is seen by another instance open on the same file.
            UserDefaults reader(m_path); // alive at the same time
            writer.setValue(key, value);
            reader.registerDefaults(registered);
            expectRead(reader);
        }
        // After both instances are destroyed, a fresh one must read the value back from the file.
        UserDefaults later(m_path);
        later.registerDefaults(registered);
        expectRead(later);
    }

    void changedNamesTheKey()
    {
        UserDefaults defaults(m_path);
        QSignalSpy changed(&defaults, &UserDefaults::changed);
        defaults.setValue(settings::autoCloseOutputWindow.key(), true);
        defaults.removeObject(settings::autoCloseOutputWindow.key());
        // One changed signal is emitted per write and one per removal, each carrying the key.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), settings::autoCloseOutputWindow.key());
        QCOMPARE(changed.at(1).at(0).toString(), settings::autoCloseOutputWindow.key());
    }

    void clearForgetsStoredValues()
    {
        UserDefaults defaults(m_path);
        defaults.registerDefaults({{settings::launchCount.key(), 2}});
        defaults.setValue(settings::launchCount.key(), 5);
        defaults.setValue(settings::atlasUsername.key(), QStringLiteral("ada"));
        // clear drops stored values but keeps registered ones. launchCount returns to the
        // registered 2, and the username reads empty both here and in a new instance reading the
        // file.
        defaults.clear();
        QCOMPARE(defaults.integerForKey(settings::launchCount.key()), 2);
        QCOMPARE(defaults.stringForKey(settings::atlasUsername.key()), QString());
        QCOMPARE(UserDefaults(m_path).stringForKey(settings::atlasUsername.key()), QString());
    }

    // The file names the user's documents and account: nobody else reads it, whatever the
    // umask, and a file an older version left readable is mended.
    void theFileIsTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addRow("new") << false;
        QTest::addRow("left readable") << true;
    }
    void theFileIsTheOwnersAlone()
    {
        QFETCH(bool, existing);
        if (existing)
            QVERIFY(test::writeFile(m_path, "[General]\nlaunchCount=1\n"));
        // For the existing-file row, the file is first set to 0644, readable by group and others.
        QVERIFY(!existing ||
                QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther));
        // Under umask 022 a new file would normally come out 0644. The old mask is restored after
        // the block so later tests keep the usual mask.
        const mode_t mask = ::umask(022);
        {
            UserDefaults defaults(m_path);
            defaults.setValue(settings::recentDocuments.key(),
                              QStringList{QStringLiteral("/home/ada/secret.vesk")});
        }
        ::umask(mask);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &info), 0);
        // Only the owner's read and write bits remain (0600), whether the file was new or was 0644
        // before.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        // The stored list still reads back after the permissions change.
        QCOMPARE(UserDefaults(m_path).value(settings::recentDocuments.key()).toStringList(),
                 QStringList{QStringLiteral("/home/ada/secret.vesk")});
    }

private:
    // Replaced in init for each test, which removes the previous temporary folder and its files.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

VESK_TEST(TestUserDefaults)
#include "TestUserDefaults.moc"
