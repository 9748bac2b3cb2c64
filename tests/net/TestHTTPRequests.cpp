#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "HTTPRequests.h"
#include "LocalHttpServer.h"
#include "TestMain.h"
#include "TestSupport.h"

using namespace vesk;
using vesk::test::LocalHttpServer;

// The five request forms against a real socket on 127.0.0.1.
class TestHTTPRequests : public QObject
{
    Q_OBJECT

    LocalHttpServer m_server;
    // Made new in init for every test, so settings such as preferred languages do not carry from
    // one test into the next.
    std::unique_ptr<HTTPRequests> m_http;

private Q_SLOTS:
    // The server listens once and stays up for every test; only its canned responses and recorded
    // requests change.
    void initTestCase() { QVERIFY(m_server.listen()); }
    void init()
    {
        // Without this, requests().first() and the request counts would see traffic left over from
        // earlier tests.
        m_server.clearRequests();
        m_http = std::make_unique<HTTPRequests>();
    }
    void cleanup() { m_http.reset(); }

    void formPostSendsExactBytesAndHeaders()
    {
        // The name holds non-ASCII letters on purpose: the User-Agent check below expects "Vesk
        // AEther/2.0 (", so the header carries an ASCII form of the name.
        QCoreApplication::setApplicationName(QStringLiteral("V\u00e9sk \u00c6ther"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
        // Seven languages go in, but the expected Accept-Language holds only six, with q falling
        // by 0.1 from 1 to 0.5; "sv" is left out.
        m_http->setPreferredLanguages(QStringList{QStringLiteral("de-DE"), QStringLiteral("en"),
                                                  QStringLiteral("fr"), QStringLiteral("it"),
                                                  QStringLiteral("nl"), QStringLiteral("pl"),
                                                  QStringLiteral("sv")});
        m_server.setResponse(QStringLiteral("/subscribe"),
                             LocalHttpServer::Response::text("Thanks"));

        std::optional<QString> reply;
        int calls = 0;
        // The nested map {a: {x: 1, y: "a b&c"}} is expected to flatten to a[x]=1&a[y]=a b&c, with
        // the brackets, the space (as %20, not +) and the ampersand percent-encoded.
        m_http->postForText(
            m_server.url(QStringLiteral("/subscribe")).toString(),
            QVariantMap{
                {QStringLiteral("a"), QVariantMap{{QStringLiteral("x"), 1},
                                                  {QStringLiteral("y"), QStringLiteral("a b&c")}}}},
            [&](const std::optional<QString>& text, int) {
                reply = text;
                ++calls;
            },
            [&](const HTTPError&) { calls += 100; });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(reply, std::optional<QString>(QStringLiteral("Thanks")));

        QCOMPARE(m_server.requests().size(), 1);
        const LocalHttpServer::Request request = m_server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.body, QByteArray("a%5Bx%5D=1&a%5By%5D=a%20b%26c"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.header("Accept-Language"),
                 QByteArray("de-DE;q=1, en;q=0.9, fr;q=0.8, it;q=0.7, nl;q=0.6, pl;q=0.5"));
        const QByteArray agent = request.header("User-Agent");
        QVERIFY2(agent.startsWith("Vesk AEther/2.0 ("), agent.constData());
        // Every User-Agent byte must be below 0x80, whatever the application name holds.
        for (char c : agent)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
    }

    void callersOwnHeadersWin()
    {
        // Header names match regardless of case: the caller's lowercase "user-agent" replaces the
        // default User-Agent instead of being sent beside it.
        m_http->getText(m_server.url(QStringLiteral("/x")).toString(), {}, {},
                        HTTPHeaders{{"user-agent", "mine"}, {"Content-Type", "text/plain"}});
        QTRY_COMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.requests().first().header("User-Agent"), QByteArray("mine"));
    }

    void jsonReply_data()
    {
        // Each row gives the canned response, whether the success callback runs, the value
        // expected (Undefined meaning no value at all) and the failure message expected (empty
        // meaning only that some message is present).
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("error");
        LocalHttpServer::Response html =
            LocalHttpServer::Response::json("<html><body>hi</body></html>");
        // The body is given as JSON, but the text/html type alone makes the reply fail; the error
        // names only the media type, without the charset parameter.
        html.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        // With no headers and an empty body the reply still succeeds, only with no value.
        LocalHttpServer::Response bare;
        bare.headers = {};
        bare.body = "";
        LocalHttpServer::Response typelessBody;
        typelessBody.body = "{}";
        QTest::newRow("401 with JSON")
            << LocalHttpServer::Response::json("{\"error\":\"bad\"}", 401) << false << QJsonValue()
            << QStringLiteral("Request failed: Unauthorized (401)");
        QTest::newRow("200 with HTML")
            << html << false << QJsonValue()
            << QStringLiteral("Request failed: unacceptable content-type: text/html");
        // The expected error ends in an empty type: a body with no Content-Type header is refused.
        QTest::newRow("200, no type, body")
            << typelessBody << false << QJsonValue()
            << QStringLiteral("Request failed: unacceptable content-type: ");
        // An empty body and a single space both count as "no value" rather than as broken JSON.
        QTest::newRow("200, empty JSON body: no value")
            << LocalHttpServer::Response::json("") << true << QJsonValue(QJsonValue::Undefined)
            << QString();
        QTest::newRow("200, one space: no value") << LocalHttpServer::Response::json(" ") << true
                                                  << QJsonValue(QJsonValue::Undefined) << QString();
        QTest::newRow("200, no type, no body: no value")
            << bare << true << QJsonValue(QJsonValue::Undefined) << QString();
        QTest::newRow("object") << LocalHttpServer::Response::json("{\"token\":\"t\"}") << true
                                << QJsonValue(
                                       QJsonObject{{QStringLiteral("token"), QStringLiteral("t")}})
                                << QString();
        QTest::newRow("bare string") << LocalHttpServer::Response::json("\"hello\"") << true
                                     << QJsonValue(QStringLiteral("hello")) << QString();
        // text/javascript is accepted as a JSON reply; the bare number 42 becomes the value.
        QTest::newRow("bare number, text/javascript") << [] {
            auto r = LocalHttpServer::Response::json("42");
            r.headers = {{"Content-Type", "text/javascript"}};
            return r;
        }() << true << QJsonValue(42) << QString();
        // These two rows check no particular message, only that the failure callback runs with a
        // non-empty one.
        QTest::newRow("broken JSON")
            << LocalHttpServer::Response::json("{\"a\":") << false << QJsonValue() << QString();
        QTest::newRow("two values")
            << LocalHttpServer::Response::json("1,2") << false << QJsonValue() << QString();
    }
    void jsonReply()
    {
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(bool, succeeds);
        QFETCH(QJsonValue, value);
        QFETCH(QString, error);
        m_server.setResponse(QStringLiteral("/api/v1/authenticate"), response);

        int successes = 0;
        int failures = 0;
        std::optional<QJsonValue> received;
        HTTPError failure;
        m_http->postForJSON(
            m_server.url(QStringLiteral("/api/v1/authenticate")).toString(),
            QVariantMap{{QStringLiteral("user"), QStringLiteral("u")}},
            [&](const std::optional<QJsonValue>& v) {
                received = v;
                ++successes;
            },
            [&](const HTTPError& e) {
                failure = e;
                ++failures;
            });
        // Exactly one of the two callbacks must run; the wait at the end catches a second one.
        QTRY_COMPARE(successes + failures, 1);
        QCOMPARE(successes, succeeds ? 1 : 0);
        if (succeeds) {
            // An Undefined value in the table stands for a success that hands over std::nullopt.
            if (value.isUndefined())
                QVERIFY(!received.has_value());
            else
                QCOMPARE(received, std::optional<QJsonValue>(value));
        } else {
            QVERIFY(!failure.message.isEmpty());
            if (!error.isEmpty())
                QCOMPARE(failure.message, error);
        }
        QTest::qWait(20); // a second continuation would show up here
        QCOMPARE(successes + failures, 1);
    }

    void textFetchOf404PageSucceeds()
    {
        LocalHttpServer::Response page;
        page.status = 404;
        page.headers = {{"Content-Type", "text/html"}};
        page.body = "<html><h1>Not Found \xc3\xa9</h1></html>";
        m_server.setResponse(QStringLiteral("/missing.vesk"), page);
        std::optional<QString> text;
        int status = 0;
        bool failed = false;
        m_http->getText(
            m_server.url(QStringLiteral("/missing.vesk")).toString(),
            [&](const std::optional<QString>& t, int s) {
                text = t;
                status = s;
            },
            [&](const HTTPError&) { failed = true; });
        // Waiting on either outcome keeps a failure from turning into a timeout, so the QVERIFY
        // below reports it.
        QTRY_VERIFY(text.has_value() || failed);
        QVERIFY(!failed);
        QCOMPARE(*text, QStringLiteral("<html><h1>Not Found \u00e9</h1></html>"));
        QCOMPARE(status, 404);
        QCOMPARE(m_server.requests().first().method, QByteArray("GET"));
    }

    void textFetchOfInvalidUTF8GivesNoText()
    {
        // The bytes 0xff 0xfe cannot be UTF-8, so the text form hands over no text at all.
        m_server.setResponse(QStringLiteral("/bin"), LocalHttpServer::Response::text("ab\xff\xfe"));
        bool done = false;
        // Starting from a value proves that the callback really ran and replaced it with
        // std::nullopt.
        std::optional<QString> text = QStringLiteral("untouched");
        m_http->getText(m_server.url(QStringLiteral("/bin")).toString(),
                        [&](const std::optional<QString>& t, int) {
                            text = t;
                            done = true;
                        },
                        {});
        QTRY_VERIFY(done);
        QVERIFY(!text.has_value());
    }

    void failures_data()
    {
        // "refused" and "dropped" are placeholders that failures() swaps for real URLs; "not a url
        // at all" is used as it is.
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("networkError");
        QTest::newRow("connection refused")
            << QStringLiteral("refused") << int(QNetworkReply::ConnectionRefusedError);
        QTest::newRow("not a URL")
            << QStringLiteral("not a url at all") << int(QNetworkReply::ProtocolUnknownError);
        QTest::newRow("dropped connection")
            << QStringLiteral("dropped") << int(QNetworkReply::RemoteHostClosedError);
    }
    void failures()
    {
        QFETCH(QString, url);
        QFETCH(int, networkError);
        // A second server is opened only to take a free port and then closed, so its URL points at
        // a port where nothing listens.
        LocalHttpServer closed;
        QVERIFY(closed.listen());
        const QUrl refused = closed.url(QStringLiteral("/x.vesk"));
        closed.close();
        LocalHttpServer::Response drop;
        // The server closes the connection without sending a reply, which the client sees as the
        // remote host closing.
        drop.dropConnection = true;
        m_server.setResponse(QStringLiteral("/dropped"), drop);
        if (url == QStringLiteral("refused"))
            url = refused.toString();
        else if (url == QStringLiteral("dropped"))
            url = m_server.url(QStringLiteral("/dropped")).toString();

        // Three forms hit the same broken URL; each must fail exactly once, with the row's network
        // error and a message.
        int successes = 0;
        QList<HTTPError> errors;
        m_http->getText(
            url, [&](const std::optional<QString>&, int) { ++successes; },
            [&](const HTTPError& e) { errors.append(e); });
        m_http->postForJSON(
            url, {}, [&](const std::optional<QJsonValue>&) { ++successes; },
            [&](const HTTPError& e) { errors.append(e); });
        m_http->rawPost(
            QUrl(url), "x", {}, [&](int, const QByteArray&) { ++successes; },
            [&](const HTTPError& e) { errors.append(e); });
        QTRY_COMPARE(errors.size(), 3);
        QCOMPARE(successes, 0);
        for (const HTTPError& e : errors) {
            QCOMPARE(int(e.networkError), networkError);
            QVERIFY(!e.message.isEmpty());
        }
    }

    // Any reply that carries a status is the server's answer for the text and raw forms: a
    // 400 "Invalid email address." is read, not turned into a network failure.
    void statusRepliesAreAnswers_data()
    {
        QTest::addColumn<int>("status");
        // Client errors and a server error alike, each run as its own row.
        for (const int status : {400, 404, 418, 422, 500})
            QTest::addRow("%d", status) << status;
    }
    void statusRepliesAreAnswers()
    {
        QFETCH(int, status);
        m_server.setResponse(QStringLiteral("/answer"),
                             LocalHttpServer::Response::text("Invalid email address.", status));
        const QString url = m_server.url(QStringLiteral("/answer")).toString();
        QList<QPair<int, QString>> answers;
        QList<HTTPError> errors;
        // Shared by getText and postForText; a missing body is recorded as an empty string, so the
        // body comparison below would catch it.
        auto text = [&](const std::optional<QString>& body, int code) {
            answers.append({code, body.value_or(QString())});
        };
        auto failed = [&](const HTTPError& error) { errors.append(error); };
        m_http->getText(url, text, failed);
        m_http->postForText(url, {{QStringLiteral("email"), QStringLiteral("x")}}, text, failed);
        m_http->rawPost(
            QUrl(url), "x", {},
            [&](int code, const QByteArray& body) {
                answers.append({code, QString::fromUtf8(body)});
            },
            failed);
        // The JSON form judges the answer itself: a failure that keeps the status.
        m_http->postForJSON(
            url, {}, [&](const std::optional<QJsonValue>&) {}, failed);
        // Four requests give four outcomes: three answers from the text, form and raw forms, and
        // one failure from the JSON form that still carries the status.
        QTRY_COMPARE(answers.size() + errors.size(), 4);
        QCOMPARE(answers.size(), 3);
        for (const auto& [code, body] : answers) {
            QCOMPARE(code, status);
            QCOMPARE(body, QStringLiteral("Invalid email address."));
        }
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().statusCode, status);
    }

    // What a reply read into memory may hold is not the server's choice: an endless body, or
    // one that says it is too long, is stopped and every form fails naming the limit; a body
    // of exactly the limit is read.
    void repliesReadIntoMemoryHaveALimit_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::addColumn<qint64>("length");
        QTest::addRow("endless") << true << qint64(0);
        QTest::addRow("twice the limit") << false << 2 * HTTPRequests::kReplyLimit;
        QTest::addRow("the limit") << false << HTTPRequests::kReplyLimit;
    }
    void repliesReadIntoMemoryHaveALimit()
    {
        QFETCH(bool, endless);
        QFETCH(qint64, length);
        // A non-zero length builds a quoted string of length - 2 x's, so the body is exactly
        // length bytes and valid JSON: the "limit" row sends a kReplyLimit-byte JSON string. The
        // endless row starts from an empty body.
        LocalHttpServer::Response response = LocalHttpServer::Response::json(
            length ? '"' + QByteArray(length - 2, 'x') + '"' : QByteArray());
        response.endless = endless;
        m_server.setResponse(QStringLiteral("/big"), response);
        // The server's endless counter keeps running across tests, so only the growth from here is
        // judged.
        const qint64 sentBefore = m_server.endlessBytesSent();
        const QString url = m_server.url(QStringLiteral("/big")).toString();
        QList<HTTPError> errors;
        int answers = 0;
        auto failed = [&](const HTTPError& error) { errors.append(error); };
        auto text = [&](const std::optional<QString>&, int) { ++answers; };
        m_http->getText(url, text, failed);
        m_http->postForText(url, {}, text, failed);
        m_http->postForJSON(
            url, {}, [&](const std::optional<QJsonValue>&) { ++answers; }, failed);
        m_http->rawPost(
            QUrl(url), "x", {}, [&](int, const QByteArray&) { ++answers; }, failed);
        // The long timeout leaves room for four requests each reading up to twice the limit.
        QTRY_COMPARE_WITH_TIMEOUT(answers + errors.size(), 4, 20000);
        // A body of exactly the limit is read by all four forms.
        if (!endless && length <= HTTPRequests::kReplyLimit) {
            QCOMPARE(answers, 4);
            return;
        }
        QCOMPARE(answers, 0);
        for (const HTTPError& error : errors) {
            // The stop is reported as a failure that keeps the 200 status, not as a network error.
            QCOMPARE(error.message,
                     QStringLiteral("The reply was larger than 1 MiB, so it was not read."));
            QCOMPARE(error.statusCode, 200);
        }
        // Stopped near the limit, not at the end of memory.
        QVERIFY(m_server.endlessBytesSent() - sentBefore < 4 * 32 * HTTPRequests::kReplyLimit);
    }

    // A server that takes the request and never answers: every form ends, as timed out.
    void silentServerTimesOut()
    {
        LocalHttpServer::Response silent = LocalHttpServer::Response::text("too late");
        // A 60 s delay against a 300 ms timeout; the 10 s checks below show the timeout ended the
        // requests, not the reply.
        silent.delayMs = 60000;
        m_server.setResponse(QStringLiteral("/silent"), silent);
        const QString url = m_server.url(QStringLiteral("/silent")).toString();
        constexpr int timeout = 300;
        QList<HTTPError> errors;
        int answers = 0;
        auto failed = [&](const HTTPError& error) { errors.append(error); };
        auto text = [&](const std::optional<QString>&, int) { ++answers; };
        QElapsedTimer timer;
        timer.start();
        // The timeout goes after the headers argument; rawPost and download take it without one.
        m_http->getText(url, text, failed, {}, timeout);
        m_http->postForText(url, {}, text, failed, {}, timeout);
        m_http->postForJSON(
            url, {}, [&](const std::optional<QJsonValue>&) { ++answers; }, failed, {}, timeout);
        m_http->rawPost(
            QUrl(url), "x", {}, [&](int, const QByteArray&) { ++answers; }, failed, timeout);
        QTemporaryDir folder;
        std::optional<DownloadResult> download;
        // The download is given a destination, so the check at the end shows that a timed-out
        // download leaves no file, not even a hidden one.
        m_http->download(
            QUrl(url), {}, [&](QNetworkReply*) { return folder.filePath(QStringLiteral("x")); },
            [&](const DownloadResult& result) { download = result; }, timeout);
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() == 4 && download.has_value(), 10000);
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(answers, 0);
        QVERIFY(download->error.has_value());
        // The download's error joins the other four, so all five face the same TimeoutError and
        // "timed out" checks.
        errors.append(*download->error);
        for (const HTTPError& error : errors) {
            QCOMPARE(error.networkError, QNetworkReply::TimeoutError);
            QVERIFY2(error.message.contains(QStringLiteral("timed out")),
                     qPrintable(error.message));
        }
        QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void rawPostSendsExactlyWhatTheCallerMade()
    {
        // A 500 reply to a raw post is an answer: the status and body reach the success callback.
        LocalHttpServer::Response teapot = LocalHttpServer::Response::text("nope", 500);
        m_server.setResponse(QStringLiteral("/feedback"), teapot);
        const QByteArray body =
            "--B\r\nContent-Disposition: form-data; name=\"m\"\r\n\r\nhi\r\n--B--";
        int status = 0;
        QByteArray received;
        bool failed = false;
        m_http->rawPost(
            m_server.url(QStringLiteral("/feedback")), body,
            {{"Content-Type", "multipart/form-data; boundary=B"}, {"X-App", "Vesk"}},
            [&](int s, const QByteArray& b) {
                status = s;
                received = b;
            },
            [&](const HTTPError&) { failed = true; });
        QTRY_VERIFY(status != 0 || failed);
        QVERIFY(!failed);
        QCOMPARE(status, 500);
        QCOMPARE(received, QByteArray("nope"));
        const LocalHttpServer::Request request = m_server.requests().first();
        QCOMPARE(request.body, body);
        QCOMPARE(request.header("Content-Type"), QByteArray("multipart/form-data; boundary=B"));
        QCOMPARE(request.header("X-App"), QByteArray("Vesk"));
        QVERIFY(
            !request.header("User-Agent").startsWith(QCoreApplication::applicationName().toUtf8()));
    }

    // A redirect the caller's check refuses reaches nothing: not the refused place, and no hop
    // of the chain twice. An allowed chain is followed to its end, each hop once.
    void redirectsArePutToTheCheck_data()
    {
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("last");
        QTest::newRow("text, refused") << false << QStringLiteral("/forbidden");
        QTest::newRow("text, allowed") << false << QStringLiteral("/end");
        QTest::newRow("download, refused") << true << QStringLiteral("/forbidden");
        QTest::newRow("download, allowed") << true << QStringLiteral("/end");
    }
    void redirectsArePutToTheCheck()
    {
        QFETCH(bool, download);
        QFETCH(QString, last);
        // Builds a 302 response that points at the given path through its Location header.
        const auto redirect = [](const QByteArray& to) {
            LocalHttpServer::Response response = LocalHttpServer::Response::text("moved", 302);
            response.headers.append({"Location", to});
            return response;
        };
        // The chain runs hop1, hop2, hop3, then the row's last path: three redirects, so the check
        // is asked three times.
        m_server.setResponse(QStringLiteral("/hop1"), redirect("/hop2"));
        m_server.setResponse(QStringLiteral("/hop2"), redirect("/hop3"));
        m_server.setResponse(QStringLiteral("/hop3"), redirect(last.toLatin1()));
        m_server.setResponse(QStringLiteral("/forbidden"), LocalHttpServer::Response::text("no"));
        m_server.setResponse(QStringLiteral("/end"), LocalHttpServer::Response::text("body"));
        QList<QUrl> asked;
        // The check records every redirect target it sees and refuses only /forbidden.
        const auto check = [&asked](const QUrl& target) {
            asked.append(target);
            return target.path() != QLatin1String("/forbidden");
        };
        QTemporaryDir folder;
        std::optional<HTTPError> error;
        QByteArray body;
        bool ended = false;
        // The download and text forms both take the check as their last argument, after the
        // timeout.
        if (download) {
            m_http->download(
                m_server.url(QStringLiteral("/hop1")), {},
                [&](QNetworkReply*) { return folder.filePath(QStringLiteral("file")); },
                [&](const DownloadResult& r) {
                    ended = true;
                    error = r.error;
                    if (r.storedPath)
                        body = test::readFile(*r.storedPath);
                },
                HTTPRequests::kDefaultTimeout, check);
        } else {
            m_http->getText(
                m_server.url(QStringLiteral("/hop1")).toString(),
                [&](const std::optional<QString>& text, int) {
                    ended = true;
                    body = text.value_or(QString()).toUtf8();
                },
                [&](const HTTPError& e) {
                    ended = true;
                    error = e;
                },
                {}, HTTPRequests::kDefaultTimeout, check);
        }
        QTRY_VERIFY(ended);
        // A request the client sent late, after reporting the end, would reach the server within
        // this wait and show up in the counts below.
        QTest::qWait(300); // anything sent late would arrive by now
        for (const QString& hop : {QStringLiteral("/hop1"), QStringLiteral("/hop2"),
                                   QStringLiteral("/hop3"), QStringLiteral("/end")}) {
            // Each hop is requested exactly once; /end only when the chain leads there. In the
            // refused rows /end gets 0 requests and hop1 to hop3 get 1 each.
            const int expected = hop == QLatin1String("/end") && last != hop ? 0 : 1;
            QCOMPARE(m_server.requestsFor(hop).size(), expected);
        }
        QCOMPARE(asked.size(), 3);
        QVERIFY(m_server.requestsFor(QStringLiteral("/forbidden")).isEmpty());
        if (last == QLatin1String("/forbidden")) {
            QVERIFY(error.has_value());
            // A refused redirect ends as InsecureRedirectError, and a refused download leaves no
            // file in the folder.
            QCOMPARE(error->networkError, QNetworkReply::InsecureRedirectError);
            QVERIFY(QDir(folder.path()).isEmpty(QDir::Files | QDir::Hidden));
        } else {
            QVERIFY2(!error, qPrintable(error ? error->message : QString()));
            QCOMPARE(body, QByteArray("body"));
        }
    }

    void downloadReportsProgressAndStoresTheFile()
    {
        QByteArray payload;
        // 400000 bytes of a repeating a to z pattern, large enough for more than one progress
        // report.
        for (int i = 0; i < 400000; ++i)
            payload += char('a' + i % 26);
        LocalHttpServer::Response package;
        package.headers = {{"Content-Type", "application/octet-stream"}};
        package.body = payload;
        m_server.setResponse(QStringLiteral("/vagrant.pkg"), package);
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("vagrant.pkg"));

        QList<double> fractions;
        std::optional<DownloadResult> result;
        int completions = 0;
        m_http->download(
            m_server.url(QStringLiteral("/vagrant.pkg")), [&](double f) { fractions.append(f); },
            [&](QNetworkReply* response) { return folder.filePath(response->url().fileName()); },
            [&](const DownloadResult& r) {
                result = r;
                ++completions;
            });
        QTRY_COMPARE(completions, 1);
        QVERIFY(!result->error.has_value());
        QCOMPARE(result->statusCode, 200);
        QCOMPARE(result->storedPath, std::optional<QString>(target));
        QCOMPARE(test::readFile(target), payload);
        QVERIFY(!fractions.isEmpty());
        // Progress never goes back and ends at exactly 1.0.
        QCOMPARE(fractions.last(), 1.0);
        QVERIFY(std::is_sorted(fractions.cbegin(), fractions.cend()));
        const LocalHttpServer::Request request = m_server.requests().first();
        // No default headers on a download: only what the HTTP client itself sends.
        QVERIFY(request.header("User-Agent") != m_http->defaultHeaders().first().second);
    }

    // The destination is on another file system than the temporary folder (a tmpfs): the file
    // is written there directly and renamed into place, nothing left beside it.
    void downloadToAnotherFileSystem()
    {
        // Comparing st_dev shows whether /dev/shm and the temporary folder are on different
        // devices; if they share one, the test cannot show anything and is skipped.
        struct stat shm
        {
        }, temp{};
        if (::stat("/dev/shm", &shm) != 0 ||
            ::stat(QFile::encodeName(QDir::tempPath()).constData(), &temp) != 0 ||
            shm.st_dev == temp.st_dev)
            QSKIP("/dev/shm is not a file system of its own here");
        const QByteArray payload = QByteArray(300000, 'v');
        m_server.setResponse(QStringLiteral("/vagrant.deb"),
                             LocalHttpServer::Response::text(payload));
        // The destination folder is made inside /dev/shm, away from the temporary folder.
        QTemporaryDir folder(QStringLiteral("/dev/shm/vesk-test-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("vagrant.deb"));
        std::optional<DownloadResult> result;
        m_http->download(
            m_server.url(QStringLiteral("/vagrant.deb")), {},
            [&](QNetworkReply*) { return target; }, [&](const DownloadResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QVERIFY2(!result->error, qPrintable(result->error ? result->error->message : QString()));
        QCOMPARE(result->storedPath, std::optional<QString>(target));
        QCOMPARE(test::readFile(target), payload);
        // Only the finished file remains; nothing written alongside it during the download is left
        // over.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("vagrant.deb")});
    }

    // A write that fails halfway (the disk is full): the download fails, saying why, and no
    // partial file stays behind.
    void failedWriteLeavesNoPartialFile()
    {
        m_server.setResponse(QStringLiteral("/big.deb"),
                             LocalHttpServer::Response::text(QByteArray(400000, 'b')));
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("big.deb"));
        std::optional<DownloadResult> result;
        {
            // The limit holds only inside this block, so the file writes of the checks below are
            // not cut short by it; 400000 bytes cannot fit under 64 KiB.
            test::ScopedFileSizeLimit limit(64 * 1024);
            m_http->download(
                m_server.url(QStringLiteral("/big.deb")), {},
                [&](QNetworkReply*) { return target; },
                [&](const DownloadResult& r) { result = r; });
            QTRY_VERIFY(result.has_value());
        }
        QVERIFY(result->error.has_value());
        // The failure message carries the system's text for the failed write.
        QVERIFY2(result->error->message.contains(QStringLiteral("File too large")),
                 qPrintable(result->error->message));
        QVERIFY(!result->storedPath);
        // The intended path is still reported while storedPath stays empty, so a caller can tell
        // where the file would have gone.
        QCOMPARE(result->destinationPath, target);
        QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // Moving onto an existing file must not report the old file as the download.
    void downloadOntoExistingFileIsAFailure()
    {
        m_server.setResponse(QStringLiteral("/virtualbox.pkg"),
                             LocalHttpServer::Response::text("new"));
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("virtualbox.pkg"));
        // An existing file with other content, so a download that quietly kept the old file would
        // show up.
        QVERIFY(test::writeFile(target, "old"));
        // The failed move is also announced through the downloadMoveFailed signal, exactly once.
        QSignalSpy moveFailed(m_http.get(), &HTTPRequests::downloadMoveFailed);
        std::optional<DownloadResult> result;
        m_http->download(
            m_server.url(QStringLiteral("/virtualbox.pkg")), {},
            [&](QNetworkReply*) { return target; }, [&](const DownloadResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->destinationPath, target);
        QVERIFY(!result->storedPath.has_value());
        QVERIFY(result->error.has_value());
        QCOMPARE(moveFailed.size(), 1);
        // The old file is kept unchanged and is not reported as the download.
        QCOMPARE(test::readFile(target), QByteArray("old"));
    }

    void cancelledDownloadEndsOnceWithCancelError()
    {
        LocalHttpServer::Response slow = LocalHttpServer::Response::text("late");
        // The 10 s delay keeps the request open while it is cancelled.
        slow.delayMs = 10000;
        m_server.setResponse(QStringLiteral("/slow.pkg"), slow);
        bool askedForDestination = false;
        QList<DownloadResult> results;
        QPointer<HTTPTask> task = m_http->download(
            m_server.url(QStringLiteral("/slow.pkg")), {},
            [&](QNetworkReply*) {
                askedForDestination = true;
                return QString();
            },
            [&](const DownloadResult& r) { results.append(r); });
        // Cancelling only after the server has the request makes it a cancel in mid-flight, not
        // before sending.
        QTRY_COMPARE(m_server.requestsFor(QStringLiteral("/slow.pkg")).size(), 1);
        QVERIFY(task);
        task->cancel();
        QTRY_COMPARE(results.size(), 1);
        QVERIFY(results.first().error.has_value());
        QCOMPARE(results.first().error->networkError, QNetworkReply::OperationCanceledError);
        // The destination callback never runs, because the cancel comes before any reply arrives.
        QVERIFY(!askedForDestination);
        // The QPointer turns null once the task object is deleted after reporting its end.
        QTRY_VERIFY(!task); // released after its completion
        QTest::qWait(20);
        QCOMPARE(results.size(), 1);
    }
};

VESK_TEST(TestHTTPRequests)
#include "TestHTTPRequests.moc"
