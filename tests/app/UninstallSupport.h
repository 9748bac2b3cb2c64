/*
 * Shared helpers for uninstall tests: building lists of texts, faking Vagrant's machine index,
 * answering alerts automatically, and listing every file an install places under a prefix.
 * writeIndex turns a list of Machine records into the index file under the test home.
 * kThreeMachines is a ready-made set for it. Alerts installs a responder for as long as the object
 * lives, then removes it.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "DestroyConfirmation.h"
#include "DocumentController.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "VagrantHelper.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;

// A list of texts from plain literals.
inline QStringList list(std::initializer_list<const char*> items)
{
    // Each literal is read as UTF-8, in the given order; an empty initializer gives an empty list.
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

struct Machine
{
    QString id;
    QString name;
    QString folder;
};

// Each machine becomes an entry keyed by its id: running, on the virtualbox provider, with its
// data under folder + "/.vagrant". For "/p/web" that data path is "/p/web/.vagrant". The whole
// index carries version 1.
inline void writeIndex(const QList<Machine>& machines)
{
    QJsonObject entries;
    for (const Machine& machine : machines) {
        entries.insert(machine.id,
                       QJsonObject{{QStringLiteral("name"), machine.name},
                                   {QStringLiteral("provider"), QStringLiteral("virtualbox")},
                                   {QStringLiteral("state"), QStringLiteral("running")},
                                   {QStringLiteral("local_data_path"),
                                    QString(machine.folder + QStringLiteral("/.vagrant"))},
                                   {QStringLiteral("vagrantfile_path"), machine.folder}});
    }
    const QString path = QDir::homePath() + QStringLiteral("/.vagrant.d/data/machine-index/index");
    // QVERIFY inside a void helper only returns from the helper, so the calling test keeps running
    // after a failed write unless it checks for failure itself.
    QVERIFY(test::writeFile(path, QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                                            {QStringLiteral("machines"), entries}})
                                      .toJson()));
}

// The third machine is named "default" while its folder ends in "ci", so its name does not match
// its folder's last part; the other two do.
inline const QList<Machine> kThreeMachines{
    {QStringLiteral("aaa111"), QStringLiteral("web"), QStringLiteral("/p/web")},
    {QStringLiteral("bbb222"), QStringLiteral("db"), QStringLiteral("/p/db")},
    {QStringLiteral("ccc333"), QStringLiteral("default"), QStringLiteral("/p/ci")}};

// Answers every alert with a fixed button and keeps what it was asked.
struct Alerts
{
    // The responder captures this and appends into shown, so the object must stay where it is for
    // as long as alerts can arrive. Every alert gets the same button, with the second response
    // field always false.
    explicit Alerts(int button)
    {
        AlertPresenter::setResponder([this, button](QWidget*, const Alert& alert) {
            shown.append(alert);
            return AlertResponse{button, false};
        });
    }
    // Clearing the responder on destruction keeps later alerts from writing into a destroyed list.
    ~Alerts() { AlertPresenter::setResponder({}); }
    QList<Alert> shown;
};

// Everything an install of Vesk puts under its prefix, as the package has it.
inline QStringList installedFiles(const QString& prefix)
{
    // The package layout totals 32 paths: 8 fixed files, 2 PNGs for each of 8 icon sizes, and 8
    // more for samples, man page, completion and docs.
    QStringList files =
        list({"bin/vesk", "libexec/vesk/vesk", "libexec/vesk/vesk-boxpicker",
              "share/applications/vesk.desktop", "share/metainfo/org.example.vesk.metainfo.xml",
              "share/mime/packages/vesk.xml", "share/icons/hicolor/scalable/apps/vesk.svg",
              "share/icons/hicolor/scalable/mimetypes/application-x-vesk.svg"});
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // QString::arg fills every %1, so size 16 gives "share/icons/hicolor/16x16/".
        const QString folder = QStringLiteral("share/icons/hicolor/%1x%1/").arg(size);
        files << folder + QStringLiteral("apps/vesk.png")
              << folder + QStringLiteral("mimetypes/application-x-vesk.png");
    }
    files << list({"share/vesk/samples/LAMP.vesk", "share/vesk/samples/Node.js.vesk",
                   "share/vesk/samples/Flask.vesk", "share/vesk/samples/PostgreSQL.vesk",
                   "share/man/man1/vesk.1.gz", "share/bash-completion/completions/vesk",
                   "share/doc/vesk/copyright", "share/doc/vesk/changelog.gz"});
    // With prefix "/usr", "bin/vesk" becomes "/usr/bin/vesk"; the prefix should not end in a
    // slash, or the result doubles it.
    for (QString& file : files)
        file.prepend(prefix + u'/');
    return files;
}
