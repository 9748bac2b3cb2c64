/*
 * Covers two rarer external-change cases: text typed in the open preamble sheet when the file
 * changes on disk, and closing an edited window whose file on disk has become unreadable. Both set
 * a one-hour autosave delay, so only the steps under test write the file.
 */
#include "TestMain.h"
#include "DocumentSafetySupport.h"

// The corners of the external-change rules: text in an open sheet, and a version on disk that
// is no document while ours cannot be written.
class TestExternalChangeCorners : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openSheetTextIsNotReloadedAway()
    {
        EditorWorld world;
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        document->editVagrantfilePreamble();
        test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))
            ->setText(QStringLiteral("# typed, not saved"));
        // The sheet's text has not reached the model, so the document is not yet edited, yet the
        // outside write must still raise the question.
        QVERIFY(!document->isDocumentEdited());
        world.alerts.answer(QStringLiteral("Keep My Changes"));
        QVERIFY(writeFile(path, theirVersion(path, QStringLiteral("theirs/box"))));
        // The question comes after the file watcher reacts, so the count is polled.
        QTRY_COMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText,
                 QStringLiteral("“db.vesk” was changed by another program."));
        QCOMPARE(test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))->text(),
                 QStringLiteral("# typed, not saved"));
        // Keep My Changes writes the text still in the sheet to disk, so the file's preamble is
        // the typed line.
        QCOMPARE(QJsonDocument::fromJson(readFile(path))[QStringLiteral("preamble")].toString(),
                 QStringLiteral("# typed, not saved"));
    }

    void closingWhenNeitherVersionCanBeKept()
    {
        EditorWorld world;
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine/box"));
        // A lone conflict marker cannot be read as a document, so reloading it is not an option.
        QVERIFY(writeFile(path, "<<<<<<< HEAD"));
        world.alerts.answer(QStringLiteral("Don't Save"));
        document->window()->close();
        QVERIFY(world.alerts.settle());
        QCOMPARE(world.alerts.count(), 1);
        // Keep My Changes is still offered even though the file on disk cannot be read.
        QCOMPARE(world.alerts.last().buttons,
                 (QStringList{QStringLiteral("Keep My Changes"), QStringLiteral("Don't Save"),
                              QStringLiteral("Cancel")}));
        // Don't Save closes the document and leaves the unreadable file exactly as it was.
        QVERIFY(world.controller().documents().isEmpty());
        QCOMPARE(readFile(path), QByteArray("<<<<<<< HEAD"));
    }
};

VESK_TEST(TestExternalChangeCorners)
#include "TestExternalChangeCorners.moc"
