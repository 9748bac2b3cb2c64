#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

class QFileSystemWatcher;

namespace vesk {

/// The virtual machine providers other than VirtualBox that Vagrant can use on this computer:
/// libvirt, docker, VMware, Parallels and QEMU. Decided from what Vagrant itself reads (the
/// plugin lists of the system and of Vagrant's home) and the programs each provider drives,
/// without running vagrant. The plugin lists are read once, and again when their folders
/// change.
class InstalledProviders : public QObject
{
    Q_OBJECT

public:
    /// Where to look. Tests give folders of their own.
    struct Sources
    {
        /// Plugin lists as `vagrant plugin` writes them ({"installed": {"name": ...}}):
        /// HashiCorp's package keeps the system's in /opt/vagrant/embedded/plugins.json.
        QStringList pluginLists;
        /// Folders of one file per plugin, named after it (Debian's packaged plugins).
        QStringList pluginFolders;
        /// The user's list is "plugins.json" in Vagrant's home, wherever that is at the time.
        bool userPlugins = true;
        /// libvirt's sockets: a running daemon counts as much as its command-line client.
        QStringList libvirtSockets;
        /// Where programs are looked for; empty: the search path.
        QStringList programFolders;
    };
    static Sources systemSources();

    explicit InstalledProviders(Sources sources = systemSources(), QObject* parent = nullptr);
    ~InstalledProviders() override;

    /// Provider names as `vagrant up --provider` takes them, in a fixed order.
    QStringList names();
    /// Whether Vagrant has the plugin ("vagrant-share").
    bool hasPlugin(const QString& name) { return plugins().contains(name); }

    /// The plugin names in a plugin list's text; empty when it is not one.
    static QStringList pluginNames(const QByteArray& pluginList);

private:
    QStringList plugins();
    QStringList pluginFiles() const;
    bool hasProgram(const QString& name) const;
    void forget();

    Sources m_sources;
    QFileSystemWatcher* m_watcher;
    bool m_known = false;
    QString m_home;
    QStringList m_plugins;
};

} // namespace vesk
