/*
 * Finds which processes hold the TCP sockets listening on a host port by reading the kernel's
 * /proc tables, and uses that to tell when a vagrant-libvirt forward left the IPv4 side of its
 * port to another program. listenersOnPort turns the rows of /proc/net/tcp and tcp6 into
 * PortListener values carrying the socket inode and owner uid. socketsOf turns a process's
 * descriptor links into the set of socket inodes it holds, which processHoldsSocket and
 * holderOfSocket query. explainTakenForwards ties these together: for each forwarded host port in
 * vagrant's output it reads the forward's ssh pid files, then looks for a listener on that port
 * that none of them holds.
 */
#include "HostPorts.h"

#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace vesk {

namespace {

// "0100007F" (IPv4, in the kernel's byte order) or 32 hex digits (IPv6, four such words).
QString addressFromHex(const QString& hex)
{
    QStringList parts;
    if (hex.size() == 8) {
        const quint32 value = hex.toUInt(nullptr, 16);
        for (int byte = 0; byte < 4; ++byte)
            parts.append(QString::number((value >> (8 * byte)) & 0xff));
        return parts.join(u'.');
    }
    QString bytes;
    // Each 8-digit word is reversed byte by byte into plain hex, then the bytes are regrouped four
    // hex digits at a time into the eight 16-bit groups of an IPv6 address.
    for (int word = 0; word + 8 <= hex.size(); word += 8) {
        const quint32 value = hex.mid(word, 8).toUInt(nullptr, 16);
        for (int byte = 0; byte < 4; ++byte)
            bytes += QString::number((value >> (8 * byte)) & 0xff, 16).rightJustified(2, u'0');
    }
    QList<uint> groups;
    for (int group = 0; group < bytes.size(); group += 4)
        groups.append(bytes.mid(group, 4).toUInt(nullptr, 16));
    // The longest run of zero groups, if two or more, is written "::", once.
    qsizetype runStart = -1;
    // Starting at 1 means only runs of two or more zeros can win, and the strict comparison keeps
    // the first of two equal runs.
    qsizetype runLength = 1;
    for (qsizetype i = 0; i < groups.size();) {
        qsizetype j = i;
        while (j < groups.size() && groups.at(j) == 0)
            ++j;
        if (j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        // Skips past a whole zero run, or moves one group on when the group is not zero.
        i = j > i ? j : i + 1;
    }
    const auto join = [&groups](qsizetype from, qsizetype to) {
        QStringList texts;
        for (qsizetype i = from; i < to; ++i)
            texts.append(QString::number(groups.at(i), 16));
        return texts.join(u':');
    };
    // Groups 0,0,0,0,0,0,0,1 give runStart 0 and runLength 7, so the text is "" + "::" + "1", that
    // is "::1"; all zeros give "::".
    if (runStart < 0)
        return join(0, groups.size());
    return join(0, runStart) + QStringLiteral("::") + join(runStart + runLength, groups.size());
}

// Gives an empty set when the process's descriptor folder cannot be listed, so a process of
// another user simply holds nothing here.
QSet<quint64> socketsOf(qint64 pid)
{
    QSet<quint64> sockets;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // Each descriptor is a link; a socket's reads "socket:[inode]".
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char buffer[64];
        const ssize_t length =
            ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), buffer, sizeof buffer);
        // readlink does not end the text with a null and returns -1 on failure; "socket:[" plus
        // "]" is nine bytes, so a shorter link cannot hold an inode.
        if (length <= 9)
            continue;
        const QByteArray text(buffer, length);
        if (text.startsWith("socket:[") && text.endsWith(']'))
            sockets.insert(text.mid(8, length - 9).toULongLong());
    }
    return sockets;
}

} // namespace

QList<PortListener> listenersOnPort(quint16 port)
{
    QList<PortListener> listeners;
    // Reads the IPv4 table, then the IPv6 one; a table that cannot be opened is skipped, not an
    // error.
    for (const bool ipv6 : {false, true}) {
        QFile table(ipv6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        table.readLine(); // the heading
        while (!table.atEnd()) {
            const QStringList fields =
                QString::fromLatin1(table.readLine()).split(u' ', Qt::SkipEmptyParts);
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
            if (fields.size() < 10 || fields.at(3) != QLatin1String("0A"))
                continue;
            const QStringList local = fields.at(1).split(u':');
            // The port after the colon is hex, so "1F90" matches port 8080.
            if (local.size() != 2 || local.at(1).toUShort(nullptr, 16) != port)
                continue;
            // Field 9 is the inode and field 7 the uid, as the column heading above lists them.
            listeners.append({ipv6, addressFromHex(local.at(0)), port, fields.at(9).toULongLong(),
                              fields.at(7).toUInt()});
        }
    }
    return listeners;
}

bool processHoldsSocket(qint64 pid, quint64 inode)
{
    return socketsOf(pid).contains(inode);
}

std::optional<SocketHolder> holderOfSocket(quint64 inode)
{
    const QDir proc(QStringLiteral("/proc"));
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    // Only all-digit entries are processes; the first one holding the socket wins.
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!number.match(entry).hasMatch())
            continue;
        const qint64 pid = entry.toLongLong();
        if (!processHoldsSocket(pid, inode))
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString name;
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromUtf8(comm.readAll()).trimmed();
        // The name stays empty when comm cannot be read.
        return SocketHolder{pid, name};
    }
    return std::nullopt;
}

std::optional<QString> explainTakenForwards(const QString& projectFolder, const QString& output)
{
    if (projectFolder.isEmpty())
        return std::nullopt;
    // Vagrant's "forwarding_entry", with the machine's prefix before it.
    static const QRegularExpression forwarded(
        QStringLiteral("(\\d+) \\(guest\\) => (\\d+) \\(host\\)"));
    const QDir machines(projectFolder + QStringLiteral("/.vagrant/machines"));
    QSet<quint16> seen;
    for (auto match = forwarded.globalMatch(output); match.hasNext();) {
        // A host port too large for quint16 reads as 0 and so is skipped by the check below.
        const quint16 port = match.next().captured(2).toUShort();
        // Ports below 1024 are forwarded through sudo, by a process of another user.
        if (port <= 1024 || seen.contains(port))
            continue;
        seen.insert(port);
        // The ssh that vagrant-libvirt started for the port, by the id it wrote down.
        QList<qint64> forwards;
        for (const QString& machine : machines.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile pidFile(machines.filePath(machine) +
                          QStringLiteral("/libvirt/pids/ssh_%1.pid").arg(port));
            if (pidFile.open(QIODevice::ReadOnly))
                forwards.append(QString::fromLatin1(pidFile.readAll()).trimmed().toLongLong());
        }
        if (forwards.isEmpty())
            continue;
        // Both the IPv4 and the IPv6 listener are checked; the forward's own one is passed over,
        // and the first one held by neither a forward nor an unknown process gives the message.
        for (const PortListener& listener : listenersOnPort(port)) {
            const bool ours = std::any_of(forwards.cbegin(), forwards.cend(), [&](qint64 pid) {
                return pid > 0 && processHoldsSocket(pid, listener.inode);
            });
            // A forward of this user's whose descriptors cannot be read (a hardened /proc)
            // may hold the socket: not knowing is not a failure.
            const bool unknown = std::any_of(forwards.cbegin(), forwards.cend(), [&](qint64 pid) {
                const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
                return QFileInfo::exists(fds) && !QFileInfo(fds).isReadable() &&
                       QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() == listener.uid;
            });
            if (ours || unknown)
                continue;
            // The holder is looked up only to name it; when it cannot be found the text says
            // "another program".
            const std::optional<SocketHolder> holder = holderOfSocket(listener.inode);
            const QString who = holder && !holder->name.isEmpty()
                                    ? QStringLiteral("another program (%1)").arg(holder->name)
                                    : QStringLiteral("another program");
            return QStringLiteral("Port %1 on this computer is held by %2, so the machine's "
                                  "forward took only what was left and 127.0.0.1:%1 does not "
                                  "reach the machine: stop that program, or give this forward "
                                  "another host port in the document, then Pause and Resume "
                                  "the machine.")
                .arg(port)
                .arg(who);
        }
    }
    return std::nullopt;
}

} // namespace vesk
