#include "TestMain.h"
#include "UninstallSupport.h"

// The uninstall script itself, run against a private home and install prefix. Stand-ins for
// dpkg-query (answering from an owners list, in dpkg's own output format), apt, apt-get and
// sudo come first on PATH; the last three only note that they were called.
class TestUninstallTools : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Path of the script copied out of the resources in initTestCase; run() hands it to bash.
    QString m_script;

    // Every path in these tests is relative to the temporary root.
    QString path(const QString& relative) const { return m_root.filePath(relative); }

    // Lines as `dpkg-query -S` prints them, each with "@" for the root folder.
    void setOwners(const QStringList& lines)
    {
        QByteArray text;
        for (const QString& line : lines)
            text += QString(line).replace(u'@', m_root.path()).toUtf8() + '\n';
        QVERIFY(test::writeFile(path(QStringLiteral("tools/owners")), text));
    }
    QString calls() const
    {
        return QString::fromUtf8(test::readFile(path(QStringLiteral("tools/calls"))));
    }

    struct Run
    {
        // Left at -1 with empty output when the script has not finished within 30 seconds, so
        // every exit-code check then fails.
        int exitCode = -1;
        QString output;
    };
    Run run(const QStringList& arguments, const QByteArray& input)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Home, the XDG folders and the runtime folder point into the root, where init writes the
        // user files.
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           path(QStringLiteral("home/.local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("home/.cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        // Set to the root's prefix folder, where init writes the installed files.
        environment.insert(QStringLiteral("VESK_UNINSTALL_PREFIXES"),
                           path(QStringLiteral("prefix")));
        environment.insert(QStringLiteral("PATH"), path(QStringLiteral("tools")) + u':' +
                                                       environment.value(QStringLiteral("PATH")));
        process.setProcessEnvironment(environment);
        // Merged so the output checks also see what the script writes to stderr.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/bin/bash"), QStringList{m_script} + arguments);
        // Closing stdin after the answer gives the script end of input; the "no answer at all" row
        // writes nothing before it.
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }

    const QStringList m_installed = installedFiles(QStringLiteral("prefix"));
    const QStringList m_user = list(
        {"home/.config/Vesk/Vesk.conf", "home/.local/share/Vesk/VagrantFileTemplate.txt",
         "home/.local/share/applications/vesk.desktop", "home/.local/bin/vesk",
         "home/.local/libexec/vesk/vesk-boxpicker",
         "home/.local/share/icons/hicolor/48x48/apps/vesk.png", "runtime/vesk/vesk-ssh.command"});
    // Everything Vesk puts down: with a yes all of it must go, otherwise all of it must stay.
    const QStringList m_vesk = m_installed + m_user;
    // Folders that hold only Vesk: they go with its files.
    const QStringList m_folders = list({"prefix/libexec/vesk", "prefix/share/vesk",
                                        "prefix/share/doc/vesk", "home/.local/libexec/vesk"});
    // Files beside Vesk's that must survive every run and never appear in the output.
    const QStringList m_others =
        list({"prefix/bin/vagrant", "prefix/share/applications/other.desktop",
              "prefix/share/doc/vagrant/copyright", "home/.config/other.conf",
              "home/Projects/web/web.vesk"});

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_script = path(QStringLiteral("uninstall-tools"));
        QFile resource(QStringLiteral(":/uninstall-tools"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QVERIFY(test::writeFile(m_script, resource.readAll()));

        // For each path, awk prints owner lines that contain ": path" and end with that path, and
        // grep . fails when none matched, which sets status 1; any first argument other than -S
        // exits 2.
        const QString dpkgQuery = path(QStringLiteral("tools/dpkg-query"));
        QVERIFY(test::writeFile(dpkgQuery, R"(#!/bin/bash
# dpkg-query -S [--] PATH...: the owners' lines of each path; status 1 when one has none.
[ "$1" = -S ] || exit 2
shift
[ "$1" = -- ] && shift
owners=$(dirname "$0")/owners
status=0
for path in "$@"; do
    if ! awk -v path="$path" 'index($0, ": " path) && substr($0, length($0) - length(path) + 1) == path' \
        "$owners" | grep .; then
        echo "dpkg-query: no path found matching pattern $path" >&2
        status=1
    fi
done
exit $status
)"));
        for (const char* name : {"apt", "apt-get", "sudo"}) {
            const QString tool = path(QStringLiteral("tools/") + QString::fromUtf8(name));
            QVERIFY(test::writeFile(tool, QByteArray("#!/bin/sh\necho \"") + name +
                                              " $*\" >> \"$(dirname \"$0\")/calls\"\n"));
        }
        // Owner execute permission lets bash find and run them from PATH.
        for (const char* name : {"dpkg-query", "apt", "apt-get", "sudo"})
            QVERIFY(QFile::setPermissions(path(QStringLiteral("tools/") + QString::fromUtf8(name)),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner));
    }
    void init()
    {
        // Each test starts from a full tree: home, prefix and runtime are wiped, then every Vesk
        // file and every other file is written again.
        for (const QString& folder :
             {QStringLiteral("home"), QStringLiteral("prefix"), QStringLiteral("runtime")})
            QDir(path(folder)).removeRecursively();
        for (const QString& file : m_vesk + m_others)
            QVERIFY(test::writeFile(path(file), "x"));
        // No owners by default, so no file is the package's; the calls log is removed so an empty
        // log means nothing ran in this test.
        setOwners({});
        QFile::remove(path(QStringLiteral("tools/calls")));
    }

    // Only "y" or --yes removes; "n", a bare return, no input at all and a dry run answered "y"
    // all keep everything.
    void answers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("removes");
        QTest::newRow("no") << QStringList{} << QByteArray("n\n") << false;
        QTest::newRow("just return") << QStringList{} << QByteArray("\n") << false;
        QTest::newRow("no answer at all") << QStringList{} << QByteArray() << false;
        QTest::newRow("dry run") << list({"--dry-run"}) << QByteArray("y\n") << false;
        QTest::newRow("yes") << QStringList{} << QByteArray("y\n") << true;
        QTest::newRow("--yes") << list({"--yes"}) << QByteArray() << true;
    }
    void answers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(bool, removes);
        const Run result = run(arguments, input);
        // Declining or giving no answer still exits 0.
        QCOMPARE(result.exitCode, 0);
        // Everything is named before anything goes.
        for (const QString& file :
             {QStringLiteral("prefix/bin/vesk"), QStringLiteral("home/.config/Vesk"),
              QStringLiteral("home/.local/share/Vesk"), QStringLiteral("runtime/vesk")})
            QVERIFY2(result.output.contains(path(file)), qPrintable(result.output));
        // Each Vesk file exists exactly when the row removes nothing.
        for (const QString& file : m_vesk)
            QVERIFY2(QFileInfo::exists(path(file)) != removes, qPrintable(file));
        for (const QString& folder : m_folders)
            QVERIFY2(QFileInfo::exists(path(folder)) != removes, qPrintable(folder));
        // With removal, the config folder itself is gone, not only Vesk.conf inside it.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("home/.config/Vesk"))) || !removes);
        for (const QString& file : m_others)
            QVERIFY2(QFileInfo::exists(path(file)), qPrintable(file));
        // No unrelated file is ever listed, and with no owners there is no package message and no
        // tool call.
        QVERIFY(!result.output.contains(QStringLiteral("other")));
        QVERIFY(!result.output.contains(QStringLiteral("Debian package")));
        QCOMPARE(calls(), QString());
    }

    // Files that dpkg knows are left to the package manager, which the user is told to use;
    // the user's own files still go.
    void fromThePackage_data()
    {
        QTest::addColumn<QStringList>("owners");
        QTest::addColumn<QStringList>("leftOver");
        QTest::addColumn<QString>("told");
        const QString vesk = QStringLiteral("Vesk was installed from the Debian package vesk; "
                                            "remove it with: sudo apt remove vesk");
        // Every installed file owned by the package vesk, one "vesk: @/file" line each.
        QStringList all;
        for (const QString& file : m_installed)
            all << QStringLiteral("vesk: @/") + file;
        QTest::newRow("all of it") << all << QStringList{} << vesk;
        // Two files dropped from the owners stand for an older install's leftovers: they are not
        // the package's, so they are listed and removed.
        QStringList most = all;
        most.removeAll(QStringLiteral("vesk: @/prefix/share/vesk/samples/LAMP.vesk"));
        most.removeAll(QStringLiteral("vesk: @/prefix/share/man/man1/vesk.1.gz"));
        QTest::newRow("with files of an older install")
            << most
            << list({"prefix/share/vesk/samples/LAMP.vesk", "prefix/share/man/man1/vesk.1.gz"})
            << vesk;
        // Only the diverted binary is owned, through a diversion by vesk-local and a line shared
        // with vesk; the message must name vesk-local, and mid(1) expects every installed file but
        // the first to be listed and removed.
        QTest::newRow("diverted, shared with another package")
            << list({"diversion by vesk-local from: @/prefix/bin/vesk",
                     "diversion by vesk-local to: @/prefix/bin/vesk.distrib",
                     "vesk-local, vesk: @/prefix/bin/vesk"})
            << m_installed.mid(1)
            << QStringLiteral("Vesk was installed from the Debian package vesk-local; remove "
                              "it with: sudo apt remove vesk-local");
    }
    void fromThePackage()
    {
        QFETCH(QStringList, owners);
        QFETCH(QStringList, leftOver);
        QFETCH(QString, told);
        setOwners(owners);
        // --yes, so removal goes ahead with nothing on stdin.
        const Run result = run(list({"--yes"}), QByteArray());
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.output.contains(told), qPrintable(result.output));
        for (const QString& file : m_installed) {
            // Named in the list of what goes only when it is not the package's.
            QCOMPARE(result.output.contains(QStringLiteral("    ") + path(file) + u'\n'),
                     leftOver.contains(file));
            // Package files stay; files that are not the package's are removed.
            QVERIFY2(QFileInfo::exists(path(file)) != leftOver.contains(file), qPrintable(file));
        }
        // The user's files go whatever the package owns.
        for (const QString& file : m_user)
            QVERIFY2(!QFileInfo::exists(path(file)), qPrintable(file));
        for (const QString& file : m_others)
            QVERIFY2(QFileInfo::exists(path(file)), qPrintable(file));
        QVERIFY2(result.output.contains(QStringLiteral("the program goes with its package")),
                 qPrintable(result.output));
        // Told, not done.
        QCOMPARE(calls(), QString());
    }

    // With every installed file owned and no user files left, the script points at apt, reports
    // nothing more to remove and never asks; the installed files stay and no tool runs.
    void onlyThePackageLeft()
    {
        QStringList owners;
        for (const QString& file : m_installed)
            owners << QStringLiteral("vesk: @/") + file;
        setOwners(owners);
        for (const QString& file : m_user)
            QFile::remove(path(file));
        for (const char* folder : {"home/.config/Vesk", "home/.local/share/Vesk", "runtime/vesk"})
            QDir(path(QString::fromUtf8(folder))).removeRecursively();
        // No flags and empty input, so a prompt here would read only end of input.
        const Run result = run({}, QByteArray());
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.output.contains(QStringLiteral("remove it with: sudo apt remove vesk")),
                 qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("nothing more to remove")),
                 qPrintable(result.output));
        QVERIFY(!result.output.contains(QStringLiteral("Remove all of this?")));
        for (const QString& file : m_installed)
            QVERIFY(QFileInfo::exists(path(file)));
        QCOMPARE(calls(), QString());
    }

    // With no Vesk file or folder left, the script reports nothing to remove and exits 0 although
    // "y" is offered; unrelated files stay.
    void nothingInstalled()
    {
        for (const QString& file : m_vesk)
            QFile::remove(path(file));
        for (const QString& folder : m_folders)
            QDir(path(folder)).removeRecursively();
        QDir(path(QStringLiteral("home/.config/Vesk"))).removeRecursively();
        QDir(path(QStringLiteral("home/.local/share/Vesk"))).removeRecursively();
        QDir(path(QStringLiteral("runtime/vesk"))).removeRecursively();
        const Run result = run({}, "y\n");
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.output.contains(QStringLiteral("nothing to remove")),
                 qPrintable(result.output));
        for (const QString& file : m_others)
            QVERIFY(QFileInfo::exists(path(file)));
    }
};

VESK_TEST(TestUninstallTools)
#include "TestUninstallTools.moc"
