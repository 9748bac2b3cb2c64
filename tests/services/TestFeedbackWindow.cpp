/*
 * Drives the feedback window, OFController, against a local HTTP server acting as the feedback
 * service. One server is started per test in init and torn down in cleanup, so each test sees only
 * its own requests. Tests open the window on a tab through a presentFeedbackPanelFor call and type
 * into its text fields by object name. They then check when the send button is enabled, how crash
 * mode survives tab changes, what body and headers a send posts, and which alert follows. Alerts
 * are collected by an AlertRecorder created in each test that expects one, and the screenshots
 * test saves an image of each tab.
 */
#include "TestMain.h"
#include "FeedbackSupport.h"

class TestFeedbackWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_server;

    // Must be called after init, since the feedback URL comes from the running server. Every
    // window posts to its /feedback path.
    OFController::Options options() const
    {
        OFController::Options options;
        options.feedbackUrl = m_server->url(QStringLiteral("/feedback")).toString();
        options.appName = QStringLiteral("vesk");
        return options;
    }

    // Stops the whole run with qFatal when no child has that object name, so a renamed widget
    // fails with its name rather than through a null pointer.
    template <typename T> static T* child(QWidget& window, const char* name)
    {
        T* widget = window.findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }

    // texts alternates object names and texts, e.g. {"txtQuestion", "How?"}. A trailing name
    // without a text is ignored by the loop bound.
    static void fill(OFController& window, const QStringList& texts)
    {
        // Pairs of object name and text.
        for (qsizetype i = 0; i + 1 < texts.size(); i += 2)
            child<QPlainTextEdit>(window, texts.at(i).toLatin1().constData())
                ->setPlainText(texts.at(i + 1));
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        // By default the service answers with a plain "OK"; tests that need another outcome
        // replace this response.
        m_server->setResponse(QStringLiteral("/feedback"), LocalHttpServer::Response::text("OK"));
    }
    void cleanup() { m_server.reset(); }

    void windowTitles()
    {
        OFController window(options());
        // The crash title must begin with the application name and contain no leftover "%@"
        // placeholder.
        QCOMPARE(window.windowTitle(), applicationName() + QStringLiteral(" Feedback"));
        QVERIFY(
            child<QLabel>(window, "txtCrashTitle")->text().startsWith(applicationName() + u' '));
        QVERIFY(!child<QLabel>(window, "txtCrashTitle")->text().contains(QStringLiteral("%@")));
        // No contacts service: the address box starts empty.
        QCOMPARE(child<QComboBox>(window, "cboEmailAddress")->count(), 0);
        QCOMPARE(child<QComboBox>(window, "cboEmailAddress")->currentText(), QString());
    }

    void sendEnabling_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("crashMode");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("includeEmail");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("enabled");
        // Tab numbers: 0 is support, 1 is feature, and 2 is bug or, with crashMode, crash.
        const QStringList question{QStringLiteral("txtQuestion"), QStringLiteral("How?")};
        QTest::newRow("empty question") << 0 << false << QStringList() << false << "" << false;
        QTest::newRow("question") << 0 << false << question << false << "" << true;
        // Ticking the e-mail box with no address blocks sending even when the question is filled.
        QTest::newRow("question, e-mail box checked and empty")
            << 0 << false << question << true << "" << false;
        QTest::newRow("question, e-mail box checked and filled")
            << 0 << false << question << true << "jane@example.com" << true;
        // An address typed without the box ticked does not enable sending, and the empty question
        // still blocks it.
        QTest::newRow("address without the box checked")
            << 0 << false << QStringList() << false << "jane@example.com" << false;
        // Only the fields of the tab in front count, so a question filled while on the feature tab
        // does not enable sending.
        QTest::newRow("question filled, feature tab")
            << 1 << false << question << false << "" << false;
        QTest::newRow("feature") << 1 << false
                                 << QStringList{QStringLiteral("txtFeature"), QStringLiteral("x")}
                                 << false << "" << true;
        // A bug report needs txtWhatHappened; the steps alone do not enable sending.
        QTest::newRow("bug: steps alone are not enough")
            << 2 << false
            << QStringList{QStringLiteral("txtStepsToReproduce"), QStringLiteral("1. Open")}
            << false << "" << false;
        QTest::newRow("bug: what happened")
            << 2 << false << QStringList{QStringLiteral("txtWhatHappened"), QStringLiteral("x")}
            << false << "" << true;
        // In crash mode, the log placed in txtCrashDescription is enough, with nothing typed.
        QTest::newRow("crash: the log counts as description")
            << 2 << true << QStringList() << false << "" << true;
        // Emptying the crash description blocks sending even with txtWhatHappened filled, since
        // that field belongs to the ordinary bug view.
        QTest::newRow("crash: what happened does not count")
            << 2 << true
            << QStringList{QStringLiteral("txtWhatHappened"), QStringLiteral("x"),
                           QStringLiteral("txtCrashDescription"), QString()}
            << false << "" << false;
    }
    void sendEnabling()
    {
        QFETCH(int, tab);
        QFETCH(bool, crashMode);
        QFETCH(QStringList, texts);
        QFETCH(bool, includeEmail);
        QFETCH(QString, email);
        QFETCH(bool, enabled);

        OFController window(options());
        if (tab == 0)
            window.presentFeedbackPanelForSupport();
        else if (tab == 1)
            window.presentFeedbackPanelForFeature();
        else if (crashMode)
            window.presentFeedbackPanelForCrash(QStringLiteral("log"));
        else
            window.presentFeedbackPanelForBug();
        auto* sendButton = child<QPushButton>(window, "btnSend");
        // Right after opening, the button is disabled unless crash mode has already filled in the
        // description.
        QVERIFY(!sendButton->isEnabled() || crashMode);

        fill(window, texts);
        auto* box = child<QCheckBox>(window, "btnIncludeMyEmail");
        auto* combo = child<QComboBox>(window, "cboEmailAddress");
        box->setChecked(includeEmail);
        // The address combo box is enabled exactly when the box is ticked.
        QCOMPARE(combo->isEnabled(), includeEmail);
        combo->setEditText(email);
        // The controller's own check and the button's state must agree in every row.
        QCOMPARE(window.sendButtonIsEnabled(), enabled);
        QCOMPARE(sendButton->isEnabled(), enabled);
    }

    void tabSwitchKeepsTheMode()
    {
        OFController window(options());
        auto* tabs = child<QTabWidget>(window, "tabs");
        auto* stack = child<QStackedWidget>(window, "tabView");
        window.presentFeedbackPanelForCrash(QStringLiteral("Thread 0 Crashed"));
        QCOMPARE(tabs->currentIndex(), 2);
        QCOMPARE(tabs->tabText(2), QStringLiteral("Crash Report"));
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("viewCrash"));
        // The log comes after four empty lines and a note asking to leave it unchanged.
        QCOMPARE(child<QPlainTextEdit>(window, "txtCrashDescription")->toPlainText(),
                 QStringLiteral("\n\n\n\nThe text below is application's crash log, please leave "
                                "it unchanged to help us determine possible cause!\n\n"
                                "Thread 0 Crashed"));
        // By hand to another tab and back: still the crash report.
        tabs->setCurrentIndex(0);
        QCOMPARE(window.selectedTab(), OFController::SupportTab);
        tabs->setCurrentIndex(2);
        QVERIFY(window.crashReportMode());
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("viewCrash"));

        // Opening the bug panel leaves crash mode, and the third tab goes back to its bug title
        // and view.
        window.presentFeedbackPanelForBug();
        QVERIFY(!window.crashReportMode());
        QCOMPARE(tabs->tabText(2), QStringLiteral("Bug Report"));
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("viewBug"));
    }

    void sending_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("crashMode");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("fields");

        // Expected fields are the part after "&appstore=0". Here "+", "?", "%" and spaces pass
        // unchanged, while "=" and "&" become %3d and %26.
        QTest::newRow("support question with e-mail")
            << 0 << false
            << QStringList{QStringLiteral("txtQuestion"), QStringLiteral("Why 1+1=2 & not 3? 50%")}
            << false << "jane@example.com"
            << QByteArray(
                   "&email=jane@example.com&type=support&message=Why 1+1%3d2 %26 not 3? 50%");
        // With no importance chosen, a feature request sends "Nice to have".
        QTest::newRow("feature request")
            << 1 << false << QStringList{QStringLiteral("txtFeature"), QStringLiteral("Tabs")}
            << false << "" << QByteArray("&type=feature&message=Tabs&importance=Nice to have");
        QTest::newRow("bug report, not critical")
            << 2 << false
            << QStringList{QStringLiteral("txtWhatHappened"), QStringLiteral("It stops."),
                           QStringLiteral("txtStepsToReproduce"), QStringLiteral("Click Up")}
            << false << ""
            << QByteArray("&type=bug&message=What did you expect to happen?\nIt stops.\n\n"
                          "What steps will reproduce the problem?\nClick Up");
        // Empty steps still leave their question in the message, followed by the critical flag.
        QTest::newRow("critical bug report")
            << 2 << false
            << QStringList{QStringLiteral("txtWhatHappened"), QStringLiteral("Lost data")} << true
            << ""
            << QByteArray("&type=bug&message=What did you expect to happen?\nLost data\n\n"
                          "What steps will reproduce the problem?\n&critical=1");
        // A crash report is sent as a critical bug even though the critical box stays unticked,
        // and its message uses the crash texts.
        QTest::newRow("crash report")
            << 2 << true
            << QStringList{QStringLiteral("txtCrashDescription"), QStringLiteral("LOG"),
                           QStringLiteral("txtCrashStepsToReproduce"), QStringLiteral("Quit")}
            << false << ""
            << QByteArray("&type=bug&message=Crash description:\nLOG\n\n"
                          "What steps will reproduce the problem?\nQuit&critical=1");
    }
    void sending()
    {
        QFETCH(int, tab);
        QFETCH(bool, crashMode);
        QFETCH(QStringList, texts);
        QFETCH(bool, critical);
        QFETCH(QString, email);
        QFETCH(QByteArray, fields);

        AlertRecorder alerts;
        OFController window(options());
        if (tab == 0)
            window.presentFeedbackPanelForSupport();
        else if (tab == 1)
            window.presentFeedbackPanelForFeature();
        else if (crashMode)
            window.presentFeedbackPanelForCrash(QStringLiteral("log"));
        else
            window.presentFeedbackPanelForBug();
        fill(window, texts);
        child<QCheckBox>(window, "btnIsCritical")->setChecked(critical);
        // An address is only sent when the box is ticked, so both are set together.
        if (!email.isEmpty()) {
            child<QCheckBox>(window, "btnIncludeMyEmail")->setChecked(true);
            child<QComboBox>(window, "cboEmailAddress")->setEditText(email);
        }
        QTest::mouseClick(child<QPushButton>(window, "btnSend"), Qt::LeftButton);
        // While the request is in flight, the window reports sending and the button is disabled.
        QVERIFY(window.isSending());
        QVERIFY(!child<QPushButton>(window, "btnSend")->isEnabled());

        // QTRY_COMPARE spins the event loop until the reply arrives and its alert is recorded.
        QTRY_COMPARE(alerts.alerts.size(), 1);
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0); // answered as a shown box is
        QCOMPARE(alerts.alerts.first().messageText, QStringLiteral("Feedback Sent"));
        QCOMPARE(alerts.alerts.first().informativeText,
                 QStringLiteral("Your feedback has been sent successfully. Thank you!"));
        // A successful send hides the window.
        QVERIFY(!window.isVisible());

        QCOMPARE(m_server->requests().size(), 1);
        const LocalHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/feedback"));
        // The expected body is rebuilt from the running application's version and the system
        // version, encoded through encodeFeedbackBody with an empty key. mid(1) drops the "=" that
        // the empty key leaves in front.
        const QByteArray expected =
            "appname=vesk&appversion=" + applicationVersion().toLatin1() +
            "&systemversion=" + encodeFeedbackBody({{QString(), operatingSystemVersion()}}).mid(1) +
            "&appstore=0" + fields;
        QCOMPARE(request.body, expected);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Content-Length is matched case-insensitively, so a second copy in other letter case
        // would also be counted. Its value must equal the byte size of the body.
        int lengthHeaders = 0;
        for (const auto& [name, value] : request.headers) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                ++lengthHeaders;
                QCOMPARE(value, QByteArray::number(expected.size()));
            }
        }
        QCOMPARE(lengthHeaders, 1);

        // The sent texts are emptied; the crash texts stay.
        for (const char* name :
             {"txtQuestion", "txtFeature", "txtWhatHappened", "txtStepsToReproduce"})
            QCOMPARE(child<QPlainTextEdit>(window, name)->toPlainText(), QString());
        // In crash mode, the typed crash text is still there after sending.
        if (crashMode)
            QCOMPARE(child<QPlainTextEdit>(window, "txtCrashDescription")->toPlainText(),
                     QStringLiteral("LOG"));
    }

    void failureKeepsTheTexts()
    {
        AlertRecorder alerts;
        // This response makes the send fail, as the alert checked below shows.
        m_server->setResponse(QStringLiteral("/feedback"),
                              LocalHttpServer::Response{0, {}, {}, 0, true});
        OFController window(options());
        window.presentFeedbackPanelForSupport();
        fill(window, {QStringLiteral("txtQuestion"), QStringLiteral("Still there?")});
        window.sendFeedback();
        QTRY_COMPARE(alerts.alerts.size(), 1);
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0); // answered as a shown box is
        QCOMPARE(alerts.alerts.first().messageText, QStringLiteral("Can't Send Feedback"));
        QCOMPARE(alerts.alerts.first().informativeText,
                 QStringLiteral("We were unable to send your feedback. Please check your internet "
                                "connection and try again."));
        // After a failure the window stays open, with the question kept and the button enabled
        // again.
        QVERIFY(window.isVisible());
        QCOMPARE(child<QPlainTextEdit>(window, "txtQuestion")->toPlainText(),
                 QStringLiteral("Still there?"));
        QVERIFY(child<QPushButton>(window, "btnSend")->isEnabled());
    }

    void serverErrorStillCountsAsSent()
    {
        AlertRecorder alerts;
        // The send counts as delivered when the server answers, even with status 500.
        m_server->setResponse(QStringLiteral("/feedback"),
                              LocalHttpServer::Response::text("broken", 500));
        OFController window(options());
        window.presentFeedbackPanelForSupport();
        fill(window, {QStringLiteral("txtQuestion"), QStringLiteral("Hello")});
        window.sendFeedback();
        QTRY_COMPARE(alerts.titles(), QStringList{QStringLiteral("Feedback Sent")});
    }

    void screenshots()
    {
        OFController window(options());
        // A fixed size keeps the saved images the same size from run to run.
        window.resize(600, 460);
        window.presentFeedbackPanelForSupport();
        // Waiting for exposure makes sure the window is shown before the first capture.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fill(window, {QStringLiteral("txtQuestion"),
                      QStringLiteral("Can a document describe more than one machine?")});
        test::saveScreenshot(&window, QStringLiteral("services-feedback-support"));
        // The same window is reused: each present call switches the tab, and texts typed earlier
        // stay in their own fields.
        window.presentFeedbackPanelForFeature();
        fill(window, {QStringLiteral("txtFeature"),
                      QStringLiteral("Export a document's forwarded ports as a table.")});
        test::saveScreenshot(&window, QStringLiteral("services-feedback-feature"));
        window.presentFeedbackPanelForBug();
        fill(window, {QStringLiteral("txtWhatHappened"),
                      QStringLiteral("I expected the machine to start; the output window said "
                                     "\"Error\" instead."),
                      QStringLiteral("txtStepsToReproduce"),
                      QStringLiteral("1. Open web.vesk\n2. Choose Up\n3. Wait")});
        child<QCheckBox>(window, "btnIncludeMyEmail")->setChecked(true);
        child<QComboBox>(window, "cboEmailAddress")
            ->setEditText(QStringLiteral("jane@example.com"));
        test::saveScreenshot(&window, QStringLiteral("services-feedback-bug"));
        // Opening the crash panel puts the crash view, with this log, in place of the bug view on
        // the third tab.
        window.presentFeedbackPanelForCrash(
            QStringLiteral("Process:         vesk [4242]\nSignal:          11 (SIGSEGV)\n\n"
                           "Backtrace:\nvesk(+0x1a2b3)[0x55d0c0ffee]"));
        test::saveScreenshot(&window, QStringLiteral("services-feedback-crash"));
    }
};

VESK_TEST(TestFeedbackWindow)
#include "TestFeedbackWindow.moc"
