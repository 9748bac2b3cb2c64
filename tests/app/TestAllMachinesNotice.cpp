/*
 * Runs All Machines commands against a shell-script vagrant on a private session bus with a fake
 * notification service, and checks that the three output windows end in one desktop notice whose
 * summary counts the failures and whose body names the machines. initTestCase starts the bus and
 * registers the fake on its own connection. Each data row writes a fresh script and index,
 * triggers the command from the menu model, and waits for every window to finish before counting
 * notices.
 */
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "FakeNotifications.h"
#include "MachineIndexFixture.h"
#include "OutputWindowController.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "VagrantHelper.h"

using namespace vesk;

// All Machines with N machines tells its end on the desktop once, not N times.
class TestAllMachinesNotice : public QObject
{
    Q_OBJECT

    test::PrivateSessionBus m_bus;
    std::unique_ptr<test::FakeNotifications> m_service;
    QTemporaryDir m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        // An empty address means dbus-daemon did not start.
        const QByteArray address = m_bus.start();
        QVERIFY2(!address.isEmpty(), "dbus-daemon could not be started");
        // The connection is named "fake" so cleanupTestCase can disconnect it by that name.
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake"));
        m_service = std::make_unique<test::FakeNotifications>();
        QVERIFY(service.registerObject(test::FakeNotifications::path(), m_service.get(),
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(test::FakeNotifications::service()));
    }
    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("fake")); }

    void oneNoticeForAll_data()
    {
        QTest::addColumn<QString>("command");
        // The failing value becomes a shell case pattern on the script's second argument: "bbb"
        // fails db, and an empty value turns into "none", which matches no id.
        QTest::addColumn<QString>("failing"); // ids whose command fails
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::newRow("all succeed") << "Power Off"
                                     << ""
                                     << "Complete: 3 machines powered off"
                                     << "web, db, ci";
        QTest::newRow("one fails") << "Reboot"
                                   << "bbb"
                                   << "Error: 1 of 3 machines could not be "
                                      "rebooted"
                                   << "db";
    }
    void oneNoticeForAll()
    {
        QFETCH(QString, command);
        QFETCH(QString, failing);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        const QString vagrant = m_folder.filePath(QStringLiteral("vagrant"));
        // The script echoes its first two arguments, sleeps 0.2 s so the commands overlap, and
        // exits 1 on a match.
        QVERIFY(test::writeFile(vagrant,
                                "#!/bin/sh\necho \"$1 $2\"\nsleep 0.2\n"
                                "case \"$2\" in " +
                                    (failing.isEmpty() ? QByteArray("none") : failing.toUtf8()) +
                                    ") exit 1;; esac\n"));
        QVERIFY(
            QFile::setPermissions(vagrant, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Folders that exist: a machine whose folder is gone is left out of All Machines.
        const auto folder = [this](const char* name) {
            const QString path = m_folder.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            return path;
        };
        QVERIFY(test::writeIndex({{"aaa", "web", "running", folder("web")},
                                  {"bbb", "db", "running", folder("db")},
                                  {"ccc", "ci", "running", folder("ci")}}));
        // Options are the defaults apart from this script as vagrant and no index watching;
        // announcing ends is what sends the desktop notice.
        VagrantHelper::Options options;
        options.vagrantCandidates = {vagrant};
        options.watchIndex = false;
        VagrantHelper helper(options);
        helper.setAnnounceEnds(true);
        TheMenu menu(helper, false);
        // Notices are cleared after the menu is built, so only those from this command are
        // counted.
        m_service->notices.clear();

        // Triggers the item whose title matches command in the All Machines submenu only.
        for (const MenuItemModel& row : menu.menuModel()) {
            if (row.title != QStringLiteral("All Machines"))
                continue;
            for (const MenuItemModel& item : row.submenu) {
                if (item.title == command)
                    item.trigger();
            }
        }
        // One output window per machine: three.
        QCOMPARE(helper.outputWindows().size(), 3);
        auto allEnded = [&helper] {
            const QList<OutputWindowController*> windows = helper.outputWindows();
            return std::all_of(
                windows.cbegin(), windows.cend(), [](OutputWindowController* window) {
                    return window->windowTitle().startsWith(QStringLiteral("Complete:")) ||
                           window->windowTitle().startsWith(QStringLiteral("Error:"));
                });
        };
        // The result is unused here; allEnded is checked again below so that a failure prints each
        // window's title and output.
        [[maybe_unused]] const bool ended = QTest::qWaitFor(allEnded, 20000); // said below
        QString states;
        for (OutputWindowController* window : helper.outputWindows())
            states += window->windowTitle() + QStringLiteral(": ") + window->outputText() + u'\n';
        QVERIFY2(allEnded(), qPrintable(states));
        QTRY_COMPARE(m_service->notices.size(), 1);
        // After 300 ms the count must still be one, so a late second notice also fails the test.
        QTest::qWait(300); // and no more come
        QCOMPARE(m_service->notices.size(), 1);
        QCOMPARE(m_service->notices.first().summary, summary);
        QCOMPARE(m_service->notices.first().body, body);
        // The windows are closed so they do not carry over into the next data row.
        for (OutputWindowController* window : helper.outputWindows())
            window->close();
    }
};

VESK_TEST(TestAllMachinesNotice)
#include "TestAllMachinesNotice.moc"
