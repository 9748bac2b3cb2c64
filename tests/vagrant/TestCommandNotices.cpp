/*
 * Checks that the end of a prune command is told as a desktop notice only when nobody is watching
 * its output window, and that a download's progress reaches the taskbar entry. A private session
 * bus carries a FakeNotifications object exported on a connection named "fake". Each test runs a
 * shell script in place of vagrant through VagrantHelper, then reads the notices the fake recorded
 * or sends D-Bus signals back to the program. runCommand sets the script's exit status before
 * starting it, so one row can end in "Error" and the rest in "Complete". closeRunning hides a
 * running window while keeping its command alive, and FakeDock collects LauncherEntry updates.
 */
#include <algorithm>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopNotices.h"
#include "FakeNotifications.h"
#include "OutputWindowController.h"
#include "Settings.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VagrantHelper.h"
#include "WidgetTestSupport.h"

using namespace vesk;

namespace {

using test::FakeNotifications;
// The object path stays exported for the whole case, while the service name is registered again in
// each init and dropped in withoutAServiceNothingIsShown.
const QString kService = test::FakeNotifications::service();
const QString kPath = test::FakeNotifications::path();

// Closes the window of a running command as a user does: the window asks, "Keep Running".
void closeRunning(OutputWindowController* window)
{
    // Closing while the command runs asks for confirmation instead of closing; "Keep Running"
    // hides the window but lets the command finish, so its end comes with nobody watching.
    window->close();
    QMessageBox* box = test::shownAlert();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Stop “%1”?").arg(window->windowTitle()));
    QVERIFY(test::pressAlertButton(box, QStringLiteral("Keep Running")));
    QTRY_VERIFY(!window->isVisible());
}

// The taskbar entry's side of com.canonical.Unity.LauncherEntry: records each update.
class FakeDock : public QObject
{
    Q_OBJECT

public:
    // One properties map per Update signal, in arrival order; the progress test reads the last one
    // for the hidden state and the visible ones for the percentages.
    QList<QVariantMap> updates;

public Q_SLOTS:
    void update(const QString& uri, const QVariantMap& properties)
    {
        // Updates for any other launcher entry are ignored.
        if (uri == QStringLiteral("application://vesk.desktop"))
            updates.append(properties);
    }
};

} // namespace

// The end of a command told on the desktop, through a private session bus and a stand-in
// notification service; vagrant is a stand-in script that says one thing and ends as told.
class TestCommandNotices : public QObject
{
    Q_OBJECT

    test::PrivateSessionBus m_bus;
    // Records each Notify call it receives in notices, which init clears before every test.
    std::unique_ptr<FakeNotifications> m_service;
    QTemporaryDir m_folder;
    std::unique_ptr<VagrantHelper> m_helper;

    // connectToBus with an existing name returns that connection whatever the address, so this
    // reaches the bus opened in initTestCase.
    QDBusConnection fake() const
    {
        return QDBusConnection::connectToBus(QString(), QStringLiteral("fake"));
    }

    // Runs the prune command to its end; `whileRunning` acts on its window first.
    OutputWindowController*
    runCommand(int exitStatus, const std::function<void(OutputWindowController*)>& whileRunning)
    {
        // The script exits with ${VESK_FAKE_EXIT:-0}, and the variable is set before the process
        // starts so it inherits it; for example, 1 gives the "Error:" title in the "behind" row.
        qputenv("VESK_FAKE_EXIT", QByteArray::number(exitStatus));
        bool done = false;
        m_helper->pruneVagrantWithCompletionHandler([&done] { done = true; });
        // The newest output window is the one for this command; whileRunning acts on it while the
        // script sleeps for 0.5 s.
        OutputWindowController* window = m_helper->outputWindows().last();
        whileRunning(window);
        // A null result means the completion handler did not run within 20 s, and callers QVERIFY
        // it.
        if (!QTest::qWaitFor([&done] { return done; }, 20000))
            return nullptr;
        return window;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An empty address means the private daemon did not start.
        const QByteArray address = m_bus.start();
        QVERIFY2(!address.isEmpty(), "dbus-daemon could not be started");
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake"));
        QVERIFY(service.isConnected());
        m_service = std::make_unique<FakeNotifications>();
        // ExportAllSlots lets calls from the program on this path reach the fake's slots.
        QVERIFY(service.registerObject(kPath, m_service.get(), QDBusConnection::ExportAllSlots));

        const QString vagrant = m_folder.filePath(QStringLiteral("vagrant"));
        // The script prints one line, then a green line containing <, > and &, then an empty line;
        // the notice body must be that green line without its colour codes and with the markup
        // characters escaped.
        QVERIFY(test::writeFile(vagrant, "#!/bin/sh\nprintf 'Pruning <old> & gone...\\n"
                                         "\\033[0;32mPruned <2> & done.\\033[0m\\n\\n'\n"
                                         "sleep 0.5\n"
                                         "exit \"${VESK_FAKE_EXIT:-0}\"\n"));
        QVERIFY(
            QFile::setPermissions(vagrant, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        VagrantHelper::Options options;
        // Only the script is offered as the vagrant executable.
        options.vagrantCandidates = {vagrant};
        options.watchIndex = false;
        m_helper = std::make_unique<VagrantHelper>(options);
        m_helper->setAnnounceEnds(true);
    }
    void cleanupTestCase()
    {
        m_helper.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    }
    void init()
    {
        QVERIFY(fake().registerService(kService));
        m_service->notices.clear();
        // Clears stored preferences so the auto-close setting from one row does not carry over to
        // the next.
        UserDefaults::standard().clear();
    }
    void cleanup()
    {
        // Leftover windows are closed so they cannot stay in front of the next test's windows.
        for (OutputWindowController* window : m_helper->outputWindows())
            window->close();
        UserDefaults::standard().clear();
    }

    // Each row gives how the window is left while the command runs, the exit status, and the
    // expected summary; an empty summary means no notice should come.
    void endsNobodyWatchesAreAnnounced_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("summary");
        QTest::newRow("closed by the user")
            << "closed" << 0 << "Complete: Pruning Vagrant Box Cache...";
        QTest::newRow("closed by auto-close")
            << "auto-close" << 0 << "Complete: Pruning Vagrant Box Cache...";
        QTest::newRow("behind another window")
            << "behind" << 1 << "Error: Pruning Vagrant Box Cache...";
        QTest::newRow("minimised") << "minimised" << 0 << "Complete: Pruning Vagrant Box Cache...";
        QTest::newRow("watched") << "watched" << 0 << "";
    }
    void endsNobodyWatchesAreAnnounced()
    {
        QFETCH(QString, how);
        QFETCH(int, exitStatus);
        QFETCH(QString, summary);
        if (how == QStringLiteral("auto-close"))
            settings::autoCloseOutputWindow.setValue(true);
        // A plain window that takes focus in the "behind" row.
        QWidget other;
        OutputWindowController* window = runCommand(exitStatus, [&](OutputWindowController* w) {
            if (how == QStringLiteral("closed")) {
                closeRunning(w);
            } else if (how == QStringLiteral("behind")) {
                other.show();
                other.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&other));
            } else if (how == QStringLiteral("minimised")) {
                w->showMinimized();
            } else {
                // The "watched" row: the output window stays active until the end, so nothing is
                // announced.
                QVERIFY(QTest::qWaitForWindowActive(w));
            }
        });
        QVERIFY(window);
        if (summary.isEmpty()) {
            // Gives a notice 500 ms to arrive before asserting that none did.
            QTest::qWait(500);
            QVERIFY(m_service->notices.isEmpty());
            return;
        }
        QTRY_COMPARE(m_service->notices.size(), 1);
        const FakeNotifications::Notice& notice = m_service->notices.first();
        QCOMPARE(notice.summary, summary);
        QCOMPARE(notice.summary, window->windowTitle());
        QCOMPARE(notice.appName, QStringLiteral("Vesk"));
        QCOMPARE(notice.icon, QStringLiteral("vesk"));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("vesk"));
        // Vesk's icon as pixels too: a service finds the name only where the package's icon is
        // installed (GNOME drew a broken image, Xfce a generic one).
        const auto image =
            qvariant_cast<QDBusArgument>(notice.hints.value(QStringLiteral("image-data")));
        // image-data is read in its spec order: width, height, rowstride, has-alpha, bits per
        // sample, channels, bytes.
        int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
        bool alpha = false;
        QByteArray pixels;
        image.beginStructure();
        image >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
        image.endStructure();
        QCOMPARE(width, 48);
        QCOMPARE(height, 48);
        QCOMPARE(channels, 4);
        QCOMPARE(bits, 8);
        QVERIFY(alpha);
        // The byte count must be rowstride times height; for example, 48 rows of at least 192
        // bytes each.
        QCOMPARE(pixels.size(), qsizetype(stride) * height);
        QVERIFY(pixels.count(char(0)) < pixels.size() / 2); // a picture, not a blank
        // The last thing the command said, its colours gone; the service reads markup, so no
        // markup can come from the command.
        QCOMPARE(notice.body, QStringLiteral("Pruned &lt;2&gt; &amp; done."));
        // Actions alternate key and label, so "default", the activation key, is shown as "Show".
        QCOMPARE(notice.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));
    }

    // A download's progress shows on the taskbar entry where a dock reads it, and goes when the
    // command has ended.
    void progressReachesTheTaskbarEntry()
    {
        FakeDock dock;
        // An empty service and path match Update signals from any sender and object.
        QVERIFY(fake().connect(
            QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"), &dock, SLOT(update(QString, QVariantMap))));
        const QString vagrant = m_folder.filePath(QStringLiteral("progress/vagrant"));
        // The script prints 10, 35 and 60 percent, each overwriting the line with \r and ESC[K,
        // 0.3 s apart, and then "Downloaded.".
        QVERIFY(test::writeFile(vagrant, "#!/bin/sh\nfor p in 10 35 60; do printf '\\r\\033[K"
                                         "Progress: %s%% (Rate: 1M/s)' $p; sleep 0.3; done\n"
                                         "printf '\\r\\033[KDownloaded.\\n'\n"));
        QVERIFY(
            QFile::setPermissions(vagrant, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        VagrantHelper::Options options;
        options.vagrantCandidates = {vagrant};
        options.watchIndex = false;
        // A helper of its own, so this script runs instead of the prune one.
        VagrantHelper helper(options);
        bool done = false;
        helper.pruneVagrantWithCompletionHandler([&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        // The last update must hide the progress once the command has ended.
        QTRY_VERIFY(!dock.updates.isEmpty() &&
                    !dock.updates.last().value(QStringLiteral("progress-visible")).toBool());
        QList<double> shown;
        for (const QVariantMap& update : std::as_const(dock.updates)) {
            if (update.value(QStringLiteral("progress-visible")).toBool())
                shown.append(update.value(QStringLiteral("progress")).toDouble());
        }
        // A busy machine may read two percentages at once and show only the later one.
        QVERIFY2(!shown.isEmpty() && shown.last() == 0.60,
                 qPrintable(QString::number(shown.size())));
        // Percentages must never go backwards, and each must be a fraction the script printed; for
        // example, 35% becomes 0.35.
        QVERIFY(std::is_sorted(shown.cbegin(), shown.cend()));
        for (const double fraction : std::as_const(shown))
            QVERIFY(QList<double>({0.10, 0.35, 0.60}).contains(fraction));
        // The window is closed while the local helper still exists.
        helper.outputWindows().last()->close();
    }

    void activatingTheNoticeBringsTheWindowBack()
    {
        QSignalSpy shown(&DesktopNotices::shared(), &DesktopNotices::shown);
        OutputWindowController* window =
            runCommand(0, [](OutputWindowController* w) { closeRunning(w); });
        QVERIFY(window);
        QVERIFY(shown.wait(5000));
        // The first argument of the first shown signal is the notice's id.
        const uint id = shown.first().first().toUInt();
        QVERIFY(!window->isVisible());

        // Another notice's activation, or another action, does nothing.
        for (const QVariantList& arguments : {QVariantList{id + 100, QStringLiteral("default")},
                                              QVariantList{id, QStringLiteral("other")}}) {
            QDBusMessage signal =
                QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("ActionInvoked"));
            signal.setArguments(arguments);
            QVERIFY(fake().send(signal));
        }
        // Gives the two wrong signals 300 ms to be handled before the check.
        QTest::qWait(300);
        QVERIFY(!window->isVisible());

        // A service of version 1.2 sends an activation token first: on Wayland the window may
        // come to the front only with it, and Qt's Wayland plugin takes it from the environment.
        qunsetenv("XDG_ACTIVATION_TOKEN");
        QDBusMessage token =
            QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("ActivationToken"));
        token << id << QStringLiteral("token-from-the-service");
        QVERIFY(fake().send(token));
        QDBusMessage activated =
            QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("ActionInvoked"));
        activated << id << QStringLiteral("default");
        QVERIFY(fake().send(activated));
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-from-the-service"));
        qunsetenv("XDG_ACTIVATION_TOKEN");
        // Activating the notice leaves nothing pending.
        QCOMPARE(DesktopNotices::shared().pendingCount(), 0);
    }

    void withoutAServiceNothingIsShown()
    {
        // With no owner of the service name, no notice may be sent, though the window's title
        // still shows the outcome.
        QVERIFY(fake().unregisterService(kService));
        QSignalSpy shown(&DesktopNotices::shared(), &DesktopNotices::shown);
        OutputWindowController* window =
            runCommand(0, [](OutputWindowController* w) { closeRunning(w); });
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Complete: Pruning Vagrant Box Cache..."));
        QTest::qWait(500);
        QVERIFY(shown.isEmpty());
        QVERIFY(m_service->notices.isEmpty());
    }
};

VESK_TEST(TestCommandNotices)
#include "TestCommandNotices.moc"
