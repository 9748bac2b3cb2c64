/*
 * Installs packages or package files through PackageKit's session D-Bus interface and maps each
 * reply to one of four outcomes. It also reads /etc/os-release to tell the package format and
 * whether libvirt packages stand in for VirtualBox. Both install calls go through callPackageKit,
 * which sends the request asynchronously with a one-hour timeout and reports once through a
 * watcher that deletes itself afterwards. The os-release path is a static that setOsReleasePath
 * replaces. systemPackageFormat and systemLibvirtProviderPackages read whichever file was set
 * last.
 */
#include "SoftwareInstaller.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QVariantMap>

namespace vesk {

namespace {

// A function-local static, so the path is initialised on first use and shared by systemOsRelease
// and setOsReleasePath.
QString& osReleasePath()
{
    static QString path = QStringLiteral("/etc/os-release");
    return path;
}

// The desktop's installer may show its dialog for as long as the user reads it.
constexpr int kInstallTimeout = 60 * 60 * 1000;

// Returns the lowercased value of the first "KEY=" line. The '=' is part of the match, so a lookup
// of ID never matches an ID_LIKE line. For example, ID_LIKE="Rhel Fedora" gives "rhel fedora".
QString osReleaseValue(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(QByteArray(key + '=')))
            continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        // Only a matching pair of quotes is removed; a lone or mismatched quote stays in the
        // value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value).toLower();
    }
    return {};
}

} // namespace

namespace {

// The bus's own answers when nothing there takes the call (no PackageKit session service, on
// most desktops but GNOME's), as against the installer's answer that it did not install.
bool isMissingService(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return true;
    default:
        // A failure to start the service on demand, reported as one of the Spawn errors, also
        // counts as missing.
        return error.name().startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."));
    }
}

// One call of PackageKit's session interface; the desktop shows its own dialog for it.
void callPackageKit(const QString& method, const QStringList& items,
                    std::function<void(SoftwareInstaller::Outcome, const QString&)> done)
{
    using Outcome = SoftwareInstaller::Outcome;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, done is called before this function returns, not from the event loop.
    if (!bus.isConnected()) {
        done(Outcome::Unavailable, QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PackageKit"), QStringLiteral("/org/freedesktop/PackageKit"),
        QStringLiteral("org.freedesktop.PackageKit.Modify2"), method);
    // The arguments are positional, and their order decides which parameter of the PackageKit
    // method each one fills.
    call << items << QString() << QStringLiteral("vesk.desktop") << QVariantMap();
    // The watcher is owned by nothing. Its finished handler schedules deleteLater, so it is freed
    // only after the single report.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kInstallTimeout));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<> reply = *finished;
                         if (!reply.isError()) {
                             done(Outcome::Installed, QString());
                             return;
                         }
                         // Cancellation is recognised by the error name's suffix and checked
                         // first. Missing-service errors pass the full name and message for
                         // diagnosis; the other outcomes pass only the message.
                         const QDBusError error = reply.error();
                         const QString text = error.name() + QStringLiteral(": ") + error.message();
                         // The user closed the desktop's dialog: nothing more is wanted.
                         if (error.name().endsWith(QStringLiteral(".Cancelled")))
                             done(Outcome::Cancelled, error.message());
                         else if (isMissingService(error))
                             done(Outcome::Unavailable, text);
                         else
                             done(Outcome::Failed, error.message());
                     });
}

} // namespace

void SoftwareInstaller::installPackageNames(
    const QStringList& packages, std::function<void(Outcome outcome, const QString& error)> done)
{
    callPackageKit(QStringLiteral("InstallPackageNames"), packages, std::move(done));
}

void SoftwareInstaller::installPackageFile(
    const QString& path, std::function<void(Outcome outcome, const QString& error)> done)
{
    callPackageKit(QStringLiteral("InstallPackageFiles"), {path}, std::move(done));
}

// The ID is listed before the ID_LIKE entries and the first recognised one decides, so the
// distribution's own ID wins. For example, ID=example ID_LIKE="ubuntu debian" gives "deb". The
// prefix test catches ids such as "opensuse-leap".
QString SoftwareInstaller::packageFormat(const QByteArray& osRelease)
{
    const QString both =
        osReleaseValue(osRelease, "ID") + u' ' + osReleaseValue(osRelease, "ID_LIKE");
    const QStringList ids = both.split(u' ', Qt::SkipEmptyParts);
    const QStringList debian = {QStringLiteral("debian"), QStringLiteral("ubuntu")};
    const QStringList redHat = {QStringLiteral("fedora"),   QStringLiteral("rhel"),
                                QStringLiteral("centos"),   QStringLiteral("suse"),
                                QStringLiteral("opensuse"), QStringLiteral("mageia")};
    for (const QString& id : ids) {
        if (debian.contains(id))
            return QStringLiteral("deb");
        if (redHat.contains(id) || id.startsWith(QStringLiteral("opensuse")))
            return QStringLiteral("rpm");
    }
    return {};
}

namespace {

// This system's /etc/os-release (or the file tests name); empty when it cannot be read.
QByteArray systemOsRelease()
{
    QFile file(osReleasePath());
    // At most 64 KiB is read. An unreadable file gives empty text, for which both callers return
    // empty.
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

} // namespace

QString SoftwareInstaller::systemPackageFormat()
{
    return packageFormat(systemOsRelease());
}

QStringList SoftwareInstaller::libvirtProviderPackages(const QByteArray& osRelease)
{
    // By the distribution itself, not what it derives from: Ubuntu and Mint package VirtualBox.
    const QString id = osReleaseValue(osRelease, "ID");
    // Only an exact ID counts: a derivative with just ID_LIKE=debian gets an empty list.
    if (id == QLatin1String("debian"))
        return {QStringLiteral("vagrant-libvirt"), QStringLiteral("libvirt-daemon-system")};
    if (id == QLatin1String("fedora"))
        return {QStringLiteral("vagrant-libvirt")};
    return {};
}

QStringList SoftwareInstaller::systemLibvirtProviderPackages()
{
    return libvirtProviderPackages(systemOsRelease());
}

void SoftwareInstaller::setOsReleasePath(const QString& path)
{
    osReleasePath() = path;
}

// Decided at compile time from the target platform.
bool SoftwareInstaller::installsSystemPackages()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

} // namespace vesk
