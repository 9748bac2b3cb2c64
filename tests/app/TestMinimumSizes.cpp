/*
 * Opens each of the application's windows with some content, shrinks it as far as it will go, and
 * checks that it keeps a minimum size, has no overlapping widgets and cuts off no text. check does
 * this for one window, and windows runs it over every window in turn. Main windows must also stay
 * at least a usable size, and the welcome window is also tried at three fixed tile sizes. A
 * screenshot is saved at each size so a failing layout can be looked at.
 */
#include <QApplication>
#include <QTest>

#include "AboutWindowController.h"
#include "AtlasHelper.h"
#include "AtlasLoginWindowController.h"
#include "BoxesWindow.h"
#include "DocumentController.h"
#include "DownloadWindowController.h"
#include "EditorTestSupport.h"
#include "MachineIndexFixture.h"
#include "MachinesWindowController.h"
#include "NewsletterWindowController.h"
#include "OFController.h"
#include "OutputWindowController.h"
#include "PreferencesDialog.h"
#include "ShareOutputWindowController.h"
#include "SoftwareUpdateDialog.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "VagrantHelper.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "WelcomeWindowController.h"
#include "WidgetTestSupport.h"

using namespace vesk;

// Every window has a minimum size, and at that size nothing in it overlaps or is cut off.
class TestMinimumSizes : public QObject
{
    Q_OBJECT

    // `usable`: what a main window needs at least to be worked in.
    void check(QWidget* window, const QString& name, QSize usable = {})
    {
        // The window is shown and exposed first so its layout has computed real geometry before
        // any size or hint is read.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // An explicit minimumSize wins, but when none is set it is empty, and the layout's
        // minimumSizeHint is then the limit Qt enforces.
        const QSize minimum =
            window->minimumSize().isEmpty() ? window->minimumSizeHint() : window->minimumSize();
        QVERIFY2(!minimum.isEmpty(), qPrintable(name + QStringLiteral(" has no minimum size")));
        // With the default empty usable size, only the existence of a minimum is required.
        // Otherwise both sides must reach it, so a minimum of 580x420 fails against 600x400 on
        // width alone.
        QVERIFY2(usable.isEmpty() ||
                     (minimum.width() >= usable.width() && minimum.height() >= usable.height()),
                 qPrintable(QStringLiteral("%1 shrinks to %2x%3")
                                .arg(name)
                                .arg(minimum.width())
                                .arg(minimum.height())));
        // Asking for 1x1 makes Qt clamp the window to its minimum, and processEvents lets the
        // resize and relayout finish before width and height are read.
        window->resize(1, 1);
        QApplication::processEvents();
        QVERIFY2(window->width() >= minimum.width() && window->height() >= minimum.height(),
                 qPrintable(name + QStringLiteral(" shrinks below its minimum")));
        // The overlap is found before the screenshot is saved, and the verdict comes after it, so
        // the image is written even when the check fails.
        const QString overlap = test::firstOverlap(window);
        test::saveScreenshot(window, QStringLiteral("minimum-") + name);
        QVERIFY2(overlap.isEmpty(), qPrintable(name + QStringLiteral(": ") + overlap));
        // showsAllItsText writes into cut a description of the text that does not fit, which then
        // becomes the failure message.
        QString cut;
        QVERIFY2(test::showsAllItsText(window, &cut),
                 qPrintable(name + QStringLiteral(": ") + cut));
    }

private Q_SLOTS:
    void windows()
    {
        // The document window is measured with a document opened through openRealisticDocument
        // rather than an empty form.
        test::EditorWorld world;
        VeskDocument* document = test::openRealisticDocument(
            world, world.folder(QStringLiteral("shop/web")) + QStringLiteral("/web.vesk"));
        check(document->window(), QStringLiteral("document"), QSize(600, 400));

        // One running machine is written to the machine index before the machines window is built,
        // so the window is measured with a populated row.
        QVERIFY(
            test::writeIndex({{"aaa1111111", "web", "running", "/p/web", "debian/bookworm64"}}));
        VagrantHelper helper(test::quietOptions());
        TheMenu menu(helper, false);
        MachinesWindowController machines(menu, helper);
        check(&machines, QStringLiteral("machines"), QSize(600, 300));

        WelcomeWindowController welcome(world.controller());
        check(&welcome, QStringLiteral("welcome"));
        // Tiles of a tiling window manager (sway, i3): a third, a half and a quarter of common
        // screens. The window takes the tile's size and still shows everything.
        for (const QSize tile : {QSize(440, 760), QSize(640, 700), QSize(960, 520)}) {
            // resize must give exactly the tile, as the QCOMPARE below checks, which only holds
            // when the minimum fits inside it; the 440-wide tile is the tightest for width.
            welcome.resize(tile);
            QApplication::processEvents();
            const QString name =
                QStringLiteral("welcome-tile-%1x%2").arg(tile.width()).arg(tile.height());
            // Only width is compared with the minimum here; the exact size comparison next also
            // catches a height that could not shrink to 520 or 700.
            QVERIFY2(welcome.minimumSize().width() <= tile.width(), qPrintable(name));
            QCOMPARE(welcome.size(), tile);
            test::saveScreenshot(&welcome, name);
            const QString overlap = test::firstOverlap(&welcome);
            QVERIFY2(overlap.isEmpty(), qPrintable(name + QStringLiteral(": ") + overlap));
            QString cut;
            QVERIFY2(test::showsAllItsText(&welcome, &cut),
                     qPrintable(name + QStringLiteral(": ") + cut));
        }
        BoxesWindow boxes;
        check(&boxes, QStringLiteral("boxes"), QSize(500, 250));
        AboutWindowController about;
        about.setup();
        check(&about, QStringLiteral("about"));
        DownloadWindowController download;
        check(&download, QStringLiteral("download"));
        SoftwareUpdateDialog update;
        check(&update, QStringLiteral("software-update"));
        PreferencesDialog preferences;
        check(&preferences, QStringLiteral("preferences"));
        OutputWindowController output;
        // The output and share windows get a line of command output first, so their text views are
        // measured holding text.
        output.addOutput(QStringLiteral("==> web: Booting the machine...\n"));
        check(&output, QStringLiteral("output"), QSize(400, 200));
        ShareOutputWindowController share;
        share.setURL(QStringLiteral("http://happy-cat-1234.vagrantshare.com"));
        share.addOutput(QStringLiteral("==> web: Your Vagrant Share is running!\n"));
        check(&share, QStringLiteral("share"));
        NewsletterWindowController newsletter;
        check(&newsletter, QStringLiteral("newsletter"));
        AtlasLoginWindowController atlas(AtlasHelper::sharedInstance());
        check(&atlas, QStringLiteral("atlas-login"));
        OFController feedback;
        check(&feedback, QStringLiteral("feedback"));
    }
};

VESK_TEST(TestMinimumSizes)
#include "TestMinimumSizes.moc"
