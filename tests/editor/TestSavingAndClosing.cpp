/*
 * Drives document windows through the editor's test world to check when edits count as unsaved,
 * how autosave and the recovery folder keep them, and what Save, Save As, closing and quitting do
 * with them, including writes that fail. Each test builds its own EditorWorld, then opens a
 * fixture copy or an untitled document and types through the real widgets. Save panels and alerts
 * are answered through world.panels and world.alerts before the action that raises them. Results
 * are read back from disk, from the document's edited state and from the alerts recorded. Tests
 * that must control when a file is written first set an autosave delay of one hour.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "QsciWidgets.h"

#include "BootstrapViewController.h"
#include "DocumentController.h"
#include "DocumentRecovery.h"
#include "EditorTestSupport.h"
#include "NotificationCenter.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "WidgetTestSupport.h"
#include "VeskViewController.h"

using namespace vesk;
using namespace vesk::test;

namespace {

// Parses a written document as JSON and returns its top-level boxName. A missing key or a file
// that does not parse gives an empty string, so a failed write shows up as a mismatch in the
// comparison rather than a crash.
QString savedBoxName(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path))
        .object()
        .value(QStringLiteral("boxName"))
        .toString();
}

/// Makes the document's folder unwritable even for root: the folder becomes a plain file.
void breakFolder(const QString& documentPath)
{
    const QString folder = QFileInfo(documentPath).absolutePath();
    // Removing the folder also deletes the document file, so from here on the only copy of the
    // typed edit is in memory.
    QVERIFY(QDir(folder).removeRecursively());
    // A file with the folder's name makes every path under it unopenable, whatever the permission
    // bits say.
    QVERIFY(writeFile(folder, "not a folder"));
}

} // namespace

// Each slot is one QtTest case. A slot ending in _data adds rows that QFETCH reads in the slot of
// the same name without the suffix.
class TestSavingAndClosing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typingMarksTheWindowEdited_data()
    {
        // One row per editor control that feeds the document's data.
        QTest::addColumn<QString>("control");
        QTest::newRow("box name") << "box";
        QTest::newRow("provisioning script") << "script";
        QTest::newRow("additional commands") << "commands";
    }
    void typingMarksTheWindowEdited()
    {
        QFETCH(QString, control);
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        // A new document starts unmodified, so the checks below show that the typing alone set the
        // mark.
        QVERIFY(!document->window()->isWindowModified());
        // Each branch edits a different control: the box name field, the boot view's script
        // editor, or the additional commands editor.
        if (control == QStringLiteral("box"))
            typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("debian/bookworm64"));
        else if (control == QStringLiteral("script"))
            document->vcBoot()->aceView()->insert(QStringLiteral("echo hi\n"));
        else
            document->vcVesk()->aceAdditionalCommands()->insert(QStringLiteral("# more"));
        // Both the document's own edited flag and the window's modified mark must follow the edit.
        QVERIFY(document->isDocumentEdited());
        QVERIFY(document->window()->isWindowModified());
    }

    void settingsChangeConcernsOnlyItsOwnDocument()
    {
        EditorWorld world;
        VeskDocument* first = world.controller().newDocument();
        VeskDocument* second = world.controller().newDocument();
        // Only the first document is edited; the second must stay clean.
        typeInto(first->vcVesk()->txtBoxName(), QStringLiteral("a/b"));
        QVERIFY(first->isDocumentEdited());
        QVERIFY(!second->isDocumentEdited());
        // A notification without a sender belongs to nobody.
        NotificationCenter::defaultCenter().post(NOTE_VC_VESK_DATA_CHANGED);
        // The second document is still clean after a sender-less post, so a change notification
        // that no view sent edits no document.
        QVERIFY(!second->isDocumentEdited());
    }

    void autosaveWritesShortlyAfterAnEdit()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        // The default autosave delay is in force, so the spy catches the save that the timer
        // triggers.
        QSignalSpy saved(document, &VeskDocument::saved);
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("debian/trixie64"));
        QVERIFY(document->isDocumentEdited());
        // QTRY_COMPARE polls, processing events, until exactly one save has happened or the wait
        // times out.
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(savedBoxName(path), QStringLiteral("debian/trixie64"));
        // A successful autosave leaves the document and its window clean and raises no alert.
        QVERIFY(!document->isDocumentEdited());
        QVERIFY(!document->window()->isWindowModified());
        QCOMPARE(world.alerts.count(), 0);
    }

    // A recovery folder that cannot be written is said in the window, until a copy is
    // written again: until then only saving keeps what was typed.
    void recoveryThatCannotBeWrittenIsSaid()
    {
        EditorWorld world;
        // A file where the folder should be: no copy can go there.
        QVERIFY(QDir().mkpath(QFileInfo(DocumentRecovery::folder()).path()));
        // Any existing recovery folder is removed first; otherwise writing a file at that path
        // would fail.
        QDir(DocumentRecovery::folder()).removeRecursively();
        QVERIFY(writeFile(DocumentRecovery::folder(), "in the way"));
        // The guard deletes the blocking file even if a check fails and returns early, so later
        // tests get a usable recovery path.
        const auto restore = qScopeGuard([] { QFile::remove(DocumentRecovery::folder()); });
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("a/b"));
        auto* bar = document->window()->statusBar();
        // Only the message up to the opening parenthesis is matched; the text inside the
        // parentheses is not checked.
        QTRY_VERIFY(bar->currentMessage().startsWith(
            QStringLiteral("Your latest changes could not be kept in the recovery folder. Save "
                           "the document to keep them. (")));
        test::saveScreenshot(document->window(), QStringLiteral("recovery-not-written"));
        // A recovery write that fails does not clear the edit.
        QVERIFY(document->isDocumentEdited());

        // With the file gone, the next edit's recovery write can succeed, which clears the status
        // message and creates the copy.
        QVERIFY(QFile::remove(DocumentRecovery::folder()));
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("a/c"));
        QTRY_VERIFY(bar->currentMessage().isEmpty());
        // Recovery copies are named after the document's recoveryId with a .vesk suffix, inside
        // the recovery folder.
        QTRY_VERIFY(QFileInfo::exists(DocumentRecovery::folder() + u'/' + document->recoveryId() +
                                      QStringLiteral(".vesk")));
        document->close();
    }

    // An untitled document has no file to autosave into; its content goes to the recovery
    // folder instead, owner-only, without any panel or question.
    void untitledDocumentsAreKeptForRecovery()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        QSignalSpy saved(document, &VeskDocument::saved);
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("a/b"));
        // Same naming rule as the recovery copy checked above.
        const QString file =
            DocumentRecovery::folder() + u'/' + document->recoveryId() + QStringLiteral(".vesk");
        QTRY_VERIFY(QFileInfo::exists(file));
        // The recovery copy holds the same JSON as a saved document, including the typed box name.
        QCOMPARE(QJsonDocument::fromJson(readFile(file))[QStringLiteral("boxName")].toString(),
                 QStringLiteral("a/b"));
        // In Qt's permission flags, 0x0070 is the group bits and 0x0007 the other bits. Masking
        // with 0x0077 and getting 0 proves that only the owner can read the folder and the file.
        QCOMPARE(QFileInfo(DocumentRecovery::folder()).permissions() & 0x0077, 0);
        QCOMPARE(QFileInfo(file).permissions() & 0x0077, 0);
        // Keeping a recovery copy is not a save: no saved signal, no panel, no alert, and the
        // document stays edited.
        QCOMPARE(saved.count(), 0);
        QVERIFY(world.panels.asked.isEmpty());
        QCOMPARE(world.alerts.count(), 0);
        QVERIFY(document->isDocumentEdited());

        // Saved to a file: the recovery copy has done its work.
        world.panels.answer(world.folder() + QStringLiteral("/kept.vesk"));
        QVERIFY(document->saveDocument());
        // A successful save deletes the document's recovery copy.
        QVERIFY(!QFileInfo::exists(file));
    }

    void closingUntitledEditedDocumentAsks_data()
    {
        // The columns are the button pressed in the close alert, whether the save panel then gets
        // a path, and the expected results: window closed and file written.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("savePanelAnswered");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("fileWritten");
        QTest::newRow("Save... and choose a file") << "Save..." << true << true << true;
        // Save... followed by a cancelled panel must end like Cancel: window open, nothing
        // written.
        QTest::newRow("Save... then cancel the panel") << "Save..." << false << false << false;
        QTest::newRow("Don't Save") << "Don't Save" << false << true << false;
        QTest::newRow("Cancel") << "Cancel" << false << false << false;
    }
    void closingUntitledEditedDocumentAsks()
    {
        QFETCH(QString, button);
        QFETCH(bool, savePanelAnswered);
        QFETCH(bool, closed);
        QFETCH(bool, fileWritten);
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("kept/box"));
        const QString path = world.folder(QStringLiteral("save")) + QStringLiteral("/kept.vesk");
        // Rows without a panel answer are the ones named as cancelling the panel.
        if (savePanelAnswered)
            world.panels.answer(path);
        world.alerts.answer(button);
        // Waits until the typed edit has reached the recovery folder, so the last check can tell
        // whether closing removed the copy.
        QVERIFY(QTest::qWaitFor([] { return !DocumentRecovery::pending().isEmpty(); }));

        // The close raises the save question, which takes the answer given above.
        document->window()->close();
        QVERIFY(world.alerts.settle());

        QCOMPARE(world.alerts.count(), 1);
        // The question names the document “Untitled” and offers exactly three buttons, in this
        // order.
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("Do you want to save the changes you made to “Untitled”?"));
        QCOMPARE(world.alerts.last().informativeText,
                 QStringLiteral("Your changes will be lost if you don't save them."));
        QCOMPARE(world.alerts.last().buttons,
                 (QStringList{QStringLiteral("Save..."), QStringLiteral("Don't Save"),
                              QStringLiteral("Cancel")}));
        // This is the world's only document, so an empty list means its window closed.
        QCOMPARE(world.controller().documents().isEmpty(), closed);
        QCOMPARE(QFileInfo::exists(path), fileWritten);
        if (fileWritten)
            QCOMPARE(savedBoxName(path), QStringLiteral("kept/box"));
        if (!closed) {
            QVERIFY(document->window()->isVisible());
            QVERIFY(document->isDocumentEdited());
        }
        // What was dropped or saved leaves no recovery copy behind; what stays open keeps it.
        QCOMPARE(DocumentRecovery::pending().isEmpty(), closed);
    }

    void closingUneditedDocumentDoesNotAsk()
    {
        EditorWorld world;
        // An unedited new document closes at once: no alert, and the controller no longer lists
        // it.
        world.controller().newDocument()->window()->close();
        QCOMPARE(world.alerts.count(), 0);
        QVERIFY(world.controller().documents().isEmpty());
    }

    void closingEditedDocumentWithFileWritesIt()
    {
        EditorWorld world;
        // 60 × 60 × 1000 = 3,600,000 ms, one hour, so autosave cannot run first; the write checked
        // below comes from closing.
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("closing/box"));
        // A document that has a file is written on close without any question.
        document->window()->close();
        QCOMPARE(world.alerts.count(), 0);
        QVERIFY(world.controller().documents().isEmpty());
        QCOMPARE(savedBoxName(path), QStringLiteral("closing/box"));
    }

    void quitSavesOrAsks()
    {
        EditorWorld world;
        // One-hour autosave delay, so only the quit writes the titled document.
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* saved = world.controller().openDocument(path);
        typeInto(saved->vcVesk()->txtBoxName(), QStringLiteral("quit/box"));
        VeskDocument* untitled = world.controller().newDocument();
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("typed"));

        // Only one answer is queued, because only the untitled document asks; the titled one is
        // written without a question.
        world.alerts.answer(QStringLiteral("Cancel"));
        bool terminate = true;
        // The decision comes back through the callback. terminate starts true, so ending up false
        // proves the quit was refused.
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        QVERIFY(world.alerts.settle());
        QVERIFY(!terminate);
        // Written, and still open: Cancel keeps every window as it was.
        QCOMPARE(savedBoxName(path), QStringLiteral("quit/box"));
        // Both documents remain, in the order they were created.
        QCOMPARE(world.controller().documents(), (QList<VeskDocument*>{saved, untitled}));

        // Second quit: Don't Save drops the untitled edit, the titled one was already written, so
        // the quit goes ahead and every document closes.
        world.alerts.answer(QStringLiteral("Don't Save"));
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        QVERIFY(world.alerts.settle());
        QVERIFY(terminate);
        QVERIFY(world.controller().documents().isEmpty());
    }

    // "Don't Save" for one window, then Cancel for the next: the quit is off, and the first
    // window is still there with what was typed in it.
    void quitCancelledKeepsWindowsAlreadyAnswered()
    {
        EditorWorld world;
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        VeskDocument* first = world.controller().newDocument();
        typeInto(first->vcVesk()->txtBoxName(), QStringLiteral("first/box"));
        VeskDocument* second = world.controller().newDocument();
        typeInto(second->vcVesk()->txtBoxName(), QStringLiteral("second/box"));
        // Answers are used in order: the first window that asks gets Don't Save, the second gets
        // Cancel.
        world.alerts.answer(QStringLiteral("Don't Save"));
        world.alerts.answer(QStringLiteral("Cancel"));
        bool terminate = true;
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        QVERIFY(world.alerts.settle());
        QVERIFY(!terminate);
        // Cancel undoes the whole quit: the window already answered Don't Save is neither closed
        // nor reverted.
        QCOMPARE(world.controller().documents(), (QList<VeskDocument*>{first, second}));
        QVERIFY(first->window()->isVisible());
        QCOMPARE(first->vcVesk()->txtBoxName()->text(), QStringLiteral("first/box"));
        QVERIFY(first->isDocumentEdited());
    }

    void failedWriteIsReportedAndKeepsTheDocumentEdited()
    {
        EditorWorld world;
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("gone/db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("unsaved/box"));
        breakFolder(path);

        // The save fails, returns false and raises exactly one alert naming the document.
        QVERIFY(!document->saveDocument());
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("The document “db.vesk” could not be saved."));
        // The middle of the informative text is the system's error text, so only its start and end
        // are checked. QVERIFY2 prints the actual text on failure.
        QVERIFY2(world.alerts.last().informativeText.startsWith(
                     QStringLiteral("The file “%1” could not be written: ").arg(path)),
                 qPrintable(world.alerts.last().informativeText));
        QVERIFY(world.alerts.last().informativeText.endsWith(
            QStringLiteral(". Your changes are still in this window.")));
        QVERIFY(document->isDocumentEdited());

        // Closing must not drop the edit either: the window stays open with the same alert.
        document->window()->close();
        // The close tries the write again and fails again. The window, its document and the typed
        // text all stay.
        QCOMPARE(world.alerts.count(), 2);
        QCOMPARE(world.controller().documents().size(), 1);
        QCOMPARE(document->vcVesk()->txtBoxName()->text(), QStringLiteral("unsaved/box"));
    }

    // A full disk while saving: the old file stays as it was, the user is told, and the edit
    // stays in the window.
    void fullDiskKeepsTheSavedFile()
    {
        EditorWorld world;
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("disk/db.vesk"));
        // Kept to prove that a failed save leaves the existing file unchanged byte for byte.
        const QByteArray old = readFile(path);
        VeskDocument* document = world.controller().openDocument(path);
        QLineEdit* box = document->vcVesk()->txtBoxName();
        typeInto(box, QStringLiteral("a"));
        // Pasting 20000 characters makes the document to be written far larger than the limit set
        // below.
        QApplication::clipboard()->setText(QString(20000, u'b'));
        QTest::keySequence(box, QKeySequence::Paste);
        QVERIFY(document->isDocumentEdited());
        bool saved = true;
        {
            // The limit is never below the old file's size or 8192, so the old content still fits
            // while the pasted 20000 characters do not. The block ends the limit before the checks
            // read any file.
            ScopedFileSizeLimit limit(qMax<qint64>(old.size(), 8192));
            saved = document->saveDocument();
        }
        QVERIFY(!saved);
        QCOMPARE(readFile(path), old);
        QCOMPARE(world.alerts.count(), 1);
        // The informative text carries the system's file-size error.
        QVERIFY2(world.alerts.last().informativeText.contains(QStringLiteral("File too large")),
                 qPrintable(world.alerts.last().informativeText));
        QVERIFY(document->isDocumentEdited());
        // Hidden files are listed too, so this proves the failed write left no temporary or
        // partial file next to db.vesk.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"db.vesk"});
    }

    // A file that cannot be written must not hold its window open for ever: closing offers
    // another place, letting the changes go, or staying.
    void closingAnUnwritableFileOffersAWayOut_data()
    {
        // The columns are the button pressed in the failure alert and whether the window then
        // closes.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closed");
        QTest::newRow("Save As... then cancel the panel") << "Save As..." << false;
        QTest::newRow("Don't Save") << "Don't Save" << true;
        QTest::newRow("Cancel") << "Cancel" << false;
    }
    void closingAnUnwritableFileOffersAWayOut()
    {
        QFETCH(QString, button);
        QFETCH(bool, closed);
        EditorWorld world;
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("full/db.vesk"));
        const QByteArray old = readFile(path);
        VeskDocument* document = world.controller().openDocument(path);
        QLineEdit* box = document->vcVesk()->txtBoxName();
        typeInto(box, QStringLiteral("a"));
        QApplication::clipboard()->setText(QString(20000, u'b'));
        QTest::keySequence(box, QKeySequence::Paste);
        // The answer is queued before closing; the close itself attempts the write that fails
        // under the limit.
        world.alerts.answer(button);
        {
            ScopedFileSizeLimit limit(qMax<qint64>(old.size(), 8192));
            document->window()->close();
        }
        QVERIFY(world.alerts.settle());
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("The document “db.vesk” could not be saved."));
        QVERIFY2(world.alerts.last().informativeText.contains(QStringLiteral("File too large")),
                 qPrintable(world.alerts.last().informativeText));
        // Since writing to this file failed, the alert offers Save As... instead of Save....
        QCOMPARE(world.alerts.last().buttons,
                 (QStringList{QStringLiteral("Save As..."), QStringLiteral("Don't Save"),
                              QStringLiteral("Cancel")}));
        QCOMPARE(world.controller().documents().isEmpty(), closed);
        QCOMPARE(readFile(path), old);
        // Only Save As... opens the panel. No panel answer is queued, so the panel is cancelled
        // and the window stays.
        QCOMPARE(world.panels.asked.size(), button == QLatin1String("Save As...") ? 1 : 0);
        if (!closed)
            QVERIFY(document->isDocumentEdited());
    }

    // Typing "notes" in the save panel writes notes.vesk; when that exists, the question is
    // about notes.vesk, and "Cancel" goes back to the panel instead of replacing it.
    void saveAsAsksAboutTheFinalName()
    {
        EditorWorld world;
        // An unrelated file already sits at the name the panel answer will resolve to.
        const QString existing = world.folder(QStringLiteral("s")) + QStringLiteral("/notes.vesk");
        QVERIFY(writeFile(existing, "someone else's notes"));
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine"));

        // The answer has no extension; the document adds .vesk, so the replace question concerns
        // notes.vesk.
        world.panels.answer(world.folder(QStringLiteral("s")) + QStringLiteral("/notes"));
        // Cancel on the replace question reopens the panel. No second panel answer is queued, so
        // that panel is cancelled and saveDocument returns false.
        world.alerts.answer(QStringLiteral("Cancel"));
        QVERIFY(!document->saveDocument());
        QCOMPARE(
            world.alerts.titles(),
            QStringList{QStringLiteral("“notes.vesk” already exists. Do you want to replace it?")});
        QCOMPARE(world.alerts.last().buttons,
                 (QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")}));
        QCOMPARE(world.panels.asked.size(), 2); // back to the panel, which was then cancelled
        // The reopened panel starts at the full name that was turned down.
        QCOMPARE(world.panels.asked.last().startPath, existing);
        QCOMPARE(readFile(existing), QByteArray("someone else's notes"));
        QVERIFY(document->isDocumentEdited());

        // The same name answered with Replace writes over the other file.
        world.panels.answer(world.folder(QStringLiteral("s")) + QStringLiteral("/notes"));
        world.alerts.answer(QStringLiteral("Replace"));
        QVERIFY(document->saveDocument());
        QCOMPARE(savedBoxName(existing), QStringLiteral("mine"));
    }

    // Text typed into a sheet that is still open is an unsaved change for close and quit.
    void openSheetTextIsAnUnsavedChange_data()
    {
        // One row per sheet that can hold typed text before it is closed.
        QTest::addColumn<QString>("sheet");
        QTest::newRow("preamble") << "preamble";
        QTest::newRow("remote URL") << "remote URL";
    }
    void openSheetTextIsAnUnsavedChange()
    {
        QFETCH(QString, sheet);
        EditorWorld world;
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* saved = world.controller().openDocument(path);
        VeskDocument* untitled = world.controller().newDocument();
        // The same sheet is opened and typed into for a titled and for an untitled document.
        for (VeskDocument* document : {saved, untitled}) {
            if (sheet == QLatin1String("preamble")) {
                document->editVagrantfilePreamble();
                // test::control finds the sheet's widget by its object name.
                test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))
                    ->setText(QStringLiteral("# typed in the sheet"));
            } else {
                document->editRemoteURL();
                typeInto(test::control<QLineEdit>(document, QStringLiteral("txtRemoteURL")),
                         QStringLiteral("https://example.test/db.vesk"));
            }
            // Text in an open sheet does not yet mark the document edited.
            QVERIFY(!document->isDocumentEdited());
        }
        world.alerts.answer(QStringLiteral("Cancel"));
        bool terminate = true;
        // The quit writes the titled document's sheet text without asking, while the untitled one
        // asks; Cancel then stops the quit.
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        QVERIFY(world.alerts.settle());
        QVERIFY(!terminate);
        const QJsonObject written = QJsonDocument::fromJson(readFile(path)).object();
        if (sheet == QLatin1String("preamble"))
            QCOMPARE(written[QStringLiteral("preamble")].toString(),
                     QStringLiteral("# typed in the sheet"));
        else
            QCOMPARE(written[QStringLiteral("remoteURL")].toString(),
                     QStringLiteral("https://example.test/db.vesk"));
        // Exactly one alert, about “Untitled”, so the titled document was not asked about.
        QCOMPARE(
            world.alerts.titles(),
            QStringList{QStringLiteral("Do you want to save the changes you made to “Untitled”?")});
    }

    // Autosave on a full disk: one alert, not one per keystroke; the edit stays.
    void failedAutosaveIsReportedOnce()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("full/db.vesk"));
        const QByteArray old = readFile(path);
        VeskDocument* document = world.controller().openDocument(path);
        QLineEdit* box = document->vcVesk()->txtBoxName();
        // The limit stays in force for the whole test and the default autosave delay applies, so
        // every autosave attempt fails.
        ScopedFileSizeLimit limit(qMax<qint64>(old.size(), 8192));
        typeInto(box, QStringLiteral("first"));
        QApplication::clipboard()->setText(QString(20000, u'b'));
        QTest::keySequence(box, QKeySequence::Paste);
        // Waits for the alert from the first failed autosave.
        QTRY_COMPARE(world.alerts.count(), 1);
        // A further large edit and 300 ms of waiting must not add a second alert.
        typeInto(box, QStringLiteral("second") + QString(20000, u'c'));
        QTest::qWait(300);
        QCOMPARE(world.alerts.count(), 1);
        QVERIFY(document->isDocumentEdited());
        QCOMPARE(readFile(path), old);
    }

    // Whatever path writes a document, bytes that the reader would refuse (or read as something
    // else) are never written: the file and the recovery copy keep their last good version, and
    // the window says why.
    void unreadableDocumentsAreNeverWritten_data()
    {
        // Each row is one way a document gets written. The recovery row uses an untitled document,
        // whose only write is its recovery copy.
        QTest::addColumn<QString>("path");
        QTest::newRow("save") << "save";
        QTest::newRow("save as") << "save as";
        QTest::newRow("autosave") << "autosave";
        QTest::newRow("close") << "close";
        QTest::newRow("session end") << "session end";
        QTest::newRow("recovery of an untitled document") << "recovery";
    }
    void unreadableDocumentsAreNeverWritten()
    {
        QFETCH(QString, path);
        EditorWorld world;
        const bool untitled = path == QStringLiteral("recovery");
        // The autosave and recovery rows use a 10 ms delay so that a write is attempted during the
        // 200 ms wait below. The other rows use one hour, so only the action under test writes.
        world.controller().setAutosaveDelay(
            path == QStringLiteral("autosave") || untitled ? 10 : 60 * 60 * 1000);
        const QString file =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("guard/db.vesk"));
        const QByteArray old = readFile(file);
        VeskDocument* document =
            untitled ? world.controller().newDocument() : world.controller().openDocument(file);
        const QString recovery =
            DocumentRecovery::folder() + u'/' + document->recoveryId() + QStringLiteral(".vesk");
        // The untitled document first gets a good recovery copy holding kept/box, which the bad
        // edit must not replace.
        if (untitled) {
            typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("kept/box"));
            QTRY_VERIFY(QFileInfo::exists(recovery));
        }
        // The recovery copy's bytes before the bad edit, compared again at the end.
        const QByteArray oldRecovery = readFile(recovery);

        // A value no reader takes back, as a document made elsewhere in the program could hold.
        document->dataModel()->setPortForwards({{99999, 0}});
        QVERIFY(document->isDocumentEdited());
        const QString copy =
            world.folder(QStringLiteral("elsewhere")) + QStringLiteral("/copy.vesk");
        if (path == QStringLiteral("save")) {
            QVERIFY(!document->saveDocument());
        } else if (path == QStringLiteral("save as")) {
            world.panels.answer(copy);
            // Save As is refused before anything is written: no copy exists, and the document
            // keeps its old file name.
            QVERIFY(!document->saveDocumentAs());
            QVERIFY(!QFileInfo::exists(copy));
            QCOMPARE(*document->fileName(), file);
        } else if (path == QStringLiteral("autosave") || untitled) {
            // Gives the 10 ms timer time to attempt its write.
            QTest::qWait(200);
        } else if (path == QStringLiteral("close")) {
            bool closed = true;
            world.alerts.answer(QStringLiteral("Cancel"));
            // The callback reports whether the document closed. The refused write leads to an
            // alert, and its Cancel keeps the document open.
            document->close([&closed](bool done) { closed = done; });
            QVERIFY(world.alerts.settle());
            QVERIFY(!closed);
        } else {
            document->preserveForSessionEnd();
        }

        QCOMPARE(readFile(file), old);
        QCOMPARE(readFile(recovery), oldRecovery);
        QVERIFY(document->isDocumentEdited());
        // Every path except session end and untitled recovery tells the user with one alert.
        const bool said = path != QStringLiteral("session end") && !untitled;
        // Autosave's timer may not have fired yet on a busy machine.
        QTRY_COMPARE(world.alerts.count(), said ? 1 : 0);
        if (said) {
            QCOMPARE(world.alerts.last().messageText,
                     QStringLiteral("The document “db.vesk” could not be saved."));
            QVERIFY2(world.alerts.last().informativeText.contains(
                         QStringLiteral("was not written, because it would not open again "
                                        "(forwarded port 1 has no valid \"from\" port)")),
                     qPrintable(world.alerts.last().informativeText));
        }
        // The recovery copy still loads and still holds the last good box name.
        if (untitled) {
            DataModel kept;
            QVERIFY(kept.loadData(readFile(recovery)));
            QCOMPARE(kept.boxName(), QStringLiteral("kept/box"));
        }
    }

    void saveAsMovesTheDocument()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("a/db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        const QString copy = world.folder(QStringLiteral("b")) + QStringLiteral("/copy.vesk");
        world.panels.answer(copy);
        QVERIFY(document->saveDocumentAs());
        QCOMPARE(*document->fileName(), copy);
        // The new path becomes the first recent document.
        QCOMPARE(world.controller().recentDocuments().value(0), copy);
        // The title is the new file name followed by [*], Qt's placeholder for the window-modified
        // mark.
        QCOMPARE(document->window()->windowTitle(), QStringLiteral("copy.vesk[*]"));
    }
};

// The .moc file included after this line supplies the meta-object code for a class declared in a
// .cpp file.
VESK_TEST(TestSavingAndClosing)
#include "TestSavingAndClosing.moc"
