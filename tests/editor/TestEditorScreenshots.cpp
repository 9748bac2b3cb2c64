/*
 * Renders editor windows, sheets and alerts to image files through an EditorWorld, checking a few
 * layout properties along the way. settle pumps events in short rounds so layout and painting
 * finish before a capture. shootAlert rebuilds an alert recorded by the world's alert queue as a
 * QMessageBox, saves it and fails when showsAllItsText reports text that does not fit. The alerts
 * slot drives documents into each failing state in turn (unsaved export, missing tools, forbidden
 * folders, unreadable JSON, blocked export and save paths, long names) and captures the resulting
 * alert each time.
 */
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

#include "QsciWidgets.h"

#include "AlertPresenter.h"
#include "BootstrapViewController.h"
#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"
#include "WidgetTestSupport.h"

using namespace vesk;
using namespace vesk::test;

namespace {

// Five rounds of processEvents, each followed by a 10 ms wait, about 50 ms in all, so queued
// layout and paint events run before a capture.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
}

/// Renders the alert a test provoked, as it would be shown.
void shootAlert(QWidget* window, const Alert& alert, const QString& name)
{
    // `window` may be nullptr for alerts raised with no document window.
    QMessageBox* box = AlertPresenter::createMessageBox(window, alert);
    box->show();
    settle();
    // saveScreenshot returns an empty path when nothing was written.
    QVERIFY(!saveScreenshot(box, name).isEmpty());
    // The bold first line used to be cut at the box's edge.
    QString why;
    // The check runs while the box is still alive; the box is deleted before QVERIFY2, which
    // returns early on failure and would otherwise leak it.
    const bool whole = showsAllItsText(box, &why);
    delete box;
    QVERIFY2(whole, qPrintable(name + QStringLiteral(": ") + why));
}

} // namespace

class TestEditorScreenshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowOnEachTab()
    {
        EditorWorld world;
        VeskDocument* document = openRealisticDocument(
            world, world.folder(QStringLiteral("shop/web")) + QStringLiteral("/web.vesk"));
        QVERIFY(document);
        // A fixed size keeps the captures of each tab comparable.
        document->window()->resize(900, 680);
        // Selecting a row makes the selection appear in the settings capture.
        document->vcVesk()->tblPortForwards()->selectRow(1);
        settle();
        saveScreenshot(document->window(), QStringLiteral("editor-window-settings"));
        document->showBootstrap();
        settle();
        saveScreenshot(document->window(), QStringLiteral("editor-window-provisioning"));
        document->showVagrantFile();
        settle();
        saveScreenshot(document->window(), QStringLiteral("editor-window-preview"));
        QVERIFY(document->window()->isVisible());
    }

    void newDocumentWindow()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        document->window()->resize(900, 680);
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("debian/bookworm64"));
        settle();
        saveScreenshot(document->window(), QStringLiteral("editor-window-untitled-edited"));
        // Typing into the box name marks the window modified, which the untitled capture is meant
        // to show.
        QVERIFY(document->window()->isWindowModified());
    }

    void sheets()
    {
        EditorWorld world;
        VeskDocument* document = openRealisticDocument(
            world, world.folder(QStringLiteral("shop/web")) + QStringLiteral("/web.vesk"));
        document->window()->resize(900, 680);

        // Each sheet is opened, captured, then saved or cancelled so the next one can open on the
        // same window.
        document->editVagrantfilePreamble();
        settle();
        saveScreenshot(test::control<QDialog>(document, QStringLiteral("sheetPreamble")),
                       QStringLiteral("editor-sheet-preamble"));
        document->savePreamble();

        document->editRemoteURL();
        settle();
        saveScreenshot(test::control<QDialog>(document, QStringLiteral("sheetRemoteURL")),
                       QStringLiteral("editor-sheet-remote-url"));
        document->saveRemoteURL();

        document->addPortForward();
        test::control<QLineEdit>(document, QStringLiteral("txtPortFrom"))
            ->setText(QStringLiteral("3000"));
        test::control<QLineEdit>(document, QStringLiteral("txtPortTo"))
            ->setText(QStringLiteral("3000"));
        settle();
        saveScreenshot(
            test::control<PortForwardSheet>(document, QStringLiteral("sheetPortForward")),
            QStringLiteral("editor-sheet-port-forward"));
        document->cancelPortForward();

        document->addSyncedDirectory();
        test::control<QLineEdit>(document, QStringLiteral("txtFromDirectory"))
            ->setText(QStringLiteral("~/Projects/shop/logs"));
        test::control<QLineEdit>(document, QStringLiteral("txtToDirectory"))
            ->setText(QStringLiteral("/var/log/shop"));
        settle();
        saveScreenshot(
            test::control<SyncedDirectorySheet>(document, QStringLiteral("sheetSyncDirectory")),
            QStringLiteral("editor-sheet-synced-folder"));
        document->cancelDirectory();

        // The export progress sheet is captured while visible, then the test waits up to 10 s for
        // it to close.
        QVERIFY(exportDocumentNow(document));
        settle();
        saveScreenshot(test::control<QDialog>(document, QStringLiteral("sheetFlush")),
                       QStringLiteral("editor-sheet-export-progress"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !test::control<QDialog>(document, QStringLiteral("sheetFlush"))->isVisible(), 10000);
    }

    // The line numbers' margin grows with the script: 120,000 lines keep their leading digit.
    void lineNumbersFitLongScripts()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        QsciScintilla* editor = document->vcBoot()->aceView();
        // Margin width for a new, short document, used as the baseline the margin must return to.
        const int fourDigits = editor->marginWidth(0);
        QString script;
        for (int line = 0; line < 120000; ++line)
            script += QStringLiteral("echo %1\n").arg(line);
        editor->setText(script);
        QApplication::processEvents();
        const QFontMetrics metrics(editor->font());
        QVERIFY2(editor->marginWidth(0) > metrics.horizontalAdvance(QStringLiteral("120001")),
                 qPrintable(QString::number(editor->marginWidth(0))));
        QVERIFY(editor->marginWidth(0) > fourDigits);
        editor->setText(QStringLiteral("echo short\n"));
        QApplication::processEvents();
        // The margin shrinks back to exactly the baseline once the text is short again.
        QCOMPARE(editor->marginWidth(0), fourDigits);
    }

    void alerts()
    {
        EditorWorld world;
        VeskDocument* untitled = world.controller().newDocument();
        QWidget* window = untitled->window();

        // Exporting a document that was never saved raises the not-saved alert.
        untitled->exportVagrantfile();
        shootAlert(window, world.alerts.last(), QStringLiteral("editor-alert-not-saved"));

        // Each setInstalled combination makes "up" raise one missing-tool alert; the last call
        // restores both so later steps are not blocked.
        world.setInstalled(true, false);
        untitled->up();
        shootAlert(window, world.alerts.last(), QStringLiteral("editor-alert-virtualbox-missing"));
        world.setInstalled(false, true);
        untitled->up();
        shootAlert(window, world.alerts.last(), QStringLiteral("editor-alert-vagrant-missing"));
        world.setInstalled(true, true);

        untitled->addPortForward();
        test::control<QLineEdit>(untitled, QStringLiteral("txtPortFrom"))
            ->setText(QStringLiteral("80"));
        test::control<QLineEdit>(untitled, QStringLiteral("txtPortTo"))
            ->setText(QStringLiteral("80"));
        // Equal from and to ports of 80 are refused with the from-port alert, which has no parent
        // window.
        untitled->confirmPortForward();
        shootAlert(nullptr, world.alerts.last(), QStringLiteral("editor-alert-from-port"));
        untitled->cancelPortForward();

        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("x/y"));
        // Answering Cancel keeps the edited window open after the close request.
        world.alerts.answer(QStringLiteral("Cancel"));
        untitled->window()->close();
        shootAlert(window, world.alerts.last(), QStringLiteral("editor-alert-close-unsaved"));

        // Documents under ~/Documents and ~/Desktop each make "up" raise a forbidden-folder alert;
        // both files are removed afterwards.
        const QString documents = QDir::homePath() + QStringLiteral("/Documents/web.vesk");
        writeFile(documents,
                  readFile(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk")));
        VeskDocument* inDocuments = world.controller().openDocument(documents);
        inDocuments->up();
        shootAlert(inDocuments->window(), world.alerts.last(),
                   QStringLiteral("editor-alert-forbidden-documents-folder"));
        inDocuments->close();
        QFile::remove(documents);

        const QString desktop = QDir::homePath() + QStringLiteral("/Desktop/web.vesk");
        writeFile(desktop, readFile(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk")));
        VeskDocument* onDesktop = world.controller().openDocument(desktop);
        onDesktop->up();
        shootAlert(onDesktop->window(), world.alerts.last(),
                   QStringLiteral("editor-alert-forbidden-folder"));
        QFile::remove(desktop);

        const QString broken = world.folder(QStringLiteral("bad")) + QStringLiteral("/broken.vesk");
        // Unparseable JSON opens no document, so its alert is shown without a window.
        writeFile(broken, "{ not json");
        world.controller().openDocument(broken);
        shootAlert(nullptr, world.alerts.last(), QStringLiteral("editor-alert-unreadable"));

        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("m/db.vesk"));
        // A folder created at the Vagrantfile path makes the export fail.
        QDir().mkpath(QFileInfo(path).dir().filePath(QStringLiteral("Vagrantfile/x")));
        VeskDocument* failing = world.controller().openDocument(path);
        failing->exportVagrantfile();
        shootAlert(failing->window(), world.alerts.last(),
                   QStringLiteral("editor-alert-export-failed"));

        // Replacing the document's folder with a plain file makes the save fail.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeFile(QFileInfo(path).absolutePath(), "file");
        failing->saveDocument();
        shootAlert(failing->window(), world.alerts.last(),
                   QStringLiteral("editor-alert-save-failed"));
        // Ten alerts so far, one per capture above.
        QCOMPARE(world.alerts.count(), 10);

        // A long name in the question that closes an edited document, and in the one that
        // replaces a Vagrantfile written by hand.
        VeskDocument* longName = world.controller().openDocument(world.copyFixture(
            QStringLiteral("version2.vesk"),
            QStringLiteral("projects/audit-x1/audit-x1-production-eu-west.vesk")));
        // A hand-written Vagrantfile beside the document triggers the replace question; the Cancel
        // answer makes the export report false.
        writeFile(QFileInfo(*longName->fileName()).dir().filePath(QStringLiteral("Vagrantfile")),
                  "Vagrant.configure(\"2\") do |config|\nend\n");
        world.alerts.answer(QStringLiteral("Cancel"));
        QVERIFY(!exportDocumentNow(longName));
        shootAlert(longName->window(), world.alerts.last(),
                   QStringLiteral("editor-alert-replace-long-folder"));
        // Closing asks when the edits have no file to go to: this one was deleted.
        QVERIFY(QFile::remove(*longName->fileName()));
        // Waits until the document notices its file is gone.
        QTRY_COMPARE(longName->diskState(), VeskDocument::DiskState::Missing);
        typeInto(longName->vcVesk()->txtBoxName(), QStringLiteral("/next"));
        // Remembers the count so exactly one new alert, the save question, can be awaited.
        const qsizetype asked = world.alerts.count();
        world.alerts.answer(QStringLiteral("Cancel"));
        longName->canClose([](bool) {});
        QTRY_COMPARE(world.alerts.count(), asked + 1);
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("Do you want to save the changes you made to "
                                "“audit-x1-production-eu-west.vesk”?"));
        shootAlert(longName->window(), world.alerts.last(),
                   QStringLiteral("editor-alert-close-long-name"));
    }
};

VESK_TEST(TestEditorScreenshots)
#include "TestEditorScreenshots.moc"
