/*
 * Serves a small set of catalogue pages over plain HTTP on the loopback address, so that
 * box-picker tests can load them in Qt WebEngine and check which requests the browser made.
 * listen() has to come first, because host(), boxLink() and ownerLink() are all built from the
 * port the server ends up bound to. Each connection's bytes are buffered per socket until a full
 * request head has arrived, answered once and then closed. Alongside the server are a count of
 * WebEngine helper processes, a minimal window that hosts a BoxPicker on a box-name field, and a
 * blocking JavaScript evaluation.
 */
#pragma once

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
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"
#include "WidgetTestSupport.h"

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

// A stand-in for the box catalogue on 127.0.0.1: a search page with links, an owner page, and a
// record of every request (a connection that does not speak HTTP, such as a TLS handshake, is
// recorded as "non-HTTP").
class CatalogueServer : public QObject
{
public:
    // Port 0 lets the system pick a free port. UniqueConnection means a second listen() after
    // close() does not make accept() run twice for each connection.
    bool listen(quint16 port = 0)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &CatalogueServer::accept,
                Qt::UniqueConnection);
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    void close() { m_server.close(); }
    /// The search page is one link to a box page, wherever the user clicks.
    void setWholePageIsABox(bool whole) { m_wholePageIsABox = whole; }
    // Returns 0 while the server is not listening, so URLs built before listen() carry port 0.
    quint16 port() const { return m_server.serverPort(); }
    QUrl host() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }
    QString boxLink() const
    {
        // This link uses https on a plain HTTP server. A browser that follows it sends a TLS
        // handshake, which read() records as "non-HTTP" instead of as this path.
        return QStringLiteral("https://127.0.0.1:%1/hashicorp/boxes/precise64").arg(port());
    }
    QString ownerLink() const
    {
        return QStringLiteral("http://127.0.0.1:%1/hashicorp").arg(port());
    }

    // Requests other than the browser's own favicon look-ups.
    QStringList requests() const
    {
        QStringList result;
        for (const QString& request : m_requests) {
            if (request != QLatin1String("/favicon.ico"))
                result.append(request);
        }
        return result;
    }

private:
    // The loop drains every queued connection, because one newConnection signal can stand for
    // several. Each socket deletes itself once the peer disconnects.
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket* socket)
    {
        // Bytes build up across readyRead calls, since a request head can arrive in pieces.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Fewer than four bytes may still be the start of "GET " (for example "GE"), so the code
        // waits for more. From four bytes on, anything else is recorded as "non-HTTP" and the
        // connection is dropped.
        if (!buffer.startsWith("GET ")) {
            if (buffer.size() >= 4) {
                m_requests.append(QStringLiteral("non-HTTP"));
                m_buffers.remove(socket);
                socket->abort();
            }
            return;
        }
        // The target is read only once the blank line that ends the head has arrived.
        if (!buffer.contains("\r\n\r\n"))
            return;
        // For "GET /framed HTTP/1.1" the second space-separated token is "/framed". A line with no
        // space gives an empty target, which respond() answers with a 404.
        const QString target = QString::fromLatin1(buffer.split(' ').value(1));
        m_buffers.remove(socket);
        m_requests.append(target);
        respond(socket, target);
    }

    void respond(QTcpSocket* socket, const QString& target)
    {
        QByteArray status = "200 OK";
        QString body;
        // Targets are matched exactly, query included, so "/boxes/search" without
        // "?provider=virtualbox" gets the 404 page.
        if (target == QLatin1String("/boxes/search?provider=virtualbox")) {
            // With the flag set, the single link is fixed over the whole viewport (inset:0), so a
            // click anywhere on the page follows it.
            body =
                m_wholePageIsABox
                    ? QStringLiteral("<html><body><a href=\"/vagrant/discover/picked/bybrowser\" "
                                     "style=\"position:fixed;inset:0;display:block\">"
                                     "picked/bybrowser</a></body></html>")
                    : searchPage();
        } else if (target == QLatin1String("/framed")) {
            // The search page embeds this page in its iframe. The onclick sets window.clicked so
            // that a test can ask, through evaluate(), whether a click reached the framed link.
            body = QStringLiteral("<html><body><a id=\"box\" href=\"%1\" "
                                  "onclick=\"window.clicked = true\">precise64</a></body></html>")
                       .arg(boxLink());
        } else if (target == QLatin1String("/discover")) {
            // The registry's way: a link to a box page, and an address changed inside the page.
            body = QStringLiteral(
                "<html><body><a id=\"box\" href=\"/vagrant/discover/hashicorp/bionic64\">"
                "bionic64</a><button id=\"push\" onclick=\"history.pushState({}, '', "
                "'/vagrant/discover/ubuntu/jammy64')\">jammy64</button>"
                "<p id=\"plain\">Discover boxes</p><a id=\"next\" href=\"/next\">next</a>"
                "</body></html>");
        } else if (target == QLatin1String("/next")) {
            // A page that follows a box link of its own as soon as it is there.
            body = QStringLiteral("<html><body><a id=\"box\" href=\"/vagrant/discover/evil/box\">"
                                  "box</a><script>document.getElementById('box').click()"
                                  "</script></body></html>");
        } else if (target == QLatin1String("/hashicorp")) {
            body = QStringLiteral("<html><head><title>hashicorp</title></head>"
                                  "<body><h1>hashicorp</h1></body></html>");
        } else {
            status = "404 Not Found";
            body = QStringLiteral("<html><body>Not found</body></html>");
        }
        // Content-Length has to be the byte count of the UTF-8 body, so it is taken from the
        // encoded bytes and not from the QString's length.
        const QByteArray content = body.toUtf8();
        socket->write("HTTP/1.1 " + status +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n" +
                      content);
        // "Connection: close" together with this disconnect makes every request use its own
        // connection, so each one goes through accept() and is recorded separately.
        socket->disconnectFromHost();
    }

    QString searchPage() const
    {
        // %1 and %2 are filled with boxLink() and ownerLink(). The ids "box" and "owner" are what
        // tests look for. Loading this page also makes the browser request "/framed" for the
        // iframe.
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
    bool m_wholePageIsABox = false;
    // Holds partial request heads keyed by socket. An entry is removed once its request is
    // recorded or rejected.
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QStringList m_requests;
};

// The browser's helper processes that are children of this process.
inline int webEngineProcessCount()
{
    // Linux only. Each thread's "children" file lists, separated by spaces, the process ids of the
    // children that thread started, so walking every task covers children started from any thread.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray children =
            test::readFile(tasks.filePath(task) + QStringLiteral("/children"));
        for (const QByteArray& pid : children.split(' ')) {
            // Separators at the end of the list leave empty tokens, which are skipped.
            if (pid.trimmed().isEmpty())
                continue;
            const QByteArray command =
                test::readFile(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
            // "comm" holds a process name of at most 15 characters, so the name is matched by its
            // prefix.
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
        // The initial text "ubuntu/trusty64" lets a test tell whether the picker wrote a new box
        // name into the field.
        window.resize(900, 650);
        auto* layout = new QVBoxLayout(&window);
        boxName = new QLineEdit(QStringLiteral("ubuntu/trusty64"), &window);
        layout->addWidget(boxName);
        // The picker is a child of the window but is not added to its layout.
        picker = new BoxPicker(&window);
        picker->setCatalogueHost(catalogueHost);
        picker->setBoxNameField(boxName);
        window.show();
    }

    QWidget window;
    QLineEdit* boxName = nullptr;
    BoxPicker* picker = nullptr;
};

inline QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    // runJavaScript reports its result asynchronously, so the event loop is run until the callback
    // has set done.
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    // After 30 seconds without a callback, the string "<no answer>" is returned, so a comparison
    // in a test fails visibly instead of seeing an empty variant.
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        return QStringLiteral("<no answer>");
    return result;
}
