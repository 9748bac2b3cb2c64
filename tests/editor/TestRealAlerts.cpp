/*
 * Drives the document controller through the Up, close, quit, session-end, save-panel and
 * external-change flows while the questions are real modal message boxes, found with shownAlert
 * and answered with pressAlertButton. Each test builds its own EditorWorld and clears the
 * AlertPresenter responder first, so the code under test must show a question and wait for it.
 * Each test checks what is on disk, in the runner and in DocumentRecovery both while the question
 * is open and after the click, so nothing may be decided before the answer.
 */
#include "TestMain.h"
#include "DocumentSafetySupport.h"

// The close, quit, logout and external-change paths with the real, asynchronous alerts,
// answered the way a user answers them: after they appear, with a click.
class TestRealAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Up from the window with a hand-written bootstrap.sh: the real question is on screen, and
    // nothing is written and nothing is run before the answer.
    void replaceQuestionWaitsForTheAnswer()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        // kHour as the autosave delay keeps timed autosave out of the test, so any write seen here
        // comes from the flow under test.
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("up/db.vesk"));
        // The script sits in the same folder as the copied document, which is where the Up action
        // looks for it.
        const QString script = QFileInfo(path).dir().filePath(QStringLiteral("bootstrap.sh"));
        QVERIFY(writeFile(script, "apt-get install -y mine\n"));
        VeskDocument* document = world.controller().openDocument(path);
        world.runner().completeAtOnce = true;
        // Cancel comes first, so the second pass must meet the same question again; only the
        // Replace pass may go on to bring anything up.
        for (const QString& answer : {QStringLiteral("Cancel"), QStringLiteral("Replace")}) {
            test::control<QAction>(document, QStringLiteral("actionUp"))->trigger();
            QMessageBox* alert = shownAlert();
            QVERIFY(alert);
            QVERIFY(alert->text().startsWith(QStringLiteral("“bootstrap.sh” in ")));
            // Cancel as the default button means pressing Return never replaces the user's script.
            QCOMPARE(alert->defaultButton()->text(), QStringLiteral("Cancel"));
            // Only the check ran, nothing was brought up.
            for (const QString& line : world.runner().commandLines())
                QVERIFY2(!line.endsWith(QStringLiteral(" up")), qPrintable(line));
            // The hand-written script is byte for byte untouched while the question is open.
            QCOMPARE(readFile(script), QByteArray("apt-get install -y mine\n"));
            QVERIFY(pressAlertButton(alert, answer));
            // The loop goes on only once the alert is gone, so the next trigger cannot find a
            // stale box.
            QTRY_VERIFY(!shownAlert(0));
        }
        // After Replace, the most recent runner call is the one whose command line ends with "
        // up"; QTRY waits for it because the answer is handled asynchronously.
        QTRY_VERIFY(
            !world.runner().calls.isEmpty() &&
            world.runner().calls.last().command.commandLine.endsWith(QStringLiteral(" up")));
        // Replace keeps the user's own script next to it with an .orig suffix.
        QCOMPARE(readFile(script + QStringLiteral(".orig")),
                 QByteArray("apt-get install -y mine\n"));
    }

    void closeWaitsForTheAnswer()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("typed"));
        // Autosave keeps the typed untitled document in the recovery folder before the window is
        // closed, so the test can check that Don't Save removes that entry.
        QTRY_COMPARE(DocumentRecovery::pending().size(), 1);
        document->window()->close();
        QMessageBox* alert = shownAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(),
                 QStringLiteral("Do you want to save the changes you made to “Untitled”?"));
        // The window is still counted as open while the question waits.
        QCOMPARE(world.controller().documents().size(), 1); // nothing decided before the answer
        QVERIFY(pressAlertButton(alert, QStringLiteral("Don't Save")));
        QTRY_VERIFY(world.controller().documents().isEmpty());
        // Don't Save also discards the recovery copy.
        QVERIFY(DocumentRecovery::pending().isEmpty());
    }

    void quitWaitsForTheAnswer()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* saved = world.controller().openDocument(path);
        typeInto(saved->vcVesk()->txtBoxName(), QStringLiteral("quit/box"));
        VeskDocument* untitled = world.controller().newDocument();
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("typed"));

        // An empty optional means "not answered yet", which is different from both true and false.
        std::optional<bool> terminate;
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        QMessageBox* alert = shownAlert();
        QVERIFY(alert);
        QVERIFY(!terminate);
        // The document that has a file is already written by the time the question is shown, and
        // nothing is answered yet.
        QCOMPARE(boxOnDisk(path), QStringLiteral("quit/box"));
        QVERIFY(pressAlertButton(alert, QStringLiteral("Cancel")));
        // Cancel answers false, and the saved document stays open even though it was written.
        QTRY_COMPARE(terminate, std::optional<bool>(false));
        // Written, and still open: Cancel keeps every window.
        QCOMPARE(world.controller().documents(), (QList<VeskDocument*>{saved, untitled}));

        // A second quit request starts from an unanswered state; Don't Save for the untitled one
        // lets termination go ahead.
        terminate.reset();
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        QVERIFY((alert = shownAlert()));
        QVERIFY(pressAlertButton(alert, QStringLiteral("Don't Save")));
        QTRY_COMPARE(terminate, std::optional<bool>(true));
    }

    // Logout and termination signals: nothing asked, nothing lost, nothing waits.
    void sessionEndAsksNothing()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* saved = world.controller().openDocument(path);
        typeInto(saved->vcVesk()->txtBoxName(), QStringLiteral("logout/box"));
        const QString changedPath =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("other.vesk"));
        VeskDocument* changed = world.controller().openDocument(changedPath);
        typeInto(changed->vcVesk()->txtBoxName(), QStringLiteral("mine"));
        QVERIFY(writeFile(changedPath, theirVersion(changedPath, QStringLiteral("theirs"))));
        VeskDocument* untitled = world.controller().newDocument();
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("untitled/box"));

        int quits = 0;
        // The lambda counts how often SessionEnd asks the application to quit.
        SessionEnd sessionEnd(*qApp, world.controller(), [&quits] { ++quits; });
        auto* manager = qApp->findChild<QSessionManager*>();
        QVERIFY2(manager, "the application has no session manager");
        // Emitting commitDataRequest directly stands in for a logout request from the desktop
        // session.
        Q_EMIT qApp->commitDataRequest(*manager);

        // Checked before the event loop runs again: the handler itself asked nothing.
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<QMessageBox*>(window) && window->isVisible()));
        // The commit request quits nothing and closes nothing: all three documents stay open.
        QCOMPARE(quits, 0);
        QCOMPARE(world.controller().documents().size(), 3);
        // The document with a file of its own is written in place.
        QCOMPARE(boxOnDisk(path), QStringLiteral("logout/box"));
        // Theirs stays on disk; ours and the untitled one are in the recovery folder.
        QCOMPARE(boxOnDisk(changedPath), QStringLiteral("theirs"));
        // Both kept entries are collected by box name and sorted, so the check does not depend on
        // the order in which they were stored.
        QStringList kept;
        for (const DocumentRecovery::Entry& entry : DocumentRecovery::pending())
            kept.append(
                QJsonDocument::fromJson(entry.content)[QStringLiteral("boxName")].toString());
        kept.sort();
        QCOMPARE(kept, (QStringList{QStringLiteral("mine"), QStringLiteral("untitled/box")}));

        // The session may yet go on: the change there is then asked about as usual.
        QMessageBox* question = shownAlert();
        QVERIFY(question);
        QVERIFY(pressAlertButton(question, QStringLiteral("Reload")));
        QTRY_COMPARE(changed->vcVesk()->txtBoxName()->text(), QStringLiteral("theirs"));

        // systemd ends a session with SIGTERM: the same, then the application quits.
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("after/signal"));
        ::raise(SIGTERM);
        // The signal is handled asynchronously, so QTRY waits for the quit callback.
        QTRY_COMPARE(quits, 1);
        QVERIFY(!shownAlert(100));
        // After the signal, a single recovery entry remains, and it holds the text typed after the
        // reload.
        QCOMPARE(DocumentRecovery::pending().size(), 1);
        bool found = false;
        for (const DocumentRecovery::Entry& entry : DocumentRecovery::pending())
            found = found || entry.content.contains("after/signal");
        QVERIFY(found);
    }

    // The real save panel: typing "notes" where notes.vesk exists asks about notes.vesk.
    void savePanelAsksAboutTheFinalName()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        FilePanels::setResponder({});
        const QString folder = world.folder(QStringLiteral("s"));
        QVERIFY(writeFile(folder + QStringLiteral("/notes.vesk"), "someone else's notes"));
        VeskDocument* document = world.controller().newDocument();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine"));

        QString question;
        int panels = 0;
        // Step polls every 100 ms while saveDocument runs the modal panel. On the first panel it
        // types a name without an extension and accepts. On the replace question it records the
        // text and presses Cancel. When the panel comes back, it rejects the panel and stops
        // rescheduling.
        std::function<void()> step = [&] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (panel && panels == 0) {
                ++panels;
                panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(folder + QStringLiteral("/notes"));
                // The accept is queued so that it runs after step returns, not inside it.
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
            } else if (QMessageBox* alert = shownAlert(0); alert && question.isEmpty()) {
                question = alert->text();
                pressAlertButton(alert, QStringLiteral("Cancel"));
            } else if (panel && !question.isEmpty()) {
                ++panels;
                panel->reject(); // back in the panel after "Cancel"; give up
                return;
            }
            QTimer::singleShot(100, step);
        };
        QTimer::singleShot(100, step);
        // A save that ends in a rejected panel reports failure.
        QVERIFY(!document->saveDocument());
        QCOMPARE(question,
                 QStringLiteral("“notes.vesk” already exists. Do you want to replace it?"));
        // Two panels were seen: Cancel on the question leads back into the panel rather than
        // ending the save.
        QCOMPARE(panels, 2);
        QCOMPARE(readFile(folder + QStringLiteral("/notes.vesk")),
                 QByteArray("someone else's notes"));
        // The document stays edited, and the existing notes.vesk is unchanged.
        QVERIFY(document->isDocumentEdited());
    }

    // A session manager follows its commit request with a quit, which closes every window: that
    // asks nothing either, and the recovery copies stay for the next start.
    void quitAfterLogoutAsksNothing()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        VeskDocument* untitled = world.controller().newDocument();
        typeInto(untitled->vcVesk()->txtBoxName(), QStringLiteral("kept/box"));
        SessionEnd sessionEnd(*qApp, world.controller(), [] {});
        // The commit request is sent first, so the quit that follows takes the session-end path.
        Q_EMIT qApp->commitDataRequest(*qApp->findChild<QSessionManager*>());
        std::optional<bool> terminate;
        world.controller().applicationShouldTerminate([&](bool answer) { terminate = answer; });
        // A plain QCOMPARE rather than QTRY: after the commit request, termination is answered at
        // once without waiting for any click.
        QCOMPARE(terminate, std::optional<bool>(true));
        QVERIFY(!shownAlert(200));
        QCOMPARE(DocumentRecovery::pending().size(), 1);
        QVERIFY(DocumentRecovery::pending().first().content.contains("kept/box"));
    }

    // While the question is open, autosave writes nothing over the other program's version.
    void externalChangeQuestionHoldsAutosave()
    {
        EditorWorld world;
        AlertPresenter::setResponder({});
        world.controller().setAutosaveDelay(kHour);
        const QString path =
            world.copyFixture(QStringLiteral("version2.vesk"), QStringLiteral("db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        // The window is shown at a fixed size so the screenshot of the question is the same on
        // every run.
        document->window()->resize(760, 560);
        document->window()->show();
        typeInto(document->vcVesk()->txtBoxName(), QStringLiteral("mine/box"));
        // Overwriting the open file from outside is what brings up the changed-by-another-program
        // question.
        QVERIFY(writeFile(path, theirVersion(path, QStringLiteral("theirs/box"))));
        QMessageBox* alert = shownAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("“db.vesk” was changed by another program."));
        saveScreenshot(alert, QStringLiteral("document-changed-question"));
        // Autosave is called directly while the question is open, and the other program's version
        // must survive it.
        document->autosave();
        QCOMPARE(boxOnDisk(path), QStringLiteral("theirs/box"));
        // Meanwhile a crash would lose nothing: the window's version is in the recovery folder.
        QCOMPARE(DocumentRecovery::pending().size(), 1);
        QVERIFY(DocumentRecovery::pending().first().content.contains("mine/box"));
        QVERIFY(pressAlertButton(alert, QStringLiteral("Keep My Changes")));
        // Keep My Changes writes the window's version over theirs, and the document is then no
        // longer edited.
        QTRY_COMPARE(boxOnDisk(path), QStringLiteral("mine/box"));
        QVERIFY(!document->isDocumentEdited());
    }
};

VESK_TEST(TestRealAlerts)
#include "TestRealAlerts.moc"
