/*
 * Tests DownloadWindowController's installer downloads against a LocalHttpServer on the loopback
 * interface. A RecordingWorkspace installed as the shared Workspace records the files the
 * controller opens, in place of opening them. Each download test serves a package, together with
 * the SHA256SUMS list that servePackage keeps in step with it. It then starts a download, waits
 * with waitForEnd, and checks the final state, the Downloads folder and the recorded opens. init
 * and cleanup give every test a fresh server, an empty Downloads folder and an empty checksum
 * list. Other tests call the static checks mayBeSentOn and checksumFor directly, or build a window
 * without any download.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "DownloadWindowController.h"
#include "Fakes.h"
#include "LocalHttpServer.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;
using test::LocalHttpServer;

namespace {

// A list of texts from plain literals.
QStringList list(std::initializer_list<const char*> items)
{
    // Each literal is read as UTF-8, so data rows can be written as brace lists.
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

// A file that starts as an installer package does.
QByteArray packageBytes(int size)
{
    // The body is a repeating a to z pattern whose first four bytes become "xar!": packageBytes(6)
    // gives "xar!ef".
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes.replace(0, 4, "xar!");
}

QByteArray sha256(const QByteArray& bytes)
{
    // Lowercase hex digest, the same form that is written into the SHA256SUMS lines.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The names that appeared in a folder (created or moved in) while this watched it.
class FolderArrivals
{
public:
    // The descriptor is non-blocking, so names() returns once the queue is empty instead of
    // waiting. The watch reports only files created in the folder or moved into it, not writes to
    // existing files.
    explicit FolderArrivals(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK))
    {
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~FolderArrivals() { ::close(m_fd); }
    QStringList names() const
    {
        QStringList names;
        // alignas makes the cast of the buffer to inotify_event valid. Each read returns whole
        // events, and each event has a different length.
        alignas(inotify_event) char buffer[8192];
        ssize_t length;
        // The loop ends when read finds the non-blocking queue empty and returns -1.
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // len is the padded size of the NUL-terminated name that follows the header, so
                // decodeName stops at the NUL. The next event starts after the header plus len
                // bytes: a 16-byte header with len 16 puts it 32 bytes further on.
                if (event->len > 0)
                    names.append(QFile::decodeName(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
};

QStringList downloadsContent()
{
    // Hidden files are included, so a leftover dot-file from a transfer counts as content.
    return QDir(DownloadWindowController::downloadsFolder())
        .entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Waits for the window's download to be over and returns how it ended.
DownloadWindowController::State waitForEnd(DownloadWindowController* window)
{
    using State = DownloadWindowController::State;
    // A window that has already finished or failed is answered at once, because its downloadEnded
    // signal would not come again.
    if (window->state() != State::Ready && window->state() != State::Downloading)
        return window->state();
    QPointer<DownloadWindowController> guard(window);
    // The lambda copies these shared pointers, so it never reads this function's stack after a
    // timeout has returned.
    auto ended = std::make_shared<bool>(false);
    auto state = std::make_shared<DownloadWindowController::State>();
    QObject::connect(window, &DownloadWindowController::downloadEnded, window, [=] {
        *ended = true;
        *state = guard->state();
    });
    // After 20 seconds without an end, Ready is returned; no test expects that state, so the
    // caller's comparison fails.
    if (!QTest::qWaitFor([&] { return *ended; }, 20000))
        return DownloadWindowController::State::Ready;
    return *state;
}

} // namespace

class TestDownloads : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;
    LocalHttpServer* m_server = nullptr;

    QStringList openedFiles() const
    {
        QStringList files;
        // Only openFile calls are counted; calls of other kinds that the workspace records are
        // ignored.
        for (const RecordingWorkspace::Call& call : m_workspace->calls) {
            if (call.kind == QStringLiteral("openFile"))
                files.append(call.target);
        }
        return files;
    }
    // Root URL of the server as text; it is passed as the host that installer paths such as
    // "/vagrant.pkg" are appended to.
    QString host() const { return m_server->url(QString()).toString(); }
    // The package and its line in the checksum list the server publishes beside it.
    void servePackage(const QString& path, const LocalHttpServer::Response& response)
    {
        m_server->setResponse(path, response);
        // Appends one line in the sha256sum text format: the digest, two spaces, then the base
        // name. The list is served again after each package, so it keeps every line added since
        // init.
        m_checksums += sha256(response.body) + "  " + QFileInfo(path).fileName().toUtf8() + '\n';
        m_server->setResponse(QStringLiteral("/SHA256SUMS"),
                              LocalHttpServer::Response::text(m_checksums));
    }
    // Cleared in init. Tests that assign it or clear it partway drop the lines added earlier.
    QByteArray m_checksums;
    QString inDownloads(const QString& name) const
    {
        return QDir(DownloadWindowController::downloadsFolder()).filePath(name);
    }

private Q_SLOTS:
    void init()
    {
        m_workspace = new RecordingWorkspace;
        // Ownership passes to Workspace; m_workspace is kept only to read the recorded calls.
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
        m_server = new LocalHttpServer(this);
        QVERIFY(m_server->listen());
        // Wiping and recreating Downloads makes the name-clash numbering start from a known, empty
        // folder.
        QDir(DownloadWindowController::downloadsFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(DownloadWindowController::downloadsFolder()));
        m_checksums.clear();
    }
    void cleanup()
    {
        // Each test gets a new server, so a close() or a changed response does not carry over to
        // the next test.
        delete m_server;
        m_server = nullptr;
        Workspace::setShared(nullptr);
        // Delivers pending deferred deletes, so windows that scheduled their own deletion are gone
        // before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void installers_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("path");
        QTest::newRow("VirtualBox") << 0 << "Downloading VirtualBox..."
                                    << "The VirtualBox install program is now downloading."
                                    << "/virtualbox.pkg";
        QTest::newRow("Vagrant") << 1 << "Downloading Vagrant..."
                                 << "The Vagrant install program is now downloading."
                                 << "/vagrant.pkg";
    }
    void installers()
    {
        QFETCH(int, which);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, path);
        // 300 KiB body, served with status 200 and an octet-stream type: the ordinary successful
        // case.
        const QByteArray body = packageBytes(300 * 1024);
        servePackage(path, {200, {{"Content-Type", "application/octet-stream"}}, body});
        const InstallerDownload installer =
            which == 0 ? InstallerDownload::virtualBox() : InstallerDownload::vagrant();
        QPointer<DownloadWindowController> window =
            DownloadWindowController::startInstallerDownload(installer, host());
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(window->description(), description);
        QVERIFY(window->isVisible());
        QCOMPARE(window->fileURL(), m_server->url(path));
        QVERIFY(window->openAfterComplete());

        QList<double> progress;
        // The lambda reads the progress at the moment downloadEnded fires, so the list holds
        // exactly one 1.0 if the signal fires once at completion.
        connect(window, &DownloadWindowController::downloadEnded, this,
                [&] { progress.append(window->progress()); });
        QCOMPARE(waitForEnd(window), DownloadWindowController::State::Finished);
        QCOMPARE(progress, QList<double>{1.0});
        // mid(1) drops the leading slash: "/vagrant.pkg" is stored as "vagrant.pkg" in Downloads.
        const QString stored = inDownloads(path.mid(1));
        QCOMPARE(test::readFile(stored), body);
        QCOMPARE(openedFiles(), QStringList{stored});
        // The window goes away once the download is over.
        QTRY_VERIFY(!window);
        // Exactly one request for the package, so it was fetched only once.
        QCOMPARE(m_server->requestsFor(path).size(), 1);
        // None of the default headers of the other request forms: the client's own only.
        QVERIFY(!m_server->requestsFor(path).first().header("User-Agent").startsWith("Vesk"));
    }

    void cancelOpensNothing()
    {
        // The 3-second delay keeps the response pending long enough to press Cancel after the
        // request has arrived.
        servePackage(QStringLiteral("/vagrant.pkg"),
                     {200, {}, packageBytes(1024), /*delayMs*/ 3000});
        QPointer<DownloadWindowController> window =
            DownloadWindowController::startInstallerDownload(InstallerDownload::vagrant(), host());
        bool completionRan = false;
        // Waiting for the request to arrive first makes Cancel hit a transfer that is in flight.
        QTRY_COMPARE(m_server->requestsFor(QStringLiteral("/vagrant.pkg")).size(), 1);
        connect(window, &DownloadWindowController::downloadEnded, this,
                [&] { completionRan = true; });
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                          Qt::LeftButton);
        QTRY_VERIFY(completionRan);
        QTRY_VERIFY(!window);
        // Cancelling still emits downloadEnded, but nothing is opened and no file, hidden or not,
        // is left behind.
        QVERIFY(openedFiles().isEmpty());
        QVERIFY(downloadsContent().isEmpty());
    }

    // A window deleted while its package comes (its owner went) stops the transfer: nothing
    // arrives in Downloads later, nothing is opened, and no report reaches the gone window.
    void deletedWindowStopsItsDownload()
    {
        LocalHttpServer::Response endless{200, {}, packageBytes(2048)};
        // The server keeps sending for as long as the connection lives; endlessBytesSent counts
        // what has gone out.
        endless.endless = true;
        servePackage(QStringLiteral("/vagrant.pkg"), endless);
        auto* window =
            DownloadWindowController::startInstallerDownload(InstallerDownload::vagrant(), host());
        // The window is deleted only once bytes are flowing.
        QTRY_VERIFY(m_server->endlessBytesSent() > 0);
        delete window;
        // The first pause lets the stop take effect. The count taken after it must not grow during
        // the second pause.
        QTest::qWait(300);
        const qint64 sent = m_server->endlessBytesSent();
        QTest::qWait(300);
        QCOMPARE(m_server->endlessBytesSent(), sent);
        QVERIFY(openedFiles().isEmpty());
        QCOMPARE(downloadsContent(), QStringList());
        QVERIFY(QDir(DownloadWindowController::downloadsFolder())
                    .entryList(QDir::Files | QDir::Hidden)
                    .isEmpty());
    }

    void httpErrorIsAFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("not found") << 404 << "404 (Not Found)";
        QTest::newRow("server error") << 500 << "500 (Internal Server Error)";
    }
    void httpErrorIsAFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, says);
        servePackage(QStringLiteral("/vagrant.pkg"),
                     LocalHttpServer::Response::text("<html>no such file</html>", status));
        QPointer<DownloadWindowController> window =
            DownloadWindowController::startInstallerDownload(InstallerDownload::vagrant(), host());
        QCOMPARE(waitForEnd(window), DownloadWindowController::State::Failed);
        QVERIFY(openedFiles().isEmpty());
        QVERIFY(downloadsContent().isEmpty());
        // The window stays and says what failed, and where.
        QVERIFY(window && window->isVisible());
        const QString address = m_server->url(QStringLiteral("/vagrant.pkg")).toString();
        QVERIFY2(window->failureText().contains(address), qPrintable(window->failureText()));
        QVERIFY2(window->failureText().contains(says), qPrintable(window->failureText()));
        // The status label shows exactly the failure text.
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("lblStatus"))->text(),
                 window->failureText());
        if (status == 404)
            test::saveScreenshot(window, QStringLiteral("download-failed"));
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                          Qt::LeftButton);
        QTRY_VERIFY(!window);
    }

    void unreachableServerIsAFailure()
    {
        const QString address = host();
        // Closing the server before the start makes the connection itself fail; the address was
        // read before the close.
        m_server->close();
        QPointer<DownloadWindowController> window =
            DownloadWindowController::startInstallerDownload(InstallerDownload::vagrant(), address);
        QCOMPARE(waitForEnd(window), DownloadWindowController::State::Failed);
        // The failure names the full URL, the host followed by "/vagrant.pkg".
        QVERIFY(window->failureText().contains(address + QStringLiteral("/vagrant.pkg")));
        QVERIFY(openedFiles().isEmpty());
        window->close();
    }

    void nameClash_data()
    {
        QTest::addColumn<QStringList>("earlier");
        QTest::addColumn<QString>("expected");
        // The lowest free number is used: with vagrant.pkg taken the result is -1, with -1 also
        // taken it is -2, and when only -1 exists the plain name is still free.
        QTest::newRow("an earlier vagrant.pkg") << list({"vagrant.pkg"}) << "vagrant-1.pkg";
        QTest::newRow("two earlier ones")
            << list({"vagrant.pkg", "vagrant-1.pkg"}) << "vagrant-2.pkg";
        QTest::newRow("only a numbered one") << list({"vagrant-1.pkg"}) << "vagrant.pkg";
    }
    void nameClash()
    {
        QFETCH(QStringList, earlier);
        QFETCH(QString, expected);
        for (const QString& name : earlier)
            QVERIFY(test::writeFile(inDownloads(name), "old " + name.toUtf8()));
        const QByteArray body = packageBytes(4096);
        servePackage(QStringLiteral("/vagrant.pkg"), {200, {}, body});
        DownloadWindowController* window =
            DownloadWindowController::startInstallerDownload(InstallerDownload::vagrant(), host());
        QCOMPARE(waitForEnd(window), DownloadWindowController::State::Finished);
        QCOMPARE(openedFiles(), QStringList{inDownloads(expected)});
        QCOMPARE(test::readFile(inDownloads(expected)), body);
        for (const QString& name : earlier)
            QCOMPARE(test::readFile(inDownloads(name)), "old " + name.toUtf8());
    }

    void missingDownloadsFolderIsNotCreated()
    {
        // Removes the folder that init created. The download must then fail rather than create it,
        // and the failure names the path it would have written.
        QVERIFY(QDir(DownloadWindowController::downloadsFolder()).removeRecursively());
        servePackage(QStringLiteral("/vagrant.pkg"), {200, {}, packageBytes(100)});
        QPointer<DownloadWindowController> window =
            DownloadWindowController::startInstallerDownload(InstallerDownload::vagrant(), host());
        QCOMPARE(waitForEnd(window), DownloadWindowController::State::Failed);
        QVERIFY(openedFiles().isEmpty());
        QVERIFY(!QFileInfo::exists(DownloadWindowController::downloadsFolder()));
        QVERIFY2(window->failureText().contains(inDownloads(QStringLiteral("vagrant.pkg"))),
                 qPrintable(window->failureText()));
        window->close();
    }

    // What a server (or one that took its place) sends is checked before anything opens it.
    void hostileServers_data()
    {
        QTest::addColumn<QString>("hostility");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("packageRequested");
        QTest::newRow("wrong checksum") << "wrong checksum"
                                        << "does not match the checksum published for it" << true;
        QTest::newRow("no line for the file") << "no line"
                                              << "gives no checksum for vagrant.pkg" << false;
        QTest::newRow("no checksum list") << "no list"
                                          << "the server answered 404" << false;
        QTest::newRow("not a package") << "not a package"
                                       << "is not a .pkg package" << true;
        QTest::newRow("redirect to another host")
            << "redirect elsewhere"
            << "which is not a place it may come from" << true;
        QTest::newRow("checksum list redirected to another host")
            << "list elsewhere"
            << "which is not a place it may come from" << false;
    }
    void hostileServers()
    {
        QFETCH(QString, hostility);
        QFETCH(QString, says);
        QFETCH(bool, packageRequested);
        const QString path = QStringLiteral("/vagrant.pkg");
        // The same server under another name is another host.
        QUrl elsewhere = m_server->url(QStringLiteral("/elsewhere/vagrant.pkg"));
        // Only the host changes to "localhost"; the port and the path stay the same.
        elsewhere.setHost(QStringLiteral("localhost"));
        // The baseline is a valid package and list. Each branch below spoils exactly one part.
        servePackage(path, {200, {}, packageBytes(2048)});
        // A valid package also sits at the other path, so a redirect that was followed there would
        // succeed; the request counts at the end check that it never was.
        m_server->setResponse(elsewhere.path(), {200, {}, packageBytes(2048)});
        if (hostility == QLatin1String("wrong checksum")) {
            // The bytes keep the same size and the same first four bytes, with four bytes changed
            // at offset 100. Only the digest differs from the line already in the list.
            m_server->setResponse(path, {200, {}, packageBytes(2048).replace(100, 4, "evil")});
        } else if (hostility == QLatin1String("no line")) {
            m_server->setResponse(QStringLiteral("/SHA256SUMS"),
                                  LocalHttpServer::Response::text(sha256("x") + "  other.pkg\n"));
        } else if (hostility == QLatin1String("no list")) {
            m_server->setResponse(QStringLiteral("/SHA256SUMS"),
                                  LocalHttpServer::Response::text("not here", 404));
        } else if (hostility == QLatin1String("not a package")) {
            // Clearing the lines first means the list holds only the script's own sum, so the
            // checksum matches and some other check has to reject the body.
            m_checksums.clear();
            servePackage(path, LocalHttpServer::Response::text("#!/bin/sh\nrm -rf ~\n"));
        } else if (hostility == QLatin1String("redirect elsewhere")) {
            m_server->setResponse(path, {302, {{"Location", elsewhere.toEncoded()}}, {}});
        } else {
            // Resolved against the other URL, this gives /elsewhere/SHA256SUMS on localhost. The
            // real list is served there, and the server's own /SHA256SUMS redirects to it.
            QUrl list = elsewhere.resolved(QUrl(QStringLiteral("SHA256SUMS")));
            m_server->setResponse(list.path(), LocalHttpServer::Response::text(m_checksums));
            m_server->setResponse(QStringLiteral("/SHA256SUMS"),
                                  {302, {{"Location", list.toEncoded()}}, {}});
        }
        // The watch is set up before the download starts, so every arrival during the transfer is
        // recorded.
        const FolderArrivals arrivals(DownloadWindowController::downloadsFolder());
        QPointer<DownloadWindowController> window =
            DownloadWindowController::startInstallerDownload(InstallerDownload::vagrant(), host());
        QCOMPARE(waitForEnd(window), DownloadWindowController::State::Failed);
        QVERIFY2(window->failureText().contains(says), qPrintable(window->failureText()));
        // A file turned down is never there under the package's name, not even for a moment.
        for (const QString& name : arrivals.names())
            QVERIFY2(name.startsWith(u'.'), qPrintable(name));
        // Time for a request that was sent on after all to arrive.
        QTest::qWait(200);
        // The rows whose list fails expect no package request, while the wrong-checksum row
        // expects one, so the list is checked before the package is fetched.
        QCOMPARE(m_server->requestsFor(path).size(), packageRequested ? 1 : 0);
        QVERIFY(m_server->requestsFor(QStringLiteral("/elsewhere/vagrant.pkg")).isEmpty());
        QVERIFY(m_server->requestsFor(QStringLiteral("/elsewhere/SHA256SUMS")).isEmpty());
        // Nothing opened, nothing left behind.
        QVERIFY(openedFiles().isEmpty());
        QCOMPARE(downloadsContent(), QStringList());
        if (hostility == QLatin1String("wrong checksum"))
            test::saveScreenshot(window, QStringLiteral("download-wrong-checksum"));
        window->close();
    }

    // Vesk names the file after what it asked for: neither the server's suggested name nor
    // where its redirects on the same host led.
    void theFileIsNamedByVesk()
    {
        const QByteArray body = packageBytes(4096);
        // Chain of redirects on the same host: /vagrant.pkg, then /hop, then
        // /files/vagrant_2.4.1.sh. The last one suggests a file name containing ".." parts.
        m_server->setResponse(QStringLiteral("/vagrant.pkg"), {302, {{"Location", "/hop"}}, {}});
        m_server->setResponse(QStringLiteral("/hop"),
                              {302, {{"Location", "/files/vagrant_2.4.1.sh"}}, {}});
        m_server->setResponse(
            QStringLiteral("/files/vagrant_2.4.1.sh"),
            {200, {{"Content-Disposition", R"(attachment; filename="../../x/run-me.sh")"}}, body});
        // A binary-mode line, keyed by the requested name rather than by the path the redirects
        // end on.
        m_checksums = sha256(body) + " *vagrant.pkg\n";
        m_server->setResponse(QStringLiteral("/SHA256SUMS"),
                              LocalHttpServer::Response::text(m_checksums));
        DownloadWindowController* window =
            DownloadWindowController::startInstallerDownload(InstallerDownload::vagrant(), host());
        QCOMPARE(waitForEnd(window), DownloadWindowController::State::Finished);
        QCOMPARE(openedFiles(), QStringList{inDownloads(QStringLiteral("vagrant.pkg"))});
        // Only vagrant.pkg exists afterwards: no temporary file and no file under the suggested
        // name.
        QCOMPARE(downloadsContent(), QStringList{QStringLiteral("vagrant.pkg")});
    }

    void whereInstallersMayComeFrom_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        // The rows show the rules: https to the same host or to the vendor's listed host is
        // allowed, and any other host or a drop to http is refused. The loopback address given as
        // a literal is allowed even over http, but "localhost" is refused.
        const QString vendor = QStringLiteral("https://downloads.vesk.test/vagrant.deb");
        QTest::newRow("same host") << vendor << "https://downloads.vesk.test/v/2.4.deb" << true;
        QTest::newRow("a vendor's host")
            << vendor << "https://releases.hashicorp.com/vagrant/2.4.1/v.deb" << true;
        QTest::newRow("any other host") << vendor << "https://mirror.evil.test/v.deb" << false;
        QTest::newRow("down to http") << vendor << "http://downloads.vesk.test/v.deb" << false;
        QTest::newRow("a vendor's host over http")
            << vendor << "http://releases.hashicorp.com/v.deb" << false;
        QTest::newRow("this computer") << "http://127.0.0.1:8000/vagrant.deb"
                                       << "http://127.0.0.1:8000/b.deb" << true;
        QTest::newRow("this computer by a name that is looked up")
            << "http://localhost:8000/vagrant.deb"
            << "http://localhost:8000/b.deb" << false;
    }
    void whereInstallersMayComeFrom()
    {
        QFETCH(QString, origin);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QCOMPARE(DownloadWindowController::mayBeSentOn(QUrl(origin), QUrl(target)), allowed);
    }

    // A checksum list over plain http to another computer can be replaced on the way, and
    // then proves nothing: nothing is fetched at all.
    void checksumsOnlyOverHttps()
    {
        // The host is given over plain http and is not a loopback literal, so the download fails
        // before anything is fetched.
        QPointer<DownloadWindowController> window =
            DownloadWindowController::startInstallerDownload(
                InstallerDownload::vagrant(), QStringLiteral("http://downloads.vesk.test"));
        QCOMPARE(waitForEnd(window), DownloadWindowController::State::Failed);
        QVERIFY2(window->failureText().contains(QStringLiteral("can only be trusted over https")),
                 qPrintable(window->failureText()));
        window->close();
    }

    void checksumLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QByteArray>("sum");
        // 64 hex digits decode to 32 bytes, the length of a SHA-256 digest.
        const QString a = QString(64, u'a');
        const QString b = QString(64, u'b');
        QTest::newRow("text mode") << a + "  vagrant.pkg\n" << QByteArray::fromHex(a.toLatin1());
        QTest::newRow("binary mode, among others") << b + "  other.pkg\n" + a + " *vagrant.pkg\n"
                                                   << QByteArray::fromHex(a.toLatin1());
        // A name only counts when it matches whole, so "vagrant.pkg.asc" gives no sum. Conflicting
        // lines for the name, or a sum of the wrong length, also give an empty result.
        QTest::newRow("a longer name") << a + "  vagrant.pkg.asc\n" << QByteArray();
        QTest::newRow("two different sums") << a + "  vagrant.pkg\n" + b + "  vagrant.pkg\n"
                                            << QByteArray();
        QTest::newRow("short sum") << "abc  vagrant.pkg\n" << QByteArray();
    }
    void checksumLists()
    {
        QFETCH(QString, list);
        QFETCH(QByteArray, sum);
        QCOMPARE(DownloadWindowController::checksumFor(list, QStringLiteral("vagrant.pkg")), sum);
    }

    void twoDownloadsSideBySide()
    {
        const QByteArray body = packageBytes(200 * 1024);
        // The fourth field, 200, delays the response so that both downloads overlap.
        servePackage(QStringLiteral("/virtualbox.pkg"), {200, {}, body, 200});
        QPointer<DownloadWindowController> first = DownloadWindowController::startInstallerDownload(
            InstallerDownload::virtualBox(), host());
        QPointer<DownloadWindowController> second =
            DownloadWindowController::startInstallerDownload(InstallerDownload::virtualBox(),
                                                             host());
        QVERIFY(first != second);
        QVERIFY(first->isVisible() && second->isVisible());
        // The second window is placed apart from the first, not stacked on top of it.
        QVERIFY(first->pos() != second->pos());
        int ended = 0;
        for (DownloadWindowController* window : {first.data(), second.data()})
            connect(window, &DownloadWindowController::downloadEnded, this, [&, window] {
                QCOMPARE(window->progress(), 1.0);
                ++ended;
            });
        QTRY_COMPARE_WITH_TIMEOUT(ended, 2, 20000);
        QCOMPARE(m_server->requestsFor(QStringLiteral("/virtualbox.pkg")).size(), 2);
        QStringList opened = openedFiles();
        // Sorted because the order in which the two finish is not fixed; each of "virtualbox.pkg"
        // and "virtualbox-1.pkg" is taken by one of them.
        opened.sort();
        QCOMPARE(opened, (QStringList{inDownloads(QStringLiteral("virtualbox-1.pkg")),
                                      inDownloads(QStringLiteral("virtualbox.pkg"))}));
        QCOMPARE(test::readFile(opened.at(0)), body);
        QCOMPARE(test::readFile(opened.at(1)), body);
    }

    void progressOnlyMovesForward()
    {
        DownloadWindowController window;
        auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progressIndicator"));
        window.setProgress(0.42);
        QCOMPARE(window.progress(), 0.42);
        // The bar counts in thousandths of the whole: 0.42 shows as 420.
        QCOMPARE(bar->value(), 420);
        // A lower value is ignored, and 7.0 is clamped to 1.0.
        window.setProgress(0.1);
        QCOMPARE(window.progress(), 0.42);
        window.setProgress(7.0);
        QCOMPARE(window.progress(), 1.0);
    }

    void screenshotInProgress()
    {
        auto* window = new DownloadWindowController;
        window->setWindowTitleAndDescription(InstallerDownload::vagrant().windowTitle,
                                             InstallerDownload::vagrant().description);
        window->setFileURL(QUrl(QStringLiteral("https://vesk.example.org/downloads/vagrant.pkg")));
        window->setProgress(0.42);
        // The status reads the progress as a whole percentage, followed by the host of the file
        // URL.
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("lblStatus"))->text(),
                 QStringLiteral("42% from vesk.example.org"));
        window->show();
        test::saveScreenshot(window, QStringLiteral("download-progress"));
        // The guard shows that close() followed by delivering the deferred deletes destroys the
        // window.
        QPointer<DownloadWindowController> guard(window);
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
    }
};

VESK_TEST(TestDownloads)
#include "TestDownloads.moc"
