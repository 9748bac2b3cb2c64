// The document's file without any window: what other programs do to it, what is written and
// what the recovery folder keeps.
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "DocumentFile.h"
#include "DocumentRecovery.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "Utilities.h"

using namespace vesk;

namespace {

bool recoveryHolds(const QString& id)
{
    for (const DocumentRecovery::Entry& entry : DocumentRecovery::pending())
        if (entry.id == id)
            return true;
    return false;
}

} // namespace

class TestDocumentFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("web.vesk"));
        QVERIFY(test::writeFile(m_path, "ours"));
    }

    // Other programs write in place, replace by rename or remove; each is told once the burst
    // of events is over, and `look` says what the file holds now.
    void whatOtherProgramsDoIsSeen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("look");
        QTest::newRow("written in place") << "write" << int(DocumentFile::Look::Changed);
        QTest::newRow("replaced by rename") << "rename" << int(DocumentFile::Look::Changed);
        QTest::newRow("removed") << "remove" << int(DocumentFile::Look::Missing);
        QTest::newRow("touched, same bytes") << "same" << int(DocumentFile::Look::Same);
    }
    void whatOtherProgramsDoIsSeen()
    {
        QFETCH(QString, change);
        QFETCH(int, look);
        DocumentFile file;
        file.remember("ours");
        file.setPath(m_path);
        QCOMPARE(file.look(), DocumentFile::Look::Same);
        QSignalSpy changed(&file, &DocumentFile::changedOnDisk);

        if (change == QLatin1String("write")) {
            QVERIFY(test::writeFile(m_path, "theirs"));
        } else if (change == QLatin1String("rename")) {
            const QString temporary = m_dir.filePath(QStringLiteral(".web.vesk.tmp"));
            QVERIFY(test::writeFile(temporary, "theirs"));
            QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                             QFile::encodeName(m_path).constData()) == 0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(m_path));
        } else {
            QVERIFY(test::writeFile(m_path, "ours"));
        }
        QTRY_COMPARE(changed.count(), 1);
        // One report for the whole burst, not one per event.
        QTest::qWait(DocumentFile::kSettleDelay * 2);
        QCOMPARE(changed.count(), 1);

        QByteArray content;
        QCOMPARE(int(file.look(&content)), look);
        if (look == int(DocumentFile::Look::Changed))
            QCOMPARE(content, QByteArray("theirs"));
    }

    // After a rename the watch follows the new file: a second change is seen too.
    void aReplacedFileIsStillFollowed()
    {
        DocumentFile file;
        file.remember("ours");
        file.setPath(m_path);
        QSignalSpy changed(&file, &DocumentFile::changedOnDisk);
        const QString temporary = m_dir.filePath(QStringLiteral(".tmp"));
        QVERIFY(test::writeFile(temporary, "theirs"));
        QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(m_path).constData()) == 0);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(file.look(), DocumentFile::Look::Changed);
        QVERIFY(test::writeFile(m_path, "theirs again"));
        QTRY_COMPARE(changed.count(), 2);
    }

    // A write makes the file ours again: remembered, in sync, the recovery copy and the pending
    // autosave gone. A failed one changes none of that.
    void writingSettlesTheFile()
    {
        DocumentFile file;
        file.remember("ours");
        file.setPath(m_path);
        QVERIFY(test::writeFile(m_path, "theirs"));
        file.setState(DocumentFile::State::ChangedElsewhere);
        QVERIFY(file.storeRecovery("edited", m_path));
        QVERIFY(recoveryHolds(file.recoveryId()));
        QSignalSpy due(&file, &DocumentFile::autosaveDue);
        file.scheduleAutosave(50);

        QString reason;
        QVERIFY2(file.write(m_path, "edited", &reason), qPrintable(reason));
        QCOMPARE(file.state(), DocumentFile::State::InSync);
        QVERIFY(file.holdsRemembered());
        QCOMPARE(file.look(), DocumentFile::Look::Same);
        QVERIFY(!recoveryHolds(file.recoveryId()));
        QTest::qWait(150);
        QCOMPARE(due.count(), 0);

        // A folder nobody may write to.
        const QString locked = m_dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        if (::access(QFile::encodeName(locked).constData(), W_OK) == 0)
            QSKIP("running with rights that ignore folder permissions");
        file.setState(DocumentFile::State::ChangedElsewhere);
        QVERIFY(file.storeRecovery("kept", m_path));
        QVERIFY(!file.write(QDir(locked).filePath(QStringLiteral("web.vesk")), "x", &reason));
        QVERIFY(!reason.isEmpty());
        QCOMPARE(file.state(), DocumentFile::State::ChangedElsewhere);
        QVERIFY(file.holdsRemembered()); // still "edited", as written before
        QVERIFY(recoveryHolds(file.recoveryId()));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A save killed between writing its temporary and the rename leaves the temporary; the
    // next save of that document removes it, and no other file that looks alike.
    void killedSaveIsSweptAtTheNextSave()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            AtomicFile file(m_path);
            file.write("half a save");
            ::raise(SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        const QDir folder(m_dir.path());
        QStringList left =
            folder.entryList({QStringLiteral(".web.vesk.vesk-*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY(test::writeFile(m_dir.filePath(QStringLiteral(".web.vesk.backup")), "mine"));

        DocumentFile file;
        file.setPath(m_path);
        QString reason;
        QVERIFY2(file.write(m_path, "saved", &reason), qPrintable(reason));
        QCOMPARE(test::readFile(m_path), QByteArray("saved"));
        left = folder.entryList({QStringLiteral(".web.vesk*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QStringLiteral(".web.vesk.backup")});
    }

    // Autosave comes once, after the last change; a stopped file reports nothing more.
    void autosaveAndStop()
    {
        DocumentFile file;
        file.setPath(m_path);
        QSignalSpy due(&file, &DocumentFile::autosaveDue);
        QSignalSpy changed(&file, &DocumentFile::changedOnDisk);
        file.scheduleAutosave(80);
        QTest::qWait(40);
        file.scheduleAutosave(80);
        QTRY_COMPARE(due.count(), 1);
        QTest::qWait(150);
        QCOMPARE(due.count(), 1);

        file.scheduleAutosave(30);
        file.stop();
        QVERIFY(test::writeFile(m_path, "theirs"));
        QTest::qWait(DocumentFile::kSettleDelay * 3);
        QCOMPARE(due.count(), 1);
        QCOMPARE(changed.count(), 0);
    }

    // An untitled document has no file to look at; every path of the file's life is then calm.
    void untitledHasNothingToLookAt()
    {
        DocumentFile file;
        QVERIFY(!file.path());
        QCOMPARE(file.look(), DocumentFile::Look::Same);
        QVERIFY(!file.holdsRemembered());
        DocumentFile other;
        QVERIFY(file.recoveryId() != other.recoveryId());
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

VESK_TEST(TestDocumentFile)
#include "TestDocumentFile.moc"
