/*
 * Feeds vagrant's own failure messages, taken from the message catalogues installed with Vagrant
 * and with the vagrant-libvirt plugin, to explainVagrantFailure and explainNothingDone, and checks
 * the one-line explanation each returns. catalogue() finds an installed en.yml under one of two
 * gem roots. message() cuts one block entry out of it, fills its %{...} placeholders and prefixes
 * its lines as vagrant prints them. Each _data slot wraps that text in other output. Tables that
 * need a catalogue are skipped when it is missing, so the rows follow whatever wording the
 * installed version uses.
 */
#include <tuple>

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include "TestMain.h"
#include "TestSupport.h"
#include "VagrantFailures.h"

using namespace vesk;

namespace {

// A message catalogue of Vagrant's or of a plugin's, as installed with it.
QString catalogue(const QString& gem = QStringLiteral("vagrant-2*"),
                  const QString& file = QStringLiteral("templates/locales/en.yml"))
{
    // The roots are tried in order; the first one that holds a matching gem folder is used even if
    // the file is missing there, which gives an empty text.
    for (const QString& root : {QStringLiteral("/usr/share/rubygems-integration/all/gems"),
                                QStringLiteral("/opt/vagrant/embedded/gems/gems")}) {
        // Sorted by name, so last() takes the gem folder whose name sorts last when several
        // versions are installed.
        const QStringList gems = QDir(root).entryList({gem}, QDir::Dirs, QDir::Name);
        if (!gems.isEmpty())
            return QString::fromUtf8(test::readFile(root + u'/' + gems.last() + u'/' + file));
    }
    // No catalogue gives an empty text, which makes the callers skip.
    return {};
}

// One message of the catalogue with its placeholders filled, as vagrant prints it (with the
// "==> web: " prefixes a machine's messages get, and an indent).
QString message(const QString& catalogue, const QString& key, const QMap<QString, QString>& values)
{
    // A block entry looks like "\n    key: |-\n" followed by deeper lines, and the captured blanks
    // are the key's indent. A key written inline, in quotes, does not match and gives an empty
    // text. The key is put into the pattern unescaped, so it must hold no pattern characters.
    const QRegularExpression start(QStringLiteral("\n( +)%1: \\|-\n").arg(key));
    const QRegularExpressionMatch found = start.match(catalogue);
    if (!found.hasMatch())
        return {};
    // This takes the catalogue's block text to be indented two blanks past its key: a key at 4
    // blanks gives text at column 6, and that many blanks are cut from each line.
    const qsizetype indent = found.captured(1).size() + 2;
    QStringList lines;
    // The lines after the key are read until one whose text starts left of that indent; a blank or
    // empty line has leading equal to its size and so does not end the message.
    for (const QString& line : catalogue.mid(found.capturedEnd()).split(u'\n')) {
        qsizetype leading = 0;
        while (leading < line.size() && line.at(leading) == u' ')
            ++leading;
        if (leading < line.size() && leading < indent)
            break; // the next key: the message has ended
        // Each line gets the "    web: " continuation prefix that vagrant prints under a "==> web:
        // " line; mid() on a line shorter than the indent gives an empty remainder.
        lines.append(QStringLiteral("    web: ") + line.mid(indent));
    }
    QString text = lines.join(u'\n');
    // Placeholders are replaced literally, in key order; any placeholder without a value stays in
    // the text as "%{name}".
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text.replace(QStringLiteral("%{") + it.key() + u'}', it.value());
    return text;
}

} // namespace

// The plain line under a failed command's output, for Vagrant's common failures in Vagrant's
// own words.
class TestVagrantFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void explainsVagrantsOwnMessages_data()
    {
        const QString yml = catalogue();
        if (yml.isEmpty())
            QSKIP("Vagrant's message catalogue is not installed");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("start"); // how the explanation begins
        QTest::addColumn<bool>("openDocument");
        // row() builds one row from a catalogue key. A failed QVERIFY2 returns only from the
        // lambda, so a key missing from the installed catalogue fails the test with the key as its
        // message while the other rows are still added.
        auto row = [&yml](const char* name, const QString& key,
                          const QMap<QString, QString>& values, const QString& start,
                          bool openDocument = false) {
            const QString text = message(yml, key, values);
            QVERIFY2(!text.isEmpty(), qPrintable(key));
            // The line before the message shows that the explanation is found in the middle of
            // other output.
            QTest::newRow(name) << QStringLiteral("Bringing machine 'web' up...\n") + text << start
                                << openDocument;
        };
        // Only the two port rows expect the OpenDocument action; every other row expects some
        // other action or none.
        row("forwarded port in use", QStringLiteral("collision_error"),
            {{"host_port", "8080"}, {"guest_port", "80"}},
            QStringLiteral("Port 8080 on this computer is already used"), true);
        row("no free port to correct to", QStringLiteral("auto_empty"),
            {{"vm_name", "web"}, {"guest_port", "22"}, {"host_port", "2222"}},
            QStringLiteral("Port 2222 on this computer is taken"), true);
        row("box not found", QStringLiteral("box_not_found"), {{"name", "debian/bookworm"}},
            QStringLiteral("There is no box called “debian/bookworm”"));
        row("box not for this provider", QStringLiteral("box_not_found_with_provider"),
            {{"name", "generic/alpine"}, {"provider", "libvirt"}, {"providers", "virtualbox"}},
            QStringLiteral("The box “generic/alpine” is on this computer, but not for this"));
        row("box not in the catalogue", QStringLiteral("box_add_short_not_found"),
            {{"name", "debian/bookworm"},
             {"url", "https://vagrantcloud.com/debian/bookworm"},
             {"error", "The requested URL returned error: 404"}},
            QStringLiteral("The box “debian/bookworm” was not found in the box catalogue"));
        row("box metadata not downloaded", QStringLiteral("box_metadata_download_error"),
            {{"message", "Could not resolve host: vagrantcloud.com"}},
            QStringLiteral("The box's description could not be downloaded"));
        row("no such version for the provider",
            QStringLiteral("box_not_found_with_provider_and_version"),
            {{"name", "x/y"}, {"provider", "libvirt"}, {"version", "9"}, {"providers", "x"}},
            QStringLiteral("The box “x/y” has no such version for this provider"));
        row("no matching version", QStringLiteral("box_add_no_matching_version"),
            {{"name", "x/y"}, {"url", "https://example.invalid"}, {"constraints", ">= 9"}},
            QStringLiteral("The box has no version for this provider"));
        row("download failed", QStringLiteral("downloader_error"),
            {{"message", "Could not resolve host: example.invalid"}},
            QStringLiteral("The box could not be downloaded"));
        row("provider not usable", QStringLiteral("provider_not_usable"),
            {{"provider", "virtualbox"}, {"machine", "web"}, {"message", "VBoxManage missing"}},
            QStringLiteral("The provider “virtualbox” cannot run machines"));
        row("provider not found", QStringLiteral("provider_not_found"),
            {{"provider", "libvirt"}, {"machine", "web"}, {"providers", "docker"}},
            QStringLiteral("Vagrant knows no provider called “libvirt”"));
        // These three lock messages differ, and all are expected to get the same explanation.
        row("machine locked", QStringLiteral("machine_locked"),
            {{"name", "web"}, {"provider", "virtualbox"}},
            QStringLiteral("Another vagrant command is working on this machine"));
        row("machine action locked", QStringLiteral("machine_action_locked"),
            {{"action", "up"}, {"name", "web"}},
            QStringLiteral("Another vagrant command is working on this machine"));
        row("environment locked", QStringLiteral("environment_locked"),
            {{"name", "machine-action"}},
            QStringLiteral("Another vagrant command is working on this machine"));
        row("folder gone", QStringLiteral("environment_non_existent_cwd"), {{"cwd", "/p/gone"}},
            QStringLiteral("The machine's project folder is gone"));
        row("NFS exports", QStringLiteral("nfs_exports_failed"),
            {{"command", "sudo tee"}, {"stdout", ""}, {"stderr", "denied"}},
            QStringLiteral("Vagrant could not update /etc/exports"));
        row("NFS mount", QStringLiteral("nfs_mount_failed"), {},
            QStringLiteral("The machine could not mount the NFS shared folder"));
        row("kernel module", QStringLiteral("virtualbox_kernel_module_not_loaded"), {},
            QStringLiteral("VirtualBox's kernel module is not loaded"));
        row("no RDP client", QStringLiteral("linux_rdp_client_not_found"), {},
            QStringLiteral("Remote desktop needs an RDP client on this computer"));
        row("Vagrantfile syntax", QStringLiteral("vagrantfile_syntax_error"),
            {{"file", "/p/web/Vagrantfile:3: syntax error"}},
            QStringLiteral("The Vagrantfile has a Ruby error"));
        // What VirtualBox itself says, inside vagrant's VBoxManage error.
        QTest::newRow("KVM holds VT-x")
            << message(yml, QStringLiteral("vboxmanage_error"),
                       {{"command", "[\"startvm\", \"abc\"]"},
                        {"stderr", "VBoxManage: error: VirtualBox can't operate in VMX root mode. "
                                   "Please disable the KVM kernel extension, recompile your "
                                   "kernel and reboot (VERR_VMX_IN_VMX_ROOT_MODE)"}})
            << QStringLiteral("KVM holds the processor's virtualization") << false;
        // Not inside vagrant's error message at all: the bare line is expected to give the same
        // explanation as the VT-x row.
        QTest::newRow("KVM holds AMD-V")
            << QStringLiteral("VBoxManage: error: AMD-V is being used by another hypervisor "
                              "(VERR_SVM_IN_USE).")
            << QStringLiteral("KVM holds the processor's virtualization") << false;
        // vagrant-libvirt, as it says it with libvirt's reason.
        const QString libvirt =
            catalogue(QStringLiteral("vagrant-libvirt-*"), QStringLiteral("locales/en.yml"));
        // The plugin's rows are added only when its catalogue is installed; the other rows run
        // either way.
        if (!libvirt.isEmpty()) {
            for (const auto& [name, reason, start] :
                 {std::tuple{"libvirt not running", "No such file or directory",
                             "libvirt's service is not running"},
                  std::tuple{"libvirt not allowed", "Permission denied",
                             "You may not use libvirt's service yet"}}) {
                // Only the reason at the end of libvirt's connection error differs between the two
                // rows, so it alone picks the explanation.
                QTest::newRow(name)
                    << message(libvirt, QStringLiteral("fog_libvirt_connection_error"),
                               {{"error_message",
                                 QStringLiteral("Error making a connection to libvirt URI "
                                                "qemu:///system:\nCall to virConnectOpen failed: "
                                                "Failed to connect socket to "
                                                "'/var/run/libvirt/libvirt-sock': ") +
                                     QString::fromLatin1(reason)}})
                    << QString::fromUtf8(start) << false;
            }
        }
        // These rows are plain shell and sudo output, taken from no catalogue.
        QTest::newRow("the folder of a document command is gone")
            << QStringLiteral("/bin/bash: line 1: cd: /home/u/web: No such file or directory\n")
            << QStringLiteral("The machine's project folder is gone") << false;
        QTest::newRow("sudo without a password")
            << QStringLiteral("sudo: a password is required\n")
            << QStringLiteral("sudo was not given a password") << false;
        // A null start marks a row that expects no explanation.
        QTest::newRow("anything else")
            << QStringLiteral("Some other trouble.\n") << QString() << false;
    }
    void explainsVagrantsOwnMessages()
    {
        QFETCH(QString, output);
        QFETCH(QString, start);
        QFETCH(bool, openDocument);
        const std::optional<FailureExplanation> explained = explainVagrantFailure(output);
        // An empty start stands for no explanation, so has_value must match whether start has
        // text.
        QCOMPARE(explained.has_value(), !start.isEmpty());
        if (!explained)
            return;
        QVERIFY2(explained->text.startsWith(start), qPrintable(explained->text));
        // The explanation must fit on one line and keep no unfilled "%1" argument.
        QVERIFY(!explained->text.contains(u'\n'));
        QVERIFY(!explained->text.contains(QStringLiteral("%1")));
        QCOMPARE(explained->action == FailureExplanation::Action::OpenDocument, openDocument);
    }

    // A provider that declines to act ends with status 0 all the same: its words say that
    // nothing was done (vagrant-libvirt's Pause of a machine that is shut off).
    void nothingDoneIsSaid_data()
    {
        // Both catalogues are needed, as the rows mix the plugin's words with Vagrant's.
        const QString libvirt =
            catalogue(QStringLiteral("vagrant-libvirt-*"), QStringLiteral("locales/en.yml"));
        const QString vagrant = catalogue();
        if (libvirt.isEmpty() || vagrant.isEmpty())
            QSKIP("Vagrant's or vagrant-libvirt's message catalogue is not installed");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("said");
        const QString notRunning =
            QStringLiteral("Nothing was done: the machine is not running. Power it on first.");
        // The plugin's message is written after a single "==> web: " prefix, so the continuation
        // prefixes message() adds are removed again.
        QTest::newRow("libvirt: not running")
            << QStringLiteral("==> web: ") + message(libvirt, QStringLiteral("not_running"), {})
                                                 .remove(QStringLiteral("    web: "))
            << notRunning;
        // This one keeps message()'s "    web: " prefixes and has no "==> web: " line.
        QTest::newRow("libvirt: not suspended")
            << message(libvirt, QStringLiteral("not_suspended"), {})
            << QStringLiteral("Nothing was resumed: the machine is not paused.");
        // Vagrant's vm_not_running entry is a quoted inline string, which message() cannot read,
        // so it is found with its own expression; the first capture is the text between the
        // quotes.
        const QRegularExpressionMatch inline_ =
            QRegularExpression(QStringLiteral("\n +vm_not_running: \"([^\"]+)\"")).match(vagrant);
        QVERIFY(inline_.hasMatch());
        QTest::newRow("Vagrant: not running")
            << QStringLiteral("==> web: ") + inline_.captured(1) << notRunning;
        // This row and the next show that ordinary progress output, and a machine already created
        // and provisioned, are not taken as nothing done.
        QTest::newRow("a machine suspended")
            << QStringLiteral("==> web: Suspending domain...\n") << QString();
        QTest::newRow("a machine that is running already")
            << message(vagrant, QStringLiteral("already_created"), {}) +
                   QStringLiteral("\n==> web: Machine already provisioned.")
            << QString();
    }
    void nothingDoneIsSaid()
    {
        QFETCH(QString, output);
        QFETCH(QString, said);
        // value_or(QString()) turns "nothing said" into an empty string, so it matches the rows
        // that expect QString().
        QCOMPARE(explainNothingDone(output).value_or(QString()), said);
    }
};

VESK_TEST(TestVagrantFailures)
#include "TestVagrantFailures.moc"
