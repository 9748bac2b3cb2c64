/*
 * Works out which non-VirtualBox providers are usable by reading Vagrant's plugin lists and plugin
 * folders, and by looking for provider programs and libvirt sockets. plugins() reads every list
 * and folder once and caches the names. It also points a QFileSystemWatcher at the folders that
 * hold them. Any change there calls forget(), so the next plugins() call reads everything again; a
 * moved Vagrant home does the same. names() combines the cached plugin names with program lookups
 * that it repeats on every call.
 */
#include "Providers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "VagrantHome.h"

namespace vesk {

// Defaults: userPlugins stays true and programFolders stays empty, so the user's plugins.json is
// read and programs are looked for on the search path.
InstalledProviders::Sources InstalledProviders::systemSources()
{
    Sources sources;
    sources.pluginLists = {QStringLiteral("/opt/vagrant/embedded/plugins.json")};
    sources.pluginFolders = {QStringLiteral("/usr/share/vagrant-plugins/plugins.d")};
    sources.libvirtSockets = {QStringLiteral("/run/libvirt/libvirt-sock"),
                              QStringLiteral("/var/run/libvirt/libvirt-sock")};
    // The user's own libvirt session (qemu:///session).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset or empty XDG_RUNTIME_DIR adds no session socket, rather than a path starting at the
    // root.
    if (!runtime.isEmpty())
        sources.libvirtSockets.append(runtime + QStringLiteral("/libvirt/libvirt-sock"));
    return sources;
}

InstalledProviders::InstalledProviders(Sources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_watcher(new QFileSystemWatcher(this))
{
    // Both signals only drop the cache; the reading waits until plugins() is next called.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &InstalledProviders::forget);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &InstalledProviders::forget);
}

InstalledProviders::~InstalledProviders() = default;

QStringList InstalledProviders::pluginNames(const QByteArray& pluginList)
{
    // Text that does not parse, or has no "installed" object, gives an empty object and so no
    // names; only the keys are used.
    const QJsonObject installed =
        QJsonDocument::fromJson(pluginList).object().value(QStringLiteral("installed")).toObject();
    return installed.keys();
}

QStringList InstalledProviders::pluginFiles() const
{
    QStringList files = m_sources.pluginLists;
    // Vagrant's home is asked for on each call, so the user's list follows a home that has
    // changed.
    if (m_sources.userPlugins)
        files.append(QDir(vagrantHome()).filePath(QStringLiteral("plugins.json")));
    return files;
}

void InstalledProviders::forget()
{
    m_known = false;
}

QStringList InstalledProviders::plugins()
{
    // With userPlugins off the home is empty every time, so it never invalidates the cache.
    const QString home = m_sources.userPlugins ? vagrantHome() : QString();
    if (m_known && home == m_home)
        return m_plugins;
    m_plugins.clear();
    m_home = home;
    QStringList watched;
    for (const QString& path : pluginFiles()) {
        QFile file(path);
        // A list that cannot be opened adds no names, but its folder is still watched, so creating
        // it later triggers a new read.
        if (file.open(QIODevice::ReadOnly))
            m_plugins += pluginNames(file.readAll());
        // The folder, not the file: `vagrant plugin install` replaces the file.
        watched.append(QFileInfo(path).absolutePath());
    }
    for (const QString& folder : m_sources.pluginFolders) {
        for (const QFileInfo& entry :
             QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable))
            m_plugins.append(entry.completeBaseName());
        watched.append(folder);
    }
    // Folders that do not exist yet cannot be watched; their parents can be (Vagrant's home
    // before the first plugin is installed).
    QStringList existing;
    for (const QString& folder : watched) {
        QString candidate = folder;
        // Walks up to the nearest folder that exists, stopping at "/" or an empty path; e.g. a
        // missing "/home/u/.vagrant.d" becomes "/home/u".
        while (!candidate.isEmpty() && !QFileInfo(candidate).isDir() && candidate != u'/')
            candidate = QFileInfo(candidate).absolutePath();
        if (!existing.contains(candidate))
            existing.append(candidate);
    }
    // Only folders are ever added, so replacing the whole folder set drops every earlier watch
    // before the new ones go in.
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_watcher->addPaths(existing);
    // A plugin named both in a list and in a plugin folder appears once.
    m_plugins.removeDuplicates();
    m_known = true;
    return m_plugins;
}

bool InstalledProviders::hasProgram(const QString& name) const
{
    return !QStandardPaths::findExecutable(name, m_sources.programFolders).isEmpty();
}

QStringList InstalledProviders::names()
{
    // The order of the appends below fixes the result's order: libvirt, docker, vmware_desktop,
    // parallels, qemu.
    const QStringList installed = plugins();
    QStringList found;
    // libvirt counts as running when virsh is found or any listed socket path exists.
    const bool libvirtRuns =
        hasProgram(QStringLiteral("virsh")) ||
        std::any_of(m_sources.libvirtSockets.cbegin(), m_sources.libvirtSockets.cend(),
                    [](const QString& socket) { return QFileInfo::exists(socket); });
    if (installed.contains(QStringLiteral("vagrant-libvirt")) && libvirtRuns)
        found.append(QStringLiteral("libvirt"));
    // Docker's provider comes with Vagrant.
    if (hasProgram(QStringLiteral("docker")))
        found.append(QStringLiteral("docker"));
    if (installed.contains(QStringLiteral("vagrant-vmware-desktop")) &&
        hasProgram(QStringLiteral("vmrun")))
        found.append(QStringLiteral("vmware_desktop"));
    if (hasProgram(QStringLiteral("prlctl")))
        found.append(QStringLiteral("parallels"));
    if (installed.contains(QStringLiteral("vagrant-qemu")))
        found.append(QStringLiteral("qemu"));
    return found;
}

} // namespace vesk
