/*
 * Implements the per-test harness. ScriptedAlerts and ScriptedPanels install process-wide
 * responders, answer from queues, record what was asked, and remove the responders on destruction.
 * EditorWorld is built after both of them, as they are its members: it clears user defaults and
 * the recovery folder, installs the recording workspace and command runner, and marks Vagrant and
 * VirtualBox as present before it creates the DocumentController. Its destructor releases the
 * controller before it removes the shared objects. The free functions open, export, type into and
 * inspect documents, and let a test wait on asynchronous sheets and answers.
 */
#include "EditorTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>

#include "AllowedCode.h"
#include "CodeReviewSheet.h"
#include "DataModel.h"
#include "DocumentController.h"
#include "DocumentRecovery.h"
#include "Fakes.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VagrantHelper.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "Workspace.h"

namespace vesk::test {

ScriptedAlerts::ScriptedAlerts()
{
    // With no queued answer, the last button is chosen: for buttons {"Save", "Cancel"} that is
    // index 1, "Cancel". An alert with no buttons gets -1, and its recorded answer is an empty
    // string.
    AlertPresenter::setResponder([this](QWidget*, const Alert& alert) {
        AlertResponse response;
        response.button = int(alert.buttons.size()) - 1;
        if (!m_answers.isEmpty()) {
            const auto [title, suppress] = m_answers.takeFirst();
            response.button = int(alert.buttons.indexOf(title));
            response.suppressionChecked = suppress;
            // A queued title that the alert lacks is noted in `problem`, and the last button is
            // used instead, so the test keeps running and can report the mismatch.
            if (response.button < 0) {
                problem =
                    QStringLiteral("no button \"%1\" in \"%2\"").arg(title, alert.messageText);
                response.button = int(alert.buttons.size()) - 1;
            }
        }
        shown.append({alert, alert.buttons.value(response.button)});
        return response;
    });
}

ScriptedAlerts::~ScriptedAlerts()
{
    // Removes the responder, so that later alerts never call into a destroyed object.
    AlertPresenter::setResponder({});
}

bool ScriptedAlerts::settle() const
{
    // Polls for up to five seconds until AlertPresenter reports no answers still being delivered.
    return QTest::qWaitFor([] { return AlertPresenter::answersOnTheirWay() == 0; }, 5000);
}

void ScriptedAlerts::answer(const QString& button, bool suppress)
{
    m_answers.append({button, suppress});
}

QStringList ScriptedAlerts::titles() const
{
    settle();
    QStringList result;
    for (const Shown& entry : shown)
        result.append(entry.alert.messageText);
    return result;
}

ScriptedPanels::ScriptedPanels()
{
    // Records every request. It answers with one queued path, or with an empty list, which cancels
    // the panel.
    FilePanels::setResponder([this](FilePanels::Kind kind, const QString& start) {
        asked.append({kind, start});
        return m_answers.isEmpty() ? QStringList() : QStringList{m_answers.takeFirst()};
    });
}

ScriptedPanels::~ScriptedPanels()
{
    FilePanels::setResponder({});
}

EditorWorld::EditorWorld()
{
    UserDefaults::standard().clear();
    QDir(DocumentRecovery::folder()).removeRecursively();
    auto workspace = std::make_unique<RecordingWorkspace>();
    m_workspace = workspace.get();
    Workspace::setShared(std::move(workspace));
    auto runner = std::make_unique<RecordingCommandRunner>();
    m_runner = runner.get();
    VagrantHelper::sharedInstance().setCommandRunner(std::move(runner));
    setInstalled(true, true);
    m_controller = std::make_unique<DocumentController>();
    // A 50 ms autosave delay keeps tests that wait for autosaves short.
    m_controller->setAutosaveDelay(50);
}

EditorWorld::~EditorWorld()
{
    // The controller goes first, while the runner and workspace it may still use are installed.
    m_controller.reset();
    VagrantHelper::sharedInstance().setCommandRunner(nullptr);
    Workspace::setShared(nullptr);
    UserDefaults::standard().clear();
    QDir(DocumentRecovery::folder()).removeRecursively();
}

void EditorWorld::setInstalled(bool vagrant, bool virtualBox, bool systemProviders)
{
    const QString vagrantPath = folder(QStringLiteral("bin")) + QStringLiteral("/vagrant");
    const QString vboxPath = folder(QStringLiteral("bin")) + QStringLiteral("/vboxwebsrv");
    for (const QString& path : {vagrantPath, vboxPath}) {
        // Both programs are written as executable shell scripts in the world's bin folder, so that
        // looking for them succeeds without real installs.
        writeFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    VagrantHelper& helper = VagrantHelper::sharedInstance();
    // A program marked absent is looked for under a ".missing" name that is never written, so the
    // lookup fails.
    helper.setVagrantCandidates({vagrant ? vagrantPath : vagrantPath + QStringLiteral(".missing")});
    helper.setVBoxCandidates({virtualBox ? vboxPath : vboxPath + QStringLiteral(".missing")});
    InstalledProviders::Sources none;
    none.userPlugins = false;
    // By default providers are searched only in the world's bin folder, without user plugins, so
    // results do not depend on the machine.
    none.programFolders = {folder(QStringLiteral("bin"))};
    helper.setProviderSources(systemProviders ? InstalledProviders::systemSources() : none);
}

QString EditorWorld::folder(const QString& relative) const
{
    const QString path = relative.isEmpty() ? m_dir.path() : QDir(m_dir.path()).filePath(relative);
    // Creates the folder on every call. An empty `relative` gives the world's root folder.
    QDir().mkpath(path);
    return path;
}

QString EditorWorld::copyFixture(const QString& fixture, const QString& relativeTarget)
{
    const QString target = QDir(m_dir.path()).filePath(relativeTarget);
    writeFile(target, readFile(QStringLiteral(VESK_FIXTURES_DIR "/documents/") + fixture));
    allowDocumentCode(target);
    return target;
}

void allowDocumentCode(const QString& path)
{
    DataModel model;
    // Only a file that loads as a document has its code digest recorded. Anything else leaves
    // nothing allowed.
    if (model.loadData(readFile(path)))
        allowedCode::allow(path, codeDigest(model));
}

CodeReviewSheet* waitForCodeReview(VeskDocument* document, int timeout)
{
    CodeReviewSheet* sheet = nullptr;
    // The wait's result is ignored, because the final check decides. A sheet that exists but is
    // hidden gives null.
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
            sheet = document->window()->findChild<CodeReviewSheet*>();
            return sheet && sheet->isVisible();
        },
        timeout);
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

bool exportDocumentNow(VeskDocument* document)
{
    // A question on the way is answered on a later turn of the event loop.
    auto exported = std::make_shared<std::optional<bool>>();
    document->exportVagrantfile([exported](bool done) { *exported = done; });
    QTest::qWaitFor([exported] { return exported->has_value(); }, 5000);
    return exported->value_or(false);
}

void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    // Selecting everything first makes the typed text replace the old contents. For empty text,
    // Backspace deletes the selection, so textEdited is still emitted.
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

QString bannerText(VeskDocument* document)
{
    auto* label = child<QLabel>(document->window(), QStringLiteral("lblDocumentBanner"));
    // Visibility is judged by the label's parent, the banner, and not by the label itself.
    return label->parentWidget()->isHidden() ? QString() : label->text();
}

QString statusText(VeskDocument* document)
{
    return document->window()->statusBar()->currentMessage();
}

VeskDocument* openRealisticDocument(EditorWorld& world, const QString& path)
{
    const QByteArray json =
        R"({"veskVersion":2,"boxName":"debian/bookworm64",)"
        R"("bootstrapShellCode":"#!/usr/bin/env bash\n# Provisioning for the web tier\nset -euo pipefail\n\nexport DEBIAN_FRONTEND=noninteractive\napt-get update\napt-get install -y nginx postgresql-15 redis-server\n\n# Site configuration\ncp /vagrant/config/nginx.conf /etc/nginx/sites-available/shop\nln -sf /etc/nginx/sites-available/shop /etc/nginx/sites-enabled/shop\nsystemctl restart nginx\n\nfor service in postgresql redis-server; do\n    systemctl enable --now \"$service\"\ndone\necho \"Provisioned on $(date)\"\n",)"
        R"("additionalVagrantCommands":"config.vm.hostname = \"shop-web\"\nconfig.vm.provider \"virtualbox\" do |vb|\n  vb.memory = 2048\n  vb.cpus = 2\nend",)"
        R"("portForwards":[{"from":8080,"to":80},{"from":8443,"to":443},{"from":5432,"to":5432},{"from":6379,"to":6379}],)"
        R"("syncedDirectories":[{"host":"~/Projects/shop/site","guest":"/var/www/shop"},{"host":"~/Projects/shop/config","guest":"/etc/shop"},{"host":"/srv/shared/assets","guest":"/var/www/assets"}],)"
        R"("remoteURL":"https://vesk.example.org/teams/shop/web.vesk","UUID":"6F1C2D3E-4B5A-4C6D-8E7F-90A1B2C3D4E5",)"
        R"("preamble":"# -*- mode: ruby -*-\nrequire 'yaml'\nsettings = YAML.load_file('settings.yml') rescue {}","revision":4})";
    // Unlike copyFixture(), the file's code is not marked as allowed before it is opened.
    writeFile(path, json);
    return world.controller().openDocument(path);
}

} // namespace vesk::test
