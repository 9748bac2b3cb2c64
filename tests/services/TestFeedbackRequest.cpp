/*
 * Checks the pieces that build a feedback request without sending it. These are how values are
 * escaped in the form body, which fields a report produces and in what order, the request headers,
 * and the texts that bug and crash reports are built from. It also checks how the system version
 * is read from os-release contents. The last test ties the executable name and the crash
 * reporter's log folder to what CrashLogFinder searches.
 */
#include "TestMain.h"
#include "FeedbackSupport.h"

class TestFeedbackRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueEncoding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("sent");
        // Only the two characters that separate form fields are escaped, "=" as %3d and "&" as
        // %26, in lowercase hex. Other ASCII passes unchanged.
        QTest::newRow("per cent sign unchanged") << "100% sure" << QByteArray("100% sure");
        QTest::newRow("plus sign unchanged") << "a+b" << QByteArray("a+b");
        QTest::newRow("space and line feed unchanged") << "a b\nc" << QByteArray("a b\nc");
        QTest::newRow("equals sign as %3d") << "x=1==2" << QByteArray("x%3d1%3d%3d2");
        QTest::newRow("ampersand as %26") << "Tom & Jerry&" << QByteArray("Tom %26 Jerry%26");
        // An existing "%26" in the text is sent unchanged; only the new "=" and "&" are escaped.
        QTest::newRow("escapes are not escaped again") << "%26=&" << QByteArray("%26%3d%26");
        // Accented letters are reduced to their base letters.
        QTest::newRow("accents dropped") << "café déjà vu" << QByteArray("cafe deja vu");
        QTest::newRow("no ASCII form") << "日本 🙂" << QByteArray("?? ?");
    }
    void valueEncoding()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, sent);
        QCOMPARE(encodeFeedbackBody({{QStringLiteral("message"), value}}), "message=" + sent);
    }

    void fields_data()
    {
        QTest::addColumn<FeedbackReport>("report");
        QTest::addColumn<QByteArray>("body");
        // Every report starts with these four fields in this order, with appstore always 0.
        const QByteArray common = "appname=vesk&appversion=1.2&systemversion=Debian 12&appstore=0";
        auto report = [](const QString& type, const QString& message) {
            FeedbackReport r;
            r.appName = QStringLiteral("vesk");
            r.appVersion = QStringLiteral("1.2");
            r.systemVersion = QStringLiteral("Debian 12");
            r.type = type;
            r.message = message;
            return r;
        };
        QTest::newRow("support question")
            << report(QStringLiteral("support"), QStringLiteral("How?"))
            << common + "&type=support&message=How?";
        FeedbackReport withEmail = report(QStringLiteral("support"), QStringLiteral("Hi"));
        withEmail.email = QStringLiteral("jane@example.com");
        // The email field, when set, comes before type.
        QTest::newRow("with e-mail")
            << withEmail << common + "&email=jane@example.com&type=support&message=Hi";
        FeedbackReport feature = report(QStringLiteral("feature"), QStringLiteral("Tabs"));
        feature.importance = QStringLiteral("Very important");
        // importance, when set, follows the message.
        QTest::newRow("feature request")
            << feature << common + "&type=feature&message=Tabs&importance=Very important";
        // critical appears only as "critical=1" and is left out entirely when false.
        QTest::newRow("bug, not critical: no critical field")
            << report(QStringLiteral("bug"), QStringLiteral("x")) << common + "&type=bug&message=x";
        FeedbackReport critical = report(QStringLiteral("bug"), QStringLiteral("x"));
        critical.critical = true;
        QTest::newRow("critical bug") << critical << common + "&type=bug&message=x&critical=1";
    }
    void fields()
    {
        QFETCH(FeedbackReport, report);
        QFETCH(QByteArray, body);
        QCOMPARE(encodeFeedbackBody(feedbackFields(report)), body);
    }

    void headers()
    {
        const QByteArray body = "appname=vesk&message=ok";
        // 23 is the byte length of the body: 12 for "appname=vesk", 1 for "&" and 10 for
        // "message=ok".
        QCOMPARE(feedbackHeaders(body),
                 (HTTPHeaders{{"Content-Length", "23"},
                              {"Content-Type", "application/x-www-form-urlencoded"}}));
    }

    void messages()
    {
        QCOMPARE(bugReportMessage(QStringLiteral("A"), QStringLiteral("B")),
                 QStringLiteral("What did you expect to happen?\nA\n\nWhat steps will reproduce "
                                "the problem?\nB"));
        QCOMPARE(crashReportMessage(QStringLiteral("C"), QStringLiteral("D")),
                 QStringLiteral("Crash description:\nC\n\nWhat steps will reproduce the "
                                "problem?\nD"));
    }

    void systemVersion_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<std::optional<QString>>("version");
        // PRETTY_NAME wins over VERSION_ID, and its surrounding quotes are removed.
        QTest::newRow("pretty name")
            << QByteArray("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                          "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
            << std::optional<QString>(QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        // Without PRETTY_NAME, the bare VERSION_ID value is used.
        QTest::newRow("version id only") << QByteArray("NAME=Fedora\nVERSION_ID=39\n")
                                         << std::optional<QString>(QStringLiteral("39"));
        QTest::newRow("single quotes and an escaped quote")
            << QByteArray("PRETTY_NAME='My OS'\n")
            << std::optional<QString>(QStringLiteral("My OS"));
        // Backslash escapes inside the quoted value are resolved, giving literal quotes.
        QTest::newRow("backslash escapes")
            << QByteArray("PRETTY_NAME=\"Say \\\"hi\\\" 1.0\"\n")
            << std::optional<QString>(QStringLiteral("Say \"hi\" 1.0"));
        // Keys must match whole, so XPRETTY_NAME is ignored and VERSION_ID is used.
        QTest::newRow("similar key is not it") << QByteArray("XPRETTY_NAME=no\nVERSION_ID=\"7\"\n")
                                               << std::optional<QString>(QStringLiteral("7"));
        // A commented-out line does not count, and with neither key present the result is empty.
        QTest::newRow("nothing usable")
            << QByteArray("NAME=x\n# PRETTY_NAME=y\n") << std::optional<QString>();
    }
    void systemVersion()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(std::optional<QString>, version);
        QCOMPARE(systemVersionFromOsRelease(osRelease), version);
    }

    void crashLogsAreNamedAfterTheExecutable()
    {
        // The crash reporter and the feedback form agree on the name ("vesk" in the application).
        QCOMPARE(applicationExecutableName(),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        // The crash reporter writes into the user library's Logs/CrashReporter folder, the same
        // layout CrashLogFinder scans in the user folder.
        QCOMPARE(CrashLogFinder::userLibraryFolder() + QStringLiteral("/Logs/CrashReporter"),
                 CrashReporter::logFolder());
    }
};

VESK_TEST(TestFeedbackRequest)
#include "TestFeedbackRequest.moc"
