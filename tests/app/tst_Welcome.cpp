/*
 * Tests the welcome window and the sample menu. TestWelcomeWindow covers several areas: titles and
 * subtitles derived from recent paths, row selection and its colours, arrow keys, opening a
 * document by keyboard or double click, placement, the launch preference, the buttons, and the
 * version label. TestSamples builds the sample menu from JSON resources, checks the shipped
 * samples, and saves a sample to a folder chosen through a stubbed panel. Each test installs a
 * fresh RecordingWorkspace, so opened pages are recorded rather than shown. Cleanup flushes
 * deferred deletes, so a window closed with deleteLater is gone before the next test begins.
 */
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "AppDelegate.h"
#include "ApplicationInfo.h"
#include "DataModel.h"
#include "DocumentController.h"
#include "Samples.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VeskDocument.h"
#include "WelcomeWindowController.h"
#include "WelcomeWindowRecentView.h"
#include "Workspace.h"

using namespace vesk;

namespace {

// A list of texts from plain literals.
QStringList list(std::initializer_list<const char*> items)
{
    // Each literal is read as UTF-8, in order.
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

QByteArray sampleDocumentBytes()
{
    // Every recent document written below gets these fixture bytes.
    return test::readFile(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk"));
}

// Writes documents under the private home and notes them as recent, the first one last, so the
// list reads in the order given.
QStringList makeRecentDocuments(DocumentController& documents, const QStringList& relativePaths)
{
    // The recent list is emptied first, so only these paths remain.
    documents.clearRecentDocuments();
    QStringList paths;
    for (const QString& relative : relativePaths)
        paths.append(QDir::homePath() + QLatin1Char('/') + relative);
    // Paths are noted last to first, so the first given path is noted last and heads the recent
    // list.
    for (auto path = paths.crbegin(); path != paths.crend(); ++path) {
        // A failed write returns an empty list; anything already noted stays recent.
        if (!test::writeFile(*path, sampleDocumentBytes()))
            return {};
        documents.noteNewRecentDocument(*path);
    }
    return paths;
}

WelcomeWindowRecentView* cellAt(WelcomeWindowController& window, int row)
{
    // Null when the row has no cell widget of this type, including rows past the end.
    return qobject_cast<WelcomeWindowRecentView*>(window.tableView()->cellWidget(row, 0));
}

int selectedRow(WelcomeWindowController& window)
{
    const QModelIndexList rows = window.tableView()->selectionModel()->selectedRows();
    // -1 means nothing is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

QStringList openFiles(DocumentController& documents)
{
    QStringList files;
    for (VeskDocument* document : documents.documents())
        files.append(document->fileName().value_or(QStringLiteral("(untitled)")));
    return files;
}

void closeAllDocuments(DocumentController& documents)
{
    // Changes are cleared on each document before closeAll, whose completion result is ignored.
    for (VeskDocument* document : documents.documents())
        document->updateChangeCount(VeskDocument::ChangeType::Cleared);
    documents.closeAll([](bool) {});
}

} // namespace

class TestWelcomeWindow : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;

private Q_SLOTS:
    void init()
    {
        // Ownership passes to the shared Workspace; m_workspace is only a view of it, valid until
        // cleanup.
        m_workspace = new RecordingWorkspace;
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
        // Clearing the defaults means each test starts from the shipped launch choice.
        UserDefaults::standard().clear();
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        // Windows closed through deleteLater are destroyed here, so QPointers held by a test turn
        // null and nothing carries over into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void titlesAndSubtitles_data()
    {
        // Each row gives a path and a home directory, and expects the title and subtitle derived
        // from them.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("in a project under home") << "/Users/u/Projects/web/web.vesk"
                                                 << "/Users/u"
                                                 << "web"
                                                 << "~/Projects/web";
        // Every trailing ".vesk" is stripped, so "notes.vesk.vesk" gives "notes".
        QTest::newRow("every .vesk removed") << "/Users/u/notes/notes.vesk.vesk"
                                             << "/Users/u"
                                             << "notes"
                                             << "~/notes";
        // A document right in home gets a bare "~" as its subtitle.
        QTest::newRow("right in home") << "/Users/u/db.vesk"
                                       << "/Users/u"
                                       << "db"
                                       << "~";
        QTest::newRow("outside home") << "/srv/shared/db.vesk"
                                      << "/Users/u"
                                      << "db"
                                      << "/srv/shared";
        // Home is only replaced at a folder boundary: "/Users/u2" is not under "/Users/u", so the
        // full folder is kept.
        QTest::newRow("a folder that only starts like home") << "/Users/u2/x/app.vesk"
                                                             << "/Users/u"
                                                             << "app"
                                                             << "/Users/u2/x";
        // Blanks in the part after home appear as %20, while the home part itself becomes "~" even
        // when it contains a blank.
        QTest::newRow("a blank stays escaped") << "/Users/u/My Projects/app.vesk"
                                               << "/Users/u"
                                               << "app"
                                               << "~/My%20Projects";
        QTest::newRow("a blank in home itself") << "/home/Ann Lee/web/web.vesk"
                                                << "/home/Ann Lee"
                                                << "web"
                                                << "~/web";
    }
    void titlesAndSubtitles()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        // The title depends on the path alone; the subtitle also needs the home directory.
        QCOMPARE(WelcomeWindowRecentView::titleForDocument(path), title);
        QCOMPARE(WelcomeWindowRecentView::subtitleForDocument(path, home), subtitle);
    }

    void noRecentDocuments()
    {
        // An empty recent list must give an empty table with no selection and a visible
        // placeholder label. Keys and a double click must then open nothing and leave the window
        // up.
        DocumentController documents;
        documents.clearRecentDocuments();
        WelcomeWindowController window(documents);
        window.show();
        QTableWidget* table = window.tableView();
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(selectedRow(window), -1);
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("lblNoRecentDocuments"))->isVisible());
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Down, Qt::Key_Up})
            QTest::keyClick(table, key);
        // The point lies inside the viewport where a first row would be, but the table has no
        // rows.
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(documents.documents().isEmpty());
        QVERIFY(window.isVisible());
        test::saveScreenshot(&window, QStringLiteral("welcome-empty"));
    }

    void threeRecentDocuments()
    {
        DocumentController documents;
        const QStringList paths =
            makeRecentDocuments(documents, {QStringLiteral("Projects/web/web.vesk"),
                                            QStringLiteral("notes/notes.vesk.vesk"),
                                            QStringLiteral("Client Work/shop/db.vesk")});
        // Three paths show that every fixture was written.
        QCOMPARE(paths.size(), 3);
        WelcomeWindowController window(documents);
        window.show();
        // The window's list and its rows follow the order the documents were passed to
        // makeRecentDocuments.
        QCOMPARE(window.recentDocuments(), paths);
        QCOMPARE(window.tableView()->rowCount(), 3);
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("lblNoRecentDocuments"))->isVisible());
        const QStringList titles{QStringLiteral("web"), QStringLiteral("notes"),
                                 QStringLiteral("db")};
        const QStringList subtitles{QStringLiteral("~/Projects/web"), QStringLiteral("~/notes"),
                                    QStringLiteral("~/Client%20Work/shop")};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(cellAt(window, row)->lblTitle()->text(), titles.at(row));
            QCOMPARE(cellAt(window, row)->lblSubtitle()->text(), subtitles.at(row));
        }
        // The first row is selected and its text follows the selection's colours.
        QCOMPARE(selectedRow(window), 0);
        QCOMPARE(cellAt(window, 0)->backgroundStyle(),
                 WelcomeWindowRecentView::BackgroundStyle::Emphasized);
        QCOMPARE(cellAt(window, 1)->backgroundStyle(),
                 WelcomeWindowRecentView::BackgroundStyle::Normal);
        // The selected row's title takes the palette's highlighted-text colour; the unselected
        // row's title does not.
        QCOMPARE(cellAt(window, 0)->lblTitle()->palette().color(QPalette::WindowText),
                 QPalette().color(QPalette::HighlightedText));
        QVERIFY(cellAt(window, 1)->lblTitle()->palette().color(QPalette::WindowText) !=
                QPalette().color(QPalette::HighlightedText));
        test::saveScreenshot(&window, QStringLiteral("welcome-recent"));

        // Moving down passes the emphasis from row 0 to row 1.
        QTest::keyClick(window.tableView(), Qt::Key_Down);
        QCOMPARE(cellAt(window, 0)->backgroundStyle(),
                 WelcomeWindowRecentView::BackgroundStyle::Normal);
        QCOMPARE(cellAt(window, 1)->backgroundStyle(),
                 WelcomeWindowRecentView::BackgroundStyle::Emphasized);
    }

    void arrowKeys_data()
    {
        QTest::addColumn<int>("start");
        // Keys are stored as ints and cast back to Qt::Key when sent.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("expected");
        QTest::newRow("down from the first") << 0 << QList<int>{Qt::Key_Down} << 1;
        // Movement is clamped at both ends: down on the last row and up on the first row stay put.
        QTest::newRow("down on the last stays") << 2 << QList<int>{Qt::Key_Down} << 2;
        QTest::newRow("up on the first stays") << 0 << QList<int>{Qt::Key_Up} << 0;
        QTest::newRow("up from the last") << 2 << QList<int>{Qt::Key_Up} << 1;
        QTest::newRow("down past the end")
            << 0 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 2;
        QTest::newRow("down then up") << 1 << QList<int>{Qt::Key_Down, Qt::Key_Up} << 1;
        // With the selection cleared, the arrow keys select nothing.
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
        // A negative start clears the selection instead of selecting a row.
        if (start < 0)
            window.tableView()->clearSelection();
        else
            window.tableView()->selectRow(start);
        for (int key : keys)
            QTest::keyClick(window.tableView(), Qt::Key(key));
        QCOMPARE(selectedRow(window), expected);
        // Arrow keys only move the selection; they never open a document.
        QVERIFY(documents.documents().isEmpty());
    }

    void openingARecentDocumentClosesTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        // "how" names the gesture; any value starting with "down" presses Down once before Return.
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
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        // QPointer turns null once the window is deleted, which is how the tests see it close.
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
        // Exactly the chosen row's document opens, and nothing else.
        QCOMPARE(openFiles(documents), QStringList{paths.at(row)});
        // The window is deleted later rather than at once, hence the retrying check.
        QTRY_VERIFY(!window);
        // The delegate must also forget the window, not only see it deleted.
        QVERIFY(!delegate.welcomeWindowController());
        closeAllDocuments(documents);
    }

    void opensInTheMiddleOfTheScreen()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        QPointer<WelcomeWindowController> window = delegate.welcomeWindowController();
        QVERIFY(window);
        // Geometry is read only after the window is exposed, so its final placement can be
        // measured.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect area = window->screen()->availableGeometry();
        const QPoint offset = window->geometry().center() - area.center();
        // A window counts as centred in the screen's available area within 4 pixels of combined
        // offset: (3, 1) passes, (3, 2) fails.
        QVERIFY2(
            offset.manhattanLength() <= 4,
            qPrintable(QStringLiteral("%1,%2 from the middle").arg(offset.x()).arg(offset.y())));
        window->close();
    }

    void escapeClosesTheWindow()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        QPointer<WelcomeWindowController> window = delegate.welcomeWindowController();
        // Escape in the table closes the window without opening a document.
        QTest::keyClick(window->tableView(), Qt::Key_Escape);
        QTRY_VERIFY(!window);
        QVERIFY(documents.documents().isEmpty());
    }

    void launchChoice_data()
    {
        // An invalid QVariant leaves the setting unset, so the third row tests the shipped
        // default, which is to show the window.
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
        if (showWelcomeWindow.isValid())
            UserDefaults::standard().setValue(kShowWelcomeWindow, showWelcomeWindow);
        DocumentController documents;
        AppDelegate delegate(documents);
        // Opening an untitled file at launch and showing the welcome window exclude each other.
        QCOMPARE(delegate.applicationShouldOpenUntitledFile(), untitledAllowed);
        QCOMPARE(bool(delegate.welcomeWindowController()), !untitledAllowed);
        if (delegate.welcomeWindowController()) {
            QVERIFY(delegate.welcomeWindowController()->isVisible());
            // At launch, the welcome window is shown without a window frame.
            QVERIFY(delegate.welcomeWindowController()->windowFlags() & Qt::FramelessWindowHint);
            delegate.welcomeWindowController()->closeWindow();
        }
        QVERIFY(documents.documents().isEmpty());
    }

    void singleWindow()
    {
        DocumentController documents;
        makeRecentDocuments(documents, {QStringLiteral("a/a.vesk")});
        AppDelegate delegate(documents);
        // A second show while the window is open reuses the same window instead of opening
        // another.
        delegate.showWelcomeWindow();
        QPointer<WelcomeWindowController> first = delegate.welcomeWindowController();
        delegate.showWelcomeWindow();
        QCOMPARE(delegate.welcomeWindowController(), first.data());
        QCOMPARE(first->recentDocuments().size(), 1);

        // Closed and shown again: a new window that reads the list afresh.
        first->closeWindow();
        QTRY_VERIFY(!first);
        // Two recent documents are written after the first window is gone, so the new window
        // proves it reads the list again.
        makeRecentDocuments(documents, {QStringLiteral("a/a.vesk"), QStringLiteral("b/b.vesk")});
        delegate.showWelcomeWindow();
        QVERIFY(delegate.welcomeWindowController());
        QCOMPARE(delegate.welcomeWindowController()->recentDocuments().size(), 2);
        delegate.welcomeWindowController()->closeWindow();
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("documentsOpened");
        QTest::addColumn<QString>("page");
        // An empty page means no workspace call is expected. Only the gallery button opens a page,
        // and it leaves the window open.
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
        // Buttons are found by object name.
        QTest::mouseClick(window->findChild<QToolButton*>(button), Qt::LeftButton);
        QCOMPARE(documents.documents().size(), documentsOpened);
        if (page.isEmpty()) {
            QVERIFY(m_workspace->calls.isEmpty());
        } else {
            QCOMPARE(m_workspace->calls.size(), 1);
            // The gallery opens the product page for "/vesk/gallery/", recorded through the
            // workspace.
            QCOMPARE(m_workspace->calls.first().target, productPage(page));
        }
        if (closes) {
            QTRY_VERIFY(!window);
        } else {
            QVERIFY(window && window->isVisible());
            window->closeWindow();
        }
        closeAllDocuments(documents);
    }

    void checkBoxWritesTheLaunchChoice()
    {
        // The box must start checked from the stored true, and each toggle must write the setting
        // at once.
        UserDefaults::standard().setValue(kShowWelcomeWindow, true);
        DocumentController documents;
        WelcomeWindowController window(documents);
        auto* check = window.findChild<QCheckBox*>(QStringLiteral("chkShowAtLaunch"));
        QVERIFY(check->isChecked());
        check->setChecked(false);
        QCOMPARE(UserDefaults::standard().value(kShowWelcomeWindow), QVariant(false));
        check->setChecked(true);
        QCOMPARE(UserDefaults::standard().value(kShowWelcomeWindow), QVariant(true));
    }

    void versionLabel()
    {
        DocumentController documents;
        WelcomeWindowController window(documents);
        // The expected label uses the application's own version unless QCoreApplication has none;
        // then it falls back to applicationVersion().
        const QString version = QCoreApplication::applicationVersion().isEmpty()
                                    ? applicationVersion()
                                    : QCoreApplication::applicationVersion();
        QCOMPARE(window.lblVersion()->text(), QStringLiteral("Version ") + version);
    }
};

class TestSamples : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;
    // One temporary folder serves every test in the class; each data row rewrites Samples.json at
    // the same path.
    QTemporaryDir m_folder;

    QStringList menuRows(QMenu* menu)
    {
        QStringList rows;
        // Separators appear as "-" so whole menus compare as lists of texts.
        for (QAction* action : menu->actions())
            rows.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return rows;
    }

private Q_SLOTS:
    void init()
    {
        // Ownership passes to the shared Workspace; m_workspace only views it until cleanup.
        m_workspace = new RecordingWorkspace;
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        // Removing the panel responder keeps one test's stubbed answer from reaching the next.
        SamplePanel::setResponder({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void menuFromResource_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("tags");
        // Empty or non-JSON resources both leave only the separator and "View More...".
        QTest::newRow("no entries")
            << QByteArray("[]") << list({"-", "View More..."}) << QList<int>{};
        QTest::newRow("not JSON") << QByteArray("<plist/>") << list({"-", "View More..."})
                                  << QList<int>{};
        QTest::newRow("three entries")
            << QByteArray("[{\"title\":\"LAMP\",\"readme_url\":\"https://x.test/lamp\"},"
                          "{\"title\":\"Rails\",\"readme_url\":\"https://x.test/rails\"},"
                          "{\"title\":\"Go\",\"readme_url\":\"/vesk/samples/go/\"}]")
            << list({"LAMP", "Rails", "Go", "-", "View More..."}) << QList<int>{0, 1, 2};
        // Tags are the entries' positions in the JSON array. The untitled first entry is skipped,
        // but "Go" keeps tag 1 rather than becoming 0.
        QTest::newRow("an entry without a title keeps the others' tags")
            << QByteArray("[{\"readme_url\":\"x\"},{\"title\":\"Go\"}]")
            << list({"Go", "-", "View More..."}) << QList<int>{1};
    }
    void menuFromResource()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, tags);
        const QString path = m_folder.filePath(QStringLiteral("Samples.json"));
        QVERIFY(test::writeFile(path, json));
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.buildSampleMenu(path);
        QMenu* menu = delegate.sampleMenu();
        QCOMPARE(menuRows(menu), rows);
        QList<int> shownTags;
        for (QAction* action : menu->actions()) {
            // Separators and "View More..." carry no tag, so they are left out of the comparison.
            if (!action->isSeparator() && action->text() != QStringLiteral("View More..."))
                shownTags.append(action->data().toInt());
        }
        QCOMPARE(shownTags, tags);

        // The last action, "View More...", must open the gallery page as the only recorded call.
        menu->actions().last()->trigger();
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.first().target, productPage(QStringLiteral("/vesk/gallery/")));
    }

    void missingResourceIsEmpty()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        // A file that does not exist behaves like an empty list.
        delegate.buildSampleMenu(m_folder.filePath(QStringLiteral("none.json")));
        QCOMPARE(menuRows(delegate.sampleMenu()), (list({"-", "View More..."})));
    }

    void applicationMenuHoldsTheSamples()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        QMenu menu;
        delegate.populateApplicationMenu(&menu);
        QMenu* samples = nullptr;
        // The submenu is found by its title; if several match, the last one wins.
        for (QAction* action : menu.actions()) {
            if (action->menu() && action->text() == QStringLiteral("Samples"))
                samples = action->menu();
        }
        QVERIFY(samples);
        // Without a path argument, the application menu carries the four shipped samples in their
        // shipped order.
        QCOMPARE(menuRows(samples),
                 (list({"LAMP", "Node.js", "Flask", "PostgreSQL", "-", "View More..."})));
    }

    void shippedSamplesAreDocuments()
    {
        const QList<Sample> samples = readSamples();
        QCOMPARE(samples.size(), 4);
        // Each shipped sample must load as a document with a box name, a bootstrap script
        // containing "set -euo pipefail", at least one port forward, and a readme under the
        // product's samples page.
        for (const Sample& sample : samples) {
            QFile file(sample.documentResource());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(sample.title));
            DataModel model;
            QVERIFY2(model.loadData(file.readAll()), qPrintable(sample.title));
            QVERIFY(!model.boxName().value_or(QString()).isEmpty());
            QVERIFY(model.bootstrapShellCode().value_or(QString()).contains(
                QStringLiteral("set -euo pipefail")));
            QVERIFY(!model.portForwards().isEmpty());
            QVERIFY(sample.readmeAddress().toString().startsWith(
                productPage(QStringLiteral("/vesk/samples/"))));
        }
    }

    void savingASample_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QByteArray>("alreadyThere");
        QTest::newRow("LAMP into Shop") << "Shop" << QByteArray();
        // The second row puts a file where the sample would go, to check that an existing file is
        // kept as it is.
        QTest::newRow("into a folder that exists, keeping its file")
            << "Existing" << sampleDocumentBytes();
    }
    void savingASample()
    {
        QFETCH(QString, folderName);
        QFETCH(QByteArray, alreadyThere);
        const QString folder = m_folder.filePath(folderName);
        const QString expected = folder + QStringLiteral("/LAMP.vesk");
        if (!alreadyThere.isEmpty())
            QVERIFY(test::writeFile(expected, alreadyThere));
        QStringList asked;
        // The stubbed panel records the title and proposed name it is given, and always picks the
        // target folder.
        SamplePanel::setResponder([&](const QString& title, const QString& proposed) {
            asked << title << proposed;
            return std::optional<QString>(folder);
        });
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.buildSampleMenu();
        delegate.showWelcomeWindow();
        QPointer<WelcomeWindowController> welcome = delegate.welcomeWindowController();
        // With the shipped list, the first action is LAMP.
        QAction* lamp = delegate.sampleMenu()->actions().first();
        QCOMPARE(lamp->text(), QStringLiteral("LAMP"));
        lamp->trigger();

        QCOMPARE(asked, (list({"Choose where to save the sample file", "LAMP"})));
        QVERIFY(QFileInfo::exists(expected));
        if (alreadyThere.isEmpty()) {
            QFile resource(QStringLiteral(":/samples/LAMP.vesk"));
            QVERIFY(resource.open(QIODevice::ReadOnly));
            // Without an existing file, the saved copy matches the bundled resource byte for byte.
            QCOMPARE(test::readFile(expected), resource.readAll());
        } else {
            QCOMPARE(test::readFile(expected), alreadyThere);
        }
        // The copy is the user's to edit.
        QVERIFY(QFileInfo(expected).permissions() & QFileDevice::WriteOwner);
        // The saved copy is opened as a document, and its readme is opened without activating the
        // browser. The welcome window then closes.
        QCOMPARE(openFiles(documents), QStringList{expected});
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.first().kind, QStringLiteral("openUrl"));
        QCOMPARE(m_workspace->calls.first().target,
                 productPage(QStringLiteral("/vesk/samples/lamp/")));
        QCOMPARE(m_workspace->calls.first().activate, false);
        QTRY_VERIFY(!welcome);
        closeAllDocuments(documents);
    }

    void cancellingThePanelSavesNothing()
    {
        // An empty optional stands for a cancelled panel: nothing is saved, opened or recorded,
        // and the welcome window stays.
        SamplePanel::setResponder(
            [](const QString&, const QString&) { return std::optional<QString>(); });
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.buildSampleMenu();
        delegate.showWelcomeWindow();
        delegate.sampleMenu()->actions().first()->trigger();
        QVERIFY(documents.documents().isEmpty());
        QVERIFY(m_workspace->calls.isEmpty());
        QVERIFY(delegate.welcomeWindowController());
        delegate.welcomeWindowController()->closeWindow();
    }
};

VESK_TEST(TestWelcomeWindow)
VESK_TEST(TestSamples)
#include "tst_Welcome.moc"
