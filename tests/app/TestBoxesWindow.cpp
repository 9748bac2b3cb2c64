/*
 * Exercises the Boxes window against the real vagrant, so the tests are skipped where it is not
 * installed. initTestCase builds everything once: a private VAGRANT_HOME, a loopback server
 * serving a tarred box and its two-version metadata, version 1.0.0 added through vagrant, and a
 * machine index naming a machine that uses that box. theLifeOfABox then walks the window's buttons
 * in one order, each step relying on the state the previous one left. The static helpers read the
 * window's rows and VagrantHelper's newest output window afresh on every call, because each
 * vagrant command changes both. The other tests cover the menu entry and the parsing of `vagrant
 * box outdated` text.
 */
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "BoxesWindow.h"
#include "DocumentController.h"
#include "InstalledBoxes.h"
#include "LocalHttpServer.h"
#include "MachineIndexFixture.h"
#include "OutputWindowController.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VagrantHelper.h"
#include "WidgetTestSupport.h"

using namespace vesk;
using vesk::test::LocalHttpServer;

// The Boxes window with the real vagrant: a box published with two versions on a loopback
// server (metadata.json), checked for updates, updated, pruned and removed, the window following
// Vagrant's boxes folder after each command.
class TestBoxesWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_vagrantHome;
    // Serves the box and its metadata for all tests; the URLs stored by vagrant point at it, so it
    // must stay up until the class is done.
    LocalHttpServer m_server;

    // True when any row is test/versioned at the given version.
    static bool has(const QList<BoxRow>& rows, const QString& version)
    {
        return std::any_of(rows.cbegin(), rows.cend(), [&](const BoxRow& row) {
            return row.name == QLatin1String("test/versioned") && row.version == version;
        });
    }
    // Index of the first row with that version, whatever its name, or -1; rows are read anew each
    // time, so callers look the index up again after every command rather than keeping one.
    static int rowOf(const BoxesWindow& window, const QString& version)
    {
        const QList<BoxRow> rows = window.rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).version == version)
                return i;
        }
        return -1;
    }
    // The output window of the most recent vagrant command, or nullptr when none has been opened.
    static OutputWindowController* lastOutputWindow()
    {
        const QList<OutputWindowController*> windows =
            VagrantHelper::sharedInstance().outputWindows();
        return windows.isEmpty() ? nullptr : windows.last();
    }
    // True once the newest output window's title starts with "Complete: " followed by the given
    // text; only the newest is looked at, so an earlier command's window cannot satisfy it.
    static bool ended(const QString& titleStart)
    {
        OutputWindowController* window = lastOutputWindow();
        return window &&
               window->windowTitle().startsWith(QStringLiteral("Complete: ") + titleStart);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skips the whole class when no vagrant is on the PATH.
        if (QStandardPaths::findExecutable(QStringLiteral("vagrant")).isEmpty())
            QSKIP("vagrant is not installed");
        test::useTestVagrantEnvironment();
        // With the proxy variables gone, vagrant fetches from the loopback server directly.
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
        // Before the application's box list and machines are read, so that they follow it.
        qputenv("VAGRANT_HOME", m_vagrantHome.path().toUtf8());
        // The box archive only needs a metadata.json naming the provider.
        QVERIFY(test::writeFile(m_vagrantHome.filePath(QStringLiteral("contents/metadata.json")),
                                R"({"provider":"vesk_fake"})"));
        const QString box = m_vagrantHome.filePath(QStringLiteral("fake.box"));
        // tar packs it into fake.box; execute returns tar's exit code, which must be 0.
        QCOMPARE(QProcess::execute(QStringLiteral("tar"),
                                   {QStringLiteral("-czf"), box, QStringLiteral("-C"),
                                    m_vagrantHome.filePath(QStringLiteral("contents")),
                                    QStringLiteral("metadata.json")}),
                 0);
        QVERIFY(m_server.listen());
        // The archive's bytes are served as they are under /fake.box.
        m_server.setResponse(QStringLiteral("/fake.box"),
                             LocalHttpServer::Response::text(test::readFile(box)));
        const QString url = m_server.url(QStringLiteral("/fake.box")).toString();
        // Both versions point to the same archive URL, which %1 fills in.
        m_server.setResponse(
            QStringLiteral("/metadata.json"),
            LocalHttpServer::Response::json(
                QStringLiteral(
                    R"({"name":"test/versioned","versions":[)"
                    R"({"version":"1.0.0","providers":[{"name":"vesk_fake","url":"%1"}]},)"
                    R"({"version":"2.0.0","providers":[{"name":"vesk_fake","url":"%1"}]}]})")
                    .arg(url)
                    .toUtf8()));
        // The older version, as a machine made a while ago got it; a machine uses it.
        QProcess add;
        // --box-version 1.0.0 installs only the older version, leaving 2.0.0 as the update.
        add.start(QStringLiteral("vagrant"),
                  {QStringLiteral("box"), QStringLiteral("add"),
                   m_server.url(QStringLiteral("/metadata.json")).toString(),
                   QStringLiteral("--box-version"), QStringLiteral("1.0.0")});
        // The box server answers from this event loop: wait without blocking it.
        QVERIFY(QTest::qWaitFor([&add] { return add.state() == QProcess::NotRunning; }, 120000));
        // On failure the message is vagrant's output, read from standard output.
        QVERIFY2(add.exitCode() == 0, add.readAll().constData());
        // A machine "web" using test/versioned, so the window shows it as a user of the box and
        // prune finds the old version in use.
        QVERIFY(test::writeFile(
            m_vagrantHome.filePath(QStringLiteral("data/machine-index/index")),
            test::indexDocument({{"aaa1111111", "web", "poweroff", m_vagrantHome.path(),
                                  "test/versioned", "vesk_fake"}})));
    }

    void theLifeOfABox()
    {
        BoxesWindow window;
        window.show();
        // Polled, since the rows are filled after the window reads the boxes folder.
        QTRY_VERIFY(has(window.rows(), QStringLiteral("1.0.0")));
        auto* table = test::child<QTableWidget>(&window, QStringLiteral("tableBoxes"));
        const int old = rowOf(window, QStringLiteral("1.0.0"));
        // The installed box has a size above zero.
        QVERIFY(window.rows().at(old).bytes > 0);
        // Column 4 names the machines that use the box.
        QTRY_COMPARE(table->item(old, 4)->text(), QStringLiteral("web"));

        // Check for Updates: the newer version shows in its column.
        QTest::mouseClick(test::child<QPushButton>(&window, QStringLiteral("btnCheckForUpdates")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended(QStringLiteral("Checking Boxes")), 120000);
        // Column 5 shows the newest version found; on failure the command's output is printed.
        QTRY_VERIFY2(table->item(rowOf(window, QStringLiteral("1.0.0")), 5)->text() ==
                         QStringLiteral("2.0.0"),
                     qPrintable(lastOutputWindow()->outputText()));
        test::saveScreenshot(&window, QStringLiteral("boxes-window"));

        // Update installs it beside the old one.
        table->selectRow(rowOf(window, QStringLiteral("1.0.0")));
        QTest::mouseClick(test::child<QPushButton>(&window, QStringLiteral("btnUpdateBox")),
                          Qt::LeftButton);
        // Up to two minutes for vagrant to download and install the update.
        QTRY_VERIFY_WITH_TIMEOUT(has(window.rows(), QStringLiteral("2.0.0")), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(ended(QStringLiteral("Updating Box")), 60000);
        // The old version stays beside the new one after the update.
        QVERIFY(has(window.rows(), QStringLiteral("1.0.0")));

        // Remove asks first; Cancel keeps the box.
        table->selectRow(rowOf(window, QStringLiteral("2.0.0")));
        QTest::mouseClick(test::child<QPushButton>(&window, QStringLiteral("btnRemoveBox")),
                          Qt::LeftButton);
        QMessageBox* question = test::shownAlert();
        QVERIFY(question);
        QCOMPARE(question->text(),
                 QStringLiteral("Remove the box “test/versioned” 2.0.0 (vesk_fake)?"));
        // Cancel is pressed on the question the window asked.
        QVERIFY(test::pressAlertButton(question, QStringLiteral("Cancel")));
        // Half a second for a removal to happen if Cancel were ignored.
        QTest::qWait(500);
        QVERIFY(has(window.rows(), QStringLiteral("2.0.0")));

        // Prune keeps the newest; the old one is in use, and Vagrant asks in the output window.
        QTest::mouseClick(test::child<QPushButton>(&window, QStringLiteral("btnPruneBoxes")),
                          Qt::LeftButton);
        // Prune's question shows up as a visible answer field in the output window; typing "y" and
        // Return answers it.
        QTRY_VERIFY_WITH_TIMEOUT(
            lastOutputWindow() &&
                test::child<QLineEdit>(lastOutputWindow(), QStringLiteral("txtAnswer"))
                    ->isVisible(),
            120000);
        auto* answer = test::child<QLineEdit>(lastOutputWindow(), QStringLiteral("txtAnswer"));
        QTest::keyClicks(answer, QStringLiteral("y"));
        QTest::keyClick(answer, Qt::Key_Return);
        // Prune removes 1.0.0 and keeps 2.0.0.
        QTRY_VERIFY_WITH_TIMEOUT(!has(window.rows(), QStringLiteral("1.0.0")), 120000);
        QVERIFY(has(window.rows(), QStringLiteral("2.0.0")));

        // Remove, answered Remove: the box is gone from the window.
        table->selectRow(rowOf(window, QStringLiteral("2.0.0")));
        QTest::mouseClick(test::child<QPushButton>(&window, QStringLiteral("btnRemoveBox")),
                          Qt::LeftButton);
        question = test::shownAlert();
        QVERIFY(question);
        // Answered Remove this time.
        QVERIFY(test::pressAlertButton(question, QStringLiteral("Remove")));
        QTRY_VERIFY_WITH_TIMEOUT(window.rows().isEmpty(), 120000);
        // With no box left, the status text begins with "No boxes are installed.".
        QVERIFY(window.statusText().startsWith(QStringLiteral("No boxes are installed.")));
    }

    // The window users open: "Boxes..." in the application menu (every window's and the
    // tray's Vesk menu) shows the application's one window.
    void theMenuOpensIt()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        QMenu menu;
        delegate.populateApplicationMenu(&menu);
        QAction* boxes = nullptr;
        // Only the menu's own actions are searched, not its nested children.
        for (QAction* action : menu.actions()) {
            if (action->objectName() == QLatin1String("actionBoxes"))
                boxes = action;
        }
        QVERIFY(boxes);
        QCOMPARE(boxes->text(), QStringLiteral("Boxes..."));
        boxes->trigger();
        // Triggered twice, yet only one visible BoxesWindow may exist.
        boxes->trigger();
        QList<BoxesWindow*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<BoxesWindow*>(widget); window && window->isVisible())
                shown.append(window);
        }
        QCOMPARE(shown.size(), 1);
        shown.first()->close();
    }

    void outdatedOutput()
    {
        // Mixed \r\n and \n line ends, a version tag after the provider, and an up-to-date line
        // that must be skipped. Keys are "name provider"; "Latest: 1.0." keeps "1.0" without the
        // sentence's full stop.
        const QHash<QString, QString> latest = BoxesWindow::readOutdated(QStringLiteral(
            "Checking for updates to 'a/b'\r\n"
            "* 'a/b' for 'libvirt' is outdated! Current: 1.0.0. Latest: 1.2.3\r\n"
            "* 'c/d' for 'vesk_fake' (v2) is up to date\n"
            "* 'e/f' for 'docker' (v0.9) is outdated! Current: 0.9. Latest: 1.0.\n"));
        // Two entries: the up-to-date box and the header line add nothing.
        QCOMPARE(latest.size(), 2);
        QCOMPARE(latest.value(QStringLiteral("a/b libvirt")), QStringLiteral("1.2.3"));
        QCOMPARE(latest.value(QStringLiteral("e/f docker")), QStringLiteral("1.0"));
    }
};

VESK_TEST(TestBoxesWindow)
#include "TestBoxesWindow.moc"
