/*
 * Tests that edited documents are not lost or overwritten: after a crash, when another program
 * changes the file on disk, and when closing, quitting, logging out or saving. Each test builds an
 * EditorWorld, which supplies a document controller, a folder for files and scripted answers for
 * alerts and file panels. Tests in TestRealAlerts call setResponder({}) so that the real message
 * boxes and file dialogs appear and are clicked. What autosave kept is read through
 * DocumentRecovery::pending(), and what reached the file is read through boxOnDisk.
 */
#include <csignal>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSessionManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPushButton>
#include <QAction>
#include <QTest>

#include "QsciWidgets.h"

#include "BootstrapViewController.h"
#include "DocumentController.h"
#include "VagrantHelper.h"
#include "DocumentRecovery.h"
#include "EditorTestSupport.h"
#include "FilePanels.h"
#include "SessionEnd.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"

using namespace vesk;
using namespace vesk::test;

namespace {

// An autosave delay of 3,600,000 ms, far longer than any test runs. With it, only explicit saves
// and the paths under test write to disk.
constexpr int kHour = 60 * 60 * 1000;

// Parses the file as JSON and returns its boxName. A file that is not JSON gives a null document,
// whose lookup is undefined, so the result is an empty string rather than a failure.
QString boxOnDisk(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path))[QStringLiteral("boxName")].toString();
}

// The fixture document as another program would write it, with another box.
QByteArray theirVersion(const QString& path, const QString& box)
{
    // Only boxName is replaced and every other key of the file is kept, so a reload of this
    // content differs from the window in that field alone.
    QJsonObject object = QJsonDocument::fromJson(readFile(path)).object();
    object[QStringLiteral("boxName")] = box;
    return QJsonDocument(object).toJson();
}

// Runs the RECOVERY_HELPER executable in the given mode with HOME and the XDG state and config
// folders pointed at a temporary home. Runs that share a home therefore share what one of them
// kept, and the user's own folders are not touched. Returns the JSON object the helper printed and
// reports its exit status through status.
QJsonObject runHelper(const QString& mode, const QString& home, QProcess::ExitStatus* status)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    helper.setProcessEnvironment(environment);
    // The helper's stderr goes straight to the test output, so only its JSON reaches standard
    // output and the parse.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(RECOVERY_HELPER), {mode});
    // If the helper has not finished after 30 s, the output read below may be partial or empty.
    // fromJson then yields an empty object, and the comparisons fail instead of hanging.
    helper.waitForFinished(30000);
    *status = helper.exitStatus();
    return QJsonDocument::fromJson(helper.readAllStandardOutput()).object();
}

} // namespace

// What has no file of its own survives a crash: kept in the recovery folder by autosave,
// reopened as untitled and edited at the next start.
class TestRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The "crash" run types into an untitled document and must end in a crash, reporting what it
    // typed. The "restore" run, in the same home, must find exactly that document.
    void survivesSigkill()
    {
        QTemporaryDir home;
        QProcess::ExitStatus status = QProcess::NormalExit;
        const QJsonObject typed = runHelper(QStringLiteral("crash"), home.path(), &status);
        // A crash exit means no normal shutdown ran, so whatever the restore run finds was written
        // before the crash.
        QCOMPARE(status, QProcess::CrashExit);
        QCOMPARE(typed[QStringLiteral("box")].toString(), QStringLiteral("crash/box"));
        QVERIFY(typed[QStringLiteral("script")].toString().contains(
            QStringLiteral("echo typed before the crash")));

        const QJsonObject restored = runHelper(QStringLiteral("restore"), home.path(), &status);
        QCOMPARE(status, QProcess::NormalExit);
        QCOMPARE(restored[QStringLiteral("restored")].toInt(), 1);
        // The JSON values are compared whole, so a lost or changed box or script shows up even if
        // its type differs.
        QCOMPARE(restored[QStringLiteral("box")], typed[QStringLiteral("box")]);
        QCOMPARE(restored[QStringLiteral("script")], typed[QStringLiteral("script")]);
        QCOMPARE(restored[QStringLiteral("title")].toString(), QStringLiteral("Untitled"));
        QVERIFY(restored[QStringLiteral("edited")].toBool());
        QVERIFY2(restored[QStringLiteral("banner")].toString().startsWith(
                     QStringLiteral("This document was recovered")),
                 qPrintable(restored[QStringLiteral("banner")].toString()));
        // Still kept: only saving it or "Don't Save" lets it go.
        const QJsonObject again = runHelper(QStringLiteral("restore"), home.path(), &status);
        // The count is 1 and not 2: restoring does not store a second copy of the entry it
        // reopened.
        QCOMPARE(again[QStringLiteral("restored")].toInt(), 1);
    }

    // Stores three entries directly, two of them valid documents and one not, and restores them
    // next to an already open untitled document.
    void restoredDocumentsAreNamedAndSavable()
    {
        EditorWorld world;
        QVERIFY(DocumentRecovery::store(QStringLiteral("11111111-aaaa"),
                                        R"({"veskVersion":2,"boxName":"first"})"));
        QTest::qWait(20); // a later modification time: restored in the order they were kept
        QVERIFY(DocumentRecovery::store(QStringLiteral("22222222-bbbb"),
                                        R"({"veskVersion":2,"boxName":"second"})"));
        // Content that does not parse is kept but never opened. It is still pending at the end of
        // the test.
        QVERIFY(DocumentRecovery::store(QStringLiteral("33333333-cccc"), "not a document"));
        // Because this document already holds the plain "Untitled" name, the recovered ones are
        // numbered from 2.
        VeskDocument* open = world.controller().newDocument(); // already "Untitled"

        // The return value counts only the documents opened, so the unreadable entry makes it 2
        // rather than 3.
        QCOMPARE(world.controller().restoreRecoveredDocuments(), 2);
        const QList<VeskDocument*> documents = world.controller().documents();
        QCOMPARE(documents.size(), 3);
        // The document that was already open stays first, and the recovered ones follow in the
        // order they were kept.
        QCOMPARE(documents.at(0), open);
        QCOMPARE(documents.at(1)->displayName(), QStringLiteral("Untitled 2"));
        QCOMPARE(documents.at(1)->vcVesk()->txtBoxName()->text(), QStringLiteral("first"));
        QCOMPARE(documents.at(2)->vcVesk()->txtBoxName()->text(), QStringLiteral("second"));
        QVERIFY(documents.at(1)->isDocumentEdited());
        saveScreenshot(documents.at(1)->window(), QStringLiteral("document-recovered"));

        const QString path = world.folder() + QStringLiteral("/first.vesk");
        // The document has no file, so saving asks the save panel. This scripts the panel to
        // answer with this path.
        world.panels.answer(path);
        QVERIFY(documents.at(1)->saveDocument());
        QCOMPARE(boxOnDisk(path), QStringLiteral("first"));
        // The other one is still open and unsaved; the unreadable one stays for the user.
        QCOMPARE(DocumentRecovery::pending().size(), 2);
    }

    // A document whose file went away is kept with the name of that file, and comes back
    // saying where it came from, offered back there when saved.
    void recoveredDocumentsNameTheFileTheyCameFrom()
    {
        EditorWorld world;
        // A 50 ms autosave delay lets the recovery copy appear soon after typing, and QTRY_COMPARE
        // waits for it.
        world.controller().setAutosaveDelay(50);
        // The origin lies under the home folder, so titles and banners can show it as
        // ~/proj/web.vesk.
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/proj")));
        const QString origin = QDir::homePath() + QStringLiteral("/proj/web.vesk");
        QVERIFY(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk"), origin));
        VeskDocument* document = world.controller().openDocument(origin);
        // The file is removed before typing, so autosave has no file to write. It keeps the
        // content in the recovery folder and records the origin with it.
        QVERIFY(QFile::remove(origin));
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("kept/box"));
        QTRY_COMPARE(DocumentRecovery::pending().size(), 1);
        QCOMPARE(DocumentRecovery::pending().first().origin, origin);

        // The next start, as after a crash: a new controller finds what the first one kept.
        DocumentController next;
        // A second controller reads the same recovery folder, which stands in for the next start
        // of the program.
        QCOMPARE(next.restoreRecoveredDocuments(), 1);
        VeskDocument* recovered = next.documents().last();
        // The display name comes from the origin's file name instead of "Untitled".
        QCOMPARE(recovered->displayName(), QStringLiteral("web.vesk"));
        // "[*]" is Qt's placeholder for the window-modified marker in a title.
        QCOMPARE(recovered->window()->windowTitle(),
                 QStringLiteral("Recovered from ~/proj/web.vesk[*]"));
        QVERIFY2(test::bannerText(recovered).startsWith(
                     QStringLiteral("Recovered from ~/proj/web.vesk: Vesk ended before")),
                 qPrintable(test::bannerText(recovered)));
        saveScreenshot(recovered->window(), QStringLiteral("document-recovered-from-file"));
        world.panels.answer(origin);
        QVERIFY(recovered->saveDocument());
        // The save panel was opened at the origin path, so the user is offered the file the
        // document came from.
        QCOMPARE(world.panels.asked.first().startPath, origin);
        QCOMPARE(boxOnDisk(origin), QStringLiteral("kept/box"));
        QCOMPARE(recovered->window()->windowTitle(), QStringLiteral("web.vesk[*]"));
        // Saving the document to a file removes its recovery entry.
        QVERIFY(DocumentRecovery::pending().isEmpty());
    }
};

// Another program changes, replaces, removes or moves an open document's file.
class TestExternalChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In each row: whether the document is edited before the change, the kind of change, the
    // scripted answer (empty when no question is expected), the boxName expected on disk, the text
    // expected in the window, the expected edited flag, a banner substring and the number of
    // questions. An empty banner matches any banner text, because contains("") is true.
    void table_data()
    {
        QTest::addColumn<bool>("editedHere");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("onDisk"); // empty: no file
        QTest::addColumn<QString>("inWindow");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("questions");
        const QString original = QStringLiteral("debian/bookworm64");
        const QString mine = QStringLiteral("mine/box");
        const QString theirs = QStringLiteral("theirs/box");
        const QString reloaded = QStringLiteral("changed by another program and has been reloaded");
        const QString removed = QStringLiteral("was moved or deleted by another program");
        // An unedited document reloads silently and shows a banner. An edited one asks once. A
        // removed or moved file never asks and leaves the document edited.
        QTest::newRow("unchanged here, written there")
            << false << "write"
            << "" << theirs << theirs << false << reloaded << 0;
        QTest::newRow("unchanged here, replaced by rename")
            << false << "rename"
            << "" << theirs << theirs << false << reloaded << 0;
        QTest::newRow("edited here, written there, keep mine")
            << true << "write"
            << "Keep My Changes" << mine << mine << false << "" << 1;
        QTest::newRow("edited here, written there, reload")
            << true << "write"
            << "Reload" << theirs << theirs << false << reloaded << 1;
        QTest::newRow("edited here, replaced by rename, keep mine")
            << true << "rename"
            << "Keep My Changes" << mine << mine << false << "" << 1;
        // The disk holds conflict-marker text that does not parse. Keeping mine writes the
        // window's version over it, as the onDisk column shows.
        QTest::newRow("edited here, not a document there, keep mine")
            << true << "garbage"
            << "Keep My Changes" << mine << mine << false << "" << 1;
        QTest::newRow("removed") << false << "remove"
                                 << ""
                                 << "" << original << true << removed << 0;
        QTest::newRow("moved away") << false << "move"
                                    << ""
                                    << "" << original << true << removed << 0;
    }
    void table()
    {
        QFETCH(bool, editedHere);
        QFETCH(QString, change);
        QFETCH(QString, answer);
        QFETCH(QString, onDisk);
        QFETCH(QString, inWindow);
        QFETCH(bool, edited);
        QFETCH(QString, banner);
        QFETCH(int, questions);
        EditorWorld world;
        // Edited rows get the hour-long delay so autosave cannot write mine/box before the change
        // happens. Unedited rows get 50 ms, which lets autosave run, and in the removed rows that
        // puts the content in the recovery folder.
        world.controller().setAutosaveDelay(editedHere ? kHour : 50);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("p/db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        if (editedHere)
            typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine/box"));
        if (!answer.isEmpty())
            world.alerts.answer(answer);
        // Lets the open and any typing settle before the file is changed.
        QTest::qWait(100);

        // Built from the file as it was opened, before any of the changes below.
        const QByteArray theirs = theirVersion(path, QStringLiteral("theirs/box"));
        // "write" and "garbage" truncate the same file in place. "rename" puts a new file in its
        // place, "remove" deletes it, and the last branch moves it into another folder.
        if (change == QLatin1String("write") || change == QLatin1String("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(change == QLatin1String("write") ? theirs : QByteArray("<<<<<<< HEAD"));
        } else if (change == QLatin1String("rename")) {
            QVERIFY(writeFile(path + QStringLiteral(".tmp"), theirs));
            // POSIX rename replaces the old file in one step, so no moment exists with the path
            // missing. This is how many programs save a file.
            QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".tmp")).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        } else {
            QVERIFY(QFile::rename(path,
                                  world.folder(QStringLiteral("q")) + QStringLiteral("/db.vesk")));
        }
        // The three conditions can settle at different moments, so they are retried together until
        // they all hold.
        QTRY_VERIFY(world.alerts.count() == questions && test::bannerText(document).contains(banner) &&
                    document->isDocumentEdited() == edited);
        QTest::qWait(300); // autosave and further events have had their turn

        // Compared again after the wait: a second question or a late autosave would show up here.
        QCOMPARE(world.alerts.count(), questions);
        if (questions)
            QCOMPARE(world.alerts.last().messageText,
                     QStringLiteral("“db.vesk” was changed by another program."));
        QCOMPARE(document->vcVesk()->txtBoxName()->text(), inWindow);
        QCOMPARE(document->isDocumentEdited(), edited);
        // Rows with an empty onDisk are the removed and moved cases.
        if (onDisk.isEmpty()) {
            // A removed file is not written back behind the user's back; its content is kept.
            QVERIFY(!QFileInfo::exists(path));
            QCOMPARE(DocumentRecovery::pending().size(), 1);
            QCOMPARE(document->diskState(), VeskDocument::DiskState::Missing);
            // Saving puts it back, and the window's line goes.
            QVERIFY(document->saveDocument());
            QCOMPARE(boxOnDisk(path), inWindow);
            QCOMPARE(test::bannerText(document), QString());
            QVERIFY(DocumentRecovery::pending().isEmpty());
        } else {
            QCOMPARE(boxOnDisk(path), onDisk);
            QCOMPARE(document->diskState(), VeskDocument::DiskState::InSync);
        }
        // Our own writes are not taken for someone else's.
        if (!onDisk.isEmpty()) {
            // A save of our own must not be reported as a change from another program: the
            // question count stays the same and the document ends up saved.
            typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("later"));
            QVERIFY(document->saveDocument());
            // Gives the file watcher time to report the write before the alerts are counted.
            QTest::qWait(300);
            QCOMPARE(world.alerts.count(), questions);
            QVERIFY(!document->isDocumentEdited());
        }
    }
};

// The corners of the external-change rules: text in an open sheet, and a version on disk that
// is no document while ours cannot be written.
class TestExternalChangeCorners : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Text in the open preamble sheet is not yet an edit of the document, yet it is not discarded
    // when another program writes the file.
    void openSheetTextIsNotReloadedAway()
    {
        EditorWorld world;
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        document->editVagrantfilePreamble();
        test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))->setText(QStringLiteral("# typed, not saved"));
        // The sheet's text has not reached the document, so the document still counts as unedited;
        // the question below is asked all the same.
        QVERIFY(!document->isDocumentEdited());
        world.alerts.answer(QStringLiteral("Keep My Changes"));
        QVERIFY(writeFile(path, theirVersion(path, QStringLiteral("theirs/box"))));
        QTRY_COMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("“db.vesk” was changed by another program."));
        QCOMPARE(test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))->text(), QStringLiteral("# typed, not saved"));
        // Keep My Changes wrote the sheet's text into the file's preamble.
        QCOMPARE(QJsonDocument::fromJson(readFile(path))[QStringLiteral("preamble")].toString(),
                 QStringLiteral("# typed, not saved"));
    }

    // The disk holds text that does not parse while the window holds edits. Closing asks one
    // question, and Don't Save closes without touching the file.
    void closingWhenNeitherVersionCanBeKept()
    {
        EditorWorld world;
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine/box"));
        QVERIFY(writeFile(path, "<<<<<<< HEAD"));
        world.alerts.answer(QStringLiteral("Don't Save"));
        document->window()->close();
        // The close produced exactly one question, with the three buttons compared below.
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().buttons,
                 (QStringList{QStringLiteral("Keep My Changes"), QStringLiteral("Don't Save"),
                              QStringLiteral("Cancel")}));
        QVERIFY(world.controller().documents().isEmpty());
        // The unreadable version is left on disk byte for byte.
        QCOMPARE(readFile(path), QByteArray("<<<<<<< HEAD"));
    }
};

// The close, quit, logout and external-change paths with the real, asynchronous alerts,
// answered the way a user answers them: after they appear, with a click.
class TestRealAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Up from the window with a hand-written bootstrap.sh: the real question is on screen, and
    // nothing is written and nothing is run before the answer.
    void replaceQuestionWaitsForTheAnswer()
    {
        // Clearing the responder means real message boxes appear and must be clicked.
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("up/db.vesk"));
        // A hand-written bootstrap.sh beside the document is what triggers the replace question.
        const QString script = QFileInfo(path).dir().filePath(QStringLiteral("bootstrap.sh"));
        QVERIFY(writeFile(script, "apt-get install -y mine\n"));
        VeskDocument* document = world.controller().openDocument(path);
        // The runner completes commands at once, so after Replace the up command shows up in its
        // calls without delay.
        world.runner().completeAtOnce = true;
        // Cancel comes first and must leave everything as it was. The next trigger then asks
        // again, and Replace goes ahead.
        for (const QString& answer : {QStringLiteral("Cancel"), QStringLiteral("Replace")}) {
            test::control<QAction>(document, QStringLiteral("actionUp"))->trigger();
            QMessageBox* alert = shownAlert();
            QVERIFY(alert);
            QVERIFY(alert->text().startsWith(QStringLiteral("“bootstrap.sh” in ")));
            // Cancel is the default button, so pressing Enter does not replace the user's script.
            QCOMPARE(alert->defaultButton()->text(), QStringLiteral("Cancel"));
            // Only the check ran, nothing was brought up.
            for (const QString& line : world.runner().commandLines())
                QVERIFY2(!line.endsWith(QStringLiteral(" up")), qPrintable(line));
            QCOMPARE(readFile(script), QByteArray("apt-get install -y mine\n"));
            QVERIFY(pressAlertButton(alert, answer));
            QTRY_VERIFY(!shownAlert(0));
        }
        QTRY_VERIFY(!world.runner().calls.isEmpty() &&
                    world.runner().calls.last().command.commandLine.endsWith(QStringLiteral(" up")));
        // After Replace, the hand-written script survives as bootstrap.sh.orig.
        QCOMPARE(readFile(script + QStringLiteral(".orig")),
                 QByteArray("apt-get install -y mine\n"));
    }

    void closeWaitsForTheAnswer()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("typed"));
        // Waits for the recovery copy so the test can check that Don't Save removes it.
        QTRY_COMPARE(DocumentRecovery::pending().size(), 1);
        document->window()->close();
        QMessageBox* alert = shownAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(),
                 QStringLiteral("Do you want to save the changes you made to “Untitled”?"));
        QCOMPARE(world.controller().documents().size(), 1); // nothing decided before the answer
        QVERIFY(pressAlertButton(alert, QStringLiteral("Don't Save")));
        QTRY_VERIFY(world.controller().documents().isEmpty());
        // Don't Save discards the recovery copy along with the document.
        QVERIFY(DocumentRecovery::pending().isEmpty());
    }

    void quitWaitsForTheAnswer()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* saved = world.controller().openDocument(path);
        typeInto(saved->vcVesk()->txtBoxName(), QStringLiteral("quit/box"));
        VeskDocument* untitled = world.controller().newDocument();
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("typed"));

        // Stays empty until the controller calls back, which separates "not decided yet" from
        // "don't quit".
        std::optional<bool> terminate;
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        QMessageBox* alert = shownAlert();
        QVERIFY(alert);
        QVERIFY(!terminate);
        // While the question is still open, the document with a file has already been saved
        // without asking. Only the untitled one needs an answer.
        QCOMPARE(boxOnDisk(path), QStringLiteral("quit/box"));
        QVERIFY(pressAlertButton(alert, QStringLiteral("Cancel")));
        QTRY_COMPARE(terminate, std::optional<bool>(false));
        // After Cancel, the saved document has closed and only the untitled one remains open.
        QCOMPARE(world.controller().documents(), QList<VeskDocument*>{untitled});

        terminate.reset();
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        QVERIFY((alert = shownAlert()));
        QVERIFY(pressAlertButton(alert, QStringLiteral("Don't Save")));
        // Don't Save on the untitled document lets the quit go ahead.
        QTRY_COMPARE(terminate, std::optional<bool>(true));
    }

    // Logout and termination signals: nothing asked, nothing lost, nothing waits.
    void sessionEndAsksNothing()
    {
        // Three edited documents: one with a file, one whose file another program has rewritten,
        // and one untitled.
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* saved = world.controller().openDocument(path);
        typeInto(saved->vcVesk()->txtBoxName(), QStringLiteral("logout/box"));
        const QString changedPath =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("other.vesk"));
        VeskDocument* changed = world.controller().openDocument(changedPath);
        typeInto(changed->vcVesk()->txtBoxName(), QStringLiteral("mine"));
        // The other program writes this file while it has edits here.
        QVERIFY(writeFile(changedPath, theirVersion(changedPath, QStringLiteral("theirs"))));
        VeskDocument* untitled = world.controller().newDocument();
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("untitled/box"));

        int quits = 0;
        // The lambda counts how often SessionEnd asks the application to quit.
        SessionEnd sessionEnd(*qApp, world.controller(), [&quits] { ++quits; });
        auto* manager = qApp->findChild<QSessionManager*>();
        QVERIFY2(manager, "the application has no session manager");
        // Emitted by hand, as a session manager does at logout.
        Q_EMIT qApp->commitDataRequest(*manager);

        // Checked before the event loop runs again: the handler itself asked nothing.
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<QMessageBox*>(window) && window->isVisible()));
        // The commit request alone does not quit.
        QCOMPARE(quits, 0);
        QCOMPARE(world.controller().documents().size(), 3);
        // The document without a conflict is saved to its file.
        QCOMPARE(boxOnDisk(path), QStringLiteral("logout/box"));
        // Theirs stays on disk; ours and the untitled one are in the recovery folder.
        QCOMPARE(boxOnDisk(changedPath), QStringLiteral("theirs"));
        QStringList kept;
        for (const DocumentRecovery::Entry& entry : DocumentRecovery::pending())
            kept.append(
                QJsonDocument::fromJson(entry.content)[QStringLiteral("boxName")].toString());
        // Sorted, so the order of pending entries does not matter.
        kept.sort();
        QCOMPARE(kept, (QStringList{QStringLiteral("mine"), QStringLiteral("untitled/box")}));

        // The session may yet go on: the change there is then asked about as usual.
        QMessageBox* question = shownAlert();
        // The external-change question appears only after the handler returns, once the event loop
        // runs.
        QVERIFY(question);
        QVERIFY(pressAlertButton(question, QStringLiteral("Reload")));
        QTRY_COMPARE(changed->vcVesk()->txtBoxName()->text(), QStringLiteral("theirs"));

        // systemd ends a session with SIGTERM: the same, then the application quits.
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("after/signal"));
        ::raise(SIGTERM);
        // The signal is handled and leads to exactly one quit.
        QTRY_COMPARE(quits, 1);
        QVERIFY(!shownAlert(100));
        // A single entry remains: the untitled document with its latest text. The reloaded
        // document has nothing left to keep.
        QCOMPARE(DocumentRecovery::pending().size(), 1);
        bool found = false;
        for (const DocumentRecovery::Entry& entry : DocumentRecovery::pending())
            found = found || entry.content.contains("after/signal");
        QVERIFY(found);
    }

    // The real save panel: typing "notes" where notes.vesk exists asks about notes.vesk.
    void savePanelAsksAboutTheFinalName()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        FilePanels::setResponder({});
        const QString folder = world.folder(QStringLiteral("s"));
        QVERIFY(writeFile(folder + QStringLiteral("/notes.vesk"), "someone else's notes"));
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine"));

        QString question;
        int panels = 0;
        // Polls every 100 ms while the modal panel runs. First it types the name without an
        // extension and accepts. Next it answers the replace question with Cancel. When the panel
        // shows again, it rejects the panel and stops.
        std::function<void()> step = [&] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (panel && panels == 0) {
                ++panels;
                panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(folder + QStringLiteral("/notes"));
                // The accept is queued so it runs inside the dialog's own event loop, after this
                // step returns.
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
            } else if (QMessageBox* alert = shownAlert(0); alert && question.isEmpty()) {
                question = alert->text();
                pressAlertButton(alert, QStringLiteral("Cancel"));
            } else if (panel && !question.isEmpty()) {
                ++panels;
                panel->reject(); // back in the panel after "Cancel"; give up
                return;
            }
            QTimer::singleShot(100, step);
        };
        QTimer::singleShot(100, step);
        // saveDocument blocks in the panel's loop while the timer steps drive it. After the reject
        // it returns false.
        QVERIFY(!document->saveDocument());
        QCOMPARE(question,
                 QStringLiteral("“notes.vesk” already exists. Do you want to replace it?"));
        // Two panels means the panel came back after Cancel rather than the save being dropped.
        QCOMPARE(panels, 2);
        QCOMPARE(readFile(folder + QStringLiteral("/notes.vesk")),
                 QByteArray("someone else's notes"));
        QVERIFY(document->isDocumentEdited());
    }

    // A session manager follows its commit request with a quit, which closes every window: that
    // asks nothing either, and the recovery copies stay for the next start.
    void quitAfterLogoutAsksNothing()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        VeskDocument* untitled = world.controller().newDocument();
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("kept/box"));
        SessionEnd sessionEnd(*qApp, world.controller(), [] {});
        Q_EMIT qApp->commitDataRequest(*qApp->findChild<QSessionManager*>());
        std::optional<bool> terminate;
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        // After the commit request, the quit answers true at once, without a callback pending.
        QCOMPARE(terminate, std::optional<bool>(true));
        QVERIFY(!shownAlert(200));
        // The untitled document's recovery copy stays for the next start.
        QCOMPARE(DocumentRecovery::pending().size(), 1);
        QVERIFY(DocumentRecovery::pending().first().content.contains("kept/box"));
    }

    // While the question is open, autosave writes nothing over the other program's version.
    void externalChangeQuestionHoldsAutosave()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        // Sized and shown for the screenshot of the question.
        document->window()->resize(760, 560);
        document->window()->show();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine/box"));
        QVERIFY(writeFile(path, theirVersion(path, QStringLiteral("theirs/box"))));
        QMessageBox* alert = shownAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("“db.vesk” was changed by another program."));
        saveScreenshot(alert, QStringLiteral("document-changed-question"));
        // Autosave is called directly while the question is open, and the file keeps the other
        // program's version.
        document->autosave();
        QCOMPARE(boxOnDisk(path), QStringLiteral("theirs/box"));
        // Meanwhile a crash would lose nothing: the window's version is in the recovery folder.
        QCOMPARE(DocumentRecovery::pending().size(), 1);
        QVERIFY(DocumentRecovery::pending().first().content.contains("mine/box"));
        QVERIFY(pressAlertButton(alert, QStringLiteral("Keep My Changes")));
        // Keep My Changes writes the window's version and clears the edited state.
        QTRY_COMPARE(boxOnDisk(path), QStringLiteral("mine/box"));
        QVERIFY(!document->isDocumentEdited());
    }
};

// The Q_OBJECT classes are defined in this .cpp file, so the moc output is included at its end.
VESK_TEST(TestRecovery)
VESK_TEST(TestExternalChanges)
VESK_TEST(TestExternalChangeCorners)
VESK_TEST(TestRealAlerts)
#include "tst_DocumentSafety.moc"
