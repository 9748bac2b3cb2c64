/*
 * Checks that toolbar icons in the document editor window and the machines window keep enough
 * lightness contrast against the window background under the Fusion style with a dark palette.
 * darkPalette builds that palette. contrastOn measures how far one icon's opaque pixels are from a
 * background colour. faintIcons walks every toolbar of a window and collects the actions whose
 * icons fall below the cutoff. The data-driven test runs twice: once with the palette set before
 * the windows are built, and once with it switched in after they are shown, so icons must also
 * follow a live palette change.
 */
#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>
#include <QToolBar>

#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "MachineIndexFixture.h"
#include "MachinesWindowController.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "VagrantHelper.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "WidgetTestSupport.h"

using namespace vesk;

namespace {

// Only the roles listed here are set; every other role keeps the value of a default-constructed
// QPalette.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    // The three text roles get one grey in the Disabled group only, so the Active and Inactive
    // groups keep the colours set above.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return dark;
}

// How far an icon's drawn pixels are, on average, from the toolbar behind them (0 to 255).
int contrastOn(const QIcon& icon, const QColor& background)
{
    // Renders at 16x16 and converts to ARGB32 so that pixelColor yields a real alpha value,
    // whatever image format the icon engine produced.
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0;
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels under half opacity are skipped, so an icon's empty margins and faint
            // antialiased edges do not enter the average.
            if (pixel.alpha() < 128)
                continue;
            sum += qAbs(pixel.lightness() - background.lightness());
            ++drawn;
        }
    }
    // Integer mean of the per-pixel differences: 40 drawn pixels summing to 4200 give 105. An icon
    // with no pixel at or above the alpha cutoff yields 0, so it counts as faint.
    return drawn ? int(sum / drawn) : 0;
}

QStringList faintIcons(QWidget* window)
{
    QStringList faint;
    // The colour is read at call time, so after a palette switch the icons are measured against
    // the new background.
    const QColor background = window->palette().color(QPalette::Window);
    for (QToolBar* toolbar : window->findChildren<QToolBar*>()) {
        for (QAction* action : toolbar->actions()) {
            if (action->isSeparator() || action->icon().isNull())
                continue;
            // 100 out of a possible 255 is the cutoff; the action's text names the offending icon
            // in the failure output.
            if (contrastOn(action->icon(), background) < 100)
                faint.append(action->text());
        }
    }
    return faint;
}

} // namespace

// Toolbar icons stay visible when the desktop's palette is dark (Fusion with a dark palette, as
// a dark theme gives it), also when the palette changes while the windows are open.
class TestDarkPalette : public QObject
{
    Q_OBJECT

    QPalette m_original;

private Q_SLOTS:
    // The palette is saved before anything changes it, so that cleanupTestCase and each data row
    // can restore it.
    void initTestCase()
    {
        m_original = QApplication::palette();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    void cleanupTestCase() { QApplication::setPalette(m_original); }

    void documentAndMachinesWindows_data()
    {
        QTest::addColumn<bool>("darkFirst");
        QTest::newRow("dark from the start") << true;
        QTest::newRow("switched to dark while open") << false;
    }
    void documentAndMachinesWindows()
    {
        QFETCH(bool, darkFirst);
        // The dark-first row installs the dark palette before any window exists; the other row
        // starts from the saved palette and switches later.
        QApplication::setPalette(darkFirst ? darkPalette() : m_original);
        test::EditorWorld world;
        VeskDocument* document = test::openRealisticDocument(
            world, world.folder(QStringLiteral("shop/web")) + QStringLiteral("/web.vesk"));
        QVERIFY(document);
        // Two machines go into the index, and one of them is selected below, so the machines
        // window has rows and a selection while its toolbar is measured.
        QVERIFY(test::writeIndex({{"aaa1111111", "web", "running", "/p/web", "debian/bookworm64"},
                                  {"bbb2222222", "db", "poweroff", "/p/shop", "ubuntu/jammy64"}}));
        VagrantHelper helper(test::quietOptions());
        TheMenu menu(helper, false);
        MachinesWindowController machines(menu, helper);
        machines.resize(900, 360);
        machines.show();
        machines.selectMachines({"aaa1111111"});
        // Switching the palette while both windows are already shown exercises the live-update
        // path; processEvents then delivers the resulting change events before the icons are
        // measured.
        if (!darkFirst)
            QApplication::setPalette(darkPalette());
        QApplication::processEvents();

        QCOMPARE(faintIcons(document->window()), QStringList());
        QCOMPARE(faintIcons(&machines), QStringList());
        // Screenshots are taken only in the dark-first row, after a resize that gives the saved
        // editor image a fixed size.
        if (darkFirst) {
            document->window()->resize(900, 680);
            QApplication::processEvents();
            test::saveScreenshot(document->window(), QStringLiteral("editor-window-dark"));
            test::saveScreenshot(&machines, QStringLiteral("machines-window-dark"));
        }
        // Restores the saved palette so the next row, and the next test class, start from it.
        QApplication::setPalette(m_original);
    }
};

VESK_TEST(TestDarkPalette)
#include "TestDarkPalette.moc"
