/*
 * Tests the document commands (Export, Check, Up, Reload, SSH) against an EditorWorld whose alerts
 * and panels answer from queued replies and whose runner and workspace record every call. Each
 * test builds its own world, drives a VeskDocument through its public commands, then checks four
 * things: the alerts raised, the command lines the runner received, the workspace calls, and the
 * files left on disk. Together they cover the unsaved-document alert, the installed-component
 * alerts and their suppression settings, folders Up refuses, and the export Up does before it
 * runs. They also cover the code review that stands before code from elsewhere, and the wiring of
 * menu and toolbar actions. Data-driven tests pair a _data slot with columns read by QFETCH or
 * QTEST.
 */
#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include "DocumentExport.h"
#include "CodeReviewSheet.h"
#include "DataModel.h"
#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "Settings.h"
#include "SoftwareInstaller.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetTestSupport.h"
#include "VagrantHelper.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "Workspace.h"

using namespace vesk;
using namespace vesk::test;

// Each slot makes a fresh EditorWorld, so runner, workspace and alert records start empty. Files
// written under the real home folder are removed by the test that wrote them.
class TestDocumentCommands : public QObject
{
    Q_OBJECT

    static void run(VeskDocument* document, const QString& command)
    {
        // Maps a row's command name to the document call. Any name other than export, up or reload
        // falls through to SSH, which is how the "ssh" rows reach it.
        if (command == QStringLiteral("export"))
            document->exportVagrantfile();
        else if (command == QStringLiteral("up"))
            document->up();
        else if (command == QStringLiteral("reload"))
            document->reload();
        else
            document->SSH();
    }

private Q_SLOTS:
    // One row per command, each with the informative text its unsaved alert must carry; the
    // message title and buttons are the same for all four.
    void unsavedDocumentStopsEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("informative");
        QTest::newRow("export")
            << "export"
            << "You must save your Vesk document before you can export a Vagrantfile.";
        QTest::newRow("up")
            << "up"
            << "You must save your Vesk document before you can up the virtual machine.";
        QTest::newRow("reload")
            << "reload"
            << "You must save your Vesk document before you can reload the virtual machine.";
        QTest::newRow("SSH")
            << "ssh"
            << "You must save your Vesk document before you can log into the virtual machine.";
    }
    // A new document has no file name, so each command stops at the not-saved alert. Answering
    // Cancel must then leave the save panel unasked and the runner and workspace untouched.
    void unsavedDocumentStopsEveryCommand()
    {
        QFETCH(QString, command);
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        // The answer is queued before the command, because the alert is raised and answered within
        // run(), as the count checked right after it shows.
        world.alerts.answer(QStringLiteral("Cancel"));
        run(document, command);
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText, QStringLiteral("Vesk Document Not Saved"));
        // QTEST compares against the "informative" column of the current row.
        QTEST(world.alerts.last().informativeText, "informative");
        QCOMPARE(world.alerts.last().buttons,
                 (QStringList{QStringLiteral("Save..."), QStringLiteral("Cancel")}));
        QVERIFY(world.panels.asked.isEmpty());
        QVERIFY(world.runner().calls.isEmpty());
        QVERIFY(world.workspace().calls.isEmpty());
    }

    // Save... saves the document to the path the panel gives, but the interrupted Up is not
    // resumed: no runner call and no Vagrantfile.
    void unsavedAlertSaveButtonSavesButDoesNotResume()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        const QString path = world.folder(QStringLiteral("p/web")) + QStringLiteral("/web.vesk");
        // The save panel will return this path when asked, standing in for the user picking a
        // file.
        world.panels.answer(path);
        world.alerts.answer(QStringLiteral("Save..."));
        document->up();
        QVERIFY(world.alerts.settle());
        QCOMPARE(document->fileName(), path);
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(world.runner().calls.isEmpty());
        // No Vagrantfile beside the saved document shows that Up's export did not run either.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).dir().filePath(QStringLiteral("Vagrantfile"))));
    }

    // Columns are Vagrant installed, VirtualBox installed, the two suppression settings, and the
    // expected alert title, empty for none. With both missing the VirtualBox alert comes first;
    // suppressing it lets the Vagrant alert through; suppressing both gives no alert.
    void componentCheck_data()
    {
        QTest::addColumn<bool>("vagrant");
        QTest::addColumn<bool>("virtualBox");
        QTest::addColumn<bool>("suppressVirtualBox");
        QTest::addColumn<bool>("suppressVagrant");
        QTest::addColumn<QString>("alert");
        QTest::newRow("both installed") << true << true << false << false << "";
        QTest::newRow("VirtualBox missing")
            << true << false << false << false << "VirtualBox Is Not Installed";
        QTest::newRow("both missing: VirtualBox first")
            << false << false << false << false << "VirtualBox Is Not Installed";
        QTest::newRow("Vagrant missing")
            << false << true << false << false << "Vagrant Is Not Installed";
        QTest::newRow("VirtualBox suppressed, Vagrant missing")
            << false << false << true << false << "Vagrant Is Not Installed";
        QTest::newRow("both suppressed") << false << false << true << true << "";
    }
    // componentsCheck returns true exactly when no alert was raised, which is why its result is
    // compared with alert.isEmpty().
    void componentCheck()
    {
        QFETCH(bool, vagrant);
        QFETCH(bool, virtualBox);
        QFETCH(bool, suppressVirtualBox);
        QFETCH(bool, suppressVagrant);
        QFETCH(QString, alert);
        EditorWorld world;
        // The first argument is whether Vagrant is installed, the second whether VirtualBox is.
        world.setInstalled(vagrant, virtualBox);
        // Both settings are written in every row, so no row inherits another row's suppression.
        settings::suppressVirtualBoxNotInstalledWarning.setValue(suppressVirtualBox);
        settings::suppressVagrantNotInstalledWarning.setValue(suppressVagrant);
        VeskDocument* document = world.controller().newDocument();
        // No is queued so a raised alert closes without opening a page or calling a hook.
        world.alerts.answer(QStringLiteral("No"));

        QCOMPARE(document->componentsCheck(), alert.isEmpty());
        QCOMPARE(world.alerts.titles(), alert.isEmpty() ? QStringList() : QStringList{alert});
    }

    // Any provider counts: Debian's own vagrant-libvirt (installed by the set-up) with no
    // VirtualBox runs Up without a word; Check needs no provider at all.
    void otherProvidersCount()
    {
        // Skipped rather than failed where the plugin's registration file is absent, since the
        // result depends on the system's vagrant plugins.
        if (!QFile::exists(
                QStringLiteral("/usr/share/vagrant-plugins/plugins.d/vagrant-libvirt.json")))
            QSKIP("vagrant-libvirt is not installed (scripts/setup.sh installs it)");
        EditorWorld world;
        world.setInstalled(true, false, true);
        VeskDocument* document = world.controller().newDocument();
        // VirtualBox is reported missing, yet the check passes and no alert is shown.
        QVERIFY(document->componentsCheck());
        QVERIFY(world.alerts.titles().isEmpty());
    }
    // With VirtualBox missing, Check still runs: no component alert, and the runner gets exactly
    // one command ending in validate.
    void checkNeedsNoProvider()
    {
        EditorWorld world;
        world.setInstalled(true, false);
        const QString path = world.folder(QStringLiteral("p/web")) + QStringLiteral("/web.vesk");
        world.panels.answer(path);
        VeskDocument* document = world.controller().newDocument();
        // saveDocument takes its path from the queued panel answer, giving the document a folder
        // to check in.
        QVERIFY(document->saveDocument());
        document->check();
        QVERIFY(world.alerts.titles().isEmpty());
        // Polled, since the validate call may reach the runner only after the event loop turns.
        QTRY_COMPARE(world.runner().calls.size(), 1);
        QVERIFY(world.runner().commandLines().first().endsWith(QStringLiteral(" validate")));
    }

    // Columns are which component is missing, the button pressed, the suppression tick, the page
    // Install... should open (empty for none), the os-release contents, and the provider the
    // VirtualBox alert offers. Ubuntu rows offer VirtualBox; the Debian and Fedora rows offer
    // libvirt instead.
    void componentAlertButtons_data()
    {
        QTest::addColumn<bool>("virtualBoxMissing");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("suppress");
        QTest::addColumn<QString>("openedUrl");
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("offer");
        const QByteArray ubuntu("ID=ubuntu\nID_LIKE=debian\n");
        QTest::newRow("VirtualBox: Install... opens its download page")
            << true << "Install..." << false << "https://www.virtualbox.org/wiki/Downloads"
            << ubuntu << "VirtualBox";
        QTest::newRow("VirtualBox: No with the box ticked")
            << true << "No" << true << "" << ubuntu << "VirtualBox";
        QTest::newRow("Debian has no VirtualBox: libvirt is offered")
            << true << "No" << false << "" << QByteArray("ID=debian\n")
            << "libvirt, this system's provider,";
        QTest::newRow("so has Fedora") << true << "No" << false << "" << QByteArray("ID=fedora\n")
                                       << "libvirt, this system's provider,";
        QTest::newRow("Vagrant: Install... ticked")
            << false << "Install..." << true << "https://developer.hashicorp.com/vagrant/downloads"
            << ubuntu << "";
        QTest::newRow("Vagrant: No") << false << "No" << false << "" << ubuntu << "";
    }
    void componentAlertButtons()
    {
        QFETCH(bool, virtualBoxMissing);
        QFETCH(QString, button);
        QFETCH(bool, suppress);
        QFETCH(QString, openedUrl);
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, offer);
        EditorWorld world;
        // A fake os-release in the test folder decides which provider the alert offers.
        const QString release = world.folder() + QStringLiteral("/os-release");
        QVERIFY(test::writeFile(release, osRelease));
        SoftwareInstaller::setOsReleasePath(release);
        // The guard puts back /etc/os-release on every exit, including an early return from a
        // failed QVERIFY, so later tests read the real file.
        const auto restore = qScopeGuard(
            [] { SoftwareInstaller::setOsReleasePath(QStringLiteral("/etc/os-release")); });
        // Exactly one component is missing: VirtualBox, with Vagrant present, or Vagrant, with
        // VirtualBox present.
        world.setInstalled(virtualBoxMissing, !virtualBoxMissing);
        const QString path = world.folder(QStringLiteral("p/web")) + QStringLiteral("/web.vesk");
        world.panels.answer(path);
        VeskDocument* document = world.controller().newDocument();
        QVERIFY(document->saveDocument());
        // The second argument ticks the alert's suppression box along with pressing the button.
        world.alerts.answer(button, suppress);

        // Up on a saved document reaches the component check, which raises the alert under test.
        document->up();
        QVERIFY(world.alerts.settle());

        const Alert& alert = world.alerts.last();
        QCOMPARE(alert.buttons, (QStringList{QStringLiteral("Install..."), QStringLiteral("No")}));
        QVERIFY(!alert.suppressionText.isEmpty());
        if (virtualBoxMissing) {
            QCOMPARE(alert.messageText, QStringLiteral("VirtualBox Is Not Installed"));
            QCOMPARE(
                alert.informativeText,
                QStringLiteral(
                    "Before you can run your Vagrantfile, you must first install VirtualBox or "
                    "another virtual machine provider. Would you like to install %1 now?")
                    .arg(offer));
            // Only the Debian row keeps a screenshot, built from the recorded alert, of the
            // libvirt offer.
            if (osRelease == "ID=debian\n") {
                std::unique_ptr<QMessageBox> box(AlertPresenter::createMessageBox(nullptr, alert));
                test::saveScreenshot(box.get(), QStringLiteral("alert-libvirt-offer"));
            }
        } else {
            QCOMPARE(alert.messageText, QStringLiteral("Vagrant Is Not Installed"));
            QCOMPARE(alert.informativeText,
                     QStringLiteral("Before you can run your Vagrantfile, you must first install "
                                    "Vagrant. Would you like to install Vagrant now?"));
        }
        // The suppression key follows the alert shown: the VirtualBox key when VirtualBox was
        // missing, else the Vagrant one.
        const QString key = virtualBoxMissing
                                ? settings::suppressVirtualBoxNotInstalledWarning.key()
                                : settings::suppressVagrantNotInstalledWarning.key();
        // The stored value matches the tick, whether true or false, so an unticked box must also
        // be stored as false or left unset as false.
        QCOMPARE(UserDefaults::standard().boolForKey(key), suppress);
        // Install... opens its download page through the workspace exactly once; No opens nothing.
        QCOMPARE(world.workspace().calls.size(), openedUrl.isEmpty() ? 0 : 1);
        if (!openedUrl.isEmpty())
            QCOMPARE(world.workspace().calls.first().target, openedUrl);
        // The command does not go ahead after the alert.
        QVERIFY(world.runner().calls.isEmpty());
    }

    // With an installVirtualBox hook set on the controller, answering Install... runs the hook
    // once and the workspace opens no download page.
    void installHookReplacesDownloadPage()
    {
        EditorWorld world;
        world.setInstalled(true, false);
        int installs = 0;
        world.controller().hooks().installVirtualBox = [&] { ++installs; };
        VeskDocument* document = world.controller().newDocument();
        world.alerts.answer(QStringLiteral("Install..."));
        document->reload();
        QVERIFY(world.alerts.settle());
        QCOMPARE(installs, 1);
        QVERIFY(world.workspace().calls.isEmpty());
    }

    // Columns are a folder and the name it is refused under; an empty name means Up may run there.
    // A trailing slash changes nothing; sub-folders, look-alike names and other places are
    // allowed; home and the file system root are refused.
    void forbiddenFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        const QString home = QDir::homePath();
        QTest::newRow("Desktop") << home + QStringLiteral("/Desktop") << "Desktop";
        QTest::newRow("Desktop with trailing slash")
            << home + QStringLiteral("/Desktop/") << "Desktop";
        QTest::newRow("Documents") << home + QStringLiteral("/Documents") << "Documents";
        QTest::newRow("system Applications") << "/Applications"
                                             << "Applications";
        QTest::newRow("own Applications")
            << home + QStringLiteral("/Applications") << "Applications";
        QTest::newRow("Downloads") << home + QStringLiteral("/Downloads") << "Downloads";
        QTest::newRow("Dropbox") << home + QStringLiteral("/Dropbox") << "Dropbox";
        QTest::newRow("Movies") << home + QStringLiteral("/Movies") << "Movies";
        QTest::newRow("Music") << home + QStringLiteral("/Music") << "Music";
        QTest::newRow("Pictures") << home + QStringLiteral("/Pictures") << "Pictures";
        QTest::newRow("Public") << home + QStringLiteral("/Public") << "Public";
        QTest::newRow("home itself") << home << "Home";
        QTest::newRow("sub-folder of Desktop") << home + QStringLiteral("/Desktop/web") << "";
        QTest::newRow("sub-folder of home") << home + QStringLiteral("/Projects") << "";
        QTest::newRow("similar name") << home + QStringLiteral("/Desktop2") << "";
        QTest::newRow("elsewhere") << "/srv/machines"
                                   << "";
        QTest::newRow("the root of the file system") << "/"
                                                     << "Root";
        // The Linux user folders, translated in user-dirs.dirs as on a German desktop.
        QTest::newRow("Videos, translated") << home + QStringLiteral("/Filme") << "Videos";
        QTest::newRow("Templates, translated") << home + QStringLiteral("/Vorlagen") << "Templates";
        QTest::newRow("Documents, translated")
            << home + QStringLiteral("/Dokumente") << "Documents";
        QTest::newRow("Public, translated") << home + QStringLiteral("/Öffentlich") << "Public";
        // XDG_MUSIC_DIR points at $HOME itself, so home keeps the name Home rather than Music.
        QTest::newRow("a user folder switched off is the home folder") << home << "Home";
        QTest::newRow("sub-folder of a translated one")
            << home + QStringLiteral("/Dokumente/web") << "";
    }
    void forbiddenFolders()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        // The file goes in the real home's .config before each lookup, and is removed after it, so
        // every row sees the same user folders.
        QVERIFY(writeFile(QDir::homePath() + QStringLiteral("/.config/user-dirs.dirs"),
                          "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                          "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
                          "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n"
                          "XDG_PUBLICSHARE_DIR=\"$HOME/Öffentlich\"\n"
                          "XDG_MUSIC_DIR=\"$HOME/\"\n"));
        // An allowed folder yields no value; value_or turns that into the empty string the data
        // rows use.
        QCOMPARE(forbiddenFolderName(folder).value_or(QString()), name);
        QFile::remove(QDir::homePath() + QStringLiteral("/.config/user-dirs.dirs"));
    }

    // The fixture is copied onto the Desktop and its code allowed, so the code review sheet does
    // not come before the location check. Up then stops at a single OK alert with no runner call
    // and no Vagrantfile.
    void upFromForbiddenFolderIsStopped()
    {
        EditorWorld world;
        const QString path = QDir::homePath() + QStringLiteral("/Desktop/web.vesk");
        writeFile(path, readFile(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk")));
        allowDocumentCode(path);
        VeskDocument* document = world.controller().openDocument(path);
        document->up();
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(
            world.alerts.last().messageText,
            QStringLiteral("Vagrant Machines Should Not Be Launched From Your Desktop Folder"));
        QCOMPARE(world.alerts.last().informativeText,
                 QStringLiteral(
                     "By default, Vagrant automatically shares your Vagrantfile's folder with the "
                     "virtual machine. Because of this, we don't allow you to create a new virtual "
                     "machine in your Desktop folder.\n\nWe suggest moving this Vesk document to "
                     "its own sub-folder.\n\nIf you know what you're doing and really want to do "
                     "this, you can manually \"up\" your Vagrantfile from the command line."));
        QCOMPARE(world.alerts.last().buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(world.runner().calls.isEmpty());
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/Desktop/Vagrantfile")));

        // Reload and SSH skip the location check.
        document->reload();
        // Still one alert after both calls; the runner's single call is the reload and the
        // workspace's single call is the SSH session.
        document->SSH();
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.runner().calls.size(), 1);
        QCOMPARE(world.workspace().calls.size(), 1);
        QFile::remove(path);
    }

    // Each row states whether a Vagrantfile already sits beside the document before Up.
    void upExportsOnlyWhenNoVagrantfileExists_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("no Vagrantfile yet: exported") << false;
        QTest::newRow("existing Vagrantfile: kept") << true;
    }
    void upExportsOnlyWhenNoVagrantfileExists()
    {
        QFETCH(bool, existing);
        EditorWorld world;
        const QString path = world.copyFixture(QStringLiteral("version2.vesk"),
                                               QStringLiteral("machines/db/db.vesk"));
        const QString vagrantfile = QFileInfo(path).dir().filePath(QStringLiteral("Vagrantfile"));
        if (existing)
            writeFile(vagrantfile, "# exported earlier\n");
        VeskDocument* document = world.controller().openDocument(path);
        // The document has lines of its own, which Up checks first unless a check passed on
        // them already; the recording runner passes every check.
        world.runner().completeAtOnce = true;
        // With an earlier Vagrantfile, the check runs here so Up has none of its own to run.
        // Either way the runner sees one validate and then one up, which the count of two below
        // relies on.
        if (existing)
            document->check();

        document->up();

        QCOMPARE(world.alerts.count(), 0);
        const QByteArray written = readFile(vagrantfile);
        // An existing Vagrantfile is left byte for byte; a missing one is exported from the
        // document, whose box name appears in it.
        if (existing)
            QCOMPARE(written, QByteArray("# exported earlier\n"));
        else
            QVERIFY(written.contains("debian/bookworm64"));
        QCOMPARE(world.runner().calls.size(), 2);
        QVERIFY(
            world.runner().calls.first().command.commandLine.endsWith(QStringLiteral(" validate")));
        const QString commandLine = world.runner().calls.last().command.commandLine;
        QVERIFY2(commandLine.contains(QStringLiteral(" up")), qPrintable(commandLine));
        // Up runs in the document's own folder, whose absolute path appears in the up command
        // line.
        QVERIFY2(commandLine.contains(QFileInfo(path).absolutePath()), qPrintable(commandLine));
    }

    void upStopsWhenTheExportFails()
    {
        EditorWorld world;
        const QString path = world.copyFixture(QStringLiteral("version2.vesk"),
                                               QStringLiteral("machines/db/db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        // A folder where the Vagrantfile should be: it can be neither found as a file nor written.
        QDir().mkpath(QFileInfo(path).dir().filePath(QStringLiteral("bootstrap.sh/locked")));
        world.runner().completeAtOnce = true;
        document->up();
        // The export failure is the only alert, and it stops Up after the check has passed.
        QCOMPARE(world.alerts.titles(),
                 QStringList{QStringLiteral("The Vagrantfile Could Not Be Exported")});
        // Only the check ran; vagrant up did not.
        QCOMPARE(world.runner().commandLines().size(), 1);
        QVERIFY(world.runner().commandLines().first().endsWith(QStringLiteral(" validate")));
    }

    // Up's export asks before it replaces a bootstrap.sh written by hand; Cancel stops Up.
    void upAsksBeforeReplacingAHandWrittenScript_data()
    {
        // Both answers to the replace question, checked for what each leaves on disk and in the
        // runner.
        QTest::addColumn<QString>("answer");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Replace") << "Replace";
    }
    void upAsksBeforeReplacingAHandWrittenScript()
    {
        QFETCH(QString, answer);
        EditorWorld world;
        const QString path = world.copyFixture(QStringLiteral("version2.vesk"),
                                               QStringLiteral("machines/db/db.vesk"));
        const QString script = QFileInfo(path).dir().filePath(QStringLiteral("bootstrap.sh"));
        // The script's content is not Vesk's, so Up's export must ask before replacing it.
        QVERIFY(writeFile(script, "#!/bin/sh\napt-get install -y my-own-things\n"));
        VeskDocument* document = world.controller().openDocument(path);
        world.runner().completeAtOnce = true;
        world.alerts.answer(answer);
        document->up();
        QVERIFY(world.alerts.settle());
        // The question names the document's folder, so the user knows which script would be
        // replaced.
        QCOMPARE(world.alerts.titles().last(),
                 QStringLiteral("“bootstrap.sh” in %1 was not written by Vesk. Replace it?")
                     .arg(QFileInfo(path).absolutePath()));
        const bool replaced = answer == QStringLiteral("Replace");
        // Replace keeps the old script as bootstrap.sh.orig and writes the Vagrantfile; Cancel
        // leaves neither file.
        QCOMPARE(QFileInfo::exists(script + QStringLiteral(".orig")), replaced);
        QCOMPARE(QFileInfo::exists(QFileInfo(path).dir().filePath(QStringLiteral("Vagrantfile"))),
                 replaced);
        const QStringList lines = world.runner().commandLines();
        // The empty-list guard lets a Cancel run with no commands at all pass; only after Replace
        // is the last command an up.
        QCOMPARE(!lines.isEmpty() && lines.last().endsWith(QStringLiteral(" up")), replaced);
    }

    void reloadAndSSHUseTheDocumentFolder()
    {
        EditorWorld world;
        const QString path = world.copyFixture(QStringLiteral("version2.vesk"),
                                               QStringLiteral("machines/db/db.vesk"));
        VeskDocument* document = world.controller().openDocument(path);
        // Reload goes to the runner as a reload command and exports no Vagrantfile.
        document->reload();
        QCOMPARE(world.runner().calls.size(), 1);
        QVERIFY(
            world.runner().calls.first().command.commandLine.contains(QStringLiteral(" reload")));
        QVERIFY(!QFileInfo::exists(QFileInfo(path).dir().filePath(QStringLiteral("Vagrantfile"))));
        document->SSH();
        QCOMPARE(world.workspace().calls.size(), 1);
        // SSH goes to the workspace as a runInTerminal call rather than through the runner.
        QCOMPARE(world.workspace().calls.first().kind, QStringLiteral("runInTerminal"));
        QCOMPARE(world.alerts.count(), 0);

        // No terminal ran it: the window says so instead of doing nothing.
        world.workspace().result = false;
        document->SSH();
        // A false workspace result turns into an alert saying the session could not be opened.
        QCOMPARE(world.alerts.titles(),
                 QStringList{QStringLiteral("The SSH session could not be opened.")});
        QCOMPARE(world.alerts.last().informativeText, QStringLiteral("No terminal was found."));
    }

    // A document from elsewhere runs nothing before its code is shown and allowed: Check, Up,
    // Reload and SSH all wait (Export runs nothing and does not ask). A new document's code is
    // the user's own, and so is what they save.
    void commandsWaitForCodeFromElsewhere_data()
    {
        QTest::addColumn<QString>("command");
        // One row per command that runs code; Export is left out, as the comment above says.
        for (const char* command : {"check", "up", "reload", "ssh"})
            QTest::newRow(command) << command;
    }
    void commandsWaitForCodeFromElsewhere()
    {
        QFETCH(QString, command);
        EditorWorld world;
        // The document is written straight to disk with no allowDocumentCode call, so it counts as
        // from elsewhere.
        const QString path = world.folder(QStringLiteral("mail")) + QStringLiteral("/db.vesk");
        QVERIFY(writeFile(path,
                          readFile(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk"))));
        VeskDocument* document = world.controller().openDocument(path);
        QVERIFY(!document->codeIsAllowed());
        const auto runIt = [&] {
            if (command == QStringLiteral("check"))
                document->check();
            else
                run(document, command);
        };
        // SSH would show as a workspace call and the other commands as runner calls, so nothing
        // ran only when both lists are empty.
        const auto nothingRan = [&] {
            return world.runner().calls.isEmpty() && world.workspace().calls.isEmpty();
        };
        runIt();
        CodeReviewSheet* sheet = waitForCodeReview(document);
        QVERIFY(sheet);
        QVERIFY(nothingRan());
        // A second request while the sheet is open is the same request.
        runIt();
        // Asking again while the sheet is open opens no second sheet.
        QCOMPARE(document->window()->findChildren<CodeReviewSheet*>().size(), 1);
        sheet->reject();
        // A short wait gives a late command the chance to show up before the check that none ran.
        QTest::qWait(50);
        QVERIFY(nothingRan());

        runIt();
        sheet = waitForCodeReview(document);
        QVERIFY(sheet);
        sheet->allowButton()->click();
        // Polled, because the command starts only after the Allow button closes the sheet.
        QTRY_VERIFY(!nothingRan());
        QVERIFY(document->codeIsAllowed());
        QCOMPARE(world.alerts.count(), 0);

        // A new document, saved and opened again, never asks.
        VeskDocument* fresh = world.controller().newDocument();
        // A new document starts allowed, and stays allowed once saved, closed and opened again.
        QVERIFY(fresh->codeIsAllowed());
        const QString saved = world.folder(QStringLiteral("mine")) + QStringLiteral("/web.vesk");
        world.panels.answer(saved);
        QVERIFY(fresh->saveDocument());
        bool closed = false;
        fresh->close([&closed](bool done) { closed = done; });
        QTRY_VERIFY(closed);
        QVERIFY(world.controller().openDocument(saved)->codeIsAllowed());
    }

    // The sheet shows every part that runs, and control characters or direction marks that
    // could make a line read other than it runs are made visible.
    void codeIsShownAsItRuns()
    {
        DataModel model;
        model.setPreamble(QStringLiteral("x = 1 # \u202E; system('id') \u2066\n\n"));
        model.setAdditionalVagrantCommands(QString());
        model.setSyncedDirectories({{QStringLiteral("~"), QStringLiteral("/hosthome")}});
        model.setBoxName(QStringLiteral("evil/box"));
        model.setBootstrapShellCode(QStringLiteral("apt-get install -y nginx\n"));
        QCOMPARE(CodeReviewSheet::describe(model),
                 QStringLiteral("Ruby run on this computer, as you, before the configuration:\n"
                                "    x = 1 # \\u202e; system('id') \\u2066\n\n"
                                "Ruby run on this computer, as you, inside the configuration:\n"
                                "    (none)\n\n"
                                "Folders of this computer shared with the machine (host → guest):\n"
                                "    ~  →  /hosthome\n\n"
                                "Box (it brings a Vagrantfile of its own):\n"
                                "    evil/box\n\n"
                                "Script run as root in the machine:\n"
                                "    apt-get install -y nginx"));
    }

    // Every named action exists, Check is on the toolbar, and Save and New carry the platform's
    // standard shortcuts.
    void menuAndToolbarReachTheCommands()
    {
        EditorWorld world;
        VeskDocument* document = world.controller().newDocument();
        for (const char* name :
             {"actionNew", "actionOpen", "actionSave", "actionSaveAs", "actionClose",
              "actionExport", "actionCheck", "actionUp", "actionReload", "actionSSH"})
            QVERIFY2(test::control<QAction>(document, QString::fromLatin1(name)), name);
        auto* toolbar = document->window()->findChild<QToolBar*>(QStringLiteral("toolbar"));
        QVERIFY(toolbar);
        QVERIFY(toolbar->actions().contains(
            test::control<QAction>(document, QStringLiteral("actionCheck"))));
        QCOMPARE(test::control<QAction>(document, QStringLiteral("actionSave"))->shortcut(),
                 QKeySequence(QKeySequence::Save));
        QCOMPARE(test::control<QAction>(document, QStringLiteral("actionNew"))->shortcut(),
                 QKeySequence(QKeySequence::New));
        // Export triggered from its action on a new document reaches the same not-saved alert as a
        // direct call, and Cancel ends it.
        world.alerts.answer(QStringLiteral("Cancel"));
        test::control<QAction>(document, QStringLiteral("actionExport"))->trigger();
        QCOMPARE(world.alerts.titles(), QStringList{QStringLiteral("Vesk Document Not Saved")});
        test::control<QAction>(document, QStringLiteral("actionNew"))->trigger();
        // The New action opens a second document next to the first.
        QCOMPARE(world.controller().documents().size(), 2);
    }
};

VESK_TEST(TestDocumentCommands)
#include "TestDocumentCommands.moc"
