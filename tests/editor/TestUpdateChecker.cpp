/*
 * Runs VeskDocumentUpdateChecker against a local HTTP server. Each test builds a checker over a
 * data model with a fixed UUID, a revision and a remote URL, starts the check, then reads which
 * delegate callback was made and what the server received. Before each test the preferences are
 * cleared and the server's request log emptied, so ignore lists and request counts start fresh. A
 * second server that listened only inside initTestCase gives a URL whose connection is refused.
 */
#include "Settings.h"
#include "TestMain.h"
#include "UpdateCheckerSupport.h"

// The checker against a real socket, with the ignore list in the preferences.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

    LocalHttpServer m_server;
    // URL on a port whose server has already been destroyed, so connecting there is refused.
    QUrl m_refused;

    // The checker takes ownership of a fresh model and gets the test object as parent. The
    // revision defaults to 1, so a served revision 2 counts as newer.
    VeskDocumentUpdateChecker* makeChecker(RecordingDelegate* delegate,
                                           const std::optional<QString>& remoteURL,
                                           std::optional<int> revision = 1)
    {
        auto model = std::make_unique<DataModel>();
        model->setUUID(kUUID);
        model->setRevision(revision);
        model->setRemoteURL(remoteURL);
        auto* checker = new VeskDocumentUpdateChecker(this);
        checker->setDelegate(delegate);
        checker->setDataModel(std::move(model));
        return checker;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        // This server goes out of scope when initTestCase returns, leaving its port closed.
        LocalHttpServer closed;
        QVERIFY(closed.listen());
        m_refused = closed.url(QStringLiteral("/web.vesk"));
    }
    void init()
    {
        // Clears ignore entries that an earlier test stored.
        UserDefaults::standard().clear();
        m_server.clearRequests();
    }

    void results_data()
    {
        QTest::addColumn<QString>("remoteURL");
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        // Builds a plain-text response, with status 200 unless another is given.
        const auto serve = [](const QByteArray& body, int status = 200) {
            return LocalHttpServer::Response::text(body, status);
        };
        const QString url = QStringLiteral("/web.vesk");
        QTest::newRow("newer") << url << serve(veskDocument(kUUID, 2, std::nullopt))
                               << QStringLiteral("newVersion") << 1;
        QTest::newRow("same") << url << serve(veskDocument(kUUID, 1, std::nullopt))
                              << QStringLiteral("noUpdate") << 1;
        QTest::newRow("other UUID") << url << serve(veskDocument(kOtherUUID, 2, std::nullopt))
                                    << QStringLiteral("mismatchedUUID") << 1;
        QTest::newRow("404 page") << url << serve("<html>gone</html>", 404)
                                  << QStringLiteral("invalid") << 1;
        // The HTTP status does not decide the result: a 500 whose body is a newer document still
        // gives newVersion, and a 404 HTML page gives invalid.
        QTest::newRow("500 with a newer document")
            << url << serve(veskDocument(kUUID, 2, std::nullopt), 500)
            << QStringLiteral("newVersion") << 1;
        // Rows without a usable URL make no request. "none" becomes an empty optional, and
        // "refused" targets the closed port.
        QTest::newRow("no remote URL")
            << QStringLiteral("none") << serve("") << QStringLiteral("noRemoteURL") << 0;
        QTest::newRow("empty remote URL")
            << QString() << serve("") << QStringLiteral("noRemoteURL") << 0;
        QTest::newRow("connection refused")
            << QStringLiteral("refused") << serve("") << QStringLiteral("failed") << 0;
        QTest::newRow("not an absolute URL")
            << QStringLiteral("web.vesk") << serve("") << QStringLiteral("failed") << 0;
    }
    void results()
    {
        QFETCH(QString, remoteURL);
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        m_server.setResponse(QStringLiteral("/web.vesk"), response);
        // Turns the row's marker into a real URL; paths starting with / point at the running
        // server.
        std::optional<QString> url = remoteURL;
        if (remoteURL == QStringLiteral("none"))
            url.reset();
        else if (remoteURL == QStringLiteral("refused"))
            url = m_refused.toString();
        else if (remoteURL.startsWith(u'/'))
            url = m_server.url(remoteURL).toString();

        RecordingDelegate delegate;
        VeskDocumentUpdateChecker* checker = makeChecker(&delegate, url);
        QSignalSpy finished(checker, &VeskDocumentUpdateChecker::finished);
        checker->checkForUpdates();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(delegate.calls, QStringList{expected});
        QCOMPARE(m_server.requests().size(), requests);
        // For a newer version, the delegate receives the served bytes unchanged.
        if (expected == QStringLiteral("newVersion"))
            QCOMPARE(delegate.data, response.body);
        if (requests > 0) {
            const auto request = m_server.requests().first();
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.target, QByteArray("/web.vesk"));
        }
    }

    void ignoreListKeepsOtherDocumentsAndSurvivesRestart()
    {
        // Preloaded ignores: another document at 3 and this one at 2, below the served 7, so the
        // check still reports the update.
        settings::updateIgnores.setValue(QVariantMap{{kOtherUUID, 3}, {kUUID, 2}});
        m_server.setResponse(QStringLiteral("/web.vesk"),
                             LocalHttpServer::Response::text(veskDocument(kUUID, 7, std::nullopt)));
        RecordingDelegate delegate;
        VeskDocumentUpdateChecker* checker =
            makeChecker(&delegate, m_server.url(QStringLiteral("/web.vesk")).toString());
        // Kept after finishing so the ignore methods can still be called; it is deleted by hand at
        // the end.
        checker->setDeleteWhenDone(false);
        checker->checkForUpdates();
        QTRY_COMPARE(delegate.calls, QStringList{QStringLiteral("newVersion")});
        // Raises only this UUID's entry to the found revision 7 and leaves the other document's
        // entry alone.
        checker->ignoreCurrentUpdate();
        QCOMPARE(UserDefaults::standard().dictionaryForKey(settings::updateIgnores.key()),
                 (QVariantMap{{kOtherUUID, 3}, {kUUID, 7}}));
        checker->ignoreAllFutureUpdates();
        // Ignoring all future updates records 999999999 as this UUID's ignored revision.
        QCOMPARE(VeskDocumentUpdateChecker::ignoredRevision(UserDefaults::standard(), kUUID),
                 std::optional<qint64>(999999999));

        // A second check of the same revision is now silent.
        RecordingDelegate again;
        VeskDocumentUpdateChecker* second =
            makeChecker(&again, m_server.url(QStringLiteral("/web.vesk")).toString());
        second->checkForUpdates();
        // With that entry stored, revision 7 is reported as noUpdate.
        QTRY_COMPARE(again.calls, QStringList{QStringLiteral("noUpdate")});
        delete checker;
    }

    // The delegate is held weakly: a document closed before the reply hears nothing.
    void destroyedDelegateHearsNothing()
    {
        LocalHttpServer::Response slow =
            LocalHttpServer::Response::text(veskDocument(kUUID, 5, std::nullopt));
        // The 100 ms delay leaves time to destroy the delegate before the reply arrives.
        slow.delayMs = 100;
        m_server.setResponse(QStringLiteral("/slow.vesk"), slow);
        auto delegate = std::make_unique<RecordingDelegate>();
        VeskDocumentUpdateChecker* checker =
            makeChecker(delegate.get(), m_server.url(QStringLiteral("/slow.vesk")).toString());
        checker->setDeleteWhenDone(false);
        QSignalSpy finished(checker, &VeskDocumentUpdateChecker::finished);
        checker->checkForUpdates();
        QCOMPARE(checker->delegate(), delegate.get());
        delegate.reset();
        // Once the delegate is destroyed, the checker reports no delegate.
        QCOMPARE(checker->delegate(), nullptr);
        QTRY_COMPARE(finished.size(), 1);
        // The check still finishes and records revision 5, with no delegate to tell.
        QCOMPARE(checker->foundVersion(), std::optional<qint64>(5));
        delete checker;
    }
};

VESK_TEST(TestUpdateChecker)
#include "TestUpdateChecker.moc"
