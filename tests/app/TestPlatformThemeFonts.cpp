#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QPlainTextEdit>
#include <QTest>

#include "QsciWidgets.h"

#include "AppDelegate.h"
#include "CodeEditorStyle.h"
#include "DocumentController.h"
#include "OutputWindowController.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "WelcomeActionButton.h"
#include "WelcomeWindowController.h"

using namespace vesk;

// Under qt6ct's platform theme with its defaults, as many Xfce, LXQt and window-manager desktops
// run Qt programs (set for this test by its CTest environment): its fonts are larger than Qt's
// own and its fixed-width font is a proportional one.
class TestPlatformThemeFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                               QStringLiteral("/platformthemes/libqt6ct.so");
        if (!QFileInfo::exists(plugin) || qgetenv("QT_QPA_PLATFORMTHEME") != "qt6ct")
            QSKIP("needs qt6ct (Debian's qt6ct package) and QT_QPA_PLATFORMTHEME=qt6ct");
    }

    // Each of the welcome window's commands shows its whole title and line.
    void welcomeTextsAreWhole()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        WelcomeWindowController* window = delegate.welcomeWindowController();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QList<WelcomeActionButton*> buttons = window->findChildren<WelcomeActionButton*>();
        QCOMPARE(buttons.size(), 3);
        for (const WelcomeActionButton* button : buttons) {
            QCOMPARE(button->shownTitle(), button->text());
            QCOMPARE(button->shownSubtitle(), button->subtitle());
        }
        test::saveScreenshot(window, QStringLiteral("welcome-qt6ct"));
        window->close();
    }

    // Code and command output stay in a font whose letters are all equally wide.
    void codeAndOutputAreFixedWidth()
    {
        QsciScintilla editor;
        configureCodeEditor(&editor, EditorMode::Ruby, EditorTheme::Slate);
        QVERIFY(editor.lexer());
        QVERIFY2(QFontInfo(editor.lexer()->defaultFont()).fixedPitch(),
                 qPrintable(QFontInfo(editor.lexer()->defaultFont()).family()));

        OutputWindowController output;
        const auto* text = test::child<QPlainTextEdit>(&output, QStringLiteral("textView"));
        QVERIFY2(QFontInfo(text->font()).fixedPitch(),
                 qPrintable(QFontInfo(text->font()).family()));
    }
};

VESK_TEST(TestPlatformThemeFonts)
#include "TestPlatformThemeFonts.moc"
