#pragma once

#include <optional>

#include <QList>
#include <QString>

namespace vesk {

/// A TCP socket listening on this computer, as the kernel lists it.
struct PortListener
{
    bool ipv6 = false;
    /// "0.0.0.0", "127.0.0.1", "::" ...
    QString address;
    quint16 port = 0;
    quint64 inode = 0;
    /// The user the socket belongs to.
    uint uid = 0;
};

/// The TCP sockets listening on `port` in this network namespace (/proc/net/tcp and tcp6).
QList<PortListener> listenersOnPort(quint16 port);

/// The process that holds the socket, among those this user may look into: its id and name.
struct SocketHolder
{
    qint64 pid = 0;
    QString name;
};
std::optional<SocketHolder> holderOfSocket(quint64 inode);

/// Whether the process holds the socket.
bool processHoldsSocket(qint64 pid, quint64 inode);

/// After vagrant-libvirt forwarded ports of a machine in `projectFolder` (the lines
/// "22 (guest) => 2223 (host)" of `output`): a host port whose IPv4 side another program
/// holds. vagrant-libvirt forwards with "ssh -L *:PORT", which takes what it can: with
/// 0.0.0.0:PORT taken it listens on [::] alone, vagrant says all went well, and 127.0.0.1:PORT
/// goes on reaching the other program. One plain line saying so, or nothing when every forward
/// holds its port (or the provider forwards otherwise: vagrant itself checks those).
std::optional<QString> explainTakenForwards(const QString& projectFolder, const QString& output);

} // namespace vesk
