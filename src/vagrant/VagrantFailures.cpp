/*
 * Finds known Vagrant, provider, libvirt and sudo messages in a command's output and turns the
 * first one found into a one-line explanation, with an action where a row names one. Both entry
 * points first call messagesOf, which keeps the end of the output and strips machine-name
 * prefixes. They then try their own table's patterns in order and stop at the first match.
 * explainVagrantFailure reads kFailures and fills in the first captured group. explainNothingDone
 * reads kNothingDone, the words with which a provider declines yet vagrant ends with status 0.
 */
#include "VagrantFailures.h"

#include <QRegularExpression>

namespace vesk {

namespace {

// Rows that give only a pattern and a text get Action::None.
struct Failure
{
    // Vagrant's words (its templates/locales/en.yml), with the parts that vary as groups.
    const char* pattern;
    // One line: what it means and what to do; %1 is the first group.
    const char* text;
    FailureExplanation::Action action = FailureExplanation::Action::None;
};

// Looked at in order: the first that matches explains the failure.
const Failure kFailures[] = {
    {R"(The forwarded port to (\d+) is already in use\s+on the host machine)",
     "Port %1 on this computer is already used by another program or machine: give this "
     "forward another host port in the document, or stop what uses %1.",
     FailureExplanation::Action::OpenDocument},
    {R"(Forwarded port: \d+ => (\d+))",
     "Port %1 on this computer is taken and Vagrant found no free port to use instead: give "
     "this forward another host port in the document.",
     FailureExplanation::Action::OpenDocument},
    {R"((VERR_VMX_IN_VMX_ROOT_MODE|VERR_SVM_IN_USE|VT-x is being used by another hypervisor))",
     "KVM holds the processor's virtualization, so VirtualBox cannot start the machine: unload "
     "KVM while VirtualBox runs (sudo modprobe -r kvm_intel, or kvm_amd), or use the libvirt "
     "provider (vagrant-libvirt), which shares it with the rest of Linux."},
    {R"(VirtualBox is complaining that the kernel module is not loaded)",
     "VirtualBox's kernel module is not loaded: run \"sudo /sbin/vboxconfig\" (with Secure Boot "
     "on, the module must be signed first), then try again."},
    {R"(The box '([^']+)' does not exist)",
     "There is no box called “%1”: check its name (the box list completes from the boxes on "
     "this computer), then try again."},
    {R"(The box '([^']+)' could not be found or\s+could not be accessed in the remote catalog)",
     "The box “%1” was not found in the box catalogue, or the catalogue could not be reached: "
     "check the box's name and the network connection (a private box needs vagrant login), "
     "then try again."},
    {R"(There was an error while downloading the metadata for this box)",
     "The box's description could not be downloaded: check the network connection and the "
     "box's address (the reason is in the output above), then try again."},
    {R"(The box '([^']+)' isn't installed for the provider)",
     "The box “%1” is on this computer, but not for this provider: add it for the provider "
     "(vagrant box add --provider ...), or choose a box made for it."},
    {R"(The box '([^']+)' \(v[^)]*\) with provider '[^']*'\s+could not be found)",
     "The box “%1” has no such version for this provider: change the version, or choose a box "
     "made for the provider."},
    {R"(The box you're attempting to add has no available version that\s+matches)",
     "The box has no version for this provider: choose a box that is published for it."},
    {R"(An error occurred while downloading the remote file)",
     "The box could not be downloaded: check the network connection and the box's address "
     "(the reason is in the output above), then try again."},
    {R"(The provider '([^']+)' that was requested to back the machine\s+'[^']*' is reporting)",
     "The provider “%1” cannot run machines on this computer: the reason is in the output "
     "above; install what it names, or use another provider."},
    {R"(The provider '([^']+)' could not be found)",
     "Vagrant knows no provider called “%1”: install its plugin (vagrant plugin install "
     "vagrant-%1), or choose a provider that is installed."},
    // vagrant-libvirt's words around libvirt's own.
    {R"(Error while connecting to Libvirt:[^\n]*\n?[^\n]*libvirt-sock'?: Permission denied)",
     "You may not use libvirt's service yet: add yourself to the libvirt group (sudo adduser "
     "$USER libvirt), log in again, then try again."},
    {R"(Error while connecting to Libvirt:[^\n]*\n?[^\n]*(Failed to connect socket|No such file or directory))",
     "libvirt's service is not running: start it (sudo systemctl start libvirtd), then try "
     "again."},
    {R"((lock is being held by another instance of Vagrant|can't use the requested machine because it is locked|another process is already executing an action on the machine))",
     "Another vagrant command is working on this machine: wait for it to end, then try "
     "again."},
    {R"((The working directory for Vagrant doesn't exist|cd: [^\n]*: No such file or directory))",
     "The machine's project folder is gone: if it moved, run vagrant in its new place; "
     "Prune Vagrant Cache... forgets machines whose folders are gone."},
    {R"(Vagrant failed to install an updated NFS exports file)",
     "Vagrant could not update /etc/exports for the NFS shared folder: it needs administrator "
     "rights, so answer sudo's password in this window, or allow vagrant's NFS commands in "
     "sudoers."},
    {R"(Mounting NFS shared folders failed)",
     "The machine could not mount the NFS shared folder: install the NFS client in the machine "
     "(nfs-common or nfs-utils), or use another synced folder type."},
    // sudo's own words (its "sudo: " goes with the line prefixes).
    {R"((a password is required|no tty present and no askpass program|a terminal is required to read the password|\d+ incorrect password attempts))",
     "sudo was not given a password: answer its prompt in this window (the answer stays "
     "hidden), or allow the command in sudoers."},
    {R"(An appropriate RDP client was not found)",
     "Remote desktop needs an RDP client on this computer: install FreeRDP (the package "
     "freerdp2-x11) or rdesktop. The machine needs an RDP server too, as Windows machines "
     "have."},
    {R"(There is a syntax error in the following Vagrantfile)",
     "The Vagrantfile has a Ruby error at the line named above: correct the preamble or the "
     "additional lines of the document (Check finds such errors before Up)."},
};

// Words with which a provider declines a command and still ends with status 0: vagrant did
// nothing (vagrant-libvirt's locales/en.yml and Vagrant's own catalogue).
const Failure kNothingDone[] = {
    {R"((Domain is not running\. Please run `vagrant up`|VM is not currently running\. Please, first bring it up))",
     "Nothing was done: the machine is not running. Power it on first."},
    {R"(Domain is not suspended\.)", "Nothing was resumed: the machine is not paused."},
};

// The end of a long output is where vagrant says why it stopped. A message may come with a
// machine's name before each of its lines ("    web: ", "==> web: "): without them, and with
// its lines joined, it reads as the catalogue has it.
QString messagesOf(const QString& output)
{
    // Static, so it is compiled once. At every line start it matches optional spaces, an optional
    // "==> ", then a name of letters, digits, "_", "." or "-" followed by ": ", such as "    web:
    // ", "==> web: " or "sudo: ".
    static const QRegularExpression prefix(QStringLiteral("^\\s*(?:==> )?[A-Za-z0-9_.-]+: "),
                                           QRegularExpression::MultilineOption);
    // Only the last 65536 characters are searched, so a long provisioning log does not lengthen
    // every pattern match.
    QString tail = output.size() > 64 * 1024 ? output.right(64 * 1024) : output;
    // Every prefix is removed but the line breaks stay, so the patterns use \s+ where Vagrant
    // wraps one sentence over two lines.
    tail.remove(prefix);
    return tail;
}

} // namespace

std::optional<QString> explainNothingDone(const QString& output)
{
    const QString tail = messagesOf(output);
    for (const Failure& declined : kNothingDone) {
        // The table's patterns are compiled on each call; the first that matches gives its text.
        if (QRegularExpression(QString::fromUtf8(declined.pattern)).match(tail).hasMatch())
            return QString::fromUtf8(declined.text);
    }
    return std::nullopt;
}

std::optional<FailureExplanation> explainVagrantFailure(const QString& output)
{
    const QString tail = messagesOf(output);
    for (const Failure& failure : kFailures) {
        // Rows are tried in table order, so when two messages could match, the one listed first
        // decides the explanation.
        const QRegularExpression pattern(QString::fromUtf8(failure.pattern));
        const QRegularExpressionMatch match = pattern.match(tail);
        if (!match.hasMatch())
            continue;
        // The texts are read as UTF-8 because some hold curly quotes.
        QString text = QString::fromUtf8(failure.text);
        // QString::arg replaces every %1 with the first group. "The forwarded port to 8080 is
        // already in use" plus "on the host machine" on the next line gives a text that names port
        // 8080 in both of its places.
        if (text.contains(QStringLiteral("%1")))
            text = text.arg(match.captured(1));
        return FailureExplanation{text, failure.action};
    }
    return std::nullopt;
}

} // namespace vesk
