#include <unistd.h>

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

        QTcpServer loopback6;
        QVERIFY(loopback6.listen(QHostAddress::LocalHostIPv6));
        const QList<PortListener> six = listenersOnPort(loopback6.serverPort());
        QCOMPARE(six.size(), 1);
        QCOMPARE(six.first().ipv6, true);
        QCOMPARE(six.first().address, QStringLiteral("::1"));
        server.close();
        QVERIFY(listenersOnPort(server.serverPort()).isEmpty());
    }

    // Another program on 0.0.0.0:PORT: vagrant-libvirt's "ssh -L *:PORT" takes [::] alone and
    // vagrant says all went well.
    void takenForwardsAreSaid_data()
    {
        QTest::addColumn<QString>("holder"); // of the forward's ssh: none, idle, this
        QTest::addColumn<bool>("forwardLine");
        QTest::addColumn<bool>("said");
        QTest::newRow("another program holds the port") << "idle" << true << true;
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
        }
        const qint64 pid = holder == QLatin1String("idle")   ? idle.processId()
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
