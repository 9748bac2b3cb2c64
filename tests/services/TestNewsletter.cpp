/*
 * Drives NewsletterWindowController against a LocalHttpServer created afresh for every test,
 * checking how each server reply becomes an alert, a stored subscription flag and a change in the
 * window's busy state. init starts the server and clears UserDefaults, so
 * settings::newsletterSubscribed starts from a cleared store; cleanup drops the server. options()
 * points the controller's host at that server, so requests to /subscribe are answered locally with
 * whatever response the test set. Each test creates an AlertRecorder before the window so that
 * alerts are captured and can be checked.
 */
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "AlertRecorder.h"
#include "LocalHttpServer.h"
#include "NewsletterWindowController.h"
#include "Settings.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetTestSupport.h"

using namespace vesk;
using vesk::test::AlertRecorder;
using vesk::test::LocalHttpServer;

class TestNewsletter : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_server;

    // Reads m_server, so it may only be called after init has started the server.
    NewsletterWindowController::Options options() const
    {
        NewsletterWindowController::Options options;
        // The URL of an empty path is the server's base address; the request later arrives at
        // /subscribe, the path each test sets a response for.
        options.host = m_server->url(QString()).toString();
        // The same list value is expected at the end of the form body in
        // addressIsSentTrimmedWithTheList.
        options.list = QStringLiteral("a1B2c3D4e5F6g7H8i9J0kL");
        return options;
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        // Clearing the defaults resets settings::newsletterSubscribed, which replies compares
        // against each row's expected flag.
        UserDefaults::standard().clear();
    }
    void cleanup() { m_server.reset(); }

    // Each row pairs a server reply with its expected outcome: the stored flag, the alert's title
    // and text, and whether the window closes afterwards.
    void replies_data()
    {
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");

        const QString oops = QStringLiteral("Oops! Something went wrong.");
        const QString oopsText =
            QStringLiteral("We encountered an error when trying to subscribe you. Try again?");
        // Only the exact body "1" is success: the flag is set and the window closes.
        QTest::newRow("subscribed")
            << LocalHttpServer::Response::text("1") << true << QStringLiteral("Success!")
            << QStringLiteral("You have been successfully subscribed to our newsletter. Thanks "
                              "for your interest!")
            << true;
        // An already-subscribed reply also sets the flag, but the window stays open and the text
        // ends with the sender address and a period.
        QTest::newRow("already subscribed")
            << LocalHttpServer::Response::text("Already subscribed.") << true
            << QStringLiteral("That email address is already subscribed.")
            << QStringLiteral("Your email address is already a member of our newsletter. If "
                              "you're not receiving our emails, please check your spam folder. ") +
                   QStringLiteral("Our newsletter is sent from ") +
                   NewsletterWindowController::senderAddress() + u'.'
            << false;
        // A rejected address leaves the flag unset and has its own title and text rather than the
        // generic error.
        QTest::newRow("invalid address")
            << LocalHttpServer::Response::text("Invalid email address.") << false
            << QStringLiteral("Invalid email address.")
            << QStringLiteral("The email address you entered is not valid.") << false;
        // Replies are matched exactly: a trailing line feed, other capitalisation and an empty
        // body all fall through to the generic error.
        QTest::newRow("1 followed by a line feed")
            << LocalHttpServer::Response::text("1\n") << false << oops << oopsText << false;
        QTest::newRow("another case") << LocalHttpServer::Response::text("already subscribed.")
                                      << false << oops << oopsText << false;
        QTest::newRow("empty reply")
            << LocalHttpServer::Response::text("") << false << oops << oopsText << false;
        // Built from positional fields with the last one set to true for the row named "no
        // answer"; it must end in the same generic error as an unrecognised body.
        QTest::newRow("no answer")
            << LocalHttpServer::Response{0, {}, {}, 0, true} << false << oops << oopsText << false;
    }
    void replies()
    {
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(bool, subscribed);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, closes);

        AlertRecorder alerts;
        m_server->setResponse(QStringLiteral("/subscribe"), response);
        NewsletterWindowController window(options());
        window.show();
        QTest::keyClicks(test::child<QLineEdit>(&window, QStringLiteral("emailTextField")),
                         QStringLiteral("jane@example.com"));
        QTest::mouseClick(test::child<QPushButton>(&window, QStringLiteral("subscribeButton")),
                          Qt::LeftButton);

        // Checked before any event processing, so the request is still outstanding: the field and
        // button are disabled and the spinner is shown.
        QVERIFY(window.isSending());
        QVERIFY(!test::child<QLineEdit>(&window, QStringLiteral("emailTextField"))->isEnabled());
        QVERIFY(!test::child<QPushButton>(&window, QStringLiteral("subscribeButton"))->isEnabled());
        QVERIFY(test::child<QProgressBar>(&window, QStringLiteral("spinner"))->isVisible());

        // QTRY_COMPARE keeps running the event loop until the reply has produced exactly one
        // alert.
        QTRY_COMPARE(alerts.alerts.size(), 1);
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0); // answered as a shown box is
        QCOMPARE(alerts.alerts.first().messageText, title);
        QCOMPARE(alerts.alerts.first().informativeText, text);
        QCOMPARE(alerts.alerts.first().buttons, QStringList{QStringLiteral("OK")});
        // The alert is attached to the newsletter window itself.
        QCOMPARE(alerts.windows.first(), &window);
        QCOMPARE(settings::newsletterSubscribed.value(), subscribed);
        // Only rows with closes set hide the window; every other reply leaves it open for another
        // try.
        QCOMPARE(window.isVisible(), !closes);
        // Whatever the reply, the busy state ends: controls re-enabled, spinner hidden.
        QVERIFY(!window.isSending());
        QVERIFY(test::child<QLineEdit>(&window, QStringLiteral("emailTextField"))->isEnabled());
        QVERIFY(test::child<QPushButton>(&window, QStringLiteral("subscribeButton"))->isEnabled());
        QVERIFY(!test::child<QProgressBar>(&window, QStringLiteral("spinner"))->isVisible());
    }

    // The text is set directly and subscribe() called, so the leading and trailing blanks reach
    // the controller exactly as written.
    void addressIsSentTrimmedWithTheList()
    {
        AlertRecorder alerts;
        m_server->setResponse(QStringLiteral("/subscribe"), LocalHttpServer::Response::text("1"));
        NewsletterWindowController window(options());
        window.show();
        test::child<QLineEdit>(&window, QStringLiteral("emailTextField"))
            ->setText(QStringLiteral(" \t jane+news@example.com  "));
        window.subscribe();
        QTRY_COMPARE(alerts.alerts.size(), 1);
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0); // answered as a shown box is
        // One subscribe produces exactly one request.
        QCOMPARE(m_server->requests().size(), 1);
        const LocalHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/subscribe"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Blanks trimmed, "+" and "@" percent-encoded, and the fields in the order boolean, email,
        // list.
        QCOMPARE(request.body, QByteArray("boolean=true&email=jane%2Bnews%40example.com"
                                          "&list=a1B2c3D4e5F6g7H8i9J0kL"));
    }

    void blankAddressIsRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces only") << "    ";
        QTest::newRow("tabs and spaces") << " \t  \t";
    }
    // A blank or whitespace-only address is refused on the spot with its own alert; no response is
    // set because no request may be made.
    void blankAddressIsRefused()
    {
        QFETCH(QString, address);
        AlertRecorder alerts;
        NewsletterWindowController window(options());
        window.show();
        test::child<QLineEdit>(&window, QStringLiteral("emailTextField"))->setText(address);
        QTest::mouseClick(test::child<QPushButton>(&window, QStringLiteral("subscribeButton")),
                          Qt::LeftButton);
        QCOMPARE(alerts.titles(), QStringList{QStringLiteral("Please Enter Your Email Address")});
        QCOMPARE(alerts.alerts.first().informativeText,
                 QStringLiteral("You must enter a valid email address to subscribe."));
        // Nothing was sent: the window never went busy.
        QVERIFY(!window.isSending());
        QVERIFY(test::child<QLineEdit>(&window, QStringLiteral("emailTextField"))->isEnabled());
        QVERIFY(window.isVisible());
        // Lets any queued work run before confirming the server received nothing.
        QCoreApplication::processEvents();
        QVERIFY(m_server->requests().isEmpty());
    }

    // The window lives on the heap with WA_DeleteOnClose and is watched by a QPointer, so Cancel
    // deletes it and the pointer becomes null.
    void cancelWhileSendingStillRecordsTheSubscription()
    {
        AlertRecorder alerts;
        LocalHttpServer::Response slow = LocalHttpServer::Response::text("1");
        // The 200 ms delay keeps the request outstanding when Cancel is clicked.
        slow.delayMs = 200;
        m_server->setResponse(QStringLiteral("/subscribe"), slow);
        QPointer<NewsletterWindowController> window = new NewsletterWindowController(options());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        test::child<QLineEdit>(window, QStringLiteral("emailTextField"))
            ->setText(QStringLiteral("jane@example.com"));
        window->subscribe();
        QVERIFY(window->isSending());
        QTest::mouseClick(test::child<QPushButton>(window, QStringLiteral("cancelButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(!window);
        // The flag is still stored after the window is gone, so the reply is handled without the
        // window, and no alert is shown.
        QTRY_VERIFY(settings::newsletterSubscribed.value());
        QCOMPARE(m_server->requests().size(), 1);
        // No alert for a window that is gone.
        QCOMPARE(alerts.alerts.size(), 0);
    }

    void screenshot()
    {
        NewsletterWindowController window(options());
        window.show();
        // Waits until the window is exposed so the saved image shows it drawn with the address
        // filled in.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        test::child<QLineEdit>(&window, QStringLiteral("emailTextField"))
            ->setText(QStringLiteral("jane@example.com"));
        QVERIFY(!test::saveScreenshot(&window, QStringLiteral("services-newsletter")).isEmpty());
    }
};

VESK_TEST(TestNewsletter)
#include "TestNewsletter.moc"
