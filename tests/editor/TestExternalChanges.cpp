/*
 * Runs one table of outside changes against an open document. Each row sets whether the window
 * holds an unsaved edit, how the file changes on disk and the answer to give if a question comes.
 * The change can be written in place, replaced by rename, filled with a conflict marker, removed
 * or moved away. The test then checks the question count, banner, box name in the window and on
 * disk, edited flag and disk state. For a file still present, it also checks that a later save of
 * our own raises no question.
 */
#include "TestMain.h"
#include "DocumentSafetySupport.h"

// Another program changes, replaces, removes or moves an open document's file.
class TestExternalChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        // With no edit here, a change there reloads silently and shows the reloaded banner.
        QTest::newRow("unchanged here, written there")
            << false << "write"
            << "" << theirs << theirs << false << reloaded << 0;
        QTest::newRow("unchanged here, replaced by rename")
            << false << "rename"
            << "" << theirs << theirs << false << reloaded << 0;
        // Keep My Changes writes mine back, so the file ends in sync and the document is not
        // edited.
        QTest::newRow("edited here, written there, keep mine")
            << true << "write"
            << "Keep My Changes" << mine << mine << false << "" << 1;
        QTest::newRow("edited here, written there, reload")
            << true << "write"
            << "Reload" << theirs << theirs << false << reloaded << 1;
        QTest::newRow("edited here, replaced by rename, keep mine")
            << true << "rename"
            << "Keep My Changes" << mine << mine << false << "" << 1;
        // Unreadable content cannot be reloaded; keeping mine overwrites it with the window's
        // version.
        QTest::newRow("edited here, not a document there, keep mine")
            << true << "garbage"
            << "Keep My Changes" << mine << mine << false << "" << 1;
        // Removed or moved files ask nothing: the window keeps the original box name and turns
        // edited.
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
        // Rows without an edit autosave after 50 ms; rows with one wait an hour, so nothing but
        // the change under test writes the file.
        world.controller().setAutosaveDelay(editedHere ? kHour : 50);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("p/db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        if (editedHere)
            typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine/box"));
        if (!answer.isEmpty())
            world.alerts.answer(answer);
        // Gives the open and any edit time to settle before the outside change.
        QTest::qWait(100);

        const QByteArray theirs = theirVersion(path, QStringLiteral("theirs/box"));
        if (change == QLatin1String("write") || change == QLatin1String("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(change == QLatin1String("write") ? theirs : QByteArray("<<<<<<< HEAD"));
        } else if (change == QLatin1String("rename")) {
            // Writes a .tmp file and renames it over the path, so a new file replaces the old one
            // instead of the old one being rewritten in place.
            QVERIFY(writeFile(path + QStringLiteral(".tmp"), theirs));
            QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".tmp")).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        } else {
            // Moves the file into another folder, q, so nothing remains at the path.
            QVERIFY(QFile::rename(path,
                                  world.folder(QStringLiteral("q")) + QStringLiteral("/db.vesk")));
        }
        // All three conditions are polled together, since the watcher and any reload react
        // asynchronously.
        QTRY_VERIFY(world.alerts.count() == questions &&
                    test::bannerText(document).contains(banner) &&
                    document->isDocumentEdited() == edited);
        QTest::qWait(300); // autosave and further events have had their turn

        QCOMPARE(world.alerts.count(), questions);
        if (questions)
            QCOMPARE(world.alerts.last().messageText,
                     QStringLiteral("“db.vesk” was changed by another program."));
        QCOMPARE(document->vcVesk()->txtBoxName()->text(), inWindow);
        QCOMPARE(document->isDocumentEdited(), edited);
        if (onDisk.isEmpty()) {
            // A removed file is not written back behind the user's back; its content is kept.
            QVERIFY(!QFileInfo::exists(path));
            // One recovery entry holds the lost content, and the save below must clear it.
            QCOMPARE(DocumentRecovery::pending().size(), 1);
            QCOMPARE(document->diskState(), VeskDocument::DiskState::Missing);
            // Saving puts it back, and the window's line goes.
            QVERIFY(document->saveDocument());
            // Saving writes the window's box name back at the old path.
            QCOMPARE(boxOnDisk(path), inWindow);
            QCOMPARE(test::bannerText(document), QString());
            QVERIFY(DocumentRecovery::pending().isEmpty());
        } else {
            QCOMPARE(boxOnDisk(path), onDisk);
            QCOMPARE(document->diskState(), VeskDocument::DiskState::InSync);
        }
        // Our own writes are not taken for someone else's.
        if (!onDisk.isEmpty()) {
            // An edit and save of our own, then 300 ms for the watcher: the question count must
            // not grow and the document must end unedited.
            typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("later"));
            QVERIFY(document->saveDocument());
            QTest::qWait(300);
            QCOMPARE(world.alerts.count(), questions);
            QVERIFY(!document->isDocumentEdited());
        }
    }
};

VESK_TEST(TestExternalChanges)
#include "TestExternalChanges.moc"
