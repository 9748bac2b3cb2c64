/*
 * Tests "Show in Files" on a private session bus. DesktopWorkspace::showFolder reports through a
 * callback: an empty string when the folder was opened, a sentence when it was not. A fake object
 * exporting the file-manager D-Bus interface plays the file manager, and xdg-open scripts placed
 * on a temporary PATH play the desktop opener. The menu title comes from PlatformWords, which
 * reads the default handler for directories from mimeapps.list and then that handler's desktop
 * entry under the home directory.
 */
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Paths.h"
#include "PlatformWords.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "Workspace.h"

using namespace vesk;

namespace {

// The file manager's own D-Bus interface, as Files, Dolphin and Nemo offer it.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Every URI the fake was asked to show, appended in call order.
    QStringList shown;

public Q_SLOTS:
    // The second argument, the startup id of the FileManager1 interface, is ignored here.
    void ShowFolders(const QStringList& uris, const QString&) { shown += uris; }
};

} // namespace

// "Show in Files": the desktop's file manager by its name, over its D-Bus interface, else the
// desktop's opener; and a word when nothing opened the folder.
class TestShowFolder : public QObject
{
    Q_OBJECT

    test::PrivateSessionBus m_bus;
    // Temporary directory that holds the fake xdg-open and becomes the whole PATH in the opener
    // test.
    QTemporaryDir m_bin;

    // Writes the script and adds the owner's execute bit. Returns false if either step fails.
    bool writeScript(const QString& name, const QByteArray& body)
    {
        const QString path = m_bin.filePath(name);
        return test::writeFile(path, body) &&
               QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }

    // Runs showFolder and waits up to ten seconds for the callback. No answer becomes the text "no
    // answer", so a comparison fails with readable output instead of hanging.
    QString showFolder(const QString& folder)
    {
        DesktopWorkspace workspace;
        std::optional<QString> answer;
        workspace.showFolder(folder, [&answer](const QString& failure) { answer = failure; });
        if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 10000))
            return QStringLiteral("no answer");
        return *answer;
    }

private Q_SLOTS:
    // An empty result means the private bus did not start, and no test here can run without it.
    void initTestCase() { QVERIFY(!m_bus.start().isEmpty()); }

    void theFileManagerIsCalledByItsName_data()
    {
        QTest::addColumn<QByteArray>("mimeapps");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("title");
        // With no mimeapps.list at all, the title falls back to "Files".
        QTest::newRow("nothing chosen") << QByteArray() << QByteArray() << "Show in Files";
        QTest::newRow("Dolphin")
            << QByteArray("[Default Applications]\ninode/directory=org.kde.dolphin.desktop;\n")
            << QByteArray("[Desktop Entry]\nName[de]=Dolphin-DE\nName=Dolphin\nExec=dolphin\n")
            << "Show in Dolphin";
        // A Name this long is not used, and the title stays "Files".
        QTest::newRow("a long name reads as Files")
            << QByteArray("[Default Applications]\ninode/directory=pcmanfm.desktop\n")
            << QByteArray("[Desktop Entry]\nName=File Manager PCManFM\n") << "Show in Files";
        // A handler name containing a path is not followed, so no entry is written and the title
        // stays "Files".
        QTest::newRow("a name with a path is not followed")
            << QByteArray("[Default Applications]\ninode/directory=../evil.desktop\n")
            << QByteArray() << "Show in Files";
    }
    void theFileManagerIsCalledByItsName()
    {
        QFETCH(QByteArray, mimeapps);
        QFETCH(QByteArray, entry);
        QFETCH(QString, title);
        // Removing the file first keeps one row's mimeapps.list from leaking into the next.
        const QString config = QDir::homePath() + QStringLiteral("/.config/mimeapps.list");
        QFile::remove(config);
        if (!mimeapps.isEmpty())
            QVERIFY(test::writeFile(config, mimeapps));
        // Takes the text after the first '=', cuts it at the first ';' and trims it. For example,
        // "inode/directory=x.desktop;\n" gives "x.desktop", and without a ';' the trim drops the
        // trailing newline.
        const QString desktopFile =
            mimeapps.isEmpty()
                ? QString()
                : QString::fromUtf8(mimeapps).section(u'=', 1).section(u';', 0, 0).trimmed();
        if (!entry.isEmpty())
            QVERIFY(test::writeFile(QDir::homePath() +
                                        QStringLiteral("/.local/share/applications/") + desktopFile,
                                    entry));
        QCOMPARE(PlatformWords::showInFileManagerTitle(), title);
    }

    void aFileManagerOnTheBusShowsTheFolder()
    {
        FakeFileManager manager;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Registers the fake at the well-known object path and service name so the workspace finds
        // a file manager on the bus.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        const QString folder = QDir::homePath() + QStringLiteral("/projects/my web");
        QVERIFY(QDir().mkpath(folder));
        // The empty answer means success. The folder name contains a space, and the fake must
        // receive exactly the URL that QUrl::fromLocalFile builds for it.
        QCOMPARE(showFolder(folder), QString());
        QCOMPARE(manager.shown, QStringList{QUrl::fromLocalFile(folder).toString()});
        // Unregistered so that later tests see no file manager on the bus and fall through to the
        // opener.
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    // Without a file manager on the bus the desktop's opener is asked; when it finds nothing
    // for folders, or is not there at all, that is said rather than swallowed.
    void withoutAFileManagerTheOpenerIsAskedAndFailureSaid_data()
    {
        QTest::addColumn<QByteArray>("opener"); // empty: none on PATH
        QTest::addColumn<QString>("failure");
        QTest::newRow("opener opens it") << QByteArray("#!/bin/sh\nexit 0\n") << "";
        // The opener exiting with status 3 produces the "found no program for folders" sentence.
        QTest::newRow("opener finds no program")
            << QByteArray("#!/bin/sh\nexit 3\n")
            << "No file manager opened “~/projects/web”: xdg-open found no program for folders.";
        QTest::newRow("no opener") << QByteArray()
                                   << "No file manager opened “~/projects/web”: xdg-open could "
                                      "not be started.";
        // An opener that has not exited counts as success, so the answer comes back before the
        // 30-second sleep ends.
        QTest::newRow("opener that keeps running counts as opened")
            << QByteArray("#!/bin/sh\nexec /bin/sleep 30\n") << "";
    }
    void withoutAFileManagerTheOpenerIsAskedAndFailureSaid()
    {
        QFETCH(QByteArray, opener);
        QFETCH(QString, failure);
        // Removes the previous row's script so that the "no opener" row really has none.
        QFile::remove(m_bin.filePath(QStringLiteral("xdg-open")));
        if (!opener.isEmpty())
            QVERIFY(writeScript(QStringLiteral("xdg-open"), opener));
        // For this scope PATH holds only the temporary directory, so no xdg-open installed on the
        // system can be found.
        const test::ScopedEnvironment path("PATH", m_bin.path().toLocal8Bit());
        const QString folder = QDir::homePath() + QStringLiteral("/projects/web");
        QVERIFY(QDir().mkpath(folder));
        const QString answer = showFolder(folder);
        // Failure texts are compared by prefix, so anything appended after them does not fail the
        // row.
        QVERIFY2(failure.isEmpty() ? answer.isEmpty() : answer.startsWith(failure),
                 qPrintable(answer));
    }

    void aMissingFolderIsSaid()
    {
        // The message shows the home directory as "~".
        QCOMPARE(showFolder(QDir::homePath() + QStringLiteral("/gone")),
                 QStringLiteral("The folder “~/gone” does not exist."));
    }
};

VESK_TEST(TestShowFolder)
#include "TestShowFolder.moc"
