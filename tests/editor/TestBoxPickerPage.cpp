/*
 * Tests the BoxPicker dialog's embedded web view against a local CatalogueServer that serves
 * catalogue pages and records the paths asked for. Each test builds a DocumentWindow pointed at
 * the server, opens the picker, drives the page by real mouse clicks or by scripts, then checks
 * the boxChosen signal, the box-name field and the dialog's result. One server serves every test
 * function. browserStartsOnlyWhenTheSheetOpens must run first, because it expects no
 * browser-engine process to exist yet.
 */
#include "TestMain.h"
#include "BoxPickerSupport.h"

class TestBoxPickerPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every test uses m_server.host(), so the server must be listening before any of them runs.
    void initTestCase() { QVERIFY(m_server.listen()); }

    // Must stay first: it checks that nothing before it has started the browser.
    void browserStartsOnlyWhenTheSheetOpens()
    {
        // Building the document window alone must not create a web view anywhere in it.
        DocumentWindow document(m_server.host());
        QVERIFY(!document.picker->findChild<QWebEngineView*>(QStringLiteral("boxPickerWebView")));
        QVERIFY(document.window.findChild<QWebEngineView*>() == nullptr);
        QCOMPARE(webEngineProcessCount(), 0);

        // The view with object name "boxPickerWebView" exists only after open().
        document.picker->open();
        QVERIFY(document.picker->findChild<QWebEngineView*>(QStringLiteral("boxPickerWebView")));
        // The picker is a window-modal child of the document window, shown as a sheet over it.
        QCOMPARE(document.picker->parentWidget(), &document.window);
        QCOMPARE(document.picker->windowModality(), Qt::WindowModal);
        // The first request must be the search page. The long timeout allows for the browser
        // engine starting up.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.requests().contains(QLatin1String("/boxes/search?provider=virtualbox")),
            30000);
    }

    // A box brings its own Vagrantfile: only the user's own click in the main frame chooses
    // one. A page that clicks by script, or a frame that goes to a box page, chooses nothing.
    void onlyTheUsersClickChoosesABox_data()
    {
        // "frame" set to "iframe" means the click lands inside the page's first frame. A non-empty
        // "script" replaces the mouse click, and "chooses" is the expected outcome.
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("chooses");
        // The only row where a box is chosen: a real click in the main frame.
        QTest::newRow("the user clicks a box link") << ""
                                                    << "" << true;
        QTest::newRow("the user clicks a box link in a frame") << "iframe"
                                                               << "" << false;
        QTest::newRow("a script clicks a box link")
            << ""
            << "document.getElementById('box').click()" << false;
        QTest::newRow("a frame goes to a box page")
            << ""
            << "document.querySelector('iframe').src = document.getElementById('box').href"
            << false;
    }
    void onlyTheUsersClickChoosesABox()
    {
        QFETCH(QString, frame);
        QFETCH(QString, script);
        QFETCH(bool, chooses);
        DocumentWindow document(m_server.host());
        QSignalSpy chosen(document.picker, &BoxPicker::boxChosen);
        document.picker->open();
        auto* view =
            test::child<QWebEngineView>(document.picker, QStringLiteral("boxPickerWebView"));
        QWebEnginePage* page = view->page();
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        // The wait is for the first load to finish and succeed before anything on the page is
        // touched.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        // The frame is loaded separately; wait for its link before clicking it.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(page, QStringLiteral("!!document.querySelector('iframe').contentDocument"
                                          ".getElementById('box')"))
                .toBool(),
            true, 30000);
        // Taken before the click, while the search page is still showing.
        if (chooses)
            saveSheetScreenshot(document.picker, QStringLiteral("box-picker"));
        // Snapshot used at the end to show that the box link was never fetched.
        const QStringList requestsBefore = m_server.requests();

        if (script.isEmpty())
            QVERIFY(clickElement(view, frame, QStringLiteral("box")));
        else
            page->runJavaScript(script);
        if (chooses) {
            // On a choice, the signal carries the link's name, the field takes it, and the sheet
            // closes as accepted.
            QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 30000);
            QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("hashicorp/precise64"));
            QCOMPARE(document.boxName->text(), QStringLiteral("hashicorp/precise64"));
            QVERIFY(!document.picker->isVisible());
            QCOMPARE(document.picker->result(), int(QDialog::Accepted));
        } else {
            // Nothing can be polled to show something did not happen, so the test waits a fixed
            // 1.5 seconds.
            QTest::qWait(1500);
            QCOMPARE(chosen.count(), 0);
            QVERIFY(document.picker->isVisible());
            // The field keeps the text it had before the picker opened.
            QCOMPARE(document.boxName->text(), QStringLiteral("ubuntu/trusty64"));
            // The click did reach the link in the frame.
            if (!frame.isEmpty())
                QVERIFY(evaluate(page, QStringLiteral("document.querySelector('iframe')"
                                                      ".contentWindow.clicked === true"))
                            .toBool());
        }
        // The box page itself was never requested: the search page is still what is shown.
        QCOMPARE(evaluate(page, QStringLiteral("document.URL")).toString(),
                 document.picker->searchPageUrl().toString());
        // No request was made after the snapshot, whichever row ran.
        QCOMPARE(m_server.requests(), requestsBefore);
    }

    void registryPagesTakeTheBox_data()
    {
        // element: the id to click, or empty for none. script: run after the click, if any.
        // boxName: the expected choice, where empty means nothing may be chosen.
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("boxName");
        QTest::newRow("the user follows a link to a box page") << "box"
                                                               << ""
                                                               << "hashicorp/bionic64";
        QTest::newRow("the user changes the address inside the page") << "push"
                                                                      << ""
                                                                      << "ubuntu/jammy64";
        QTest::newRow("a script changes the address inside the page")
            << ""
            << "history.pushState({}, '', '/vagrant/discover/someone/else')"
            << "";
        // The click is the user's, but the address change comes from a script 1.5 seconds later.
        // It must not count as a choice.
        QTest::newRow("the user clicks the page, a script changes the address later")
            << "plain"
            << "setTimeout(() => history.pushState({}, '', '/vagrant/discover/someone/else'), "
               "1500)"
            << "";
        QTest::newRow("the user follows a link to a page that follows a box link itself") << "next"
                                                                                          << ""
                                                                                          << "";
    }
    void registryPagesTakeTheBox()
    {
        QFETCH(QString, element);
        QFETCH(QString, script);
        QFETCH(QString, boxName);
        DocumentWindow document(m_server.host());
        QSignalSpy chosen(document.picker, &BoxPicker::boxChosen);
        document.picker->open();
        auto* view =
            test::child<QWebEngineView>(document.picker, QStringLiteral("boxPickerWebView"));
        QWebEnginePage* page = view->page();
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
        // Moves from the search page to the registry page. The second loadFinished marks its
        // arrival.
        page->load(QUrl(m_server.host().toString() + QStringLiteral("/discover")));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 30000);
        if (!element.isEmpty())
            QVERIFY(clickElement(view, QString(), element));
        if (!script.isEmpty())
            page->runJavaScript(script);
        if (boxName.isEmpty()) {
            // 2.5 seconds covers the delayed pushState from the row above.
            QTest::qWait(2500);
            QCOMPARE(chosen.count(), 0);
            QVERIFY(document.picker->isVisible());
            QCOMPARE(document.boxName->text(), QStringLiteral("ubuntu/trusty64"));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 30000);
        QCOMPARE(chosen.at(0).at(0).toString(), boxName);
        QCOMPARE(document.boxName->text(), boxName);
        QVERIFY(!document.picker->isVisible());
        // A short wait after the choice checks that the signal did not fire a second time.
        QTest::qWait(200);
        QCOMPARE(chosen.count(), 1);
    }

    void otherPagesLoadInTheSheet()
    {
        DocumentWindow document(m_server.host());
        QSignalSpy chosen(document.picker, &BoxPicker::boxChosen);
        // The loading indicator is present before open(), visible while the first page loads, and
        // hidden once its title appears.
        auto* progress = document.picker->findChild<QWidget*>(QStringLiteral("piLoading"));
        QVERIFY(progress);
        document.picker->open();
        QVERIFY(progress->isVisible());
        QWebEnginePage* page =
            test::child<QWebEngineView>(document.picker, QStringLiteral("boxPickerWebView"))
                ->page();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Boxes"), 30000);
        QTRY_VERIFY(!progress->isVisible());

        // The owner link is not a box page: it loads inside the sheet and chooses nothing.
        page->runJavaScript(QStringLiteral("document.getElementById('owner').click()"));
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("hashicorp"), 30000);
        QCOMPARE(page->url().toString(), m_server.ownerLink());
        QVERIFY(document.picker->isVisible());
        QCOMPARE(document.boxName->text(), QStringLiteral("ubuntu/trusty64"));
        QCOMPARE(chosen.count(), 0);

        // Opening the sheet again starts over at the search page.
        document.picker->cancelBox();
        document.picker->open();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Boxes"), 30000);
        QCOMPARE(page->url(), document.picker->searchPageUrl());
    }

    void cancelLeavesTheBoxNameAlone()
    {
        DocumentWindow document(m_server.host());
        QSignalSpy chosen(document.picker, &BoxPicker::boxChosen);
        document.picker->open();
        QWebEnginePage* page =
            test::child<QWebEngineView>(document.picker, QStringLiteral("boxPickerWebView"))
                ->page();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Boxes"), 30000);

        auto* cancel = document.picker->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        QVERIFY(cancel);
        cancel->click();
        QVERIFY(!document.picker->isVisible());
        // A cancel gives Rejected and leaves the field as it was.
        QCOMPARE(document.picker->result(), int(QDialog::Rejected));
        QCOMPARE(document.boxName->text(), QStringLiteral("ubuntu/trusty64"));
        QCOMPARE(chosen.count(), 0);
    }

    void unreachableCatalogueIsExplained()
    {
        // A port with nothing behind it, later served again for "Try Again".
        CatalogueServer later;
        QVERIFY(later.listen());
        const quint16 port = later.port();
        later.close();

        DocumentWindow document(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        document.picker->open();
        auto* content = document.picker->findChild<QStackedWidget*>(QStringLiteral("stkContent"));
        auto* error = document.picker->findChild<QWidget*>(QStringLiteral("pageError"));
        auto* title = document.picker->findChild<QLabel*>(QStringLiteral("lblErrorTitle"));
        QVERIFY(content && error && title);
        // The error page replaces the web content once the load fails.
        QTRY_COMPARE_WITH_TIMEOUT(content->currentWidget(), error, 30000);
        QCOMPARE(title->text(), QStringLiteral("The box catalogue could not be loaded."));
        QVERIFY(document.picker->isVisible());
        test::saveScreenshot(document.picker, QStringLiteral("box-picker-offline"));

        // Another program may have taken the port after it was closed. The test is skipped rather
        // than failed in that case.
        if (!later.listen(port))
            QSKIP("the port was taken in the meantime");
        // Retry must load the search page again and leave the error page.
        document.picker->findChild<QPushButton*>(QStringLiteral("btnRetry"))->click();
        QWebEnginePage* page =
            test::child<QWebEngineView>(document.picker, QStringLiteral("boxPickerWebView"))
                ->page();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Boxes"), 30000);
        QVERIFY(content->currentWidget() != error);
    }

private:
    // Clicks the middle of the element with this id, as the user does: a mouse click on the
    // browser's widget (in the first frame of the page when `frame` is "iframe").
    static bool clickElement(QWebEngineView* view, const QString& frame, const QString& id)
    {
        // %1 is the frame selector and %2 the element id. An empty %1 gives '' in the script,
        // which is false, so the main document is used. For a frame, its top-left corner is added
        // to the element's centre, for example frame left 10 plus element left 100 and width 40
        // gives x = 130.
        const QString script =
            QStringLiteral("(function() { let x = 0, y = 0, doc = document;"
                           " if ('%1') { const f = document.querySelector('%1');"
                           " const fr = f.getBoundingClientRect(); x = fr.left; y = fr.top;"
                           " doc = f.contentDocument; }"
                           " const r = doc.getElementById('%2').getBoundingClientRect();"
                           " return [x + r.left + r.width / 2, y + r.top + r.height / 2]; })()")
                .arg(frame, id);
        const QVariantList centre = evaluate(view->page(), script).toList();
        // Fails if the script did not return two numbers, or if the view has no focus proxy, the
        // widget that takes its input.
        if (centre.size() != 2 || !view->focusProxy())
            return false;
        // Coordinates are rounded to whole pixels. A fraction such as 130.5 gives 131, since
        // qRound rounds halves away from zero.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {},
                          QPoint(qRound(centre.at(0).toDouble()), qRound(centre.at(1).toDouble())));
        return true;
    }

    // The browser draws asynchronously; wait until the page shows in a grab of the sheet.
    static void saveSheetScreenshot(BoxPicker* picker, const QString& name)
    {
        QWebEngineView* view =
            test::child<QWebEngineView>(picker, QStringLiteral("boxPickerWebView"));
        const bool drawn = QTest::qWaitFor(
            [&] {
                const QImage image = view->grab().toImage();
                // Samples the pixel at half the width, 10 rows down, and compares it with one
                // fixed colour from the test page.
                const QColor corner = image.pixelColor(image.width() / 2, 10);
                return corner == QColor(0x15, 0x63, 0xff);
            },
            10000);
        // Times out after 10 seconds with a warning only; the screenshot is saved either way.
        if (!drawn)
            qWarning("the page did not show in the screenshot");
        test::saveScreenshot(picker, name);
    }

    // Listens from initTestCase on, and is shared by every test function in this class.
    CatalogueServer m_server;
};

VESK_TEST(TestBoxPickerPage)
#include "TestBoxPickerPage.moc"
