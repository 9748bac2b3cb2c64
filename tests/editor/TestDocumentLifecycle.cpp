/*
 * Qt Test cases for the editor's document lifecycle: new, open, preview, save, reopen, the
 * recent-documents list, and refusing unreadable or missing files. Each test builds its own
 * EditorWorld, which supplies fixture copies and folders, a scripted file panel (panels) and a
 * record of alerts. The test then drives DocumentController and checks the VeskDocument's view
 * controllers, window and data model. Saved output is checked by parsing the written JSON back
 * with savedObject. Data-driven tests pair a _data slot, which declares columns and rows, with a
 * slot of the same name that reads them through QFETCH and QTEST. The sys/stat.h header supplies
 * mkfifo for the FIFO case.
 */
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "QsciWidgets.h"

#include "BootstrapTemplateHelper.h"
#include "BootstrapViewController.h"
#include "DataModel.h"
#include "ButtonTitles.h"
#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VagrantFileViewController.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"

using namespace vesk;
using namespace vesk::test;

namespace {

// Parses a saved document back into JSON. If the file is not a JSON object, fromJson yields a null
// document whose object() is empty, so every value() lookup gives its type's default, for example
// 0 from toInt().
QJsonObject savedObject(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

// Every slot creates a fresh EditorWorld, so no documents, alerts or panel answers carry over
// between cases.
class TestDocumentLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newDocumentStartsWithTemplateAndEmptySettings()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();

        // The template accessor is read through value(), so the template must be present. The
        // following non-empty check keeps this equality from passing on two empty strings.
        QCOMPARE(document->vcBoot()->getCode(), BootstrapTemplateHelper::templateString().value());
        QVERIFY(!document->vcBoot()->getCode().isEmpty());
        QCOMPARE(document->vcVesk()->txtBoxName()->text(), QString());
        QCOMPARE(document->vcVesk()->tblPortForwards()->model()->rowCount(), 0);
        QCOMPARE(document->vcVesk()->tblDirectories()->model()->rowCount(), 0);
        QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtRevisionNumber"))->text(),
                 QStringLiteral("1"));
        // "[*]" is Qt's placeholder for the window-modified mark, so the bare title is "Untitled".
        QCOMPARE(document->window()->windowTitle(), QStringLiteral("Untitled[*]"));
        QVERIFY(!document->isDocumentEdited());
        QVERIFY(!document->fileName());
        QVERIFY(document->window()->isVisible());
    }

    void untitledDocumentsAreNumbered()
    {
        EditorWorld world;
        QStringList names;
        for (int i = 0; i < 3; ++i)
            names.append(world.controller().newDocument()->displayName());
        // Numbering starts at the second document: the first is plain "Untitled", and "Untitled 1"
        // never appears.
        QCOMPARE(names, (QStringList{QStringLiteral("Untitled"), QStringLiteral("Untitled 2"),
                                     QStringLiteral("Untitled 3")}));
    }

    void openFillsTheControls_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<int>("ports");
        QTest::addColumn<QString>("firstHostFolder");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("remoteURL");
        // The first row expects revision "1" and an empty remote URL even though it reads a
        // version-one file. The row name says identity fields are not read from that format.
        QTest::newRow("version 1 ignores identity fields") << "version1.vesk"
                                                           << "hashicorp/precise64" << 1 << "./site"
                                                           << "1"
                                                           << "";
        // This row's host folder contains a space, so the path must survive reading without
        // splitting or escaping.
        QTest::newRow("version 2 reads everything")
            << "version2.vesk"
            << "debian/bookworm64" << 2 << "/home/dev/my data"
            << "3"
            << "http://127.0.0.1:8000/db.vesk";
    }
    void openFillsTheControls()
    {
        QFETCH(QString, fixture);
        EditorWorld world;
        const QString path = world.copyFixture(fixture, QStringLiteral("docs/") + fixture);
        VeskDocument* document = world.controller().openDocument(path);
        QVERIFY(document);
        // A successful open must raise no alert.
        QCOMPARE(world.alerts.count(), 0);

        QTEST(document->vcVesk()->txtBoxName()->text(), "boxName");
        QTEST(int(document->vcVesk()->tblPortForwards()->model()->rowCount()), "ports");
        const QAbstractItemModel* folders = document->vcVesk()->tblDirectories()->model();
        QTEST(folders->data(folders->index(0, 0)).toString(), "firstHostFolder");
        QTEST(test::control<QLineEdit>(document, QStringLiteral("txtRevisionNumber"))->text(),
              "revision");
        QTEST(test::control<QLineEdit>(document, QStringLiteral("txtRemoteURL"))->text(),
              "remoteURL");
        // The window title uses the file's base name, not its full path.
        QCOMPARE(document->window()->windowTitle(), fixture + QStringLiteral("[*]"));
        QVERIFY(!document->isDocumentEdited());
    }

    void portTableShowsHostAndGuestColumns()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().openDocument(
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk")));
        const QAbstractItemModel* ports = document->vcVesk()->tblPortForwards()->model();
        // Column 0 holds the host port and column 1 the guest port. The cell checks below read
        // different rows: row 1 host is 3000 and row 0 guest is 5432.
        QCOMPARE(ports->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Host Port"));
        QCOMPARE(ports->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Guest Port"));
        QCOMPARE(ports->data(ports->index(1, 0)).toString(), QStringLiteral("3000"));
        QCOMPARE(ports->data(ports->index(0, 1)).toString(), QStringLiteral("5432"));
    }

    void savingVersionOneWritesVersionTwo()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version1.vesk"), QStringLiteral("web.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        // Saves in place to the copied version-one file, so savedObject reads the rewritten file.
        QVERIFY(document->saveDocument());
        const QJsonObject saved = savedObject(path);
        QCOMPARE(saved.value(QStringLiteral("veskVersion")).toInt(), 2);
        QCOMPARE(saved.value(QStringLiteral("revision")).toInt(), 1);
        QCOMPARE(saved.value(QStringLiteral("boxName")).toString(),
                 QStringLiteral("hashicorp/precise64"));
        QVERIFY(saved.value(QStringLiteral("UUID")).toString() !=
                QStringLiteral("11111111-2222-3333-4444-555555555555"));
    }

    void previewShowsTypedBoxNameWithoutSaving()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        const QByteArray before = readFile(path);
        VeskDocument* document = world.controller().openDocument(path);
        world.controller().setAutosaveDelay(60 * 60 * 1000);

        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("ubuntu/jammy64"));
        // The preview is generated from the unsaved typed box name. The file bytes stay as read,
        // while the document is still marked edited.
        document->showVagrantFile();

        QVERIFY(document->vcVagFile()->getCode().contains(QStringLiteral("ubuntu/jammy64")));
        QVERIFY(document->vcVagFile()->aceView()->isReadOnly());
        QCOMPARE(readFile(path), before);
        QVERIFY(document->isDocumentEdited());
    }

    void saveAndReopenRoundTrip()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("debian/bookworm64"));
        document->vcBoot()->aceView()->setText(QStringLiteral("apt-get install -y git\n"));
        document->vcVesk()->aceAdditionalCommands()->setText(
            QStringLiteral("config.vm.hostname = \"dev\""));
        test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))
            ->setText(QStringLiteral("# preamble"));
        test::control<QLineEdit>(document, QStringLiteral("txtRemoteURL"))
            ->setText(QStringLiteral("https://example.org/dev.vesk"));
        test::control<QLineEdit>(document, QStringLiteral("txtRevisionNumber"))
            ->setText(QStringLiteral("12"));
        document->dataModel()->setPortForwards({{8080, 80}});
        document->dataModel()->setSyncedDirectories(
            {{QStringLiteral("/src"), QStringLiteral("/vagrant/src")}});

        // The panel is answered with a path that has no extension. The save is expected to append
        // ".vesk", as the next checks show.
        const QString path = world.folder(QStringLiteral("projects/dev")) + QStringLiteral("/dev");
        world.panels.answer(path);
        QVERIFY(document->saveDocument());
        QCOMPARE(*document->fileName(), path + QStringLiteral(".vesk"));
        QCOMPARE(document->window()->windowTitle(), QStringLiteral("dev.vesk[*]"));
        QVERIFY(!document->isDocumentEdited());
        // A fresh save puts the file at the head of the recent-documents list.
        QCOMPARE(world.controller().recentDocuments().value(0), path + QStringLiteral(".vesk"));
        // Kept so that reopening can be shown to restore the same identity rather than make a new
        // one.
        const QString uuid = document->dataModel()->UUID();

        world.controller().closeAll({});
        // QTRY_VERIFY spins the event loop and retries until the document list is empty, so
        // closing may finish after closeAll returns.
        QTRY_VERIFY(world.controller().documents().isEmpty());

        // Every field set before saving, including the table data set straight on the data model,
        // is read back from disk here.
        VeskDocument* reopened = world.controller().openDocument(path + QStringLiteral(".vesk"));
        QVERIFY(reopened);
        QCOMPARE(reopened->vcVesk()->txtBoxName()->text(), QStringLiteral("debian/bookworm64"));
        QCOMPARE(reopened->vcBoot()->getCode(), QStringLiteral("apt-get install -y git\n"));
        QCOMPARE(reopened->vcVesk()->aceAdditionalCommands()->text(),
                 QStringLiteral("config.vm.hostname = \"dev\""));
        QCOMPARE(test::control<QsciScintilla>(reopened, QStringLiteral("acePreamble"))->text(),
                 QStringLiteral("# preamble"));
        QCOMPARE(test::control<QLineEdit>(reopened, QStringLiteral("txtRemoteURL"))->text(),
                 QStringLiteral("https://example.org/dev.vesk"));
        QCOMPARE(test::control<QLineEdit>(reopened, QStringLiteral("txtRevisionNumber"))->text(),
                 QStringLiteral("12"));
        QCOMPARE(reopened->dataModel()->portForwards(), (QList<PortForward>{{8080, 80}}));
        QCOMPARE(reopened->dataModel()->syncedDirectories().value(0).guest,
                 QStringLiteral("/vagrant/src"));
        QCOMPARE(reopened->dataModel()->UUID(), uuid);
    }

    void revisionFieldIsReadAsInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("saved");
        // The text is read as a leading integer. Letters alone give 0, "42abc" keeps 42, and
        // leading blanks and a minus sign give -7. 99999999999 exceeds 2^31−1 and is stored as
        // 2147483647.
        QTest::newRow("letters give 0") << "abc" << 0;
        QTest::newRow("leading digits") << "42abc" << 42;
        QTest::newRow("blank and sign") << "  -7" << -7;
        QTest::newRow("beyond 32 bits is clamped") << "99999999999" << 2147483647;
    }
    void revisionFieldIsReadAsInteger()
    {
        QFETCH(QString, text);
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        test::control<QLineEdit>(document, QStringLiteral("txtRevisionNumber"))->setText(text);
        QVERIFY(document->saveDocument());
        // The revision is compared as a JSON number, not as the field's text.
        QTEST(savedObject(path).value(QStringLiteral("revision")).toInt(), "saved");
    }

    void editorTextWinsOverMissingPreamble()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version1.vesk"), QStringLiteral("web.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        QVERIFY(document->saveDocument());
        // toString() gives an empty string both for an empty value and for an absent key, so this
        // accepts either.
        QCOMPARE(savedObject(path).value(QStringLiteral("preamble")).toString(), QString());
    }

    void titleColour()
    {
        const QColor blue = vesk::titleBlue();
        // QColor keeps 16 bits a channel.
        QVERIFY(qAbs(blue.redF() - 0.119f) < 1e-4);
        QVERIFY(qAbs(blue.greenF() - 0.399f) < 1e-4);
        QVERIFY(qAbs(blue.blueF() - 0.964f) < 1e-4);
        QCOMPARE(blue.alphaF(), 1.0f);

        QPushButton button;
        const QFont font = button.font();
        vesk::setTitle(&button, QStringLiteral("Settings"), blue);
        QCOMPARE(button.text(), QStringLiteral("Settings"));
        QCOMPARE(button.palette().color(QPalette::ButtonText), blue);
        // setTitle must change only the text and the button-text colour, leaving the font as it
        // was.
        QCOMPARE(button.font(), font);
    }

    void unreadableFileIsRefusedWithMessage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("<html>not found</html>") << "not JSON";
        QTest::newRow("unknown version")
            << QByteArray(R"({"veskVersion":3})") << "unsupported veskVersion 3";
        // A JSON object without veskVersion is refused as well as one with an unknown version.
        QTest::newRow("no version") << QByteArray(R"({"boxName":"x"})") << "no veskVersion";
        // Opening must not wait for a writer that never comes.
        QTest::newRow("FIFO") << QByteArray() << "not a regular file";
    }
    void unreadableFileIsRefusedWithMessage()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        EditorWorld world;
        const QString path = world.folder(QStringLiteral("bad")) + QStringLiteral("/broken.vesk");
        // Only the FIFO row has empty content, so an empty QByteArray selects mkfifo instead of
        // writing a file. mkfifo returns 0 on success, and 0600 gives owner read and write.
        if (content.isEmpty())
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            writeFile(path, content);

        // A refused open returns null, adds no document, raises exactly one alert and leaves the
        // recent list empty.
        QVERIFY(!world.controller().openDocument(path));
        QVERIFY(world.controller().documents().isEmpty());
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("The document “broken.vesk” could not be opened."));
        // QVERIFY2 prints the actual informative text when the prefix check fails.
        QVERIFY2(world.alerts.last().informativeText.startsWith(
                     QStringLiteral("The file “%1” could not be read: ").arg(path)),
                 qPrintable(world.alerts.last().informativeText));
        QVERIFY(world.alerts.last().informativeText.contains(reason));
        QVERIFY(world.controller().recentDocuments().isEmpty());
    }

    void missingFileIsRefusedWithMessage()
    {
        EditorWorld world;
        const QString path = world.folder() + QStringLiteral("/gone.vesk");
        QVERIFY(!world.controller().openDocument(path));
        // A missing file gets the same headline as an unreadable one, with exactly one alert.
        QCOMPARE(world.alerts.titles(),
                 QStringList{QStringLiteral("The document “gone.vesk” could not be opened.")});
    }

    void openingTwiceGivesTheSameDocument()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* first = world.controller().openDocument(path);
        // Opening a path that is already open returns the existing document instead of a second
        // one.
        QCOMPARE(world.controller().openDocument(path), first);
        QCOMPARE(world.controller().documents().size(), 1);
    }

    void recentDocumentsArePersistedMostRecentFirst()
    {
        EditorWorld world;
        QStringList paths;
        // Opens two more documents than the list can hold. Prepending keeps paths ordered most
        // recent first, so the two oldest fall off when trimmed.
        for (int i = 0; i < DocumentController::kMaximumRecentDocuments + 2; ++i) {
            paths.prepend(world.copyFixture(QStringLiteral("version2.vesk"),
                                            QStringLiteral("r/doc%1.vesk").arg(i)));
            QVERIFY(world.controller().openDocument(paths.first()));
        }
        // Reopening an open document moves it to the front.
        world.controller().noteNewRecentDocument(paths.at(3));
        paths.move(3, 0);
        paths = paths.mid(0, DocumentController::kMaximumRecentDocuments);

        // A second controller that has opened nothing still reports the list, so the recent
        // documents are stored outside the first controller.
        DocumentController another;
        QCOMPARE(another.recentDocuments(), paths);
        // After its file is deleted, an entry no longer appears when the list is read again.
        QFile::remove(paths.at(1));
        QVERIFY(!another.recentDocuments().contains(paths.at(1)));
    }

    void openPanelOpensChosenFiles()
    {
        EditorWorld world;
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        // The answer is queued before the panel is asked. asked records each request, so exactly
        // one open-documents panel must be shown.
        world.panels.answer(path);
        world.controller().openDocumentWithPanel();
        QCOMPARE(world.panels.asked.size(), 1);
        QCOMPARE(world.panels.asked.first().kind, FilePanels::Kind::OpenDocuments);
        // The chosen file is opened as the only document.
        QCOMPARE(world.controller().documents().size(), 1);
    }
};

VESK_TEST(TestDocumentLifecycle)
#include "TestDocumentLifecycle.moc"
