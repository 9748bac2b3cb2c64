#pragma once

#include <optional>

#include <QString>

namespace vesk {

/// What a failed command's output means, in one plain line, and what Vesk can do about it.
struct FailureExplanation
{
    enum class Action {
        None,
        /// Open the .vesk document of the machine's folder (to change a forwarded port).
        OpenDocument,
    };

    QString text;
    Action action = Action::None;

    bool operator==(const FailureExplanation&) const = default;
};

/// Reads the output of a failed vagrant command for Vagrant's common failures, in the words of
/// Vagrant's own message catalogue: a forwarded port in use, VirtualBox blocked by KVM, a box
/// that cannot be found or downloaded, a provider that cannot be used, a machine locked by
/// another vagrant, a project folder that is gone, NFS and sudo. Nothing for anything else.
std::optional<FailureExplanation> explainVagrantFailure(const QString& output);

/// Reads the output of a vagrant command that ended with status 0 for the words with which a
/// provider declines to act (libvirt's "Domain is not running. Please run `vagrant up` ...",
/// Vagrant's own "VM is not currently running"): vagrant did nothing, though it says all went
/// well. One plain line saying so, or nothing when the command did its work.
std::optional<QString> explainNothingDone(const QString& output);

} // namespace vesk
