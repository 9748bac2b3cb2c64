#include "TestMain.h"
#include "VagrantSupport.h"

class TestVagrantEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateRules_data()
    {
        QTest::addColumn<std::optional<QString>>("stateString");
        QTest::addColumn<int>("state");
        // up, halt, reload, suspend, resume, provision, destroy, ssh, share
        QTest::addColumn<QString>("allowed");

        const auto s = [](const char* text) {
            return std::optional<QString>(QString::fromUtf8(text));
        };
        QTest::newRow("poweroff") << s("poweroff") << 0 << "up reload provision destroy";
        QTest::newRow("running") << s("running") << 1
                                 << "halt reload suspend provision destroy ssh share";
        QTest::newRow("saved") << s("saved") << 2
                               << "up halt reload suspend resume provision destroy";
        QTest::newRow("capital Running")
            << s("Running") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("aborted") << s("aborted") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("not_created")
            << s("not_created") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("empty") << s("") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("absent") << std::optional<QString>() << 3
                                << "up halt reload suspend provision destroy";
    }
    void stateRules()
    {
        QFETCH(std::optional<QString>, stateString);
        QFETCH(int, state);
        QFETCH(QString, allowed);

        const VagrantEnvironmentPtr machine =
            record(QStringLiteral("id"), QStringLiteral("web"), QStringLiteral("/p"), stateString);
        QCOMPARE(int(machine->state()), state);
        QStringList actual;
        const std::pair<const char*, bool> rules[] = {
            {"up", machine->canUp()},           {"halt", machine->canHalt()},
            {"reload", machine->canReload()},   {"suspend", machine->canSuspend()},
            {"resume", machine->canResume()},   {"provision", machine->canProvision()},
            {"destroy", machine->canDestroy()}, {"ssh", machine->canSSH()},
            {"share", machine->canShare()}};
        for (const auto& [name, can] : rules) {
            if (can)
                actual.append(QString::fromLatin1(name));
        }
        QCOMPARE(actual.join(u' '), allowed);
    }

    void friendlyName_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QString>>("friendlyName");
        const auto s = [](const char* text) {
            return std::optional<QString>(QString::fromUtf8(text));
        };
        const std::optional<QString> none;
        QTest::newRow("default uses the folder")
            << s("default") << s("/Users/u/Projects/web") << s("web");
        QTest::newRow("named machine") << s("db") << s("/Users/u/Projects/web") << s("db");
        QTest::newRow("default without path") << s("default") << none << none;
        QTest::newRow("no name") << none << s("/Users/u/Projects/web") << none;
        QTest::newRow("Default is not special") << s("Default") << s("/p/web") << s("Default");
        QTest::newRow("default, folder with blank")
            << s("default") << s("/p/my web") << s("my web");
    }
    void friendlyName()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QString>, friendlyName);
        QCOMPARE(record(QStringLiteral("id"), name, path)->friendlyName(), friendlyName);
    }

    void shortId_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("shortId");
        QTest::newRow("32 characters")
            << std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef"))
            << "0123456";
        QTest::newRow("shorter than seven")
            << std::optional<QString>(QStringLiteral("abc")) << "abc";
        QTest::newRow("absent") << std::optional<QString>() << "";
    }
    void shortId()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, shortId);
        QCOMPARE(record(id, QStringLiteral("web"), std::nullopt)->shortId(), shortId);
    }

    void description()
    {
        const VagrantEnvironmentPtr full =
            record(QStringLiteral("abc"), QStringLiteral("web"), QStringLiteral("/p/web"));
        full->setProvider(QStringLiteral("virtualbox"));
        QCOMPARE(full->description(), QStringLiteral("abc, web, virtualbox, running, /p/web"));
        const VagrantEnvironmentPtr sparse =
            record(QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(sparse->description(), QStringLiteral("abc, (null), (null), (null), (null)"));
    }

    void vagrantFileExists()
    {
        QTemporaryDir folder;
        const VagrantEnvironmentPtr machine =
            record(QStringLiteral("abc"), QStringLiteral("web"), folder.path());
        QVERIFY(!machine->vagrantFileExists());
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("Vagrantfile")), "# empty\n"));
        QVERIFY(machine->vagrantFileExists());
        QVERIFY(!record(QStringLiteral("abc"), QStringLiteral("web"), std::nullopt)
                     ->vagrantFileExists());
    }

    void pathComponents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("last");
        QTest::newRow("data folder") << "/Users/u/Projects/web/.vagrant"
                                     << "/Users/u/Projects/web"
                                     << ".vagrant";
        QTest::newRow("trailing slash") << "/a/web/.vagrant/"
                                        << "/a/web"
                                        << ".vagrant";
        QTest::newRow("double slash") << "/a//web"
                                      << "/a"
                                      << "web";
        QTest::newRow("top level") << "/web"
                                   << "/"
                                   << "web";
        QTest::newRow("root") << "/"
                              << "/"
                              << "/";
        QTest::newRow("relative") << "web"
                                  << ""
                                  << "web";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void pathComponents()
    {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QFETCH(QString, last);
        QCOMPARE(deletingLastPathComponent(path), parent);
        QCOMPARE(lastPathComponent(path), last);
    }
};

VESK_TEST(TestVagrantEnvironment)
#include "TestVagrantEnvironment.moc"
