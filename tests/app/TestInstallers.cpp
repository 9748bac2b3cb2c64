/*
 * Tests the app delegate's Linux install actions end to end. A fake PackageKit object on a private
 * D-Bus session bus records install requests and can answer with errors. A loopback HTTP server
 * stands in for the download host, and a recording workspace catches the files and URLs the app
 * would open. init claims the service name again and resets every recorded list before each test,
 * so a test that unregisters the service affects only itself. Each test writes its own os-release
 * file and points SoftwareInstaller at it, and cleanup restores the system path.
 */
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QMenu>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "DocumentController.h"
#include "DownloadWindowController.h"
#include "Fakes.h"
#include "LocalHttpServer.h"
#include "SoftwareInstaller.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;
using vesk::test::LocalHttpServer;

namespace {

// Tests unregister this bus name from the fake's connection to make the desktop look as if it has
// no PackageKit session service.
const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");

// PackageKit's session interface as far as Vesk uses it: records each call and answers as told.
class FakePackageKit : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Modify2")

public:
    // The connection is kept so that the slots can send their delayed error replies on the same
    // connection they were called over.
    explicit FakePackageKit(QDBusConnection connection) : m_connection(connection) {}

    // Each InstallPackageNames call appends its own package list, so a test can compare the exact
    // sequence of requests and their count.
    QList<QStringList> calls;
    // Desktop id passed by the most recent InstallPackageNames call; each call overwrites it.
    QString desktopId;
    /// Empty: the packages are installed; else the name of the error to answer with.
    QString errorName;
    // Paths from every InstallPackageFiles call, appended into one flat list.
    QStringList files;
    /// The same for package files.
    QString fileErrorName;

public Q_SLOTS:
    // QtDBus passes the incoming message as the last argument. With errorName empty the slot just
    // returns and QtDBus sends the normal empty reply; otherwise it answers with an error of that
    // name.
    void InstallPackageNames(const QStringList& packages, const QString& interaction,
                             const QString& desktop, const QVariantMap& platformData,
                             const QDBusMessage& message)
    {
        Q_UNUSED(interaction)
        Q_UNUSED(platformData)
        calls.append(packages);
        desktopId = desktop;
        if (!errorName.isEmpty()) {
            // Marking the reply as delayed stops QtDBus from also sending its automatic success
            // reply after the slot returns.
            message.setDelayedReply(true);
            m_connection.send(message.createErrorReply(errorName, QStringLiteral("not today")));
        }
    }

    // Works like InstallPackageNames but answers with fileErrorName. vendorPackageOtherwise looks
    // for the fixed message text in the alert the app shows.
    void InstallPackageFiles(const QStringList& paths, const QString& interaction,
                             const QString& desktop, const QVariantMap& platformData,
                             const QDBusMessage& message)
    {
        Q_UNUSED(interaction)
        Q_UNUSED(desktop)
        Q_UNUSED(platformData)
        files.append(paths);
        // An empty fileErrorName means the file install succeeds.
        if (!fileErrorName.isEmpty()) {
            message.setDelayedReply(true);
            m_connection.send(
                message.createErrorReply(fileErrorName, QStringLiteral("the disk is full")));
        }
    }

private:
    QDBusConnection m_connection;
};

} // namespace

// Install VirtualBox / Install Vagrant on Linux: the desktop's installer over a private session
// bus, the vendor's package from a loopback server, or the download page.
class TestInstallers : public QObject
{
    Q_OBJECT

    test::PrivateSessionBus m_bus;
    // Created in initTestCase only after the private bus is up, and kept for the whole test case.
    std::unique_ptr<FakePackageKit> m_packageKit;
    std::unique_ptr<LocalHttpServer> m_server;
    // After init the shared Workspace slot owns this object; the raw pointer is only used to read
    // its recorded calls.
    RecordingWorkspace* m_workspace = nullptr;
    // Holds the os-release files written by osRelease; it is removed together with the test
    // object.
    QTemporaryDir m_folder;

    // Writes the given text as an os-release file and makes SoftwareInstaller read it instead of
    // the system file. A failed write is recorded as a failure and returns from this helper before
    // the path is changed.
    void osRelease(const QByteArray& text)
    {
        const QString path = m_folder.filePath(QStringLiteral("os-release"));
        QVERIFY(test::writeFile(path, text));
        SoftwareInstaller::setOsReleasePath(path);
    }
    // Targets of the workspace calls of one kind, such as openUrl or openFile, in the order they
    // were made.
    QStringList calls(const QString& kind) const
    {
        QStringList targets;
        for (const RecordingWorkspace::Call& call : m_workspace->calls) {
            if (call.kind == kind)
                targets.append(call.target);
        }
        return targets;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A session bus of this test's own, before anything in the process connects to one.
        const QByteArray address = m_bus.start();
        QVERIFY2(!address.isEmpty(), "dbus-daemon could not be started");
        // The connection is named "fake" so that init and the tests can reach it again with
        // connectToBus, which returns the existing connection of that name.
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake"));
        QVERIFY(service.isConnected());
        m_packageKit = std::make_unique<FakePackageKit>(service);
        // ExportAllSlots makes both public slots callable as methods of the interface named in
        // Q_CLASSINFO at kPath.
        QVERIFY(service.registerObject(kPath, m_packageKit.get(), QDBusConnection::ExportAllSlots));
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
    }
    // Disconnecting the named connection also drops the service name it held on the private bus.
    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("fake")); }
    void init()
    {
        // Each test gets a fresh recording workspace, and setShared takes ownership of it, so
        // calls from an earlier test cannot leak in.
        m_workspace = new RecordingWorkspace;
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
        m_packageKit->calls.clear();
        m_server->clearRequests();
        m_packageKit->errorName.clear();
        m_packageKit->files.clear();
        m_packageKit->fileErrorName.clear();
        // Claims the PackageKit name again in case the previous test unregistered it.
        QDBusConnection::connectToBus(QString(), QStringLiteral("fake")).registerService(kService);
        // Empties the downloads folder so the stored-file and content checks see only this test's
        // download.
        QDir(DownloadWindowController::downloadsFolder()).removeRecursively();
        QDir().mkpath(DownloadWindowController::downloadsFolder());
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        // Restores the system os-release path so that no later code keeps reading a file from the
        // temporary folder.
        SoftwareInstaller::setOsReleasePath(QStringLiteral("/etc/os-release"));
    }

    void desktopInstallerComesFirst_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("errorName");
        // An empty error name makes the fake succeed. The cancelled row checks that a user's
        // refusal in the desktop dialog does not lead to a download either.
        QTest::newRow("vagrant installed") << "vagrant"
                                           << "";
        QTest::newRow("virtualbox installed") << "virtualbox"
                                              << "";
        QTest::newRow("cancelled in the desktop's dialog")
            << "vagrant"
            << "org.freedesktop.PackageKit.Modify.Cancelled";
    }
    void desktopInstallerComesFirst()
    {
        QFETCH(QString, product);
        QFETCH(QString, errorName);
        m_packageKit->errorName = errorName;
        // Ubuntu packages both (Debian has no VirtualBox: see below).
        osRelease("ID=ubuntu\nID_LIKE=debian\n");
        DocumentController documents;
        AppDelegate delegate(documents);
        // Points downloads at the loopback server, so any fallback download shows up in its
        // request log.
        delegate.setDownloadHost(m_server->url(QString()).toString());
        if (product == QLatin1String("vagrant"))
            delegate.installVagrant();
        else
            delegate.installVirtualBox();
        // Polls until the fake has seen exactly one call that names the product as its single
        // package.
        QTRY_COMPARE(m_packageKit->calls, QList<QStringList>{QStringList{product}});
        QCOMPARE(m_packageKit->desktopId, QStringLiteral("vesk.desktop"));
        // Gives a late fallback, such as a download or an opened URL, time to appear before the
        // negative checks below.
        QTest::qWait(300);
        // Nothing downloaded or opened: the desktop's installer did it, or the user said no.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(m_workspace->calls.isEmpty());
    }

    // Debian and Fedora package no VirtualBox: their libvirt provider is offered instead, and
    // its installation page when the desktop has no installer.
    void libvirtWhereThereIsNoVirtualBox_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<bool>("serviceThere");
        QTest::addColumn<QStringList>("packages");
        // Debian asks for the provider plus the system daemon and Fedora only for the provider.
        // Without the service, the provider's installation page opens instead.
        QTest::newRow("Debian") << QByteArray("ID=debian\n") << true
                                << QStringList{"vagrant-libvirt", "libvirt-daemon-system"};
        QTest::newRow("Fedora") << QByteArray("ID=fedora\n") << true
                                << QStringList{"vagrant-libvirt"};
        QTest::newRow("Debian without PackageKit")
            << QByteArray("ID=debian\n") << false << QStringList();
    }
    void libvirtWhereThereIsNoVirtualBox()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(bool, serviceThere);
        QFETCH(QStringList, packages);
        // The name is removed before the delegate is built, so the app finds no installer service
        // from the start.
        if (!serviceThere)
            QDBusConnection::connectToBus(QString(), QStringLiteral("fake"))
                .unregisterService(kService);
        this->osRelease(osRelease);
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.setDownloadHost(m_server->url(QString()).toString());
        // The item is found by object name: on these systems it keeps its VirtualBox object name
        // while its text offers the libvirt provider.
        QMenu menu;
        delegate.populateApplicationMenu(&menu);
        QAction* item = nullptr;
        for (QAction* action : menu.actions()) {
            if (action->objectName() == QLatin1String("actionInstallVirtualBox"))
                item = action;
        }
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Install libvirt Provider..."));
        item->trigger();
        if (serviceThere) {
            QTRY_COMPARE(m_packageKit->calls, QList<QStringList>{packages});
            QTest::qWait(300);
            QVERIFY(m_workspace->calls.isEmpty());
        } else {
            QTRY_COMPARE(
                calls(QStringLiteral("openUrl")),
                QStringList{QStringLiteral(
                    "https://vagrant-libvirt.github.io/vagrant-libvirt/installation.html")});
        }
        // Nothing of VirtualBox's is downloaded.
        QVERIFY(m_server->requests().isEmpty());
    }

    // The vendor's package, verified, goes to the system's package installer, else (no such
    // service) to the desktop's handler for it. An installer that says no is heard, and the
    // package goes nowhere else.
    void vendorPackageOtherwise_data()
    {
        // In mode "none" the service is unregistered. Any other mode makes package-name installs
        // fail so the app falls back to the vendor package, and mode "fails" makes the file
        // install fail as well.
        QTest::addColumn<QString>("packageKit");
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("path");
        QTest::newRow("no PackageKit, Ubuntu")
            << "none" << QByteArray("NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n") << "vagrant"
            << "/vagrant.deb";
        QTest::newRow("PackageKit installs the file, openSUSE")
            << "file only" << QByteArray("ID=\"opensuse-leap\"\nID_LIKE=\"suse opensuse\"\n")
            << "virtualbox"
            << "/virtualbox.rpm";
        QTest::newRow("PackageKit fails, openSUSE")
            << "fails" << QByteArray("ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n")
            << "vagrant"
            << "/vagrant.rpm";
    }
    void vendorPackageOtherwise()
    {
        QFETCH(QString, packageKit);
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, product);
        QFETCH(QString, path);
        if (packageKit == QLatin1String("none"))
            QDBusConnection::connectToBus(QString(), QStringLiteral("fake"))
                .unregisterService(kService);
        else
            m_packageKit->errorName = QStringLiteral("org.freedesktop.PackageKit.Modify.Failed");
        // The file install fails with the same error name as the name install.
        if (packageKit == QLatin1String("fails"))
            m_packageKit->fileErrorName = m_packageKit->errorName;
        this->osRelease(osRelease);
        // The payload begins with a header chosen by the path's extension and is padded with 5000
        // bytes. Its exact bytes are compared with the stored file at the end.
        const QByteArray body =
            (path.endsWith(QLatin1String(".deb")) ? QByteArray("!<arch>\ndebian-binary   0  ")
                                                  : QByteArray("\xED\xAB\xEE\xDB\x03\x00")) +
            QByteArray(5000, 'p');
        m_server->setResponse(path, LocalHttpServer::Response::text(body));
        // Lists the payload's real SHA-256 in "hash, two spaces, file name" form. The file name is
        // the path without its leading slash, so /vagrant.deb is listed as vagrant.deb.
        m_server->setResponse(
            QStringLiteral("/SHA256SUMS"),
            LocalHttpServer::Response::text(
                QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "  " +
                path.mid(1).toUtf8() + "\n"));
        QList<Alert> alerts;
        // Records each alert instead of showing it and answers with a default response, so the
        // failure text can be inspected.
        AlertPresenter::setResponder([&alerts](QWidget*, const Alert& alert) {
            alerts.append(alert);
            return AlertResponse{};
        });
        // The responder captures the local alerts list by reference, so it is cleared on every
        // exit from this function, including early returns from failed checks.
        const auto restore = qScopeGuard([] { AlertPresenter::setResponder({}); });
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.setDownloadHost(m_server->url(QString()).toString());
        if (product == QLatin1String("vagrant"))
            delegate.installVagrant();
        else
            delegate.installVirtualBox();
        // Waits up to ten seconds, instead of QTRY's default, for exactly one request for the
        // package.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsFor(path).size(), 1, 10000);
        // The downloaded file is expected in the downloads folder under the path's file name, for
        // example vagrant.rpm.
        const QString stored =
            QDir(DownloadWindowController::downloadsFolder()).filePath(path.mid(1));
        // A failed file install must produce exactly one alert that quotes the fake's message and
        // names the stored file. The file must not then be handed to the desktop's opener.
        if (packageKit == QLatin1String("fails")) {
            QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 10000);
            QVERIFY2(
                alerts.first().informativeText.contains(QStringLiteral("said: the disk is full")),
                qPrintable(alerts.first().informativeText));
            QVERIFY(alerts.first().informativeText.contains(stored));
            QCOMPARE(m_packageKit->files, QStringList{stored});
            // A short wait so that a late openFile would still be caught.
            QTest::qWait(200);
            QVERIFY(calls(QStringLiteral("openFile")).isEmpty());
        } else if (packageKit == QLatin1String("file only")) {
            QTRY_COMPARE_WITH_TIMEOUT(m_packageKit->files, QStringList{stored}, 10000);
            QTest::qWait(200);
            QVERIFY(calls(QStringLiteral("openFile")).isEmpty());
        } else {
            // Without the service, the stored package goes to the workspace's openFile, with no
            // file install and no alert.
            QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("openFile")), QStringList{stored},
                                      10000);
            QCOMPARE(m_packageKit->files.size(), 0);
            QVERIFY(alerts.isEmpty());
        }
        // In every mode the stored bytes equal the served bytes, the package is fetched only once,
        // and the name install is tried once unless the service was absent.
        QCOMPARE(test::readFile(stored), body);
        QCOMPARE(m_server->requestsFor(path).size(), 1);
        QCOMPARE(m_packageKit->calls.size(), packageKit == QLatin1String("none") ? 0 : 1);
    }

    // KDE Plasma, Xfce and sway have no PackageKit session service: when the vendor's package
    // cannot be downloaded either, the download page is the last step, and the window says so.
    void downloadPageWhenTheDownloadFails()
    {
        // With no service, a 404 for the package and a placeholder hash in SHA256SUMS, the
        // download itself fails.
        QDBusConnection::connectToBus(QString(), QStringLiteral("fake"))
            .unregisterService(kService);
        osRelease("ID=debian\n");
        m_server->setResponse(QStringLiteral("/vagrant.deb"),
                              LocalHttpServer::Response::text("gone", 404));
        m_server->setResponse(
            QStringLiteral("/SHA256SUMS"),
            LocalHttpServer::Response::text(QByteArray(64, 'a') + "  vagrant.deb\n"));
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.setDownloadHost(m_server->url(QString()).toString());
        delegate.installVagrant();
        QTRY_COMPARE_WITH_TIMEOUT(
            calls(QStringLiteral("openUrl")),
            QStringList{QStringLiteral("https://developer.hashicorp.com/vagrant/install")}, 10000);
        QCOMPARE(m_server->requestsFor(QStringLiteral("/vagrant.deb")).size(), 1);
        QVERIFY(calls(QStringLiteral("openFile")).isEmpty());
        // Searches the top-level widgets for the download window; if there were several, the last
        // one found would be used.
        DownloadWindowController* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* download = qobject_cast<DownloadWindowController*>(widget))
                window = download;
        }
        QVERIFY(window);
        // The window must end in the Failed state and tell the user that the fallback page was
        // opened.
        QCOMPARE(window->state(), DownloadWindowController::State::Failed);
        QVERIFY2(window->failureText().contains(
                     QStringLiteral("The download page is open in your browser: "
                                    "https://developer.hashicorp.com/vagrant/install")),
                 qPrintable(window->failureText()));
        test::saveScreenshot(window, QStringLiteral("download-failed-page-opened"));
        // Deleting the window keeps this top-level from being found by a later test's search.
        delete window;
    }

    // Arch has no known package format, so the download page opens directly and the server sees no
    // request at all.
    void downloadPageWhenTheFormatIsUnknown()
    {
        QDBusConnection::connectToBus(QString(), QStringLiteral("fake"))
            .unregisterService(kService);
        osRelease("ID=arch\n");
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.setDownloadHost(m_server->url(QString()).toString());
        delegate.installVagrant();
        QTRY_COMPARE(
            calls(QStringLiteral("openUrl")),
            QStringList{QStringLiteral("https://developer.hashicorp.com/vagrant/install")});
        QVERIFY(m_server->requests().isEmpty());
    }

    // Formats come from ID and from ID_LIKE, quoted or not: Mint and Rocky match only through
    // their ID_LIKE lists. Arch and empty input give an empty format.
    void packageFormats_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("format");
        QTest::newRow("Debian") << QByteArray("ID=debian\n") << "deb";
        QTest::newRow("Mint, quoted")
            << QByteArray("ID=\"linuxmint\"\nID_LIKE=\"ubuntu debian\"\n") << "deb";
        QTest::newRow("Rocky") << QByteArray("ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n")
                               << "rpm";
        QTest::newRow("Arch") << QByteArray("ID=arch\n") << "";
        QTest::newRow("nothing") << QByteArray() << "";
    }
    void packageFormats()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, format);
        QCOMPARE(SoftwareInstaller::packageFormat(osRelease), format);
    }
};

VESK_TEST(TestInstallers)
#include "TestInstallers.moc"
