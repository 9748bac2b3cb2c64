/*
 * Tests the Samples menu and the saving of a sample. It covers the menu built from a JSON list,
 * its last View More... entry opening the gallery page, the shipped samples loading as documents,
 * and choosing a sample, which copies it into a chosen folder and opens both the copy and its
 * readme. Before each test a RecordingWorkspace is installed as the shared workspace, so URL
 * openings are recorded rather than performed. SamplePanel's responder stands in for the folder
 * chooser. cleanup removes both and flushes deferred deletions so windows from one test do not
 * carry into the next.
 */
#include "Fakes.h"
#include "TestMain.h"
#include "TestServices.h"
#include "WelcomeSupport.h"

class TestSamples : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;
    // One temporary folder serves every test of this object, and Samples.json in it is rewritten
    // for each data row.
    QTemporaryDir m_folder;

    // Separators become "-" so expected menus can be written as plain string lists.
    QStringList menuRows(QMenu* menu)
    {
        QStringList rows;
        for (QAction* action : menu->actions())
            rows.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return rows;
    }

private Q_SLOTS:
    // Runs before every test function and data row, so each one starts with a fresh workspace and
    // an empty call record.
    void init()
    {
        test::giveServiceAddresses();
        m_workspace = new RecordingWorkspace;
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        SamplePanel::setResponder({});
        // Objects deleted with deleteLater are destroyed here rather than surviving into the next
        // test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void menuFromResource_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("tags");
        // An empty list and input that is not JSON both give only the separator and View More...,
        // so a bad resource still leaves a working menu.
        QTest::newRow("no entries")
            << QByteArray("[]") << list({"-", "View More..."}) << QList<int>{};
        QTest::newRow("not JSON") << QByteArray("<plist/>") << list({"-", "View More..."})
                                  << QList<int>{};
        QTest::newRow("three entries")
            << QByteArray("[{\"title\":\"LAMP\",\"readme_url\":\"https://x.test/lamp\"},"
                          "{\"title\":\"Rails\",\"readme_url\":\"https://x.test/rails\"},"
                          "{\"title\":\"Go\",\"readme_url\":\"/vesk/samples/go/\"}]")
            << list({"LAMP", "Rails", "Go", "-", "View More..."}) << QList<int>{0, 1, 2};
        // Tags are positions in the JSON list, not in the menu: the untitled entry at 0 is
        // dropped, and Go keeps tag 1.
        QTest::newRow("an entry without a title keeps the others' tags")
            << QByteArray("[{\"readme_url\":\"x\"},{\"title\":\"Go\"}]")
            << list({"Go", "-", "View More..."}) << QList<int>{1};
        // "&" would mark a shortcut letter and vanish from the menu.
        QTest::newRow("a title with an ampersand")
            << QByteArray("[{\"title\":\"Ruby & Rails\"}]")
            << list({"Ruby && Rails", "-", "View More..."}) << QList<int>{0};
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
        // Given a path, buildSampleMenu reads that file; the no-argument call used in later tests
        // yields the LAMP entry first.
        delegate.buildSampleMenu(path);
        QMenu* menu = delegate.sampleMenu();
        QCOMPARE(menuRows(menu), rows);
        QList<int> shownTags;
        // Each sample's tag is read from its action's data, skipping the separator and View
        // More....
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->text() != QStringLiteral("View More..."))
                shownTags.append(action->data().toInt());
        }
        QCOMPARE(shownTags, tags);

        // In every row the last action is View More..., and triggering it must make exactly one
        // workspace call, to the gallery page.
        menu->actions().last()->trigger();
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.first().target, productPage(QStringLiteral("/vesk/gallery/")));
    }

    void missingResourceIsEmpty()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        // A file that does not exist gives the same menu as an empty list.
        delegate.buildSampleMenu(m_folder.filePath(QStringLiteral("none.json")));
        QCOMPARE(menuRows(delegate.sampleMenu()), (list({"-", "View More..."})));
    }

    void applicationMenuHoldsTheSamples()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        QMenu menu;
        // Filled without a path, the application menu's Samples submenu holds the four shipped
        // samples in this order.
        delegate.populateApplicationMenu(&menu);
        QMenu* samples = nullptr;
        for (QAction* action : menu.actions()) {
            if (action->menu() && action->text() == QStringLiteral("Samples"))
                samples = action->menu();
        }
        QVERIFY(samples);
        QCOMPARE(menuRows(samples),
                 (list({"LAMP", "Node.js", "Flask", "PostgreSQL", "-", "View More..."})));
    }

    // Each shipped sample must load as a document with a box name, a bootstrap script containing
    // set -euo pipefail, at least one port forward and a readme under the samples page.
    void shippedSamplesAreDocuments()
    {
        const QList<Sample> samples = readSamples();
        QCOMPARE(samples.size(), 4);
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
        QTest::addColumn<QString>("document"); // below the folder
        // The document lands in the chosen folder, named after the sample, unless the typed name
        // ends in .vesk: then the folder takes the name without the extension and the document
        // keeps it, so "web.vesk" gives web/web.vesk.
        QTest::newRow("LAMP into Shop") << "Shop" << QByteArray() << "Shop/LAMP.vesk";
        QTest::newRow("into a folder that exists, keeping its file")
            << "Existing" << sampleDocumentBytes() << "Existing/LAMP.vesk";
        QTest::newRow("a document's name typed") << "web.vesk" << QByteArray() << "web/web.vesk";
    }
    void savingASample()
    {
        QFETCH(QString, folderName);
        QFETCH(QByteArray, alreadyThere);
        QFETCH(QString, document);
        const QString folder = m_folder.filePath(folderName);
        const QString expected = m_folder.filePath(document);
        // In the second row the expected document is written first, to check that an existing file
        // is kept rather than replaced by the sample.
        if (!alreadyThere.isEmpty())
            QVERIFY(test::writeFile(expected, alreadyThere));
        QStringList asked;
        // The responder records the panel's title and proposed name, then answers with the folder
        // as if the user had chosen it.
        SamplePanel::setResponder([&](const QString& title, const QString& proposed) {
            asked << title << proposed;
            return std::optional<QString>(folder);
        });
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.buildSampleMenu();
        delegate.showWelcomeWindow();
        // A QPointer, so the check further down can see the welcome window deleted once the sample
        // has opened.
        QPointer<WelcomeWindowController> welcome = delegate.welcomeWindowController();
        QAction* lamp = delegate.sampleMenu()->actions().first();
        QCOMPARE(lamp->text(), QStringLiteral("LAMP"));
        lamp->trigger();

        QCOMPARE(asked, (list({"Choose where to save the sample file", "LAMP"})));
        QVERIFY(QFileInfo::exists(expected));
        if (alreadyThere.isEmpty()) {
            QFile resource(QStringLiteral(":/samples/LAMP.vesk"));
            QVERIFY(resource.open(QIODevice::ReadOnly));
            QCOMPARE(test::readFile(expected), resource.readAll());
        } else {
            QCOMPARE(test::readFile(expected), alreadyThere);
        }
        // The copy is the user's to edit.
        QVERIFY(QFileInfo(expected).permissions() & QFileDevice::WriteOwner);
        // The saved copy, not the bundled resource, is what ends up open as a document.
        QCOMPARE(openFiles(documents), QStringList{expected});
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.first().kind, QStringLiteral("openUrl"));
        QCOMPARE(m_workspace->calls.first().target,
                 productPage(QStringLiteral("/vesk/samples/lamp/")));
        // The readme page is opened with activate set to false.
        QCOMPARE(m_workspace->calls.first().activate, false);
        // QTRY retries until the pointer clears, since the welcome window may be deleted after the
        // trigger returns rather than during it.
        QTRY_VERIFY(!welcome);
        closeAllDocuments(documents);
    }

    void cancellingThePanelSavesNothing()
    {
        // An empty optional is the cancel answer, so no folder is chosen.
        SamplePanel::setResponder(
            [](const QString&, const QString&) { return std::optional<QString>(); });
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.buildSampleMenu();
        delegate.showWelcomeWindow();
        delegate.sampleMenu()->actions().first()->trigger();
        QVERIFY(documents.documents().isEmpty());
        QVERIFY(m_workspace->calls.isEmpty());
        // The welcome window stays open after a cancel, and it is closed here so it does not
        // outlive the test.
        QVERIFY(delegate.welcomeWindowController());
        delegate.welcomeWindowController()->closeWindow();
    }
};

VESK_TEST(TestSamples)
#include "TestSamples.moc"
