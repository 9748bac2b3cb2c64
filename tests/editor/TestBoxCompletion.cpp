/*
 * Tests the installed-box list and the editor's box-name completer against a fixture Vagrant home
 * in a temporary folder. initTestCase points VAGRANT_HOME there and fills its boxes folder with
 * readable boxes and with entries that must be skipped, so that InstalledBoxes::shared() and every
 * later test function read that same set. theListFollowsTheFolder edits the fixture while the
 * shared list watches it: it adds a box and removes "local", which changes what the folder holds
 * for any test run after it. cleanupTestCase gives the locked folder back its owner permissions so
 * the temporary folder can be removed.
 */
#include <unistd.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "InstalledBoxes.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"
#include "WidgetTestSupport.h"

using namespace vesk;
using namespace vesk::test;

// The box field completes from the boxes in Vagrant's data folder, a fixture folder here that
// the test changes while a document window is open.
class TestBoxCompletion : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // The fixture's boxes folder inside m_home; it stays empty until initTestCase sets it, so
    // addBox must not run before that.
    QString m_boxes;

    void addBox(const QString& folder, const QString& version, const QString& provider)
    {
        // Builds boxes/<folder>/<version>/<provider>. The provider may hold a slash, as
        // "amd64/virtualbox" does, which adds an architecture level. A failed QVERIFY here returns
        // only from this helper, and the calling test keeps running.
        const QString path = QDir(m_boxes).filePath(folder + u'/' + version + u'/' + provider);
        QVERIFY(QDir().mkpath(path));
        // The file names provider "x", yet the tests expect providers taken from folder names
        // ("libvirt", "virtualbox").
        QVERIFY(writeFile(path + QStringLiteral("/metadata.json"), "{\"provider\":\"x\"}"));
    }

    // Keeps the list's order, so comparing against an expected list also checks how the boxes are
    // sorted.
    static QStringList names(const QList<InstalledBox>& boxes)
    {
        QStringList list;
        for (const InstalledBox& box : boxes)
            list.append(box.name);
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Before the application's list is made, so it follows the fixture.
        qputenv("VAGRANT_HOME", m_home.path().toUtf8());
        m_boxes = m_home.filePath(QStringLiteral("boxes"));
        // Two versions under virtualbox and one of them again under libvirt: the tests expect the
        // versions newest first and the providers sorted, each listed once.
        addBox(QStringLiteral("ubuntu-VAGRANTSLASH-jammy64"), QStringLiteral("20231215.0.0"),
               QStringLiteral("virtualbox"));
        addBox(QStringLiteral("ubuntu-VAGRANTSLASH-jammy64"), QStringLiteral("20240301.0.0"),
               QStringLiteral("virtualbox"));
        addBox(QStringLiteral("ubuntu-VAGRANTSLASH-jammy64"), QStringLiteral("20231215.0.0"),
               QStringLiteral("libvirt"));
        // Since boxes have architectures: version/architecture/provider.
        addBox(QStringLiteral("debian-VAGRANTSLASH-bookworm64"), QStringLiteral("12.20240503.1"),
               QStringLiteral("amd64/virtualbox"));
        // A name with no VAGRANTSLASH stays "local". theListFollowsTheFolder later deletes it.
        addBox(QStringLiteral("local"), QStringLiteral("0"), QStringLiteral("vesk_fake"));
        // A file beside the version folders: jammy64 must still show exactly two versions.
        QVERIFY(writeFile(m_boxes + QStringLiteral("/ubuntu-VAGRANTSLASH-jammy64/metadata_url"),
                          "https://vagrantcloud.com/ubuntu/jammy64"));
        // Not boxes, or not readable ones: a link to itself, a file, a box that is only begun.
        QVERIFY(QFile::link(m_boxes + QStringLiteral("/looped-VAGRANTSLASH-box"),
                            m_boxes + QStringLiteral("/looped-VAGRANTSLASH-box")));
        // A plain file where a box folder is expected. It is not in any expected name list.
        QVERIFY(writeFile(m_boxes + QStringLiteral("/stray-file"), "x"));
        // A provider folder with no metadata.json. It must not be listed.
        QVERIFY(QDir().mkpath(m_boxes + QStringLiteral("/half-VAGRANTSLASH-added/1.0/virtualbox")));
        // Root reads any folder; for others this one cannot be listed at all.
        addBox(QStringLiteral("locked-VAGRANTSLASH-box"), QStringLiteral("1"),
               QStringLiteral("virtualbox"));
        // An empty permission set: for a user other than root the folder cannot be listed, and the
        // box is left out.
        QVERIFY(QFile::setPermissions(m_boxes + QStringLiteral("/locked-VAGRANTSLASH-box"), {}));
    }
    void cleanupTestCase()
    {
        // Gives the owner back read, write and execute so the temporary folder's contents can be
        // deleted.
        QFile::setPermissions(m_boxes + QStringLiteral("/locked-VAGRANTSLASH-box"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void readsTheBoxesFolder()
    {
        QCOMPARE(InstalledBoxes::defaultBoxesFolder(), m_boxes);
        const QList<InstalledBox> boxes = InstalledBoxes::read(m_boxes);
        // Sorted by name, with VAGRANTSLASH turned into "/".
        QStringList expected{QStringLiteral("debian/bookworm64"), QStringLiteral("local"),
                             QStringLiteral("ubuntu/jammy64")};
        // Only root can read the locked folder. "locked/box" then sorts between "local" and
        // "ubuntu/jammy64", at index 2.
        if (::geteuid() == 0)
            expected.insert(2, QStringLiteral("locked/box"));
        QCOMPARE(names(boxes), expected);
        // jammy64 is last in both cases, because "ubuntu" sorts after "locked".
        const InstalledBox& jammy = boxes.last();
        QCOMPARE(jammy.versions,
                 (QStringList{QStringLiteral("20240301.0.0"), QStringLiteral("20231215.0.0")}));
        QCOMPARE(jammy.providers,
                 (QStringList{QStringLiteral("libvirt"), QStringLiteral("virtualbox")}));
        // The debian box's architecture folder "amd64" is not counted as a provider.
        QCOMPARE(boxes.first().providers, QStringList{QStringLiteral("virtualbox")});
        // The format is: name, an em dash, the versions joined by ", ", a middle dot, then the
        // providers.
        QCOMPARE(
            InstalledBoxes::describe(jammy),
            QStringLiteral("ubuntu/jammy64 — 20240301.0.0, 20231215.0.0 · libvirt, virtualbox"));
        // No folder at all: no boxes, no complaint.
        QVERIFY(InstalledBoxes::read(m_home.filePath(QStringLiteral("none"))).isEmpty());
    }

    // Folder names are names on disk: one that begins with ":" is not a Qt resource.
    void namesBeginningWithAColon()
    {
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/:box/:1/:virtualbox");
        QVERIFY(QDir().mkpath(path));
        QVERIFY(writeFile(path + QStringLiteral("/metadata.json"), "{}"));
        const QList<InstalledBox> boxes = InstalledBoxes::read(folder.path());
        // With a leading colon, Qt's file classes would take a bare path for a resource. The name
        // must still come back as it is on disk.
        QCOMPARE(names(boxes), QStringList{QStringLiteral(":box")});
        QCOMPARE(boxes.first().providers, QStringList{QStringLiteral(":virtualbox")});
    }

    void theBoxFieldCompletesAndStaysFree()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        QLineEdit* field = document->vcVesk()->txtBoxName();
        QCompleter* completer = field->completer();
        QVERIFY(completer);
        // The completer uses the very list that read the fixture through VAGRANT_HOME.
        QCOMPARE(completer->model(), &InstalledBoxes::shared());

        // Any part of the name finds it; the list shows versions and providers.
        document->window()->activateWindow();
        // Key clicks reach the field and the popup only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(document->window()));
        field->setFocus();
        // "64" matches inside both "ubuntu/jammy64" and "debian/bookworm64", so matching is not by
        // prefix and the count is 2. "locked/box" has no "64", so the count holds for root too.
        QTest::keyClicks(field, QStringLiteral("64"));
        QAbstractItemView* popup = completer->popup();
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(completer->completionCount(), 2);
        saveWindowWithPopup(document->window(), popup, QStringLiteral("editor-box-completion"));
        QTest::keyClick(popup, Qt::Key_Escape);
        field->clear();
        // Upper case "JAM" still finds "jammy64", so matching ignores case.
        QTest::keyClicks(field, QStringLiteral("JAM"));
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(completer->completionCount(), 1);
        QCOMPARE(
            popup->model()->index(0, 0).data().toString(),
            QStringLiteral("ubuntu/jammy64 — 20240301.0.0, 20231215.0.0 · libvirt, virtualbox"));

        // Choosing it puts the bare name in the field, and the document counts the edit.
        document->updateChangeCount(VeskDocument::ChangeType::Cleared);
        QVERIFY(!document->isDocumentEdited());
        // Down selects the only row and Return accepts it. The popup rows show the description,
        // but the field gets the bare name.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("ubuntu/jammy64"));
        QVERIFY(document->isDocumentEdited());

        // A name that is not installed is taken as typed.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("acme/not-here"));
        // Nothing matches, so no popup opens. Escape must leave the typed text in place.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QStringLiteral("acme/not-here"));
        // Copies the field into the data model, which shows an unknown name is kept rather than
        // refused.
        document->loadUIIntoDataModel();
        QCOMPARE(document->dataModel()->boxName(), QStringLiteral("acme/not-here"));
    }

    void theListFollowsTheFolder()
    {
        InstalledBoxes& boxes = InstalledBoxes::shared();
        // An empty watchError means the watch on the fixture folder was set up. The error text is
        // printed if it was not.
        QVERIFY2(boxes.watchError().isEmpty(), qPrintable(boxes.watchError()));
        addBox(QStringLiteral("hashicorp-VAGRANTSLASH-bionic64"), QStringLiteral("1.0.282"),
               QStringLiteral("virtualbox"));
        // The list updates through the folder watch, so the test polls for up to 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            names(boxes.boxes()).contains(QStringLiteral("hashicorp/bionic64")), 5000);
        QVERIFY(QDir(m_boxes + QStringLiteral("/local")).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!names(boxes.boxes()).contains(QStringLiteral("local")), 5000);
        // The model's row count must follow boxes() after each update.
        QCOMPARE(boxes.rowCount(), boxes.boxes().size());

        // Vagrant makes its boxes folder with the first box; a list made before follows it.
        QTemporaryDir fresh;
        // "vagrant.d/boxes" does not exist yet. The list must start empty and with no watch error,
        // and must still notice the folder once it is made.
        InstalledBoxes later(fresh.filePath(QStringLiteral("vagrant.d/boxes")));
        QVERIFY(later.boxes().isEmpty());
        QVERIFY(later.watchError().isEmpty());
        const QString box = fresh.filePath(QStringLiteral("vagrant.d/boxes/first/1/virtualbox"));
        QVERIFY(QDir().mkpath(box));
        QVERIFY(writeFile(box + QStringLiteral("/metadata.json"), "{}"));
        QTRY_VERIFY_WITH_TIMEOUT(names(later.boxes()) == QStringList{QStringLiteral("first")},
                                 5000);
    }

private:
    static void saveWindowWithPopup(QWidget* window, QWidget* popup, const QString& name)
    {
        // A grab of the window does not include the popup, which is a window of its own. The popup
        // is painted at its global position mapped into window coordinates.
        QPixmap picture = window->grab();
        QPainter painter(&picture);
        painter.drawPixmap(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
        painter.end();
        saveScreenshot(picture, name);
    }
};

VESK_TEST(TestBoxCompletion)
#include "TestBoxCompletion.moc"
