#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vesk {

/// Installing VirtualBox or Vagrant the way this system does it: first through the desktop's
/// software installer (PackageKit's session interface, which shows its own dialog), else the
/// vendor's package for this system's package format, else the product's download page.
class SoftwareInstaller
{
public:
    enum class Outcome {
        Installed,   // the desktop's installer did it
        Cancelled,   // the user said no in the desktop's dialog
        Unavailable, // no session bus, or no such service or interface on it
        Failed,      // the installer ran and said why it did not install
    };

    /// Asks PackageKit on the session bus to install the packages; `done` runs once, later.
    static void
    installPackageNames(const QStringList& packages,
                        std::function<void(Outcome outcome, const QString& error)> done);

    /// Asks PackageKit on the session bus to install a package file; `done` runs once, later.
    static void installPackageFile(const QString& path,
                                   std::function<void(Outcome outcome, const QString& error)> done);

    /// Whether programs are installed here as the distribution's packages (Linux) rather than
    /// from the vendor's installer.
    static bool installsSystemPackages();

    /// "deb", "rpm", or empty when unknown, from the text of /etc/os-release (ID and ID_LIKE).
    static QString packageFormat(const QByteArray& osRelease);
    /// The package format of this system; the file read can be changed for tests.
    static QString systemPackageFormat();
    /// Where the distribution has no VirtualBox package, the packages of its own Vagrant
    /// provider, libvirt (Debian: vagrant-libvirt with libvirt-daemon-system; Fedora:
    /// vagrant-libvirt), from the text of /etc/os-release; empty elsewhere.
    static QStringList libvirtProviderPackages(const QByteArray& osRelease);
    static QStringList systemLibvirtProviderPackages();
    static void setOsReleasePath(const QString& path);
};

} // namespace vesk
