/*
 * Tests the sheets that edit a document's lists and single fields: port forwards, synced folders,
 * the Vagrantfile preamble and the remote URL. It also covers the folder chooser and the
 * update-check and help hooks. Each test builds a fresh EditorWorld with a new or copied document,
 * fills a sheet's line edits and confirms through its button or a VeskDocument slot. It then
 * checks the data model, the tables shown in the window, the edited flag and the recorded alerts.
 * Where the confirm button is off, tests call the confirm slot directly, so button state and
 * confirm path must refuse the same input.
 */
#include <QDialog>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "QsciWidgets.h"

#include "DocumentController.h"
#include "PortForwardSheet.h"
#include "SyncedDirectorySheet.h"
#include "EditorTestSupport.h"
#include "TestMain.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;
using namespace vesk::test;

class TestListSheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Called once before the first test function of the class.
    void initTestCase() { test::giveServiceAddresses(); }

    // The sheet takes only what the document reader takes back: a port is the whole text, a
    // number from 1 to 65535; until both fields hold one, Add stays off and the sheet says why.
    void portSheetRules_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("addEnabled");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<QString>("problem");
        QTest::newRow("1024 accepted") << "1024"
                                       << "80" << true << false << "";
        // 1023 is a valid port, so Add is on, but confirming raises the below-1024 alert instead
        // of adding the row.
        QTest::newRow("1023: the host-port alert") << "1023"
                                                   << "80" << true << true << "";
        // Blanks around the number are allowed; the stored host port is 8080.
        QTest::newRow("blanks around a number") << " 8080 "
                                                << "80" << true << false << "";
        // 99999 is past 65535, so Add is off and the problem text names the host field.
        QTest::newRow("host above 65535")
            << "99999"
            << "80" << false << false << "Host port “99999” is not a port.";
        QTest::newRow("guest with text after the number")
            << "8080"
            << "abc-22" << false << false << "Guest port “abc-22” is not a port.";
        QTest::newRow("guest 0") << "8080"
                                 << "0" << false << false << "Guest port “0” is not a port.";
        QTest::newRow("number then letters")
            << "8080x"
            << "80" << false << false << "Host port “8080x” is not a port.";
        QTest::newRow("negative") << "-8080"
                                  << "80" << false << false << "Host port “-8080” is not a port.";
        // An empty field keeps Add off but shows no problem until something is typed.
        QTest::newRow("empty host: no complaint yet") << ""
                                                      << "80" << false << false << "";
        QTest::newRow("empty guest: no complaint yet") << "8080"
                                                       << "" << false << false << "";
    }
    // Runs one row through the port sheet: the problem text and Add button after typing, then the
    // result of confirming in the model, the table, the edited flag, the alerts and, on success,
    // the saved data.
    void portSheetRules()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, addEnabled);
        QFETCH(bool, alert);
        QFETCH(QString, problem);
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("typed/box"));
        // Clearing the change count after typing the box name means the final edited flag reflects
        // only the port sheet.
        document->updateChangeCount(VeskDocument::ChangeType::Cleared);
        document->addPortForward();
        QVERIFY(test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward"))
                    ->isVisible());
        QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtPortFrom"))->text(),
                 QString());
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtPortFrom")), from);
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtPortTo")), to);
        PortForwardSheet* sheet =
            test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward"));
        QCOMPARE(sheet->btnConfirm()->isEnabled(), addEnabled);
        QVERIFY2(problem.isEmpty() ? sheet->problem().isEmpty()
                                   : sheet->problem().startsWith(problem),
                 qPrintable(sheet->problem()));
        if (problem.startsWith(QStringLiteral("Host port “99999”")))
            test::saveScreenshot(sheet, QStringLiteral("sheet-port-refused"));

        // Clicked as the user would; the confirm path itself refuses what the button refuses.
        QTest::mouseClick(sheet->btnConfirm(), Qt::LeftButton);
        // A disabled button ignores the click, so the confirm slot is called directly to show it
        // refuses the same input.
        if (!addEnabled)
            document->confirmPortForward();

        // Added only when Add was on and no alert came: 1024 is added, while 1023 turns Add on but
        // is refused by the alert.
        const bool accepted = addEnabled && !alert;
        QCOMPARE(test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward"))
                     ->isVisible(),
                 !accepted);
        QCOMPARE(document->dataModel()->portForwards().size(), accepted ? 1 : 0);
        QCOMPARE(document->vcVesk()->tblPortForwards()->model()->rowCount(), accepted ? 1 : 0);
        QCOMPARE(document->isDocumentEdited(), accepted);
        QCOMPARE(world.alerts.count(), alert ? 1 : 0);
        if (alert) {
            QCOMPARE(world.alerts.last().messageText,
                     QStringLiteral("Host Port Cannot Be Less Than 1024"));
            QCOMPARE(world.alerts.last().informativeText,
                     QStringLiteral("On Linux, only programs with administrator privileges may "
                                    "listen on ports below 1024 of the host, so the \"Host port\" "
                                    "cannot be less than 1024."));
            QCOMPARE(world.alerts.last().buttons, QStringList{QStringLiteral("OK")});
            // The alert is application-modal and leaves the typed host port in place to be
            // corrected.
            QVERIFY(world.alerts.last().applicationModal);
            QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtPortFrom"))->text(),
                     from);
        }
        if (accepted) {
            // The host port is stored as the trimmed text converted to a number, so " 8080 "
            // becomes 8080.
            QCOMPARE(document->dataModel()->portForwards().first(),
                     (PortForward{from.trimmed().toInt(), to.toInt()}));
            // The list edit refilled the controls without losing the typed box name.
            QCOMPARE(document->vcVesk()->tblPortForwards()->model()->rowCount(), 1);
            QCOMPARE(document->vcVesk()->txtBoxName()->text(), QStringLiteral("typed/box"));
            // What was added reads back from the file that autosave writes.
            DataModel reread;
            // The bytes from dataOfType, loaded into a new DataModel, must give back the same
            // forwards.
            QVERIFY(reread.loadData(*document->dataOfType()));
            QCOMPARE(reread.portForwards(), document->dataModel()->portForwards());
        }
    }

    // A port of this computer forwarded twice would fail at Up: the sheet says so and stays;
    // changing a forward keeps its own port.
    void aHostPortIsForwardedOnce()
    {
        // Adding host port 8080 again, even to a new guest port, is refused; the message names
        // guest port 80 of the existing forward, and the list stays unchanged.
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        document->dataModel()->setPortForwards({{8080, 80}, {8443, 443}});
        document->loadDataModelIntoUI();
        document->addPortForward();
        auto* sheet = test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward"));
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtPortFrom")),
                 QStringLiteral("8080"));
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtPortTo")),
                 QStringLiteral("3000"));
        QTest::mouseClick(sheet->btnConfirm(), Qt::LeftButton);
        QVERIFY(sheet->isVisible());
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("Port 8080 on this computer is already forwarded."));
        QCOMPARE(world.alerts.last().informativeText,
                 QStringLiteral("It goes to port 80 of the machine. Choose another port on this "
                                "computer, or change that forward."));
        QCOMPARE(document->dataModel()->portForwards(),
                 (QList<PortForward>{{8080, 80}, {8443, 443}}));
        // Dismissing the sheet adds nothing, so the same sheet can be reused for the edit below.
        sheet->reject();

        // Editing row 0 keeps its own host port 8080; changing only the guest port to 8000 passes
        // with no new alert and replaces row 0 in place.
        document->editPortForward(0);
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtPortTo")),
                 QStringLiteral("8000"));
        QTest::mouseClick(sheet->btnConfirm(), Qt::LeftButton);
        QVERIFY(!sheet->isVisible());
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(document->dataModel()->portForwards(),
                 (QList<PortForward>{{8080, 8000}, {8443, 443}}));
    }

    // Double-click or Enter on a row opens its sheet filled in; the change replaces that row.
    void rowsAreChangedInPlace_data()
    {
        QTest::addColumn<bool>("ports");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("port row, double-click") << true << false;
        QTest::newRow("port row, Enter") << true << true;
        QTest::newRow("folder row, double-click") << false << false;
        QTest::newRow("folder row, Enter") << false << true;
    }
    void rowsAreChangedInPlace()
    {
        QFETCH(bool, ports);
        QFETCH(bool, byKey);
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        document->dataModel()->setPortForwards({{2000, 1}, {2001, 2}});
        document->dataModel()->setSyncedDirectories({{QStringLiteral("/a"), QStringLiteral("/1")},
                                                     {QStringLiteral("/b"), QStringLiteral("/2")}});
        document->loadDataModelIntoUI();
        // Cleared after loading, so the edited flag at the end comes only from the row change.
        document->updateChangeCount(VeskDocument::ChangeType::Cleared);
        // Shown and exposed so the table has geometry for visualRect and the mouse events.
        document->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(document->window()));
        QTableView* table =
            ports ? document->vcVesk()->tblPortForwards() : document->vcVesk()->tblDirectories();
        // Row 1 is 2001 to 2 in the port table and /b to /2 in the folder table.
        table->selectRow(1);
        if (byKey) {
            table->setFocus();
            QTest::keyClick(table, Qt::Key_Return);
        } else {
            const QRect cell = table->visualRect(table->model()->index(1, 0));
            // The press of a double click comes first, as from a real mouse.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        }
        auto* sheet =
            test::control<QDialog>(document, ports ? QStringLiteral("sheetPortForward")
                                                   : QStringLiteral("sheetSyncDirectory"));
        // Polled so the click or key event has time to open the sheet.
        QTRY_VERIFY(sheet->isVisible());
        if (ports) {
            QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtPortFrom"))->text(),
                     QStringLiteral("2001"));
            QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtPortTo"))->text(),
                     QStringLiteral("2"));
            typeInto(test::control<QLineEdit>(document, QStringLiteral("txtPortFrom")),
                     QStringLiteral("3001"));
            // A sheet opened on an existing row labels its button Change rather than Add.
            QCOMPARE(test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward"))
                         ->btnConfirm()
                         ->text(),
                     QStringLiteral("Change"));
            QTest::mouseClick(
                test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward"))
                    ->btnConfirm(),
                Qt::LeftButton);
            // Only row 1 changed: 2001 to 2 became 3001 to 2, and row 0 is untouched.
            QCOMPARE(document->dataModel()->portForwards(),
                     (QList<PortForward>{{2000, 1}, {3001, 2}}));
        } else {
            QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtFromDirectory"))->text(),
                     QStringLiteral("/b"));
            QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtToDirectory"))->text(),
                     QStringLiteral("/2"));
            typeInto(test::control<QLineEdit>(document, QStringLiteral("txtToDirectory")),
                     QStringLiteral("/srv/b"));
            QTest::mouseClick(
                test::control<SyncedDirectorySheet>(document, QStringLiteral("sheetSyncDirectory"))
                    ->btnConfirm(),
                Qt::LeftButton);
            QCOMPARE(document->dataModel()->syncedDirectories(),
                     (QList<SyncedFolder>{{QStringLiteral("/a"), QStringLiteral("/1")},
                                          {QStringLiteral("/b"), QStringLiteral("/srv/b")}}));
        }
        QVERIFY(!sheet->isVisible());
        QVERIFY(document->isDocumentEdited());
        // A new entry afterwards is added, not put in place of the row changed before.
        document->addPortForward();
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtPortFrom")),
                 QStringLiteral("4000"));
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtPortTo")),
                 QStringLiteral("4"));
        QTest::mouseClick(
            test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward"))
                ->btnConfirm(),
            Qt::LeftButton);
        // Two rows plus the new one make three, so the new entry did not reuse the row index
        // edited before.
        QCOMPARE(document->dataModel()->portForwards().size(), 3);
    }

    // Values typed before cancelling reach neither the model nor the next sheet, which opens
    // empty, and the document stays unedited.
    void cancelledPortSheetAddsNothing()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        document->addPortForward();
        test::control<QLineEdit>(document, QStringLiteral("txtPortFrom"))
            ->setText(QStringLiteral("8080"));
        test::control<QLineEdit>(document, QStringLiteral("txtPortTo"))
            ->setText(QStringLiteral("80"));
        document->cancelPortForward();
        QVERIFY(!test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward"))
                     ->isVisible());
        QVERIFY(document->dataModel()->portForwards().isEmpty());
        QVERIFY(!document->isDocumentEdited());
        document->addPortForward();
        QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtPortFrom"))->text(),
                 QString());
    }

    void folderSheetRules_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("guest");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("both given") << "/src/site"
                                    << "/var/www" << true;
        // A guest path starting with C: counts as absolute, so no warning appears.
        QTest::newRow("Windows guest path") << "/src/site"
                                            << "C:/site" << true;
        // A host folder that does not exist is still accepted; the relative guest path www only
        // adds a warning.
        QTest::newRow("missing host folder, relative guest: taken with a warning") << "/no/such"
                                                                                   << "www" << true;
        QTest::newRow("empty host ignored") << ""
                                            << "/var/www" << false;
        QTest::newRow("empty guest ignored") << "/src"
                                             << "" << false;
    }
    void folderSheetRules()
    {
        QFETCH(QString, host);
        QFETCH(QString, guest);
        QFETCH(bool, accepted);
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        document->addSyncedDirectory();
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtFromDirectory")), host);
        typeInto(test::control<QLineEdit>(document, QStringLiteral("txtToDirectory")), guest);
        // Vagrant refuses a relative guest path: the sheet says so before it is added.
        const QString warning =
            test::control<SyncedDirectorySheet>(document, QStringLiteral("sheetSyncDirectory"))
                ->warning();
        // A warning appears for any non-empty guest path not starting with / or C:, such as www;
        // an empty guest path gets none.
        QCOMPARE(warning.isEmpty(), guest.isEmpty() || guest.startsWith(u'/') ||
                                        guest.startsWith(QStringLiteral("C:")));
        if (!warning.isEmpty()) {
            QVERIFY(warning.contains(QStringLiteral("not absolute")));
            test::saveScreenshot(
                test::control<SyncedDirectorySheet>(document, QStringLiteral("sheetSyncDirectory")),
                QStringLiteral("sheet-folder-relative-guest"));
        }
        QCOMPARE(test::control<SyncedDirectorySheet>(document, QStringLiteral("sheetSyncDirectory"))
                     ->btnConfirm()
                     ->isEnabled(),
                 accepted);
        // Called whether or not the button is on, so confirmDirectory must refuse an empty field
        // by itself.
        document->confirmDirectory();
        QCOMPARE(test::control<SyncedDirectorySheet>(document, QStringLiteral("sheetSyncDirectory"))
                     ->isVisible(),
                 !accepted);
        QCOMPARE(document->dataModel()->syncedDirectories().size(), accepted ? 1 : 0);
        QCOMPARE(document->isDocumentEdited(), accepted);
        // Neither a missing host folder nor a relative guest path raises an alert; both stay
        // warnings on the sheet.
        QCOMPARE(world.alerts.count(), 0);
        if (accepted) {
            const QAbstractItemModel* table = document->vcVesk()->tblDirectories()->model();
            // Column 0 of the folder table holds the host path and column 1 the guest path.
            QCOMPARE(table->data(table->index(0, 0)).toString(), host);
            QCOMPARE(table->data(table->index(0, 1)).toString(), guest);
        }
    }

    void chooseDirectoryStartsAtTypedFolderOrHome_data()
    {
        QTest::addColumn<bool>("typedExists");
        QTest::newRow("typed folder exists") << true;
        QTest::newRow("typed folder missing: home") << false;
    }
    // The folder chooser starts at the typed host folder if it exists, otherwise at the home
    // folder; the chosen path replaces the host field.
    void chooseDirectoryStartsAtTypedFolderOrHome()
    {
        QFETCH(bool, typedExists);
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        const QString typed =
            typedExists ? world.folder(QStringLiteral("site")) : QStringLiteral("/no/such/folder");
        const QString chosen = world.folder(QStringLiteral("chosen"));
        document->addSyncedDirectory();
        test::control<QLineEdit>(document, QStringLiteral("txtFromDirectory"))->setText(typed);
        // Gives the next folder panel the chosen path as its answer; the second chooseDirectory
        // below gets none.
        world.panels.answer(chosen);
        document->chooseDirectory();
        QCOMPARE(world.panels.asked.size(), 1);
        QCOMPARE(world.panels.asked.first().kind, FilePanels::Kind::ChooseFolder);
        QCOMPARE(world.panels.asked.first().startPath, typedExists ? typed : QDir::homePath());
        QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtFromDirectory"))->text(),
                 chosen);

        // Cancelling the panel keeps the field.
        document->chooseDirectory();
        QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtFromDirectory"))->text(),
                 chosen);
    }

    void removeNeedsASelection_data()
    {
        QTest::addColumn<bool>("ports");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("remaining");
        // A selection of -1 means no row is selected, so nothing is removed.
        QTest::newRow("port, no selection") << true << -1 << 3;
        QTest::newRow("port, middle row") << true << 1 << 2;
        QTest::newRow("folder, no selection") << false << -1 << 3;
        QTest::newRow("folder, last row") << false << 2 << 2;
    }
    // Remove with no selection leaves all three rows and the document unedited; with a selection
    // it drops exactly that row.
    void removeNeedsASelection()
    {
        QFETCH(bool, ports);
        QFETCH(int, selected);
        QFETCH(int, remaining);
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        document->dataModel()->setPortForwards({{2000, 1}, {2001, 2}, {2002, 3}});
        document->dataModel()->setSyncedDirectories({{QStringLiteral("/a"), QStringLiteral("/1")},
                                                     {QStringLiteral("/b"), QStringLiteral("/2")},
                                                     {QStringLiteral("/c"), QStringLiteral("/3")}});
        document->loadDataModelIntoUI();
        document->updateChangeCount(VeskDocument::ChangeType::Cleared);
        QTableView* table =
            ports ? document->vcVesk()->tblPortForwards() : document->vcVesk()->tblDirectories();
        if (selected >= 0)
            table->selectRow(selected);

        if (ports)
            document->removePortForward();
        else
            document->removeSyncedDirectory();

        const int count = ports ? int(document->dataModel()->portForwards().size())
                                : int(document->dataModel()->syncedDirectories().size());
        QCOMPARE(count, remaining);
        QCOMPARE(table->model()->rowCount(), remaining);
        QCOMPARE(document->isDocumentEdited(), selected >= 0);
        // For the middle port row, 2001 to 2 is the one gone.
        if (selected == 1)
            QCOMPARE(document->dataModel()->portForwards(),
                     (QList<PortForward>{{2000, 1}, {2002, 3}}));
    }

    // Saving the preamble sheet with its text unchanged closes it without an edit; a changed text
    // counts one.
    void preambleSheetCountsAChangeOnlyWhenTextDiffers()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        // An hour's autosave delay keeps autosave from copying the editor text into the model
        // before the check below.
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        document->editVagrantfilePreamble();
        QVERIFY(test::control<QDialog>(document, QStringLiteral("sheetPreamble"))->isVisible());
        document->savePreamble();
        QVERIFY(!test::control<QDialog>(document, QStringLiteral("sheetPreamble"))->isVisible());
        QVERIFY(!document->isDocumentEdited());

        document->editVagrantfilePreamble();
        test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))
            ->setText(QStringLiteral("# changed"));
        document->savePreamble();
        QVERIFY(document->isDocumentEdited());
        // The text stays in the editor until the next copy into the model.
        QCOMPARE(document->dataModel()->preamble().value(),
                 QStringLiteral("# managed by the platform team"));
        // Saving the document copies the editor's text into the model.
        QVERIFY(document->saveDocument());
        QCOMPARE(document->dataModel()->preamble().value(), QStringLiteral("# changed"));
    }

    void remoteURLSheetCountsChanges_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<bool>("edited");
        // These values match what the document already holds, since saving them counts no edit;
        // changing either field counts one.
        QTest::newRow("unchanged") << "http://127.0.0.1:8000/db.vesk"
                                   << "3" << false;
        QTest::newRow("new address") << "http://127.0.0.1:8000/other.vesk"
                                     << "3" << true;
        QTest::newRow("new revision") << "http://127.0.0.1:8000/db.vesk"
                                      << "4" << true;
    }
    void remoteURLSheetCountsChanges()
    {
        QFETCH(QString, url);
        QFETCH(QString, revision);
        QFETCH(bool, edited);
        EditorWorld world;
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        VeskDocument* document = world.controller().openDocument(
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk")));
        document->editRemoteURL();
        QVERIFY(test::control<QDialog>(document, QStringLiteral("sheetRemoteURL"))->isVisible());
        test::control<QLineEdit>(document, QStringLiteral("txtRemoteURL"))->setText(url);
        test::control<QLineEdit>(document, QStringLiteral("txtRevisionNumber"))->setText(revision);
        document->saveRemoteURL();
        QVERIFY(!test::control<QDialog>(document, QStringLiteral("sheetRemoteURL"))->isVisible());
        QCOMPARE(document->isDocumentEdited(), edited);
    }

    void remoteURLHelpAndUpdateCheckUseHooks()
    {
        EditorWorld world;
        QList<bool> checks;
        // Records the automatic argument of each update check.
        world.controller().hooks().checkForUpdates = [&](VeskDocument*, bool automatic) {
            checks.append(automatic);
        };
        VeskDocument* opened = world.controller().openDocument(
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk")));
        // Opening a document from a file makes one automatic check.
        QCOMPARE(checks, QList<bool>{true});
        world.controller().newDocument();
        // A new document makes no check.
        QCOMPARE(checks, QList<bool>{true});
        opened->checkForDocumentUpdates();
        // A check asked for directly passes false.
        QCOMPARE(checks, (QList<bool>{true, false}));

        // The help action opens a URL through the workspace.
        opened->remoteURLHelp();
        QCOMPARE(world.workspace().calls.size(), 1);
        QCOMPARE(world.workspace().calls.first().kind, QStringLiteral("openUrl"));
    }
};

VESK_TEST(TestListSheets)
#include "TestListSheets.moc"
