/*
 * Tests the About window controller with a recording workspace in place of the desktop. init
 * installs a fresh RecordingWorkspace as the shared one and keeps a raw pointer to read its calls;
 * cleanup removes it and resets the application version a test may have set. The tests cover
 * dragging the window, the version label, the two page buttons, a failed page open, closing with
 * Escape, and a screenshot.
 */
#include <QCoreApplication>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "AboutWindowController.h"
#include "ApplicationInfo.h"
#include "Fakes.h"
#include "TestMain.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;

class TestAboutWindow : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;

private Q_SLOTS:
    void init()
    {
        test::giveServiceAddresses();
        auto workspace = std::make_unique<RecordingWorkspace>();
        // The pointer stays valid after ownership moves, until cleanup replaces the shared
        // workspace.
        m_workspace = workspace.get();
        Workspace::setShared(std::move(workspace));
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        QCoreApplication::setApplicationVersion(QString());
    }

    // No title bar: dragging the background with the left button moves the window (where the
    // window manager does not move it itself); another button does not.
    void theBackgroundMovesTheWindow()
    {
        AboutWindowController window;
        window.setup();
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The start is read after exposure, in frame coordinates, since the window manager may not
        // keep the requested position.
        const QPoint start = window.frameGeometry().topLeft();
        // Each event carries both the local and global position and is delivered synchronously to
        // the window, bypassing the window system.
        const auto send = [&window](QEvent::Type type, QPoint at, Qt::MouseButton button,
                                    Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), QPointF(window.mapToGlobal(at)), button, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(&window, &event);
        };
        // A right-button drag by (50, 30) must leave the window where it was.
        send(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseMove, {60, 40}, Qt::NoButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, {60, 40}, Qt::RightButton, Qt::NoButton);
        QCOMPARE(window.frameGeometry().topLeft(), start);
        send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, {60, 40}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {60, 40}, Qt::LeftButton, Qt::NoButton);
        // A left drag from (10, 10) to (60, 40) is a move of (50, 30); QTRY allows the move to
        // take effect after the events.
        QTRY_COMPARE(window.frameGeometry().topLeft(), start + QPoint(50, 30));
    }

    void versionLabel_data()
    {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short version string") << "2.1"
                                              << "Version 2.1";
        QTest::newRow("three parts") << "1.10.3"
                                     << "Version 1.10.3";
        // An empty announced version expects the label to fall back to applicationVersion().
        QTest::newRow("none announced: the build's own")
            << "" << QStringLiteral("Version ") + applicationVersion();
    }
    void versionLabel()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, expected);
        QCoreApplication::setApplicationVersion(shortVersion);
        AboutWindowController window;
        auto* label = window.findChild<QLabel*>(QStringLiteral("lblVersion"));
        QVERIFY(label);
        QCOMPARE(label->text(), expected);
    }

    void buttonsOpenTheirPages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::newRow("acknowledgments") << "btnAcknowledgments"
                                         << "/vesk/acknowledgments/";
        QTest::newRow("support") << "btnSupport"
                                 << "/support/";
    }
    void buttonsOpenTheirPages()
    {
        QFETCH(QString, button);
        QFETCH(QString, page);
        AboutWindowController window;
        window.show();
        auto* pushButton = window.findChild<QPushButton*>(button);
        QVERIFY(pushButton);
        QTest::mouseClick(pushButton, Qt::LeftButton);
        // Exactly one workspace call is expected, an openUrl of productPage(page).
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.at(0).kind, QStringLiteral("openUrl"));
        QCOMPARE(m_workspace->calls.at(0).target, productPage(page));
        // The window stays open after opening a page.
        QVERIFY(window.isVisible());
    }

    void failedPageOpenIsNotReported()
    {
        // The workspace reports failure; support() is called on a hidden window, and no
        // QMessageBox may appear among the top-level widgets.
        m_workspace->result = false;
        AboutWindowController window;
        window.support();
        QCOMPARE(m_workspace->calls.size(), 1);
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QMessageBox*>(widget));
    }

    void closingTellsTheOwner()
    {
        AboutWindowController window;
        window.show();
        QSignalSpy closed(&window, &AboutWindowController::windowClosed);
        QTest::keyClick(&window, Qt::Key_Escape);
        // Escape must emit windowClosed exactly once and hide the window.
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window.isVisible());
    }

    void screenshot()
    {
        // A fixed version keeps the screenshot's text the same on every run.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.1"));
        AboutWindowController window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // saveScreenshot returns the saved path, and an empty result means it failed.
        QVERIFY(!test::saveScreenshot(&window, QStringLiteral("about")).isEmpty());
    }
};

VESK_TEST(TestAboutWindow)
#include "TestAboutWindow.moc"
