#include <QDir>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "BoxPicker.h"
#include "BoxPickerSheet.h"
#include "DocumentController.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"

using namespace vesk;

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside Qt WebEngine frees some of its own objects through a base of another size,
// which AddressSanitizer reports as a new/delete type mismatch. Options set in the environment
// still take precedence over these.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

// The address rules alone; nothing here opens the picker.
class TestBoxPickerRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxNameFromUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isBoxPage");
        QTest::addColumn<QString>("boxName");

        // Addresses on the default catalogue host.
        const auto at = [](const char* path) -> QString {
            return QStringLiteral("https://app.vagrantup.com") + QString::fromUtf8(path);
        };
        const auto box = [](const char* name, const QString& address, const char* boxName) {
            QTest::newRow(name) << address << true << QString::fromUtf8(boxName);
        };
        const auto other = [](const char* name, const QString& address) {
            QTest::newRow(name) << address << false << QString();
        };

        // The older catalogue shape: an https address whose path is exactly owner/boxes/name with
        // no empty parts. The name is owner/name with any query and fragment kept and
        // percent-encoding left as encoded; non-ASCII is encoded, e.g. é becomes %C3%A9.
        box("box page", at("/hashicorp/boxes/precise64"), "hashicorp/precise64");
        box("any host of the same shape",
            QStringLiteral("https://boxes.example.org/acme/boxes/base"), "acme/base");
        box("loopback host with port", QStringLiteral("https://127.0.0.1:8443/acme/boxes/base"),
            "acme/base");
        box("query stays with the name", at("/hashicorp/boxes/precise64?tab=versions"),
            "hashicorp/precise64?tab=versions");
        box("fragment stays with the name", at("/hashicorp/boxes/precise64#usage"),
            "hashicorp/precise64#usage");
        box("encoded blank stays encoded", at("/acme/boxes/web%20server"), "acme/web%20server");
        box("non-ASCII name is percent-encoded", at("/acme/boxes/caf\u00e9"), "acme/caf%C3%A9");
        box("encoded slash is part of the name", at("/acme/boxes/a%2Fb"), "acme/a%2Fb");

        // Anything else is not a box page: missing or extra segments, a trailing slash, a third
        // segment other than lowercase "boxes", plain http, or a path that only looks right
        // because of a slash in the query.
        other("search page", at("/boxes/search?provider=virtualbox"));
        other("search page with more query",
              at("/boxes/search?q=ubuntu&provider=virtualbox&sort=downloads"));
        other("catalogue root", at("/"));
        other("owner profile page", at("/hashicorp"));
        other("owner's box list", at("/hashicorp/boxes"));
        other("trailing slash", at("/hashicorp/boxes/precise64/"));
        other("versions subpage", at("/hashicorp/boxes/precise64/versions/1.1.0"));
        other("provider download",
              at("/hashicorp/boxes/precise64/versions/1.1.0/providers/virtualbox.box"));
        other("slash in the query", at("/hashicorp/boxes/precise64?from=/boxes/search"));
        other("plain http", QStringLiteral("http://app.vagrantup.com/hashicorp/boxes/precise64"));
        other("third part is not boxes", at("/hashicorp/collections/precise64"));
        other("boxes in another place", at("/boxes/hashicorp/precise64"));
        other("boxes is case-sensitive", at("/hashicorp/Boxes/precise64"));
        other("empty owner", at("//boxes/precise64"));
        other("empty box name", at("/hashicorp/boxes/"));
        other("blank page", QStringLiteral("about:blank"));

        // The registry's portal, where the catalogue moved.
        const auto portal = [](const char* path) -> QString {
            return QStringLiteral("https://portal.cloud.hashicorp.com") + QString::fromUtf8(path);
        };
        // The registry's shape is /vagrant/discover/owner/name at the start of the path. Here the
        // name drops the query and fragment, and plain http is accepted at least on a loopback
        // host.
        box("registry box page", portal("/vagrant/discover/hashicorp/bionic64"),
            "hashicorp/bionic64");
        box("registry page with its own state", portal("/vagrant/discover/ubuntu/jammy64?tab=v#a"),
            "ubuntu/jammy64");
        box("registry page on a loopback host",
            QStringLiteral("http://127.0.0.1:8080/vagrant/discover/acme/base"), "acme/base");
        // Registry search, owner and subpages are not box pages, nor is the same path below
        // another prefix.
        other("registry search", portal("/vagrant/discover?query=ubuntu"));
        other("registry owner", portal("/vagrant/discover/hashicorp"));
        other("registry versions", portal("/vagrant/discover/hashicorp/bionic64/versions"));
        other("registry path elsewhere", portal("/x/vagrant/discover/hashicorp/bionic64"));
    }
    void boxNameFromUrl()
    {
        QFETCH(QString, address);
        QFETCH(bool, isBoxPage);
        QFETCH(QString, boxName);

        // An empty optional means the address is not a box page.
        const std::optional<QString> name = BoxPicker::boxNameFromUrl(QUrl(address));
        QCOMPARE(name.has_value(), isBoxPage);
        if (isBoxPage)
            QCOMPARE(*name, boxName);
    }

    void searchPageUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        // The search address is the host plus boxes/search?provider=virtualbox. A path prefix is
        // kept, and a trailing slash on the host is not doubled.
        QTest::newRow("host only") << "https://app.vagrantup.com"
                                   << "https://app.vagrantup.com/boxes/search?provider=virtualbox";
        QTest::newRow("host with slash")
            << "https://app.vagrantup.com/"
            << "https://app.vagrantup.com/boxes/search?provider=virtualbox";
        QTest::newRow("loopback with port")
            << "http://127.0.0.1:8080"
            << "http://127.0.0.1:8080/boxes/search?provider=virtualbox";
        QTest::newRow("path prefix")
            << "http://127.0.0.1:8080/catalogue/"
            << "http://127.0.0.1:8080/catalogue/boxes/search?provider=virtualbox";
    }
    void searchPageUrl()
    {
        QFETCH(QString, host);
        QFETCH(QString, expected);

        // The search page must not itself match the box rules, or the picker would choose on its
        // first load.
        const QUrl url = BoxPicker::searchPageUrl(QUrl(host));
        QCOMPARE(url.toString(), expected);
        // The picker must not take its own start page for a box.
        QVERIFY(!BoxPicker::boxNameFromUrl(url));
    }

    void catalogueHostIsSettable()
    {
        BoxPicker picker;
        // A new picker starts on defaultCatalogueHost until another host is set.
        QCOMPARE(picker.catalogueHost(), BoxPicker::defaultCatalogueHost());
        picker.setCatalogueHost(QUrl(QStringLiteral("http://127.0.0.1:9")));
        QCOMPARE(picker.searchPageUrl().toString(),
                 QStringLiteral("http://127.0.0.1:9/boxes/search?provider=virtualbox"));
    }
};

namespace {

// A stand-in for the box catalogue on 127.0.0.1: a search page with links, an owner page, and a
// record of every request (a connection that does not speak HTTP, such as a TLS handshake, is
// recorded as "non-HTTP").
class CatalogueServer : public QObject
{
public:
    // Port 0 lets the system pick a free port. UniqueConnection keeps a second listen, as in the
    // retry test, from connecting accept twice.
    bool listen(quint16 port = 0)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &CatalogueServer::accept,
                Qt::UniqueConnection);
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    void close() { m_server.close(); }
    /// The search page picks a box itself once loaded, as a user's click would.
    void setChoosesOnLoad(bool chooses) { m_choosesOnLoad = chooses; }
    quint16 port() const { return m_server.serverPort(); }
    // Plain http on the server's port. boxLink uses https on this same port, so a browser that
    // followed it would send a TLS handshake, logged as "non-HTTP", which the request comparisons
    // would catch.
    QUrl host() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }
    QString boxLink() const
    {
        return QStringLiteral("https://127.0.0.1:%1/hashicorp/boxes/precise64").arg(port());
    }
    QString ownerLink() const
    {
        return QStringLiteral("http://127.0.0.1:%1/hashicorp").arg(port());
    }

    // Requests other than the browser's own favicon look-ups.
    QStringList requests() const
    {
        // Favicon requests are left out, so the comparisons do not depend on whether the browser
        // asked for an icon.
        QStringList result;
        for (const QString& request : m_requests) {
            if (request != QLatin1String("/favicon.ico"))
                result.append(request);
        }
        return result;
    }

private:
    // Takes every pending connection. Each socket is read as data arrives and deleted once the
    // peer disconnects.
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket* socket)
    {
        // Bytes collect per socket until a whole request head has arrived, since one readyRead may
        // carry only part of it.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Four bytes are enough to tell: a buffer of at least four bytes that does not start with
        // "GET " is logged as non-HTTP and the connection is aborted. Shorter buffers wait for
        // more.
        if (!buffer.startsWith("GET ")) {
            if (buffer.size() >= 4) {
                m_requests.append(QStringLiteral("non-HTTP"));
                m_buffers.remove(socket);
                socket->abort();
            }
            return;
        }
        if (!buffer.contains("\r\n\r\n"))
            return;
        // The target is the second space-separated word of the request line, e.g. /hashicorp from
        // "GET /hashicorp HTTP/1.1".
        const QString target = QString::fromLatin1(buffer.split(' ').value(1));
        m_buffers.remove(socket);
        m_requests.append(target);
        respond(socket, target);
    }

    // Known targets get their page and everything else a 404.
    void respond(QTcpSocket* socket, const QString& target)
    {
        QByteArray status = "200 OK";
        QString body;
        if (target == QLatin1String("/boxes/search?provider=virtualbox")) {
            body = searchPage();
            // The injected script changes the address to a registry box page without loading it,
            // as a click would. The sheet tests expect that box to come back as picked/bybrowser.
            if (m_choosesOnLoad)
                body.replace(
                    QStringLiteral("</body>"),
                    QStringLiteral("<script>history.pushState({}, '', "
                                   "'/vagrant/discover/picked/bybrowser')</script></body>"));
        } else if (target == QLatin1String("/framed")) {
            // The frame's page holds the same https box link, so a choice made inside a frame can
            // be tested.
            body = QStringLiteral("<html><body><a id=\"box\" href=\"%1\">precise64</a></body>"
                                  "</html>")
                       .arg(boxLink());
        } else if (target == QLatin1String("/discover")) {
            // The registry's way: a link to a box page, and an address changed inside the page.
            body = QStringLiteral(
                "<html><body><a id=\"box\" href=\"/vagrant/discover/hashicorp/bionic64\">"
                "bionic64</a><button id=\"push\" onclick=\"history.pushState({}, '', "
                "'/vagrant/discover/ubuntu/jammy64')\">jammy64</button></body></html>");
        } else if (target == QLatin1String("/hashicorp")) {
            body = QStringLiteral("<html><head><title>hashicorp</title></head>"
                                  "<body><h1>hashicorp</h1></body></html>");
        } else {
            status = "404 Not Found";
            body = QStringLiteral("<html><body>Not found</body></html>");
        }
        const QByteArray content = body.toUtf8();
        // An exact Content-Length with Connection: close, followed by a disconnect, lets the
        // browser end each response cleanly.
        socket->write("HTTP/1.1 " + status +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n" +
                      content);
        socket->disconnectFromHost();
    }

    // The header background set here is also the colour the screenshot wait looks for.
    QString searchPage() const
    {
        return QStringLiteral(
                   "<!DOCTYPE html><html><head><title>Boxes</title><style>"
                   "body{font-family:sans-serif;margin:0;color:#1f2937}"
                   "header{background:#1563ff;color:white;padding:14px 24px;font-size:20px}"
                   "main{padding:16px 24px}"
                   "input{width:60%;padding:6px;font-size:15px}"
                   ".box{border-bottom:1px solid #e5e7eb;padding:12px 0}"
                   ".box a{font-size:17px;font-weight:bold;color:#1563ff;text-decoration:none}"
                   ".box p{margin:4px 0;color:#6b7280}"
                   "iframe{border:0;height:40px;width:100%}"
                   "</style></head><body><header>Discover Vagrant Boxes</header><main>"
                   "<input value=\"precise\" placeholder=\"Search boxes\">"
                   "<div class=\"box\"><a id=\"box\" href=\"%1\">hashicorp/precise64</a>"
                   "<p>A standard Ubuntu 12.04 LTS 64-bit box. 1.1.0 &middot; virtualbox</p>"
                   "</div>"
                   "<div class=\"box\"><a id=\"owner\" href=\"%2\">by hashicorp</a>"
                   "<p>Boxes published by this owner.</p></div>"
                   "<iframe src=\"/framed\"></iframe>"
                   "</main></body></html>")
            .arg(boxLink(), ownerLink());
    }

    QTcpServer m_server;
    bool m_choosesOnLoad = false;
    // Partial request heads per socket, removed once a request is complete or rejected.
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QStringList m_requests;
};

// The browser's helper processes that are children of this process.
int webEngineProcessCount()
{
    // Reads every thread's children list under /proc/self/task and counts child processes whose
    // command name begins with QtWebEngine. This relies on Linux's /proc.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray children =
            test::readFile(tasks.filePath(task) + QStringLiteral("/children"));
        for (const QByteArray& pid : children.split(' ')) {
            if (pid.trimmed().isEmpty())
                continue;
            const QByteArray command =
                test::readFile(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
            // Only the browser's helper processes are counted, not other children of this process.
            if (command.startsWith("QtWebEngine"))
                ++count;
        }
    }
    return count;
}

// A stand-in for the document window: the box-name field and the sheet on it.
struct DocumentWindow
{
    DocumentWindow(const QUrl& catalogueHost)
    {
        window.resize(900, 650);
        auto* layout = new QVBoxLayout(&window);
        // The field starts with a name of its own, so tests can tell a kept name from a chosen
        // one.
        boxName = new QLineEdit(QStringLiteral("ubuntu/trusty64"), &window);
        layout->addWidget(boxName);
        picker = new BoxPicker(&window);
        picker->setCatalogueHost(catalogueHost);
        picker->setBoxNameField(boxName);
        window.show();
    }

    QWidget window;
    QLineEdit* boxName = nullptr;
    BoxPicker* picker = nullptr;
};

// Runs the script and spins the event loop for up to 30 s until its callback has run.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    // On timeout a marker string is returned instead of a result, so a comparison fails visibly
    // rather than hanging.
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        return QStringLiteral("<no answer>");
    return result;
}

} // namespace

class TestBoxPickerPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.listen()); }

    // Must stay first: it checks that nothing before it has started the browser.
    void browserStartsOnlyWhenTheSheetOpens()
    {
        DocumentWindow document(m_server.host());
        QVERIFY(document.picker->webView() == nullptr);
        QVERIFY(document.window.findChild<QWebEngineView*>() == nullptr);
        // Before open there is no view, no web view child and no browser helper process.
        QCOMPARE(webEngineProcessCount(), 0);

        // Opening creates the web view; the picker is a window-modal child of the document window
        // and loads the search page.
        document.picker->open();
        QVERIFY(document.picker->webView() != nullptr);
        QCOMPARE(document.picker->parentWidget(), &document.window);
        QCOMPARE(document.picker->windowModality(), Qt::WindowModal);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.requests().contains(QLatin1String("/boxes/search?provider=virtualbox")),
            30000);
    }

    void followingABoxLinkTakesTheBox_data()
    {
        QTest::addColumn<QString>("click");
        QTest::newRow("link on the page") << "document.getElementById('box').click()";
        QTest::newRow("link in a frame")
            << "document.querySelector('iframe').contentDocument.getElementById('box').click()";
    }
    void followingABoxLinkTakesTheBox()
    {
        QFETCH(QString, click);
        DocumentWindow document(m_server.host());
        QSignalSpy chosen(document.picker, &BoxPicker::boxChosen);
        document.picker->open();
        QWebEnginePage* page = document.picker->webView()->page();
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        // The main page loads first; the frame's link is waited for separately below.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        // The frame is loaded separately; wait for its link before clicking it.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(page, QStringLiteral("!!document.querySelector('iframe').contentDocument"
                                          ".getElementById('box')"))
                .toBool(),
            true, 30000);
        // One screenshot is enough, so only the first data row takes it.
        if (qstrcmp(QTest::currentDataTag(), "link on the page") == 0)
            saveSheetScreenshot(document.picker, QStringLiteral("box-picker"));
        // The log before the click, compared afterwards to show that the click sent no request.
        const QStringList requestsBefore = m_server.requests();

        // The click is caught before the box page loads: the name is taken and the sheet is
        // accepted and closed.
        page->runJavaScript(click);
        QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 30000);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("hashicorp/precise64"));
        QCOMPARE(document.boxName->text(), QStringLiteral("hashicorp/precise64"));
        QVERIFY(!document.picker->isVisible());
        QCOMPARE(document.picker->result(), int(QDialog::Accepted));

        // The box page itself was never requested: the search page is still what is shown.
        QCOMPARE(evaluate(page, QStringLiteral("document.URL")).toString(),
                 document.picker->searchPageUrl().toString());
        // The https box link would have shown up as a request, so an unchanged log means it was
        // never followed.
        QCOMPARE(m_server.requests(), requestsBefore);
        QCOMPARE(chosen.count(), 1);
    }

    void registryPagesTakeTheBox_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("boxName");
        QTest::newRow("link to a box page") << "document.getElementById('box').click()"
                                            << "hashicorp/bionic64";
        QTest::newRow("address changed inside the page")
            << "document.getElementById('push').click()"
            << "ubuntu/jammy64";
    }
    void registryPagesTakeTheBox()
    {
        QFETCH(QString, action);
        QFETCH(QString, boxName);
        DocumentWindow document(m_server.host());
        QSignalSpy chosen(document.picker, &BoxPicker::boxChosen);
        document.picker->open();
        QWebEnginePage* page = document.picker->webView()->page();
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
        page->load(QUrl(m_server.host().toString() + QStringLiteral("/discover")));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 30000);
        // One action navigates by a link and the other only changes the address with
        // history.pushState; both must yield the box.
        page->runJavaScript(action);
        QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 30000);
        QCOMPARE(chosen.at(0).at(0).toString(), boxName);
        QCOMPARE(document.boxName->text(), boxName);
        QVERIFY(!document.picker->isVisible());
        // The wait leaves room for a duplicate boxChosen, which must not arrive.
        QTest::qWait(200);
        QCOMPARE(chosen.count(), 1);
    }

    void otherPagesLoadInTheSheet()
    {
        DocumentWindow document(m_server.host());
        QSignalSpy chosen(document.picker, &BoxPicker::boxChosen);
        // The loading indicator shows while a page loads and hides once it is done.
        auto* progress = document.picker->findChild<QWidget*>(QStringLiteral("piLoading"));
        QVERIFY(progress);
        document.picker->open();
        QVERIFY(progress->isVisible());
        QWebEnginePage* page = document.picker->webView()->page();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Boxes"), 30000);
        QTRY_VERIFY(!progress->isVisible());

        // The owner link is not a box page, so it loads inside the sheet and the field keeps its
        // name.
        page->runJavaScript(QStringLiteral("document.getElementById('owner').click()"));
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("hashicorp"), 30000);
        QCOMPARE(page->url().toString(), m_server.ownerLink());
        QVERIFY(document.picker->isVisible());
        QCOMPARE(document.boxName->text(), QStringLiteral("ubuntu/trusty64"));
        QCOMPARE(chosen.count(), 0);

        // Opening the sheet again starts over at the search page.
        document.picker->cancelBox();
        // Opening again after cancelBox goes back to the search page, not the owner page last
        // shown.
        document.picker->open();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Boxes"), 30000);
        QCOMPARE(page->url(), document.picker->searchPageUrl());
    }

    void cancelLeavesTheBoxNameAlone()
    {
        DocumentWindow document(m_server.host());
        QSignalSpy chosen(document.picker, &BoxPicker::boxChosen);
        document.picker->open();
        QWebEnginePage* page = document.picker->webView()->page();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Boxes"), 30000);

        // Cancel rejects the sheet and leaves the field untouched, with no boxChosen sent.
        auto* cancel = document.picker->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        QVERIFY(cancel);
        cancel->click();
        QVERIFY(!document.picker->isVisible());
        QCOMPARE(document.picker->result(), int(QDialog::Rejected));
        QCOMPARE(document.boxName->text(), QStringLiteral("ubuntu/trusty64"));
        QCOMPARE(chosen.count(), 0);
    }

    void unreachableCatalogueIsExplained()
    {
        // A port with nothing behind it, later served again for "Try Again".
        CatalogueServer later;
        // Takes a free port and closes it at once, so the picker's first load finds nothing
        // listening there.
        QVERIFY(later.listen());
        const quint16 port = later.port();
        later.close();

        DocumentWindow document(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        document.picker->open();
        auto* content = document.picker->findChild<QStackedWidget*>(QStringLiteral("stkContent"));
        auto* error = document.picker->findChild<QWidget*>(QStringLiteral("pageError"));
        auto* title = document.picker->findChild<QLabel*>(QStringLiteral("lblErrorTitle"));
        QVERIFY(content && error && title);
        // A failed load switches the content stack to the error page, and the sheet stays open.
        QTRY_COMPARE_WITH_TIMEOUT(content->currentWidget(), error, 30000);
        QCOMPARE(title->text(), QStringLiteral("The box catalogue could not be loaded."));
        QVERIFY(document.picker->isVisible());
        test::saveScreenshot(document.picker, QStringLiteral("box-picker-offline"));

        // Listening again on the same port can fail if another process took it meanwhile, hence
        // the skip.
        if (!later.listen(port))
            QSKIP("the port was taken in the meantime");
        // Retry loads the search page again, which now succeeds and leaves the error page.
        document.picker->findChild<QPushButton*>(QStringLiteral("btnRetry"))->click();
        QWebEnginePage* page = document.picker->webView()->page();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Boxes"), 30000);
        QVERIFY(content->currentWidget() != error);
    }

private:
    // The browser draws asynchronously; wait until the page shows in a grab of the sheet.
    static void saveSheetScreenshot(BoxPicker* picker, const QString& name)
    {
        // The browser draws asynchronously, so the grab is retried for up to 10 s.
        QWebEngineView* view = picker->webView();
        const bool drawn = QTest::qWaitFor(
            [&] {
                // Checks the pixel at the top centre of the view against the header background
                // colour set in the search page's style.
                const QImage image = view->grab().toImage();
                const QColor corner = image.pixelColor(image.width() / 2, 10);
                return corner == QColor(0x15, 0x63, 0xff);
            },
            10000);
        // A page that never shows only warns; the screenshot is saved either way.
        if (!drawn)
            qWarning("the page did not show in the screenshot");
        test::saveScreenshot(picker, name);
    }

    CatalogueServer m_server;
};

// The sheet a document window shows: the catalogue runs in the picker program (a process of its
// own, with the browser engine), and the chosen name comes back on its standard output.
class TestBoxPickerSheet : public QObject
{
    Q_OBJECT

    CatalogueServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        m_server.setChoosesOnLoad(true);
        // The picker program built with the project is started for every sheet in these tests.
        BoxPickerSheet::setPickerProgram(
            QStringLiteral(VESK_BINARY_DIR "/src/app/libexec/vesk-boxpicker"));
    }

    void nameComesBackFromThePickerProgram()
    {
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        BoxPickerSheet sheet(&window);
        sheet.setBoxNameField(field);
        sheet.setCatalogueHost(m_server.host());
        QSignalSpy chosen(&sheet, &BoxPickerSheet::boxChosen);
        // Right after open, the sheet's status asks the user to choose in the catalogue.
        sheet.open();
        QVERIFY(sheet.statusText().startsWith(QStringLiteral("Choose a box in the catalogue")));
        test::saveScreenshot(&sheet, QStringLiteral("box-picker-sheet"));
        // A separate process has to start its own browser first, hence the 60 s limit.
        QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 60000);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("picked/bybrowser"));
        QCOMPARE(field->text(), QStringLiteral("picked/bybrowser"));
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    // The document window's own command: the name arrives in its box field, counted as a change.
    void documentWindowTakesTheChosenBox()
    {
        BoxPickerSheet::setDefaultCatalogueHost(m_server.host());
        DocumentController documents;
        VeskDocument* document = documents.newDocument();
        document->chooseBox();
        // The sheet is a named child of the document window.
        auto* picker = test::child<BoxPickerSheet>(document->window(), QStringLiteral("sheetBoxPicker"));
        QVERIFY(picker->isVisible());
        QCOMPARE(picker->catalogueHost(), m_server.host());
        QTRY_COMPARE_WITH_TIMEOUT(document->vcVesk()->txtBoxName()->text(),
                                  QStringLiteral("picked/bybrowser"), 60000);
        // A chosen name counts as an edit of the document.
        QVERIFY(document->isDocumentEdited());
        QVERIFY(!picker->isVisible());
    }

    void missingPickerIsSaidPlainly()
    {
        // A path with no program behind it, so starting the picker fails.
        BoxPickerSheet::setPickerProgram(QStringLiteral("/nonexistent/vesk-boxpicker"));
        QWidget window;
        auto* field = new QLineEdit(QStringLiteral("kept/box"), &window);
        window.show();
        BoxPickerSheet sheet(&window);
        sheet.setBoxNameField(field);
        sheet.open();
        // A failed start is reported in the status text; the sheet stays open with Retry shown and
        // the field keeps its name.
        QTRY_VERIFY(
            sheet.statusText().startsWith(QStringLiteral("The box picker could not be started: ")));
        QVERIFY(sheet.isVisible());
        QVERIFY(sheet.findChild<QPushButton*>(QStringLiteral("btnRetry"))->isVisible());
        QCOMPARE(field->text(), QStringLiteral("kept/box"));
        sheet.cancelBox();
        QVERIFY(!sheet.isVisible());
        // Puts back the program path set in initTestCase.
        BoxPickerSheet::setPickerProgram(
            QStringLiteral(VESK_BINARY_DIR "/src/app/libexec/vesk-boxpicker"));
    }
};

VESK_TEST(TestBoxPickerRule)
VESK_TEST(TestBoxPickerPage)
VESK_TEST(TestBoxPickerSheet)
#include "tst_BoxPicker.moc"
