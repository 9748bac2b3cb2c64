/*
 * Tests the welcome window: how recent document titles and subtitles are derived, the empty and
 * filled table, arrow-key selection, opening a recent document by Return or double click,
 * centring, Escape, the launch choice, and the buttons and check box. Before each test, init
 * installs a RecordingWorkspace as the shared Workspace and clears user defaults. cleanup
 * uninstalls it and flushes deferred deletes, so each test starts fresh. Most tests fill a
 * DocumentController's recent list with makeRecentDocuments. They then drive either a
 * WelcomeWindowController built directly or the one an AppDelegate shows, using QTest key and
 * mouse events.
 */
#include "Fakes.h"
#include "Settings.h"
#include "TestMain.h"
#include "TestServices.h"
#include "WelcomeSupport.h"

class TestWelcomeWindow : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;

private Q_SLOTS:
    void init()
    {
        test::giveServiceAddresses();
        m_workspace = new RecordingWorkspace;
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
        // With defaults cleared, settings read in a test come from the shipped values unless the
        // test writes them; launchChoice's "shipped default" row depends on this.
        UserDefaults::standard().clear();
    }
    void cleanup()
    {
        // Uninstalls the recording workspace so the next init can install a fresh one with no
        // recorded calls.
        Workspace::setShared(nullptr);
        // Windows closed through Escape, a button or closeWindow go away later, which is why the
        // tests use QTRY on their QPointers; flushing DeferredDelete here keeps any such window
        // from outliving its test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every trailing ".vesk" is removed for the title, as "notes.vesk.vesk" gives "notes". Home
    // becomes "~" only as a whole leading folder, so "/Users/u2/x" stays as it is under home
    // "/Users/u". Blanks are percent-encoded except inside home: "/home/Ann Lee/web" gives
    // "~/web".
    void titlesAndSubtitles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("in a project under home") << "/Users/u/Projects/web/web.vesk"
                                                 << "/Users/u"
                                                 << "web"
                                                 << "~/Projects/web";
        QTest::newRow("every .vesk removed") << "/Users/u/notes/notes.vesk.vesk"
                                             << "/Users/u"
                                             << "notes"
                                             << "~/notes";
        QTest::newRow("right in home") << "/Users/u/db.vesk"
                                       << "/Users/u"
                                       << "db"
                                       << "~";
        QTest::newRow("outside home") << "/srv/shared/db.vesk"
                                      << "/Users/u"
                                      << "db"
                                      << "/srv/shared";
        QTest::newRow("a folder that only starts like home") << "/Users/u2/x/app.vesk"
                                                             << "/Users/u"
                                                             << "app"
                                                             << "/Users/u2/x";
        QTest::newRow("a blank stays escaped") << "/Users/u/My Projects/app.vesk"
                                               << "/Users/u"
                                               << "app"
                                               << "~/My%20Projects";
        QTest::newRow("a blank in home itself") << "/home/Ann Lee/web/web.vesk"
                                                << "/home/Ann Lee"
                                                << "web"
                                                << "~/web";
    }
    // Both helpers are static, so these rows need no window or document controller.
    void titlesAndSubtitles()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QCOMPARE(WelcomeWindowRecentView::titleForDocument(path), title);
        QCOMPARE(WelcomeWindowRecentView::subtitleForDocument(path, home), subtitle);
    }

    // With an empty list the "no recent documents" label shows and no row is selected.
    void noRecentDocuments()
    {
        DocumentController documents;
        documents.clearRecentDocuments();
        WelcomeWindowController window(documents);
        window.show();
        QTableWidget* table = window.tableView();
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(selectedRow(window), -1);
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("lblNoRecentDocuments"))->isVisible());
        // Keys and a double click at (40, 20) on an empty table must neither open a document nor
        // close the window.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Down, Qt::Key_Up})
            QTest::keyClick(table, key);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(documents.documents().isEmpty());
        QVERIFY(window.isVisible());
        test::saveScreenshot(&window, QStringLiteral("welcome-empty"));
    }

    // makeRecentDocuments returns the full paths in the order given, and the window is expected to
    // list them in that same order.
    void threeRecentDocuments()
    {
        DocumentController documents;
        const QStringList paths =
            makeRecentDocuments(documents, {QStringLiteral("Projects/web/web.vesk"),
                                            QStringLiteral("notes/notes.vesk.vesk"),
                                            QStringLiteral("Client Work/shop/db.vesk")});
        QCOMPARE(paths.size(), 3);
        WelcomeWindowController window(documents);
        window.show();
        QCOMPARE(window.recentDocuments(), paths);
        QCOMPARE(window.tableView()->rowCount(), 3);
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("lblNoRecentDocuments"))->isVisible());
        const QStringList titles{QStringLiteral("web"), QStringLiteral("notes"),
                                 QStringLiteral("db")};
        // "Client Work" keeps its blank as %20 in the subtitle, while the home part is shortened
        // to "~".
        const QStringList subtitles{QStringLiteral("~/Projects/web"), QStringLiteral("~/notes"),
                                    QStringLiteral("~/Client%20Work/shop")};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(cellAt(window, row)->lblTitle()->text(), titles.at(row));
            QCOMPARE(cellAt(window, row)->lblSubtitle()->text(), subtitles.at(row));
        }
        // The first row is selected and its text follows the selection's colours.
        QCOMPARE(selectedRow(window), 0);
        // The selected row's cell is Emphasized and the others are Normal; its title takes the
        // palette's HighlightedText colour.
        QCOMPARE(cellAt(window, 0)->backgroundStyle(),
                 WelcomeWindowRecentView::BackgroundStyle::Emphasized);
        QCOMPARE(cellAt(window, 1)->backgroundStyle(),
                 WelcomeWindowRecentView::BackgroundStyle::Normal);
        QCOMPARE(cellAt(window, 0)->lblTitle()->palette().color(QPalette::WindowText),
                 QPalette().color(QPalette::HighlightedText));
        QVERIFY(cellAt(window, 1)->lblTitle()->palette().color(QPalette::WindowText) !=
                QPalette().color(QPalette::HighlightedText));
        test::saveScreenshot(&window, QStringLiteral("welcome-recent"));

        // Moving the selection down moves the emphasis too, so the style follows later selection
        // changes and not just the initial one.
        QTest::keyClick(window.tableView(), Qt::Key_Down);
        QCOMPARE(cellAt(window, 0)->backgroundStyle(),
                 WelcomeWindowRecentView::BackgroundStyle::Normal);
        QCOMPARE(cellAt(window, 1)->backgroundStyle(),
                 WelcomeWindowRecentView::BackgroundStyle::Emphasized);
    }

    // A start of -1 means the selection is cleared before the keys are sent. The selection stops
    // at either end of the three rows, so "down past the end" goes 0, 1, 2 and then stays at 2.
    void arrowKeys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("expected");
        QTest::newRow("down from the first") << 0 << QList<int>{Qt::Key_Down} << 1;
        QTest::newRow("down on the last stays") << 2 << QList<int>{Qt::Key_Down} << 2;
        QTest::newRow("up on the first stays") << 0 << QList<int>{Qt::Key_Up} << 0;
        QTest::newRow("up from the last") << 2 << QList<int>{Qt::Key_Up} << 1;
        QTest::newRow("down past the end")
            << 0 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 2;
        QTest::newRow("down then up") << 1 << QList<int>{Qt::Key_Down, Qt::Key_Up} << 1;
        QTest::newRow("no selection: nothing moves")
            << -1 << QList<int>{Qt::Key_Down, Qt::Key_Up} << -1;
    }
    void arrowKeys()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, keys);
        QFETCH(int, expected);
        DocumentController documents;
        makeRecentDocuments(documents, {QStringLiteral("a/a.vesk"), QStringLiteral("b/b.vesk"),
                                        QStringLiteral("c/c.vesk")});
        WelcomeWindowController window(documents);
        window.show();
        // Showing the window selects the first row, so "no selection" has to clear it explicitly;
        // selectRow sets the other starting rows.
        if (start < 0)
            window.tableView()->clearSelection();
        else
            window.tableView()->selectRow(start);
        for (int key : keys)
            QTest::keyClick(window.tableView(), Qt::Key(key));
        QCOMPARE(selectedRow(window), expected);
        // Arrow keys only move the selection; no document may be opened.
        QVERIFY(documents.documents().isEmpty());
    }

    // "how" is one of "return", "down return" or "double click"; row is the index whose path
    // should be opened.
    void openingARecentDocumentClosesTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::newRow("return on the first row") << "return" << 0;
        QTest::newRow("return after moving down") << "down return" << 1;
        QTest::newRow("double click on the last row") << "double click" << 2;
    }
    void openingARecentDocumentClosesTheWindow()
    {
        QFETCH(QString, how);
        QFETCH(int, row);
        DocumentController documents;
        const QStringList paths =
            makeRecentDocuments(documents, {QStringLiteral("a/a.vesk"), QStringLiteral("b/b.vesk"),
                                            QStringLiteral("c/c.vesk")});
        // The window is shown through an AppDelegate so that its closing can also be checked
        // through welcomeWindowController.
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        // The QPointer becomes null once the window is deleted, which the QTRY below waits for.
        QPointer<WelcomeWindowController> window = delegate.welcomeWindowController();
        QVERIFY(window);
        QTableWidget* table = window->tableView();
        if (how == QStringLiteral("double click")) {
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            // A double click starts with a press, as it does for a real mouse.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            if (how.startsWith(QStringLiteral("down")))
                QTest::keyClick(table, Qt::Key_Down);
            QTest::keyClick(table, Qt::Key_Return);
        }
        // Exactly one document is opened, and it is the one for the chosen row.
        QCOMPARE(openFiles(documents), QStringList{paths.at(row)});
        QTRY_VERIFY(!window);
        QVERIFY(!delegate.welcomeWindowController());
        // Leaves the controller with no open documents before the next row runs.
        closeAllDocuments(documents);
    }

    // Up to 4 pixels of Manhattan distance are tolerated between the window's centre and the
    // middle of the screen's available area. For example, an offset of (2, -2) measures 4 and
    // passes, while (3, 2) measures 5 and fails.
    void opensInTheMiddleOfTheScreen()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        QPointer<WelcomeWindowController> window = delegate.welcomeWindowController();
        QVERIFY(window);
        // Geometry is read only after the window is exposed, when it has been placed on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect area = window->screen()->availableGeometry();
        const QPoint offset = window->geometry().center() - area.center();
        QVERIFY2(
            offset.manhattanLength() <= 4,
            qPrintable(QStringLiteral("%1,%2 from the middle").arg(offset.x()).arg(offset.y())));
        window->close();
    }

    // Escape on the table closes and deletes the window without opening any document.
    void escapeClosesTheWindow()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        QPointer<WelcomeWindowController> window = delegate.welcomeWindowController();
        QTest::keyClick(window->tableView(), Qt::Key_Escape);
        QTRY_VERIFY(!window);
        QVERIFY(documents.documents().isEmpty());
    }

    // An invalid QVariant leaves the setting unwritten, so the cleared defaults apply; with the
    // shipped default the welcome window shows and no untitled file is allowed.
    void launchChoice_data()
    {
        QTest::addColumn<QVariant>("showWelcomeWindow");
        QTest::addColumn<bool>("untitledAllowed");
        QTest::newRow("welcome window wanted") << QVariant(true) << false;
        QTest::newRow("switched off") << QVariant(false) << true;
        QTest::newRow("shipped default") << QVariant() << false;
    }
    void launchChoice()
    {
        QFETCH(QVariant, showWelcomeWindow);
        QFETCH(bool, untitledAllowed);
        // The value is written only for rows that give one.
        if (showWelcomeWindow.isValid())
            settings::showWelcomeWindow.setValue(showWelcomeWindow.toBool());
        DocumentController documents;
        AppDelegate delegate(documents);
        // Constructing the AppDelegate already decides the launch: a welcome window exists exactly
        // when no untitled file is allowed, and it is visible and frameless.
        QCOMPARE(delegate.applicationShouldOpenUntitledFile(), untitledAllowed);
        QCOMPARE(bool(delegate.welcomeWindowController()), !untitledAllowed);
        if (delegate.welcomeWindowController()) {
            QVERIFY(delegate.welcomeWindowController()->isVisible());
            QVERIFY(delegate.welcomeWindowController()->windowFlags() & Qt::FramelessWindowHint);
            delegate.welcomeWindowController()->closeWindow();
        }
        QVERIFY(documents.documents().isEmpty());
    }

    // A second showWelcomeWindow while the window is open returns the same controller instead of
    // making another.
    void singleWindow()
    {
        DocumentController documents;
        makeRecentDocuments(documents, {QStringLiteral("a/a.vesk")});
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        QPointer<WelcomeWindowController> first = delegate.welcomeWindowController();
        delegate.showWelcomeWindow();
        QCOMPARE(delegate.welcomeWindowController(), first.data());
        QCOMPARE(first->recentDocuments().size(), 1);

        // Closed and shown again: a new window that reads the list afresh.
        first->closeWindow();
        QTRY_VERIFY(!first);
        // The recent list is changed after the first window is gone; the new window's count of 2
        // shows that it reads the list again when shown.
        makeRecentDocuments(documents, {QStringLiteral("a/a.vesk"), QStringLiteral("b/b.vesk")});
        delegate.showWelcomeWindow();
        QVERIFY(delegate.welcomeWindowController());
        QCOMPARE(delegate.welcomeWindowController()->recentDocuments().size(), 2);
        delegate.welcomeWindowController()->closeWindow();
    }

    // An empty page means no workspace call is expected. The gallery button makes one call whose
    // target is productPage of that path, and it leaves the window open. New document opens one
    // document and closes the window; Close opens nothing and closes it.
    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("documentsOpened");
        QTest::addColumn<QString>("page");
        QTest::newRow("new document") << "btnNewDocument" << true << 1 << "";
        QTest::newRow("gallery") << "btnGallery" << false << 0 << "/vesk/gallery/";
        QTest::newRow("close") << "btnClose" << true << 0 << "";
    }
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(bool, closes);
        QFETCH(int, documentsOpened);
        QFETCH(QString, page);
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        QPointer<WelcomeWindowController> window = delegate.welcomeWindowController();
        QTest::mouseClick(window->findChild<QToolButton*>(button), Qt::LeftButton);
        QCOMPARE(documents.documents().size(), documentsOpened);
        // Only the gallery row reaches the workspace; the other buttons must leave its recorded
        // calls empty.
        if (page.isEmpty()) {
            QVERIFY(m_workspace->calls.isEmpty());
        } else {
            QCOMPARE(m_workspace->calls.size(), 1);
            QCOMPARE(m_workspace->calls.first().target, productPage(page));
        }
        // Buttons that close the window do it through deletion, so the QPointer is polled; the
        // gallery's window is closed here by hand.
        if (closes) {
            QTRY_VERIFY(!window);
        } else {
            QVERIFY(window && window->isVisible());
            window->closeWindow();
        }
        closeAllDocuments(documents);
    }

    // The check box shows the stored setting when the window is built, and each toggle writes
    // straight to UserDefaults under the setting's key.
    void checkBoxWritesTheLaunchChoice()
    {
        settings::showWelcomeWindow.setValue(true);
        DocumentController documents;
        WelcomeWindowController window(documents);
        auto* check = window.findChild<QCheckBox*>(QStringLiteral("chkShowAtLaunch"));
        QVERIFY(check->isChecked());
        check->setChecked(false);
        QCOMPARE(UserDefaults::standard().value(settings::showWelcomeWindow.key()),
                 QVariant(false));
        check->setChecked(true);
        QCOMPARE(UserDefaults::standard().value(settings::showWelcomeWindow.key()), QVariant(true));
    }

    // The expected label falls back to applicationVersion() when QCoreApplication has no version
    // set, and uses QCoreApplication's version otherwise, always prefixed with "Version ".
    void versionLabel()
    {
        DocumentController documents;
        WelcomeWindowController window(documents);
        const QString version = QCoreApplication::applicationVersion().isEmpty()
                                    ? applicationVersion()
                                    : QCoreApplication::applicationVersion();
        QCOMPARE(test::child<QLabel>(&window, QStringLiteral("lblVersion"))->text(),
                 QStringLiteral("Version ") + version);
    }
};

VESK_TEST(TestWelcomeWindow)
#include "TestWelcomeWindow.moc"
