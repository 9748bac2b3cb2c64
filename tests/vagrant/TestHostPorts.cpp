#include <unistd.h>

#include <utility>

#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "HostPorts.h"
#include "TestMain.h"
#include "TestSupport.h"

using namespace vesk;

// Who listens on a port, from the kernel's tables, and a forward of vagrant-libvirt's that
// another program beat to its port.
class TestHostPorts : public QObject
{
    Q_OBJECT

    // A project whose machine's forward of `port` is the ssh with process id `pid`, as
    // vagrant-libvirt writes it down.
    static QString project(QTemporaryDir& folder, quint16 port, qint64 pid)
    {
        const QString path = folder.filePath(QStringLiteral("web"));
        if (pid >= 0)
            test::writeFile(
                path +
                    QStringLiteral("/.vagrant/machines/default/libvirt/pids/ssh_%1.pid").arg(port),
                QByteArray::number(pid));
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void listenersAndTheirHolders()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::AnyIPv4));
        const QList<PortListener> listeners = listenersOnPort(server.serverPort());
        QCOMPARE(listeners.size(), 1);
        QCOMPARE(listeners.first().ipv6, false);
        QCOMPARE(listeners.first().address, QStringLiteral("0.0.0.0"));
        QVERIFY(processHoldsSocket(::getpid(), listeners.first().inode));
        const std::optional<SocketHolder> holder = holderOfSocket(listeners.first().inode);
        QVERIFY(holder);
        QCOMPARE(holder->pid, qint64(::getpid()));

        for (const auto& [address, text] :
             {std::pair{QHostAddress(QHostAddress::LocalHostIPv6), "::1"},
              std::pair{QHostAddress(QHostAddress::AnyIPv6), "::"},
              std::pair{QHostAddress(QStringLiteral("fe80::1:0:0:2")), "fe80::1:0:0:2"}}) {
            QTcpServer six;
            if (!six.listen(address))
                continue; // no such address here (fe80::1:0:0:2 is on no interface)
            const QList<PortListener> found = listenersOnPort(six.serverPort());
            QCOMPARE(found.size(), 1);
            QCOMPARE(found.first().ipv6, true);
            QCOMPARE(found.first().address, QString::fromLatin1(text));
        }
        server.close();
        QVERIFY(listenersOnPort(server.serverPort()).isEmpty());
    }

    // Another program on 0.0.0.0:PORT: vagrant-libvirt's "ssh -L *:PORT" takes [::] alone and
    // vagrant says all went well.
    void takenForwardsAreSaid_data()
    {
        // The forward's ssh: none, one holding nothing, this process, one holding [::]:PORT.
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("forwardLine");
        QTest::addColumn<bool>("said");
        QTest::newRow("another program holds the port") << "idle" << true << true;
        QTest::newRow("the forward holds [::], another program 0.0.0.0") << "ipv6" << true << true;
        QTest::newRow("the forward holds it") << "this" << true << false;
        QTest::newRow("another provider (no forward of libvirt's)") << "none" << true << false;
        QTest::newRow("nothing was forwarded") << "idle" << false << false;
    }
    void takenForwardsAreSaid()
    {
        QFETCH(QString, holder);
        QFETCH(bool, forwardLine);
        QFETCH(bool, said);
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::AnyIPv4));
        const quint16 port = other.serverPort();
        QProcess idle;
        if (holder == QLatin1String("idle")) {
            idle.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(idle.waitForStarted());
        } else if (holder == QLatin1String("ipv6")) {
            // As ssh -L *:PORT with 0.0.0.0:PORT taken: a process of its own on [::] alone.
            idle.start(QStringLiteral("python3"),
                       {QStringLiteral("-c"),
                        QStringLiteral("import socket,time\n"
                                       "s=socket.socket(socket.AF_INET6)\n"
                                       "s.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_V6ONLY,1)\n"
                                       "s.bind(('::',%1))\ns.listen()\nprint('ready',flush=True)\n"
                                       "time.sleep(30)\n")
                            .arg(port)});
            QVERIFY(idle.waitForReadyRead(10000));
            QCOMPARE(listenersOnPort(port).size(), 2);
        }
        const qint64 pid = holder == QLatin1String("idle") || holder == QLatin1String("ipv6")
                               ? idle.processId()
                           : holder == QLatin1String("this") ? qint64(::getpid())
                                                             : -1;
        QTemporaryDir folder;
        const QString path = project(folder, port, pid);
        const QString output =
            QStringLiteral("==> default: Forwarding ports...\n") +
            (forwardLine
                 ? QStringLiteral("==> default: 22 (guest) => %1 (host) (adapter eth0)\n").arg(port)
                 : QString());
        const std::optional<QString> explained = explainTakenForwards(path, output);
        QCOMPARE(explained.has_value(), said);
        if (said) {
            // The holder is named by its process name: this test's own.
            QVERIFY2(explained->startsWith(QStringLiteral("Port %1 on this computer is held by "
                                                          "another program (TestHostPorts)")
                                               .arg(port)),
                     qPrintable(*explained));
            QVERIFY(!explained->contains(u'\n'));
        }
        idle.kill();
        idle.waitForFinished();
    }
};

VESK_TEST(TestHostPorts)
#include "TestHostPorts.moc"
