/*
 * Checks the export command, which writes a Vagrantfile and bootstrap.sh for an open document.
 * Each test copies a document into a fresh EditorWorld, opens it and calls exportDocumentNow. It
 * then checks the files on disk, the alerts the world recorded, the progress sheet and the status
 * text. The export's result depends on the files already in the target folder: files the app wrote
 * are replaced without a question, while hand-written ones need a Replace answer and are kept as
 * numbered .orig copies.
 */
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include "BootstrapViewController.h"
#include "DocumentController.h"
#include "DocumentExport.h"
#include "EditorTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "WidgetTestSupport.h"

using namespace vesk;
using namespace vesk::test;

class TestExportCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Columns are the script set in the bootstrap editor, whether an earlier export already left a
    // bootstrap.sh, and whether this export should leave a bootstrap.sh and a provision line in
    // the Vagrantfile.
    void exportWritesFiles_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("existingBootstrap");
        QTest::addColumn<bool>("bootstrapWritten");
        QTest::addColumn<bool>("provisionLine");
        QTest::newRow("script, no bootstrap.sh yet") << "echo hello\n" << false << true << true;
        // A script of only blanks, tabs and newlines counts as empty: with no earlier file,
        // neither bootstrap.sh nor the provision line is written.
        QTest::newRow("blank script, no bootstrap.sh") << "  \n\t\n" << false << false << false;
        // An empty script still overwrites a bootstrap.sh from an earlier export, leaving just the
        // newline, but the Vagrantfile no longer provisions from it.
        QTest::newRow("blank script overwrites bootstrap.sh exported before")
            << "\n"
            << true << true << false;
        QTest::newRow("script replaces bootstrap.sh exported before") << "echo new\n"
                                                                      << true << true << true;
    }
    // The box line must be in every Vagrantfile, while bootstrap.sh and its provision line follow
    // the row; exporting must not change the edited flag.
    void exportWritesFiles()
    {
        QFETCH(QString, script);
        QFETCH(bool, existingBootstrap);
        QFETCH(bool, bootstrapWritten);
        QFETCH(bool, provisionLine);
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("m/db.vesk"));
        const QDir folder = QFileInfo(path).dir();
        VeskDocument* document = world.controller().openDocument(path);
        if (existingBootstrap) {
            // An earlier export wrote it: the next one replaces it without a question.
            document->vcBoot()->setCode(QStringLiteral("old script\n"));
            QVERIFY(exportDocumentNow(document));
            // Export leaves its progress sheet open; accepting it dismisses the sheet before the
            // export under test runs.
            test::control<QDialog>(document, QStringLiteral("sheetFlush"))->accept();
        }
        document->vcBoot()->setCode(script);
        // Read after setCode, so the final comparison shows that export left the flag as the edit
        // set it.
        const bool editedBefore = document->isDocumentEdited();

        QVERIFY(exportDocumentNow(document));

        // No alert even in rows with an earlier bootstrap.sh, because a file the app wrote itself
        // is replaced without a question.
        QCOMPARE(world.alerts.count(), 0);
        const QByteArray vagrantfile = readFile(folder.filePath(QStringLiteral("Vagrantfile")));
        QVERIFY(vagrantfile.contains("debian/bookworm64"));
        // Matched exactly, quoted file name included; the line is present only when the row has a
        // non-blank script.
        QCOMPARE(vagrantfile.contains("config.vm.provision :shell, path: \"bootstrap.sh\""),
                 provisionLine);
        const QString bootstrap = folder.filePath(QStringLiteral("bootstrap.sh"));
        QCOMPARE(QFileInfo::exists(bootstrap), bootstrapWritten);
        if (bootstrapWritten)
            QCOMPARE(readFile(bootstrap), script.toUtf8());
        QCOMPARE(document->isDocumentEdited(), editedBefore);
        // Export returns while its sheet is still up; the progress test below waits for the sheet
        // to close by itself.
        QVERIFY(test::control<QDialog>(document, QStringLiteral("sheetFlush"))->isVisible());
    }

    // For A/B/Quarrow.vesk the files land in A/Quarrow, a folder named after the document beside
    // its own folder, and nothing is written in A/B.
    void quarrowExportsIntoSiblingFolder()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("A/B/Quarrow.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        QVERIFY(exportDocumentNow(document));
        QVERIFY(QFileInfo::exists(world.folder() + QStringLiteral("/A/Quarrow/Vagrantfile")));
        QVERIFY(!QFileInfo::exists(world.folder() + QStringLiteral("/A/B/Vagrantfile")));
    }

    void progressSheetStepsThroughItsLabelsAndCloses()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("m/db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        QStringList labels;
        // A label is added on each progress value change only when it differs from the last one
        // added, so each step appears once, in order, however many values it reports.
        QObject::connect(
            test::control<QProgressBar>(document, QStringLiteral("piFlush")),
            &QProgressBar::valueChanged, document, [&](int) {
                const QString text =
                    test::control<QLabel>(document, QStringLiteral("txtFlush"))->text();
                if (labels.isEmpty() || labels.last() != text)
                    labels.append(text);
            });
        QVERIFY(exportDocumentNow(document));
        QVERIFY(test::control<QDialog>(document, QStringLiteral("sheetFlush"))->isVisible());
        // The sheet is window-modal and already showing when export returns.
        QCOMPARE(test::control<QDialog>(document, QStringLiteral("sheetFlush"))->windowModality(),
                 Qt::WindowModal);
        // Polled for up to 10000 ms; once the sheet has closed by itself, the bar must have
        // reached 100.
        QTRY_VERIFY_WITH_TIMEOUT(
            !test::control<QDialog>(document, QStringLiteral("sheetFlush"))->isVisible(), 10000);
        QCOMPARE(test::control<QProgressBar>(document, QStringLiteral("piFlush"))->value(), 100);
        QCOMPARE(labels, (QStringList{QStringLiteral("Generating Vagrantfile..."),
                                      QStringLiteral("Writing changes to disk..."),
                                      QStringLiteral("Reticulating splines...")}));
    }

    // A Vagrantfile or bootstrap.sh that Vesk did not write is the user's work: replaced only
    // when they agree, and then kept beside as "<name>.orig".
    void handWrittenFilesAreReplacedOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("vagrantfile"); // empty: none there
        QTest::addColumn<QByteArray>("bootstrap");
        QTest::addColumn<QString>("answer"); // empty: no question expected
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("kept");
        // handWritten has no generated-by header, while vesks starts with one, so vesks is treated
        // as the app's own file and replaced silently.
        const QByteArray handWritten = "Vagrant.configure(\"2\") do |config|\nend\n";
        const QByteArray vesks = "# -*- mode: ruby -*-\n#\n# Vagrantfile generated by Vesk on "
                                 "Mon.\nVagrant.configure(\"2\") do |c|\nend\n";
        // The question names ~/m because the test puts the document under the home folder; Cancel
        // keeps every file and makes no copy.
        QTest::newRow("hand-written Vagrantfile, Cancel")
            << handWritten << QByteArray() << "Cancel"
            << "“Vagrantfile” in ~/m was not written by Vesk. Replace it?" << QStringList();
        QTest::newRow("hand-written Vagrantfile, Replace")
            << handWritten << QByteArray() << "Replace"
            << "“Vagrantfile” in ~/m was not written by Vesk. Replace it?"
            << QStringList{"Vagrantfile.orig"};
        // Two hand-written files get one question in the plural, and each one is kept as its own
        // .orig copy.
        QTest::newRow("both hand-written, Replace")
            << handWritten << QByteArray("echo mine\n") << "Replace"
            << "“Vagrantfile” and “bootstrap.sh” in ~/m were not written by Vesk. Replace them?"
            << QStringList{"Vagrantfile.orig", "bootstrap.sh.orig"};
        QTest::newRow("a Vagrantfile Vesk wrote is replaced without a question")
            << vesks << QByteArray() << ""
            << "" << QStringList();
        // A bootstrap.sh holding only a newline is replaced without a question and leaves no .orig
        // copy.
        QTest::newRow("an empty bootstrap.sh loses nothing")
            << QByteArray() << QByteArray("\n") << ""
            << "" << QStringList();
    }
    void handWrittenFilesAreReplacedOnlyWhenAsked()
    {
        QFETCH(QByteArray, vagrantfile);
        QFETCH(QByteArray, bootstrap);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, kept);
        EditorWorld world;
        // The same folder for every row, started afresh, with no record of earlier exports.
        QDir(QDir::homePath() + QStringLiteral("/m")).removeRecursively();
        QFile::remove(exportRecordPath());
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/m")));
        const QString path = QDir::homePath() + QStringLiteral("/m/db.vesk");
        // Copied by hand rather than with copyFixture, so the document sits in ~/m, the folder
        // that the question and status text name.
        QVERIFY(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk"), path));
        const QDir folder = QFileInfo(path).dir();
        const QString vagrantfilePath = folder.filePath(QStringLiteral("Vagrantfile"));
        const QString bootstrapPath = folder.filePath(QStringLiteral("bootstrap.sh"));
        // An empty row value means the file is absent, so no row sets up an empty hand-written
        // file.
        if (!vagrantfile.isEmpty())
            QVERIFY(writeFile(vagrantfilePath, vagrantfile));
        if (!bootstrap.isEmpty())
            QVERIFY(writeFile(bootstrapPath, bootstrap));
        VeskDocument* document = world.controller().openDocument(path);
        document->vcBoot()->setCode(QStringLiteral("echo from vesk\n"));
        // Only rows that expect a question get an answer.
        if (!answer.isEmpty())
            world.alerts.answer(answer);

        const bool exported = exportDocumentNow(document);

        // Export fails only on Cancel; Replace rows and rows with no question both succeed.
        QCOMPARE(exported, answer != QStringLiteral("Cancel"));
        QCOMPARE(world.alerts.titles(), question.isEmpty() ? QStringList() : QStringList{question});
        if (!question.isEmpty()) {
            QCOMPARE(world.alerts.last().buttons,
                     (QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")}));
            // Index 1 is Cancel in the button list just checked, so the default choice keeps the
            // user's files.
            QCOMPARE(world.alerts.last().defaultButton, 1);
        }
        // Cancel leaves the Vagrantfile byte for byte, writes no bootstrap.sh and sets no status
        // text.
        if (answer == QStringLiteral("Cancel")) {
            QCOMPARE(readFile(vagrantfilePath), vagrantfile);
            QVERIFY(!QFileInfo::exists(bootstrapPath));
            QVERIFY(test::statusText(document).isEmpty());
            return;
        }
        QVERIFY(readFile(vagrantfilePath).contains("generated by Vesk"));
        QCOMPARE(readFile(bootstrapPath), QByteArray("echo from vesk\n"));
        // The pattern *.orig* also matches numbered copies such as .orig.1; both lists are sorted
        // because entryList gives no set order here.
        QStringList copies = folder.entryList({QStringLiteral("*.orig*")}, QDir::Files);
        copies.sort();
        kept.sort();
        QCOMPARE(copies, kept);
        if (kept.contains(QStringLiteral("Vagrantfile.orig")))
            QCOMPARE(readFile(folder.filePath(QStringLiteral("Vagrantfile.orig"))), vagrantfile);
        if (kept.contains(QStringLiteral("bootstrap.sh.orig")))
            QCOMPARE(readFile(folder.filePath(QStringLiteral("bootstrap.sh.orig"))), bootstrap);
        // The window says what happened.
        QVERIFY2(test::statusText(document).startsWith(
                     QStringLiteral("Exported Vagrantfile and bootstrap.sh to ~/m")),
                 qPrintable(test::statusText(document)));
        // The status text names the Vagrantfile copy exactly when one was kept.
        QCOMPARE(test::statusText(document).contains(QStringLiteral("kept as Vagrantfile.orig")),
                 kept.contains(QStringLiteral("Vagrantfile.orig")));

        // Written by Vesk now: a second export replaces it without a question, and a hand
        // edit since then is caught again, its copy numbered.
        test::control<QDialog>(document, QStringLiteral("sheetFlush"))->accept();
        // This export must raise no question, so the count stays at the one from the first export,
        // or zero.
        QVERIFY(exportDocumentNow(document));
        QCOMPARE(world.alerts.count(), question.isEmpty() ? 0 : 1);
        // Changing bootstrap.sh after the app wrote it makes it count as hand-written again.
        QVERIFY(writeFile(bootstrapPath, "echo edited by hand\n"));
        world.alerts.answer(QStringLiteral("Replace"));
        QVERIFY(exportDocumentNow(document));
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("“bootstrap.sh” in ~/m was not written by Vesk. Replace it?"));
        // A taken name gets a number: if the first round kept bootstrap.sh.orig, this copy is
        // bootstrap.sh.orig.1; otherwise it takes the plain .orig name.
        const QString numbered = folder.filePath(kept.contains(QStringLiteral("bootstrap.sh.orig"))
                                                     ? QStringLiteral("bootstrap.sh.orig.1")
                                                     : QStringLiteral("bootstrap.sh.orig"));
        QCOMPARE(readFile(numbered), QByteArray("echo edited by hand\n"));
    }

    // Makes the replace question come up for a hand-written Vagrantfile, cancels it, then builds
    // the recorded alert into a message box to save its image.
    void screenshotOfTheReplaceQuestion()
    {
        EditorWorld world;
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/projects/web")));
        const QString path = QDir::homePath() + QStringLiteral("/projects/web/web.vesk");
        QVERIFY(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk"), path));
        QVERIFY(writeFile(QDir::homePath() + QStringLiteral("/projects/web/Vagrantfile"),
                          "Vagrant.configure(\"2\") do |config|\nend\n"));
        VeskDocument* document = world.controller().openDocument(path);
        world.alerts.answer(QStringLiteral("Cancel"));
        QVERIFY(!exportDocumentNow(document));
        // The box has no parent, so unique_ptr deletes it when the test returns.
        std::unique_ptr<QMessageBox> box(
            AlertPresenter::createMessageBox(nullptr, world.alerts.last()));
        saveScreenshot(box.get(), QStringLiteral("alert-replace-vagrantfile"));
    }

    void writeFailureIsReportedInsteadOfProgress_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("Vagrantfile") << "Vagrantfile";
        QTest::newRow("bootstrap.sh") << "bootstrap.sh";
    }
    // Blocks one output at a time by putting a non-empty folder at its path; export must then fail
    // with exactly one alert and no progress sheet.
    void writeFailureIsReportedInsteadOfProgress()
    {
        QFETCH(QString, blocked);
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("m/db.vesk"));
        const QString target = QFileInfo(path).dir().filePath(blocked);
        // A non-empty folder in the file's place cannot be replaced, not even by root.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        VeskDocument* document = world.controller().openDocument(path);

        QVERIFY(!exportDocumentNow(document));

        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("The Vagrantfile Could Not Be Exported"));
        QVERIFY2(world.alerts.last().informativeText.startsWith(
                     QStringLiteral("The file “%1” could not be written: ").arg(target)),
                 qPrintable(world.alerts.last().informativeText));
        // The text must be longer than its prefix, so some reason follows the colon.
        QVERIFY(world.alerts.last().informativeText.size() >
                QStringLiteral("The file “%1” could not be written: ").arg(target).size());
        QVERIFY(!test::control<QDialog>(document, QStringLiteral("sheetFlush"))->isVisible());
    }
};

VESK_TEST(TestExportCommand)
#include "TestExportCommand.moc"
