/*
 * Exercises the local HTTP fixture through a real QNetworkAccessManager. Each test starts its own
 * LocalHttpServer, registers canned responses by path, and sends a request. It then checks both
 * what the client received and what the server recorded. The waitFor helper turns an asynchronous
 * reply into a blocking step so the checks run in order. The tests cover matching by path versus
 * full target, the 404 fallback, and a delayed answer the client gives up on.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include "LocalHttpServer.h"
#include "TestMain.h"

using vesk::test::LocalHttpServer;

// The fixture other tests rely on: canned answers by path, recorded requests, delays.
class TestLocalHttpServer : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_network;

    // Returns the reply once it has finished, or null after ten seconds. The isFinished check
    // comes first because a reply that already finished will not emit finished again, so waiting
    // on it would run out the full ten seconds.
    QNetworkReply* waitFor(QNetworkReply* reply)
    {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished() && !finished.wait(10000))
            return nullptr;
        return reply;
    }

private Q_SLOTS:
    void answersByPathAndRecordsRequests()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        LocalHttpServer::Response created;
        created.status = 201;
        created.headers = {{"Content-Type", "application/json"}, {"X-Token", "abc"}};
        created.body = "{\"ok\":true}";
        server.setResponse(QStringLiteral("/api/items"), created);

        // The query string stays in the recorded target but not in the recorded path, which is
        // what the checks at the end compare.
        QNetworkRequest request(server.url(QStringLiteral("/api/items?page=2")));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        request.setRawHeader("X-Client", "tests");
        // unique_ptr owns the reply, so it is deleted when the test ends. A null from waitFor (a
        // timeout) fails the QVERIFY below.
        std::unique_ptr<QNetworkReply> reply(
            waitFor(m_network.post(request, QByteArray("name=web&size=2"))));
        QVERIFY(reply);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->rawHeader("X-Token"), QByteArray("abc"));
        QCOMPARE(reply->readAll(), QByteArray("{\"ok\":true}"));

        QCOMPARE(server.requests().size(), 1);
        const LocalHttpServer::Request recorded = server.requests().first();
        QCOMPARE(recorded.method, QByteArray("POST"));
        QCOMPARE(recorded.target, QByteArray("/api/items?page=2"));
        QCOMPARE(recorded.path, QStringLiteral("/api/items"));
        // Header lookup ignores case: the header was sent as "X-Client" and is read back as
        // "x-client".
        QCOMPARE(recorded.header("x-client"), QByteArray("tests"));
        QCOMPARE(recorded.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(recorded.body, QByteArray("name=web&size=2"));
        // requestsFor matches on the path, so the query string does not stop the match. A path
        // nobody requested gives zero.
        QCOMPARE(server.requestsFor(QStringLiteral("/api/items")).size(), 1);
        QCOMPARE(server.requestsFor(QStringLiteral("/other")).size(), 0);
    }

    void unknownPathIs404AndExactTargetWins()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        // Two entries are registered: one by path, one by full target including the query.
        // "/a?v=1" takes the exact entry, while "/a?v=2" has no exact entry and falls back to
        // "/a".
        server.setResponse(QStringLiteral("/a"), LocalHttpServer::Response::text("plain"));
        server.setResponse(QStringLiteral("/a?v=1"), LocalHttpServer::Response::text("exact"));
        std::unique_ptr<QNetworkReply> missing(
            waitFor(m_network.get(QNetworkRequest(server.url(QStringLiteral("/b"))))));
        QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        std::unique_ptr<QNetworkReply> exact(
            waitFor(m_network.get(QNetworkRequest(server.url(QStringLiteral("/a?v=1"))))));
        QCOMPARE(exact->readAll(), QByteArray("exact"));
        std::unique_ptr<QNetworkReply> plain(
            waitFor(m_network.get(QNetworkRequest(server.url(QStringLiteral("/a?v=2"))))));
        QCOMPARE(plain->readAll(), QByteArray("plain"));
    }

    void delayedAnswerCanTimeOut()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        LocalHttpServer::Response slow = LocalHttpServer::Response::text("late");
        // The server waits 3000 ms before answering, but the client's transfer timeout below is
        // 200 ms. Qt therefore aborts the reply with OperationCanceledError long before the answer
        // arrives, yet the server has still received and recorded the request.
        slow.delayMs = 3000;
        server.setResponse(QStringLiteral("/slow"), slow);
        QNetworkRequest request(server.url(QStringLiteral("/slow")));
        request.setTransferTimeout(200);
        std::unique_ptr<QNetworkReply> reply(waitFor(m_network.get(request)));
        QVERIFY(reply);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(server.requests().size(), 1);
    }
};

VESK_TEST(TestLocalHttpServer)
#include "TestLocalHttpServer.moc"
