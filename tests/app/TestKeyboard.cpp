/*
 * Drives the document and Machines windows with synthetic key presses on an X11 display. It checks
 * where focus goes, what the code editors do with Tab, Return and "end", how sheets answer Escape
 * and Ctrl+Return, and that shortcuts agree across windows and stay free of text-editing keys.
 * initTestCase builds one document controller, a two-machine index and a VagrantHelper whose
 * command runner only records command lines, and every test shares them. cleanup marks each
 * document unchanged and closes it, so the next test starts without document windows. Keys go to
 * the focused widget, so each test first waits for focus to reach the widget it expects.
 */
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include "Fakes.h"
#include "QsciWidgets.h"

#include "AlertPresenter.h"
#include "BootstrapViewController.h"
#include "DocumentController.h"
#include "MachineIndexFixture.h"
#include "MachinesWindowController.h"
#include "PortForwardSheet.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "UserDefaults.h"
#include "VagrantHelper.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"

using namespace vesk;

namespace {

// Sends a key to whatever has the keyboard focus now, as the window system would.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // If nothing has focus, QVERIFY records a failure and returns from press only, so the calling
    // test carries on.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

// Returns false if the window manager does not make the window active before qWaitForWindowActive
// times out, so callers can wrap the call in QVERIFY.
bool showAndFocus(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The shortcuts of a window's menu bar actions, by the command they stand for ("actionUp" and
// the Machines window's "actionUp" are both Up).
QMap<QString, QString> shortcutsOf(QWidget* window)
{
    // The map is keyed by shortcut text, with the lowercased object name as value. Actions without
    // a shortcut or a name are skipped, and when two actions share a shortcut the one found later
    // replaces the earlier one.
    QMap<QString, QString> meanings;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->shortcut().isEmpty() || action->objectName().isEmpty())
            continue;
        meanings.insert(action->shortcut().toString(), action->objectName().toLower());
    }
    return meanings;
}

} // namespace

// Every window used from the keyboard alone, on a real X11 display with a real window manager.
class TestKeyboard : public QObject
{
    Q_OBJECT

    std::unique_ptr<DocumentController> m_documents;
    std::unique_ptr<VagrantHelper> m_helper;
    // Owned by m_helper after setCommandRunner; the test keeps this pointer to read and clear the
    // recorded command lines.
    RecordingCommandRunner* m_runner = nullptr;
    std::unique_ptr<TheMenu> m_menu;

    // Every test document window is given the same 900 by 700 size.
    VeskDocument* newDocument()
    {
        VeskDocument* document = m_documents->newDocument();
        document->window()->resize(900, 700);
        return document;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X11 display (tests/support/with-x11-desktop.sh)");
        // Starts from empty user defaults, before any controller is created.
        UserDefaults::standard().clear();
        m_documents = std::make_unique<DocumentController>();
        // An hour-long autosave delay keeps autosave from running during the tests.
        m_documents->setAutosaveDelay(60 * 60 * 1000);
        // Two machines: web, running, in /p/web, and db, powered off, in /p/shop. The filter test
        // selects db by its id bbb2222222.
        QVERIFY(test::writeIndex({{"aaa1111111", "web", "running", "/p/web"},
                                  {"bbb2222222", "db", "poweroff", "/p/shop"}}));
        m_helper = std::make_unique<VagrantHelper>(test::quietOptions());
        m_runner = new RecordingCommandRunner;
        m_helper->setCommandRunner(std::unique_ptr<VagrantCommandRunner>(m_runner));
        m_menu = std::make_unique<TheMenu>(*m_helper, false);
    }

    void cleanup()
    {
        AlertPresenter::setResponder({});
        // The change count is cleared before close, so no document counts as edited when it
        // closes.
        for (VeskDocument* document : m_documents->documents()) {
            document->updateChangeCount(VeskDocument::ChangeType::Cleared);
            document->close();
        }
    }

    // Tab is an editing key in a code editor; Ctrl+Tab and Ctrl+Shift+Tab leave it.
    void ctrlTabLeavesEveryCodeEditor_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::newRow("additional Vagrantfile lines") << "commands";
        QTest::newRow("provisioning script") << "script";
        QTest::newRow("preamble sheet") << "preamble";
    }
    void ctrlTabLeavesEveryCodeEditor()
    {
        QFETCH(QString, editor);
        VeskDocument* document = newDocument();
        QVERIFY(showAndFocus(document->window()));
        // The preamble editor lives in a sheet dialog, which must be active before its editor can
        // be looked up and focused.
        QsciScintilla* ace = nullptr;
        if (editor == QStringLiteral("commands")) {
            ace = document->vcVesk()->aceAdditionalCommands();
        } else if (editor == QStringLiteral("script")) {
            document->showBootstrap();
            ace = document->vcBoot()->aceView();
        } else {
            document->editVagrantfilePreamble();
            QTRY_VERIFY(test::child<QDialog>(document->window(), QStringLiteral("sheetPreamble"))
                            ->isActiveWindow());
            ace = test::child<QsciScintilla>(document->window(), QStringLiteral("acePreamble"));
        }
        // The editor is emptied first, so any text after Tab can only have come from the
        // indentation.
        ace->setText(QString());
        ace->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), ace);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), ace);
        QVERIFY2(!ace->text().isEmpty(), "Tab indents in the editor");

        // Ctrl+Tab must move focus out of the editor. Focus is then put back so that
        // Ctrl+Shift+Tab is also tested from inside the editor.
        press(Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget() != ace);
        ace->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), ace);
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget() != ace);
        // The preamble sheet is accepted so it does not stay open after the test.
        if (editor == QStringLiteral("preamble"))
            test::child<QDialog>(document->window(), QStringLiteral("sheetPreamble"))->accept();
    }

    // Ruby typed into the additional lines: the block's lines keep their indentation, and
    // "end" goes back to the line that opened the block when its line is done.
    void endGoesBackToItsBlock()
    {
        VeskDocument* document = newDocument();
        QVERIFY(showAndFocus(document->window()));
        QsciScintilla* ace = document->vcVesk()->aceAdditionalCommands();
        ace->setText(QString());
        ace->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), ace);
        QTest::keyClicks(ace, QStringLiteral("config.vm.provider \"libvirt\" do |lv|"));
        press(Qt::Key_Return);
        press(Qt::Key_Tab);
        QTest::keyClicks(ace, QStringLiteral("lv.memory = 1024"));
        press(Qt::Key_Return);
        // After Return the new line keeps four spaces, so "end" is first typed indented. The
        // Return after it moves "end" back to column zero, as the expected text shows.
        QTest::keyClicks(ace, QStringLiteral("end"));
        press(Qt::Key_Return);
        QTest::keyClicks(ace, QStringLiteral("config.vm.hostname = \"web\""));
        QCOMPARE(ace->text(), QStringLiteral("config.vm.provider \"libvirt\" do |lv|\n"
                                             "    lv.memory = 1024\n"
                                             "end\n"
                                             "config.vm.hostname = \"web\""));
        // A word that only begins with "end" stays where it is typed.
        press(Qt::Key_Return);
        // No Return follows "endpoint", so this only checks that typing the word leaves its four
        // spaces alone.
        press(Qt::Key_Tab);
        QTest::keyClicks(ace, QStringLiteral("endpoint = 1"));
        QVERIFY(ace->text().endsWith(QStringLiteral("\n    endpoint = 1")));
    }

    // In every sheet Escape is Cancel and Ctrl+Return the default button, wherever the focus.
    void sheetsAnswerEscapeAndCtrlReturn()
    {
        VeskDocument* document = newDocument();
        QVERIFY(showAndFocus(document->window()));

        // The first sheet is cancelled with Escape after typing 8080, so no forward is added. The
        // second reaches its next field with Tab and is confirmed with Ctrl+Return.
        document->addPortForward();
        QTRY_VERIFY(test::child<QDialog>(document->window(), QStringLiteral("sheetPortForward"))
                        ->isActiveWindow());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8080"));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!test::child<QDialog>(document->window(), QStringLiteral("sheetPortForward"))
                         ->isVisible());
        QVERIFY(document->dataModel()->portForwards().isEmpty());

        document->addPortForward();
        QTRY_VERIFY(test::child<QDialog>(document->window(), QStringLiteral("sheetPortForward"))
                        ->isActiveWindow());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8080"));
        press(Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("80"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!test::child<QDialog>(document->window(), QStringLiteral("sheetPortForward"))
                         ->isVisible());
        // One forward holding the two typed values in field order.
        QCOMPARE(document->dataModel()->portForwards(), (QList<PortForward>{{8080, 80}}));

        // In the preamble's code editor Return is a new line; Ctrl+Return saves.
        document->editVagrantfilePreamble();
        QTRY_VERIFY(test::child<QDialog>(document->window(), QStringLiteral("sheetPreamble"))
                        ->isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(),
                     test::child<QsciScintilla>(document->window(), QStringLiteral("acePreamble")));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("# one"));
        press(Qt::Key_Return);
        // A plain Return adds a line in the editor and leaves the sheet open.
        QVERIFY(
            test::child<QDialog>(document->window(), QStringLiteral("sheetPreamble"))->isVisible());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("# two"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!test::child<QDialog>(document->window(), QStringLiteral("sheetPreamble"))
                         ->isVisible());
        QCOMPARE(
            test::child<QsciScintilla>(document->window(), QStringLiteral("acePreamble"))->text(),
            QStringLiteral("# one\n# two"));
        QVERIFY(document->isDocumentEdited());
    }

    // Down leaves the filter for the rows, and the machine commands answer their keys from the
    // filter field too.
    void machinesWindowFromTheFilterField()
    {
        MachinesWindowController window(*m_menu, *m_helper);
        window.resize(900, 500);
        QVERIFY(showAndFocus(&window));
        window.filterField()->setFocus(Qt::ShortcutFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), window.filterField());
        QTest::keyClicks(window.filterField(), QStringLiteral("db"));
        // "db" leaves exactly one matching row, which Down then selects as it moves focus into the
        // table.
        QCOMPARE(window.filterModel()->rowCount(), 1);
        press(Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), window.tableView());
        QCOMPARE(window.selectedMachineIds(), QStringList{"bbb2222222"});

        window.filterField()->setFocus(Qt::ShortcutFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), window.filterField());
        m_runner->calls.clear();
        // The shortcut is read from the action, so the test follows whatever key is bound to "up".
        const QKeySequence powerOn = window.commandAction(QStringLiteral("up"))->shortcut();
        QVERIFY(!powerOn.isEmpty());
        QTest::keySequence(window.filterField(), powerOn);
        // The command runs for the selected machine only, and its key is not typed into the filter
        // field.
        QCOMPARE(m_runner->commandLines(), QStringList{"/usr/bin/true up bbb2222222"});
        QCOMPARE(window.filterField()->text(), QStringLiteral("db"));
    }

    // No window shortcut is one that a text field keeps for itself on this desktop, and a key
    // means the same command in every window.
    void shortcutsAreFreeAndMeanOneThing()
    {
        VeskDocument* document = newDocument();
        MachinesWindowController machines(*m_menu, *m_helper);
        const QMap<QString, QString> inDocument = shortcutsOf(document->window());
        const QMap<QString, QString> inMachines = shortcutsOf(&machines);
        // Requiring more than ten shortcuts in each window stops an empty map from passing the
        // checks.
        QVERIFY(inDocument.size() > 10);
        QVERIFY(inMachines.size() > 10);
        for (auto it = inDocument.cbegin(); it != inDocument.cend(); ++it) {
            if (inMachines.contains(it.key()))
                QVERIFY2(inMachines.value(it.key()) == it.value(),
                         qPrintable(QStringLiteral("%1 is %2 in a document, %3 in Machines")
                                        .arg(it.key(), it.value(), inMachines.value(it.key()))));
        }
        // A text field with focus keeps the keys it edits with; commands must not need them.
        QLineEdit field;
        // Document entries replace Machines entries on a shared key; the loop above has already
        // required them to agree.
        QMap<QString, QString> all = inMachines;
        for (auto it = inDocument.cbegin(); it != inDocument.cend(); ++it)
            all.insert(it.key(), it.value());
        // The editing actions use the same keys a text field uses, so they are left out of the
        // check.
        const QStringList editing{"actioncut",  "actioncopy", "actionpaste",
                                  "actionundo", "actionredo", "actionselectall"};
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (editing.contains(it.value()))
                continue;
            const QKeySequence keys(it.key());
            // A ShortcutOverride event is how a focused widget claims a key before shortcuts see
            // it, and only the first key of each sequence is tested. The event starts out
            // accepted, so it is ignored first, and it is accepted afterwards only if the field
            // claimed the key.
            QKeyEvent override(QEvent::ShortcutOverride, keys[0].key(),
                               keys[0].keyboardModifiers());
            override.ignore();
            QApplication::sendEvent(&field, &override);
            QVERIFY2(
                !override.isAccepted(),
                qPrintable(
                    QStringLiteral("%1 (%2) is kept by text fields").arg(it.key(), it.value())));
        }
    }
};

VESK_TEST(TestKeyboard)
#include "TestKeyboard.moc"
