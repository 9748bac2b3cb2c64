#include "TestMain.h"
#include "DocumentSafetySupport.h"

// What has no file of its own survives a crash: kept in the recovery folder by autosave,
// reopened as untitled and edited at the next start.
class TestRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void survivesSigkill()
    {
        QTemporaryDir home;
        QProcess::ExitStatus status = QProcess::NormalExit;
        const QJsonObject typed = runHelper(QStringLiteral("crash"), home.path(), &status);
        QCOMPARE(status, QProcess::CrashExit);
        QCOMPARE(typed[QStringLiteral("box")].toString(), QStringLiteral("crash/box"));
        QVERIFY(typed[QStringLiteral("script")].toString().contains(
            QStringLiteral("echo typed before the crash")));

        const QJsonObject restored = runHelper(QStringLiteral("restore"), home.path(), &status);
        QCOMPARE(status, QProcess::NormalExit);
        QCOMPARE(restored[QStringLiteral("restored")].toInt(), 1);
        QCOMPARE(restored[QStringLiteral("box")], typed[QStringLiteral("box")]);
        QCOMPARE(restored[QStringLiteral("script")], typed[QStringLiteral("script")]);
        QCOMPARE(restored[QStringLiteral("title")].toString(), QStringLiteral("Untitled"));
        QVERIFY(restored[QStringLiteral("edited")].toBool());
        QVERIFY2(restored[QStringLiteral("banner")].toString().startsWith(
                     QStringLiteral("This document was recovered")),
                 qPrintable(restored[QStringLiteral("banner")].toString()));
        // Still kept: only saving it or "Don't Save" lets it go.
        const QJsonObject again = runHelper(QStringLiteral("restore"), home.path(), &status);
        QCOMPARE(again[QStringLiteral("restored")].toInt(), 1);
    }

    void restoredDocumentsAreNamedAndSavable()
    {
        EditorWorld world;
        QVERIFY(DocumentRecovery::store(QStringLiteral("11111111-aaaa"),
                                        R"({"veskVersion":2,"boxName":"first"})"));
        QTest::qWait(20); // a later modification time: restored in the order they were kept
        QVERIFY(DocumentRecovery::store(QStringLiteral("22222222-bbbb"),
                                        R"({"veskVersion":2,"boxName":"second"})"));
        QVERIFY(DocumentRecovery::store(QStringLiteral("33333333-cccc"), "not a document"));
        VeskDocument* open = world.controller().newDocument(); // already "Untitled"

        QCOMPARE(world.controller().restoreRecoveredDocuments(), 2);
        const QList<VeskDocument*> documents = world.controller().documents();
        QCOMPARE(documents.size(), 3);
        QCOMPARE(documents.at(0), open);
        QCOMPARE(documents.at(1)->displayName(), QStringLiteral("Untitled 2"));
        QCOMPARE(documents.at(1)->vcVesk()->txtBoxName()->text(), QStringLiteral("first"));
        QCOMPARE(documents.at(2)->vcVesk()->txtBoxName()->text(), QStringLiteral("second"));
        QVERIFY(documents.at(1)->isDocumentEdited());
        saveScreenshot(documents.at(1)->window(), QStringLiteral("document-recovered"));

        auto* banner =
            test::child<QWidget>(documents.at(1)->window(), QStringLiteral("documentBanner"));
        QVERIFY(banner->isVisible());
        const QString path = world.folder() + QStringLiteral("/first.vesk");
        world.panels.answer(path);
        QVERIFY(documents.at(1)->saveDocument());
        QCOMPARE(boxOnDisk(path), QStringLiteral("first"));
        // Saved, as the banner asked: it goes.
        QVERIFY(!banner->isVisible());
        // The other one is still open and unsaved; the unreadable one stays for the user.
        QCOMPARE(DocumentRecovery::pending().size(), 2);
    }

    // A document whose file went away is kept with the name of that file, and comes back
    // saying where it came from, offered back there when saved.
    void recoveredDocumentsNameTheFileTheyCameFrom()
    {
        EditorWorld world;
        world.controller().setAutosaveDelay(50);
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/proj")));
        const QString origin = QDir::homePath() + QStringLiteral("/proj/web.vesk");
        QVERIFY(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk"), origin));
        VeskDocument* document = world.controller().openDocument(origin);
        QVERIFY(QFile::remove(origin));
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("kept/box"));
        QTRY_COMPARE(DocumentRecovery::pending().size(), 1);
        QCOMPARE(DocumentRecovery::pending().first().origin, origin);

        // The next start, as after a crash: a new controller finds what the first one kept.
        DocumentController next;
        QCOMPARE(next.restoreRecoveredDocuments(), 1);
        VeskDocument* recovered = next.documents().last();
        QCOMPARE(recovered->displayName(), QStringLiteral("web.vesk"));
        QCOMPARE(recovered->window()->windowTitle(),
                 QStringLiteral("Recovered from ~/proj/web.vesk[*]"));
        QVERIFY2(test::bannerText(recovered).startsWith(
                     QStringLiteral("Recovered from ~/proj/web.vesk: Vesk ended before")),
                 qPrintable(test::bannerText(recovered)));
        saveScreenshot(recovered->window(), QStringLiteral("document-recovered-from-file"));
        world.panels.answer(origin);
        QVERIFY(recovered->saveDocument());
        QCOMPARE(world.panels.asked.first().startPath, origin);
        QCOMPARE(boxOnDisk(origin), QStringLiteral("kept/box"));
        QCOMPARE(recovered->window()->windowTitle(), QStringLiteral("web.vesk[*]"));
        QVERIFY(DocumentRecovery::pending().isEmpty());
    }
};

VESK_TEST(TestRecovery)
#include "TestRecovery.moc"
