/*
 * Tests how InstalledProviders decides which Vagrant providers are available, with every input
 * built inside a temporary root: JSON plugin lists, a plugin folder of per-plugin JSON files,
 * executables in a bin folder, and a libvirt socket served by a QLocalServer. sources() points
 * each kind of source at that root, and VAGRANT_HOME is redirected there so the user's own plugin
 * list lands in it too. init() wipes and recreates the root before every test function, so one
 * row's files never reach the next. Data rows pair installed plugins and programs with the
 * provider names expected back; one test follows list changes at run time, and one checks the real
 * system's plugin.
 */
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include "Providers.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VagrantHome.h"

using namespace vesk;

// Which providers count, from real plugin lists, plugin folders, programs and sockets in
// folders of the test's own.
class TestProviders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // Resolves a path under the temporary root; every fixture file and folder is placed through
    // it.
    QString path(const QString& relative) const { return m_root.filePath(relative); }
    // Creates an executable shell script with the given name in bin. A QVERIFY failure inside this
    // helper returns only from the helper: the failure is recorded, but the caller keeps going.
    void program(const QString& name) const
    {
        const QString file = path(QStringLiteral("bin/") + name);
        QVERIFY(test::writeFile(file, "#!/bin/sh\n"));
        // Mode is owner read and execute only, which is enough for the program to exist as an
        // executable file.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ExeOwner));
    }
    // Points each source list at exactly one path under the root. The user's list, which the
    // "user:" rows write, is not among these sources and is reached through the VAGRANT_HOME set
    // in init().
    InstalledProviders::Sources sources() const
    {
        InstalledProviders::Sources sources;
        sources.pluginLists = {path(QStringLiteral("opt/plugins.json"))};
        sources.pluginFolders = {path(QStringLiteral("plugins.d"))};
        sources.libvirtSockets = {path(QStringLiteral("run/libvirt-sock"))};
        sources.programFolders = {path(QStringLiteral("bin"))};
        return sources;
    }

private Q_SLOTS:
    void init()
    {
        // removeRecursively deletes the root folder as well. filePath still gives paths under it,
        // and the mkpath calls below recreate the folders the tests expect to exist.
        QVERIFY(QDir(m_root.path()).removeRecursively());
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("run"))));
        // Sends Vagrant's home into the root without creating it, so followsPluginInstalls starts
        // with no user list at all.
        qputenv("VAGRANT_HOME", path(QStringLiteral("vagrant-home")).toUtf8());
    }
    // Runs once after every test; each init() sets the value again, so it only needs clearing at
    // the very end.
    void cleanupTestCase() { qunsetenv("VAGRANT_HOME"); }

    // The last two rows cover bad input. Unparsable JSON, and an "installed" value that is an
    // array rather than an object, both give an empty list instead of an error.
    void pluginLists_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("names");
        // Plugin names are the keys under "installed". Their values, whether holding fields or
        // empty, play no part, and the names are expected back in this order.
        QTest::newRow("vagrant plugin install")
            << QByteArray(R"({"version":"1","installed":{"vagrant-libvirt":{"gem_version":""},)"
                          R"("vagrant-qemu":{}}})")
            << QStringList{"vagrant-libvirt", "vagrant-qemu"};
        QTest::newRow("none installed")
            << QByteArray(R"({"version":"1","installed":{}})") << QStringList();
        QTest::newRow("not a list") << QByteArray("[1, 2") << QStringList();
        QTest::newRow("installed is not an object")
            << QByteArray(R"({"installed":["vagrant-libvirt"]})") << QStringList();
    }
    void pluginLists()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        QCOMPARE(InstalledProviders::pluginNames(text), names);
    }

    void whatCounts_data()
    {
        QTest::addColumn<QStringList>("plugins"); // "list:", "folder:" or "user:" and a name
        QTest::addColumn<QStringList>("programs");
        // When true, a QLocalServer listens on the libvirt socket path, standing in for a running
        // daemon.
        QTest::addColumn<bool>("socket");
        QTest::addColumn<QStringList>("providers");
        QTest::newRow("nothing") << QStringList() << QStringList() << false << QStringList();
        // libvirt needs the vagrant-libvirt plugin together with either virsh or a live socket.
        // This row and the next show each pairing counting; the two rows after show that either
        // half alone does not.
        QTest::newRow("Debian's vagrant-libvirt and virsh")
            << QStringList{"folder:vagrant-libvirt"} << QStringList{"virsh"} << false
            << QStringList{"libvirt"};
        // The plugin comes from the user's list under VAGRANT_HOME, and the libvirt sign is the
        // listening socket rather than a program.
        QTest::newRow("vagrant-libvirt and a running daemon")
            << QStringList{"user:vagrant-libvirt"} << QStringList() << true
            << QStringList{"libvirt"};
        QTest::newRow("vagrant-libvirt without libvirt")
            << QStringList{"list:vagrant-libvirt"} << QStringList() << false << QStringList();
        // A live socket and virsh together still give nothing without the plugin.
        QTest::newRow("virsh without the plugin")
            << QStringList() << QStringList{"virsh"} << true << QStringList();
        // docker counts from its program alone, with no plugin needed.
        QTest::newRow("docker comes with Vagrant")
            << QStringList() << QStringList{"docker"} << false << QStringList{"docker"};
        // vmware_desktop needs both its plugin and vmrun, while prlctl alone gives parallels.
        // Names are expected in this order.
        QTest::newRow("VMware needs its plugin and vmrun")
            << QStringList{"user:vagrant-vmware-desktop"} << QStringList{"vmrun", "prlctl"} << false
            << QStringList{"vmware_desktop", "parallels"};
        QTest::newRow("vmrun alone")
            << QStringList() << QStringList{"vmrun"} << false << QStringList();
        // qemu counts from its plugin alone, with no program or socket.
        QTest::newRow("QEMU's plugin")
            << QStringList{"list:vagrant-qemu"} << QStringList() << false << QStringList{"qemu"};
    }
    void whatCounts()
    {
        QFETCH(QStringList, plugins);
        QFETCH(QStringList, programs);
        QFETCH(bool, socket);
        QFETCH(QStringList, providers);
        QStringList list;
        QStringList user;
        for (const QString& plugin : plugins) {
            // section(u':', 1) keeps everything after the first colon, so "list:vagrant-qemu"
            // gives "vagrant-qemu".
            const QString name = plugin.section(u':', 1);
            // Folder plugins each become their own empty JSON file. List and user plugins become
            // entries in the two plugins.json files written below.
            if (plugin.startsWith(QLatin1String("folder:")))
                QVERIFY(test::writeFile(path(QStringLiteral("plugins.d/%1.json").arg(name)), "{}"));
            else
                (plugin.startsWith(QLatin1String("list:")) ? list : user)
                    .append(QStringLiteral("\"%1\":{}").arg(name));
        }
        // Builds a list in the same shape as the pluginLists rows: for example, a single
        // "vagrant-qemu" entry gives {"version":"1","installed":{"vagrant-qemu":{}}}, and no
        // entries give installed {}.
        const auto pluginList = [](const QStringList& entries) {
            return QStringLiteral("{\"version\":\"1\",\"installed\":{%1}}")
                .arg(entries.join(u','))
                .toUtf8();
        };
        // Both lists are written even when empty, so every row has the same set of files and only
        // their entries differ.
        QVERIFY(test::writeFile(path(QStringLiteral("opt/plugins.json")), pluginList(list)));
        QVERIFY(test::writeFile(QDir(vagrantHome()).filePath(QStringLiteral("plugins.json")),
                                pluginList(user)));
        for (const QString& name : programs)
            program(name);
        // The server stays listening until it leaves scope at the end of the test, so it outlives
        // the names() check below.
        QLocalServer daemon;
        if (socket)
            QVERIFY(daemon.listen(path(QStringLiteral("run/libvirt-sock"))));

        // Constructed only after every fixture exists, so the first names() sees the finished
        // setup.
        InstalledProviders installed(sources());
        QCOMPARE(installed.names(), providers);
    }

    // A plugin installed while Vesk runs counts at the next click, without a restart; the
    // lists are not read again until something changes.
    void followsPluginInstalls()
    {
        // virsh alone does not count, so the plugin list arriving later is the only thing that can
        // change the answer.
        program(QStringLiteral("virsh"));
        InstalledProviders installed(sources());
        QCOMPARE(installed.names(), QStringList());

        // `vagrant plugin install` creates Vagrant's home and writes its list there.
        const QString list = QDir(vagrantHome()).filePath(QStringLiteral("plugins.json"));
        // Written under a temporary name and then renamed into place, so the list appears whole in
        // a single step.
        QVERIFY(test::writeFile(list + QStringLiteral(".tmp"),
                                R"({"version":"1","installed":{"vagrant-libvirt":{}}})"));
        QVERIFY(QFile::rename(list + QStringLiteral(".tmp"), list));
        // QTRY_COMPARE retries while running the event loop, so an answer that changes
        // asynchronously still passes within its timeout.
        QTRY_COMPARE(installed.names(), QStringList{QStringLiteral("libvirt")});

        QVERIFY(
            test::writeFile(list + QStringLiteral(".tmp"), R"({"version":"1","installed":{}})"));
        // The old list is removed before the new one is renamed in, so the file is briefly
        // missing; names() must still settle on empty.
        QVERIFY(QFile::remove(list));
        QVERIFY(QFile::rename(list + QStringLiteral(".tmp"), list));
        QTRY_COMPARE(installed.names(), QStringList());
    }

    // Debian's own vagrant-libvirt, where the set-up installed it.
    void theSystemsLibvirt()
    {
        // Uses the default sources and runs only where the system plugin folder holds
        // vagrant-libvirt; elsewhere the test is skipped.
        if (!QFile::exists(
                QStringLiteral("/usr/share/vagrant-plugins/plugins.d/vagrant-libvirt.json")))
            QSKIP("vagrant-libvirt is not installed (scripts/setup.sh installs it)");
        InstalledProviders installed;
        // On failure, the message lists the provider names that were found.
        QVERIFY2(installed.names().contains(QStringLiteral("libvirt")),
                 qPrintable(installed.names().join(u',')));
    }
};

VESK_TEST(TestProviders)
#include "TestProviders.moc"
