/*
 * Tests the command-line side of vesk: usage and exit statuses (0 done, 1 a file could not be read
 * or written, 2 misuse), how arguments meant for the windows are screened, which libraries the
 * processes load, and what render and export read and write. Most tests start the built binary
 * through runVesk or a bash or strace wrapper, each in its own QTemporaryDir; startupArguments and
 * documentArguments call runCommandLine and documentPathFromArgument in-process. The export tests
 * cover refusing a hand-written Vagrantfile, keeping the old files on a full disk, leaving a
 * usable Vagrantfile and script pair when killed at a rename, and which leftover temporaries the
 * next export removes.
 */
#include <csignal>
#include <cstdio>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "CommandLine.h"
#include "DataModel.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VagrantFileTemplateHelper.h"

using namespace vesk;

namespace {

// The result of one run of the binary: exit status plus its standard output and error decoded as
// UTF-8.
struct Run
{
    // Stays -1 when the process did not exit normally, so a crash never matches an expected 0, 1
    // or 2.
    int status = -1;
    QString out;
    QString err;
};

// Starts the built binary, waits up to 30 seconds and collects its status and output; an empty
// working directory keeps the test's own.
Run runVesk(const QStringList& arguments, const QString& workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A small valid document: version 2, a bootstrap script "echo hi\n" and one port forward 8080 to
// 80, values that render and export tests look for in the output.
const QByteArray kDocument =
    R"({"veskVersion":2,"boxName":"debian/bookworm64","bootstrapShellCode":"echo hi\n",)"
    R"("portForwards":[{"from":8080,"to":80}],"syncedDirectories":[],"UUID":"X"})";

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usage_data()
    {
        // The out and err columns are substrings that must appear; an empty QString is found in
        // any text, so it accepts anything.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << "Vesk "
                                 << QString();
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << "vesk render FILE.vesk" << QString();
        QTest::newRow("render without file")
            << QStringList{QStringLiteral("render")} << 2 << QString() << "Usage:";
        QTest::newRow("export with two files")
            << QStringList{QStringLiteral("export"), QStringLiteral("a.vesk"),
                           QStringLiteral("b.vesk")}
            << 2 << QString() << "Usage:";
        QTest::newRow("help names --force") << QStringList{QStringLiteral("--help")} << 0
                                            << "vesk export [--force] FILE.vesk" << QString();
        // Status 2 is a usage error: an option the command does not take.
        QTest::newRow("render takes no --force")
            << QStringList{QStringLiteral("render"), QStringLiteral("--force"),
                           QStringLiteral("a.vesk")}
            << 2 << QString() << "vesk: render does not take --force";
        QTest::newRow("export takes no other option")
            << QStringList{QStringLiteral("export"), QStringLiteral("-f"), QStringLiteral("a.vesk")}
            << 2 << QString() << "vesk: export does not take -f";
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = runVesk(arguments);
        QCOMPARE(run.status, status);
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    }

    // Qt's own options go on to QApplication with the documents; any other option, a word that
    // is no command and a document that is not there are refused before a window is made.
    void startupArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status"); // -1: the windows start
        QTest::addColumn<QString>("err");
        QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb", "a.vesk"} << -1 << "";
        QTest::newRow("-style=Fusion") << QStringList{"-style=Fusion"} << -1 << "";
        QTest::newRow("--style Fusion") << QStringList{"--style", "Fusion", "b.vesk"} << -1 << "";
        QTest::newRow("-reverse") << QStringList{"a.vesk", "-reverse"} << -1 << "";
        // A file: URL names a local document and is passed on like a path.
        QTest::newRow("a document as a file URL") << QStringList{"file:b.vesk"} << -1 << "";
        // The windows have no browser of their own: its options are no use to them.
        QTest::newRow("--bogus") << QStringList{"--bogus"} << 2 << "vesk: unknown option --bogus";
        QTest::newRow("--no-sandbox")
            << QStringList{"a.vesk", "--no-sandbox"} << 2 << "vesk: unknown option --no-sandbox";
        QTest::newRow("a word that is no command")
            << QStringList{"snapshots", "web"} << 2 << "vesk: unknown command snapshots";
        // A missing document is status 1, a file error, not the usage status 2.
        QTest::newRow("a document that is not there")
            << QStringList{"a.vesk", "missing.vesk"} << 1 << "vesk: missing.vesk: no such file";
        // "-style" at the end has no value after it, so it is refused.
        QTest::newRow("a Qt option without its value")
            << QStringList{"a.vesk", "-style"} << 2 << "vesk: -style needs a value";
        // Our own forms stay strict.
        QTest::newRow("machines with a stray option")
            << QStringList{"machines", "--xml"} << 2 << "vesk: machines takes only";
        QTest::newRow("--version with more")
            << QStringList{"--version", "--bogus"} << 2 << "vesk: --version takes nothing more";
        QTest::newRow("--help with more")
            << QStringList{"--help", "extra"} << 2 << "vesk: --help takes nothing more";
    }
    void startupArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, err);
        QTemporaryDir folder;
        for (const char* name : {"a.vesk", "b.vesk"})
            QVERIFY(test::writeFile(folder.filePath(QString::fromLatin1(name)), kDocument));
        // Turned into bytes as a real argv would be, since runCommandLine takes the raw arguments.
        QList<QByteArray> native;
        for (const QString& argument : arguments)
            native.append(QFile::encodeName(argument));
        const QString before = QDir::currentPath();
        // Working in the temporary folder makes a.vesk and b.vesk exist and missing.vesk not.
        QDir::setCurrent(folder.path());
        QString outText, errText;
        QTextStream out(&outText), errStream(&errText);
        // runCommandLine returns no value when the windows should start; value_or maps that to the
        // -1 the rows use.
        const int result = runCommandLine(native, out, errStream).value_or(-1);
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the test's working directory changed.
        QDir::setCurrent(before);
        QCOMPARE(result, status);
        // An empty expected message requires no error output at all; otherwise the output must
        // start with it.
        QVERIFY2(err.isEmpty() ? errText.isEmpty() : errText.startsWith(err), qPrintable(errText));
    }

    void documentArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("path"); // empty: refused
        // %20 in the URL decodes to a space in the path.
        QTest::newRow("file URL") << "file:///tmp/my%20web/web.vesk"
                                  << "/tmp/my web/web.vesk";
        QTest::newRow("absolute path") << "/tmp/web.vesk"
                                       << "/tmp/web.vesk";
        // A relative path is resolved against the current directory, taken when the row is built.
        QTest::newRow("relative path") << "web.vesk" << QDir::current().filePath("web.vesk");
        QTest::newRow("web address") << "https://example.org/web.vesk"
                                     << "";
    }
    void documentArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, path);
        QString error;
        // The path comes back in the optional; on refusal it is empty and the reason goes into
        // error.
        const std::optional<QString> document = documentPathFromArgument(argument, &error);
        QCOMPARE(document.value_or(QString()), path);
        // An error is written only when the argument is refused and does not start with '-'; of
        // these rows only the web address sets one.
        QCOMPARE(error.isEmpty(), !path.isEmpty() || argument.startsWith(u'-'));
        if (!error.isEmpty())
            QCOMPARE(error, QStringLiteral("vesk: %1: only files on this computer can be opened")
                                .arg(argument));
    }

    // The script-friendly forms load Qt Core and nothing of the windows: no Qt Gui, Widgets,
    // QScintilla or WebEngine (the dynamic loader names every library it maps).
    void commandLineLoadsNoWindowLibraries_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("render") << QStringList{"render", "DOC"};
        QTest::newRow("export") << QStringList{"export", "DOC"};
        QTest::newRow("machines") << QStringList{"machines"};
        QTest::newRow("machines --json") << QStringList{"machines", "--json"};
        QTest::newRow("--version") << QStringList{"--version"};
        QTest::newRow("--help") << QStringList{"--help"};
    }
    void commandLineLoadsNoWindowLibraries()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir folder;
        const QString document = folder.filePath(QStringLiteral("web.vesk"));
        QVERIFY(test::writeFile(document, kDocument));
        // DOC in a row stands for the document written above.
        arguments.replaceInStrings(QStringLiteral("DOC"), document);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LD_DEBUG=files makes the glibc dynamic loader report each library it opens on standard
        // error, as "file=<name>".
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        environment.insert(QStringLiteral("HOME"), folder.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), arguments);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QString loaded = QString::fromLocal8Bit(process.readAllStandardError());
        // Guards against a loader that prints nothing, which would otherwise let the test pass on
        // empty output.
        QVERIFY2(loaded.contains(QStringLiteral("libQt6Core.so")), "LD_DEBUG said nothing");
        // Group 1 captures the library name after "file="; for example "file=libQt6Gui.so.6"
        // yields "libQt6Gui".
        static const QRegularExpression windows(
            QStringLiteral("file=(libQt6(Gui|Widgets|WebEngine\\w*|Quick|Qml|OpenGL)|"
                           "libqscintilla2\\w*|libGL\\w*|libEGL)\\S*"));
        QStringList found;
        for (auto match = windows.globalMatch(loaded); match.hasNext();)
            found.append(match.next().captured(1));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u' ')));
    }

    // The windows' process at rest: no browser engine, Qt Quick, Qml or GL stack is mapped
    // until a box is picked (the picker is a program of its own).
    void windowsLoadNoBrowserUntilABoxIsPicked()
    {
        QTemporaryDir home;
        // XDG_RUNTIME_DIR must exist and be owned and readable only by its user, mode 0700, or Qt
        // complains about it.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        QProcess vesk;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           home.filePath(QStringLiteral("state")));
        // The offscreen platform lets the windows start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        vesk.setProcessEnvironment(environment);
        vesk.start(QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), {});
        QVERIFY(vesk.waitForStarted());
        // On Linux /proc/<pid>/maps lists every file the process has mapped.
        const QString maps = QStringLiteral("/proc/%1/maps").arg(vesk.processId());
        // Up once the windows' libraries are in; then a moment for whatever comes after.
        QTRY_VERIFY_WITH_TIMEOUT(test::readFile(maps).contains("libQt6Widgets"), 20000);
        QTest::qWait(1500);
        const QString mapped = QString::fromUtf8(test::readFile(maps));
        // Read before terminate, so the maps are those of the running process.
        vesk.terminate();
        QVERIFY(vesk.waitForFinished(10000));
        // Matches the full WebEngine, Quick and Qml libraries, GL vendor libraries, LLVM and Mesa
        // drivers.
        static const QRegularExpression heavy(
            // The GL vendor libraries and drivers, not the small dispatchers Qt Gui links.
            QStringLiteral("(libQt6WebEngine\\w*|libQt6Quick\\w*|libQt6Qml\\w*|libGLX_\\w+|"
                           "libEGL_\\w+|libLLVM\\S*|\\w*_dri\\.so|libgallium\\S*)"));
        QStringList found;
        for (auto match = heavy.globalMatch(mapped); match.hasNext();)
            found.append(match.next().captured(1));
        // A library is mapped in several segments, so each name is reported once.
        found.removeDuplicates();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u' ')));
    }

    // Output that never arrives (standard output on a full disk) fails, saying so: a script
    // must not take an empty Vagrantfile or list for the answer.
    void lostOutputIsAFailure_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("render") << QStringList{"render", "web.vesk"};
        QTest::newRow("machines --json") << QStringList{"machines", "--json"};
        QTest::newRow("--version") << QStringList{"--version"};
    }
    void lostOutputIsAFailure()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir folder;
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("web.vesk")), kDocument));
        QProcess process;
        process.setWorkingDirectory(folder.path());
        // Every write to /dev/full fails with ENOSPC, whose message begins "No space".
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), arguments);
        QVERIFY(process.waitForFinished(30000));
        // A normal exit with status 1, not a crash on the failed write.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("vesk: the output could not be written: No space")),
                 qPrintable(err));
    }

    void renderPrintsTheExportText()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("web.vesk"));
        QVERIFY(test::writeFile(path, kDocument));
        const Run run = runVesk({QStringLiteral("render"), path});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QString());

        DataModel model;
        QVERIFY(model.loadData(kDocument));
        // The output is exactly the template built in-process from the same document.
        QCOMPARE(run.out, *VagrantFileTemplateHelper(model).templateString());
        QVERIFY(run.out.contains(QStringLiteral("host: 8080, guest: 80")));
        // Unlike the in-app preview, render's text carries no display header.
        QVERIFY(!run.out.contains(*VagrantFileTemplateHelper(model).displayTempHeader()));
        // render only prints: no Vagrantfile is written beside the document.
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("Vagrantfile"))));
    }

    void exportWritesBesideTheDocument()
    {
        QTemporaryDir folder;
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("web.vesk")), kDocument));
        // A relative path, as typed in a shell.
        const Run run =
            runVesk({QStringLiteral("export"), QStringLiteral("web.vesk")}, folder.path());
        QCOMPARE(run.status, 0);
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("Vagrantfile"))));
        // The document's bootstrap code is written as bootstrap.sh, byte for byte.
        QCOMPARE(test::readFile(folder.filePath(QStringLiteral("bootstrap.sh"))),
                 QByteArray("echo hi\n"));

        // An absolute path this time, with no working directory set.
        QDir().mkpath(folder.filePath(QStringLiteral("B")));
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("B/Quarrow.vesk")), kDocument));
        QCOMPARE(
            runVesk({QStringLiteral("export"), folder.filePath(QStringLiteral("B/Quarrow.vesk"))})
                .status,
            0);
        // <folder>/B/Quarrow.vesk is exported to <folder>/Quarrow/Vagrantfile, while web.vesk
        // above was exported to <folder>/Vagrantfile.
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("Quarrow/Vagrantfile"))));
    }

    // A Vagrantfile written by hand is refused in one line with status 1; --force replaces it
    // and keeps it as Vagrantfile.orig.
    void exportLeavesHandWrittenFilesUnlessForced()
    {
        QTemporaryDir folder;
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("web.vesk")), kDocument));
        // A Vagrantfile without Vesk's mark.
        const QByteArray mine = "Vagrant.configure(\"2\") do |config|\n  # mine\nend\n";
        const QString vagrantfile = folder.filePath(QStringLiteral("Vagrantfile"));
        QVERIFY(test::writeFile(vagrantfile, mine));

        const Run refused =
            runVesk({QStringLiteral("export"), QStringLiteral("web.vesk")}, folder.path());
        // Refused with status 1, nothing on standard output and one line on standard error naming
        // the path.
        QCOMPARE(refused.status, 1);
        QCOMPARE(refused.out, QString());
        QCOMPARE(refused.err,
                 QStringLiteral("vesk: %1: not written by Vesk, left as it is (--force replaces "
                                "it and keeps it as Vagrantfile.orig)\n")
                     .arg(vagrantfile));
        // Left byte for byte, and bootstrap.sh was not created either: a refused export writes
        // nothing.
        QCOMPARE(test::readFile(vagrantfile), mine);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("bootstrap.sh"))));

        // --force is accepted after the file name as well.
        const Run forced = runVesk(
            {QStringLiteral("export"), QStringLiteral("web.vesk"), QStringLiteral("--force")},
            folder.path());
        QCOMPARE(forced.status, 0);
        // Standard output lists each path written, one per line: the kept original first, then the
        // Vagrantfile and the script.
        QCOMPARE(forced.out.split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{folder.filePath(QStringLiteral("Vagrantfile.orig")), vagrantfile,
                              folder.filePath(QStringLiteral("bootstrap.sh"))}));
        QCOMPARE(test::readFile(folder.filePath(QStringLiteral("Vagrantfile.orig"))), mine);
        // The replacement carries Vesk's mark, which is why the next export goes through without
        // --force.
        QVERIFY(test::readFile(vagrantfile).contains("generated by Vesk"));

        // Vesk's own export now: replaced again without --force.
        QCOMPARE(
            runVesk({QStringLiteral("export"), QStringLiteral("web.vesk")}, folder.path()).status,
            0);
    }

    void unreadableDocuments_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // Four kinds of bad input for each of render and export, eight rows in all; the empty
        // content of the first means no file is written.
        for (const QString& command : {QStringLiteral("render"), QStringLiteral("export")}) {
            QTest::addRow("%s missing file", qPrintable(command))
                << command << QByteArray() << "No such file";
            QTest::addRow("%s not JSON", qPrintable(command))
                << command << QByteArray("<html>") << "not JSON";
            QTest::addRow("%s version 3", qPrintable(command))
                << command << QByteArray(R"({"veskVersion":3})") << "unsupported veskVersion 3";
            QTest::addRow("%s wrong type", qPrintable(command))
                << command << QByteArray(R"({"veskVersion":2,"portForwards":"80"})")
                << "not a list";
        }
    }
    void unreadableDocuments()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("bad.vesk"));
        if (!content.isEmpty())
            QVERIFY(test::writeFile(path, content));
        const Run run = runVesk({command, path});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, QString());
        // Exactly one newline: the complaint is a single line.
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY2(run.err.contains(path) && run.err.contains(reason), qPrintable(run.err));
        // Nothing written when the document cannot be read.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), content.isEmpty() ? 0 : 1);
    }

    // Only regular files are read, and only up to 64 MB: a FIFO must not block, a device must
    // not be read until memory runs out.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        for (const QString& command : {QStringLiteral("render"), QStringLiteral("export")}) {
            QTest::addRow("%s FIFO", qPrintable(command)) << command << "fifo"
                                                          << "not a regular file";
            QTest::addRow("%s /dev/zero", qPrintable(command)) << command << "/dev/zero"
                                                               << "not a regular file";
            QTest::addRow("%s folder", qPrintable(command)) << command << "folder"
                                                            << "Is a directory";
            QTest::addRow("%s 65 MB", qPrintable(command)) << command << "large"
                                                           << "larger than 64 MB";
        }
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QString path = folder.filePath(QStringLiteral("odd.vesk"));
        if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading blocks until a writer appears, which the timer below
            // would catch.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("large")) {
            QFile file(path);
            // Resized to 65 MiB, 68,157,440 bytes, just over the 64 MB limit.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(65 * 1024 * 1024));
        } else {
            // For /dev/zero the kind is the path itself.
            path = kind;
        }
        QElapsedTimer timer;
        timer.start();
        const Run run = runVesk({command, path});
        // Ten seconds, well below runVesk's 30-second wait, so a hang shows up as this failure
        // rather than as a lost status.
        QVERIFY2(timer.elapsed() < 10000, "the command blocked");
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, QString());
        // The whole message: "vesk: PATH: cannot be read: REASON" and a newline.
        QCOMPARE(run.err, QStringLiteral("vesk: %1: cannot be read: %2\n").arg(path, reason));
    }

    // A file name is kept byte for byte, whatever the locale makes of it, and a name with a
    // control character is quoted so that the message stays one line.
    void fileNames()
    {
        QTemporaryDir folder;
        // "café.vesk" in Latin-1 under a UTF-8 locale: not valid text, still a file name.
        const QByteArray latin1 = QFile::encodeName(folder.path()) + "/caf\xe9.vesk";
        // fopen takes the raw bytes, creating a file whose name is not valid UTF-8.
        std::FILE* file = std::fopen(latin1.constData(), "w");
        QVERIFY(file);
        std::fwrite(kDocument.constData(), 1, size_t(kDocument.size()), file);
        std::fclose(file);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Under a UTF-8 locale the byte is not valid text.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(environment);
        // bash passes the binary as $0 and the folder as $1; $'\351' is the octal escape for the
        // same byte as \xe9, so vesk's argv carries it raw.
        process.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"),
                       QStringLiteral(R"(exec "$0" render "$1/caf"$'\351'.vesk)"),
                       QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), folder.path()});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QVERIFY(process.readAllStandardOutput().contains("debian/bookworm64"));

        // In a folder that is not there, the message still shows the byte as it is.
        QProcess missing;
        missing.setProcessEnvironment(environment);
        missing.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"),
                       QStringLiteral(R"(exec "$0" render "$1/gone/caf"$'\351'.vesk)"),
                       QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), folder.path()});
        QVERIFY(missing.waitForFinished(30000));
        QVERIFY(missing.exitCode() != 0);
        const QByteArray complaint = missing.readAllStandardError();
        // In messages the byte is written as the four characters \xe9.
        QVERIFY2(complaint.contains("/gone/caf\\xe9.vesk"), complaint.constData());

        // Export into such a folder: the files land there and are named with the byte shown.
        const QByteArray latin1Folder = QFile::encodeName(folder.path()) + "/d\xe9p";
        // A folder whose name has the same byte, made with a raw mkdir.
        QCOMPARE(::mkdir(latin1Folder.constData(), 0700), 0);
        file = std::fopen(QByteArray(latin1Folder + "/web.vesk").constData(), "w");
        QVERIFY(file);
        std::fwrite(kDocument.constData(), 1, size_t(kDocument.size()), file);
        std::fclose(file);
        process.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"),
                       QStringLiteral(R"(exec "$0" export "$1/d"$'\351'p/web.vesk)"),
                       QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), folder.path()});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        // Each path written is printed in double quotes with the byte escaped as \xe9, one per
        // line.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                 QStringLiteral("\"%1/d\\xe9p/Vagrantfile\"\n\"%1/d\\xe9p/bootstrap.sh\"\n")
                     .arg(folder.path()));
        struct stat status
        {
        };
        // stat on the raw-byte path shows that the file exists under its real name, not under the
        // escaped one.
        QCOMPARE(::stat(QByteArray(latin1Folder + "/Vagrantfile").constData(), &status), 0);

        // A name with a newline and double quotes.
        const QString newline = folder.filePath(QStringLiteral("two\nlines \"x\".vesk"));
        QVERIFY(test::writeFile(newline, "<html>"));
        const Run run = runVesk({QStringLiteral("render"), newline});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err.count(u'\n'), 1);
        // Quoted with \n and \" escaped, so the message stays a single line; the content "<html>"
        // fails as not JSON.
        QVERIFY2(
            run.err.startsWith(QStringLiteral("vesk: \"%1/two\\nlines \\\"x\\\".vesk\": cannot be "
                                              "read: not JSON")
                                   .arg(folder.path())),
            qPrintable(run.err));
    }

    void exportFailureIsAnError()
    {
        QTemporaryDir folder;
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("web.vesk")), kDocument));
        // A folder where the Vagrantfile has to go, so writing it fails.
        QDir().mkpath(folder.filePath(QStringLiteral("Vagrantfile")));
        const Run run =
            runVesk({QStringLiteral("export"), folder.filePath(QStringLiteral("web.vesk"))});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Vagrantfile: cannot be written")),
                 qPrintable(run.err));
    }

    // `vesk export` on a full disk: the files may not grow past 4 KiB. The command says so in
    // one line with status 1, and the old export is there byte for byte.
    void fullDiskKeepsTheOldExport_data()
    {
        // Either many port forwards or a long script makes that one file exceed the 4 KiB limit.
        QTest::addColumn<int>("ports");
        QTest::addColumn<int>("scriptSize");
        QTest::addColumn<QString>("failedFile");
        QTest::newRow("Vagrantfile too large") << 200 << 10 << "Vagrantfile";
        // 20000 characters of '#' alone exceed 4096 bytes.
        QTest::newRow("bootstrap.sh too large") << 1 << 20000 << "bootstrap.sh";
    }
    void fullDiskKeepsTheOldExport()
    {
        QFETCH(int, ports);
        QFETCH(int, scriptSize);
        QFETCH(QString, failedFile);
        QTemporaryDir folder;
        DataModel model;
        model.setBoxName(QStringLiteral("debian/bookworm64"));
        model.setBootstrapShellCode(QString(scriptSize, u'#'));
        QList<PortForward> forwards;
        for (int i = 0; i < ports; ++i)
            forwards.append({10000 + i, 80});
        model.setPortForwards(forwards);
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("web.vesk")),
                                model.dataRepresentation()));
        // An earlier export (Vesk's marks in both files): replaced without a question.
        const QByteArray oldVagrantfile = "# Vagrantfile generated by Vesk on Sun.\nold\n";
        const QByteArray oldScript = "# Provisioning script, started Sun.\nold script\n";
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("Vagrantfile")), oldVagrantfile));
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("bootstrap.sh")), oldScript));

        QProcess process;
        process.setWorkingDirectory(folder.path());
        // bash's ulimit -f counts in 1024-byte blocks, so 4 means 4 KiB. With SIGXFSZ ignored, and
        // that setting kept across exec, an oversized write fails with EFBIG ("File too large")
        // instead of killing the process.
        process.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"),
                       QStringLiteral("ulimit -f 4; trap '' XFSZ; exec \"$0\" export web.vesk"),
                       QStringLiteral(VESK_BINARY_DIR "/src/app/vesk")});
        QVERIFY(process.waitForFinished(30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 1);
        // The message names the file that grew too large.
        QCOMPARE(err, QStringLiteral("vesk: %1: cannot be written: File too large\n")
                          .arg(folder.filePath(failedFile)));
        // Both old files are unchanged even when only bootstrap.sh overflowed: the Vagrantfile was
        // not replaced on its own.
        QCOMPARE(test::readFile(folder.filePath(QStringLiteral("Vagrantfile"))), oldVagrantfile);
        QCOMPARE(test::readFile(folder.filePath(QStringLiteral("bootstrap.sh"))), oldScript);
        // Hidden files are listed too, so a leftover temporary would show up here.
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(QSet<QString>(left.cbegin(), left.cend()),
                 (QSet<QString>{"Vagrantfile", "bootstrap.sh", "web.vesk"}));
    }

    // `vesk export` killed at each of its renames (strace makes the kill land there every
    // time): at every moment the Vagrantfile finds the script it expects, never an old
    // Vagrantfile beside a new script, and the next export removes what the kill left.
    void exportKilledAtARenameLeavesAUsablePair_data()
    {
        QTest::addColumn<bool>("hadScript");
        QTest::addColumn<int>("rename");
        // With and without an earlier script, killed at the first or second rename: four rows.
        for (const int rename : {1, 2}) {
            QTest::addRow("script changed, killed at rename %d", rename) << true << rename;
            QTest::addRow("script added, killed at rename %d", rename) << false << rename;
        }
    }
    void exportKilledAtARenameLeavesAUsablePair()
    {
        QFETCH(bool, hadScript);
        QFETCH(int, rename);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        // Without strace the kill cannot be aimed at a rename.
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        QTemporaryDir folder;
        const QString vagrantfile = folder.filePath(QStringLiteral("Vagrantfile"));
        const QString script = folder.filePath(QStringLiteral("bootstrap.sh"));
        const QString document = folder.filePath(QStringLiteral("web.vesk"));
        DataModel model;
        model.setBoxName(QStringLiteral("debian/bookworm64"));
        // An empty script gives a first export with no bootstrap.sh, which the check below
        // confirms.
        model.setBootstrapShellCode(hadScript ? QStringLiteral("echo old\n") : QString());
        QVERIFY(test::writeFile(document, model.dataRepresentation()));
        QCOMPARE(runVesk({QStringLiteral("export"), document}).status, 0);
        const QByteArray oldVagrantfile = test::readFile(vagrantfile);
        QCOMPARE(QFileInfo::exists(script), hadScript);

        // The new export differs in both files: a new script and a forward of port 8080.
        model.setBootstrapShellCode(QStringLiteral("echo new\n"));
        model.setPortForwards({{8080, 80}});
        QVERIFY(test::writeFile(document, model.dataRepresentation()));
        QProcess killed;
        // -o /dev/null discards strace's log, trace=rename limits it to rename calls, and the
        // inject rule sends SIGKILL to vesk at the rename numbered by the row.
        killed.start(strace,
                     {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                      QStringLiteral("trace=rename"), QStringLiteral("-e"),
                      QStringLiteral("inject=rename:signal=SIGKILL:when=%1").arg(rename),
                      QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), QStringLiteral("export"),
                      document});
        QVERIFY(killed.waitForFinished(30000));
        // strace dies of the signal its child died of.
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        // For a crash exit QProcess reports the signal number as the exit code.
        QCOMPARE(killed.exitCode(), SIGKILL);

        const QByteArray nowVagrantfile = test::readFile(vagrantfile);
        const bool newVagrantfile = nowVagrantfile != oldVagrantfile;
        const QByteArray nowScript = test::readFile(script);
        // A new Vagrantfile has the new port and names bootstrap.sh, and a script is always there
        // for it, old or new.
        if (newVagrantfile) {
            QVERIFY(nowVagrantfile.contains("8080"));
            // It names the script, which is there: the new one or the one it ran before.
            QVERIFY(nowVagrantfile.contains("bootstrap.sh\""));
            QVERIFY(nowScript == "echo new\n" || nowScript == "echo old\n");
        } else if (hadScript) {
            QCOMPARE(nowScript, QByteArray("echo old\n"));
        }
        // Whatever the kill left is a temporary of ours, locked by no one any more.
        QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(left.size() > 2);
        // Any dot file left must carry the ".vesk-" marker of an export's temporary.
        for (const QString& name : std::as_const(left))
            QVERIFY2(!name.startsWith(u'.') || name.contains(QStringLiteral(".vesk-")),
                     qPrintable(name));

        // The next export finishes the job and clears what the kill left: only the three files
        // remain.
        QCOMPARE(runVesk({QStringLiteral("export"), document}).status, 0);
        QCOMPARE(test::readFile(script), QByteArray("echo new\n"));
        QVERIFY(test::readFile(vagrantfile).contains("8080"));
        left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(QSet<QString>(left.cbegin(), left.cend()),
                 (QSet<QString>{"Vagrantfile", "bootstrap.sh", "web.vesk"}));
    }

    // Temporaries: ours, of any file in the folder, go at the next export once their writer is
    // gone; one whose writer still holds it stays; an earlier version's goes only when it holds
    // what Vesk writes, so a user's ".Vagrantfile.backup" is never touched.
    void exportSweepsOnlyItsOwnDeadTemporaries()
    {
        QTemporaryDir folder;
        const QString document = folder.filePath(QStringLiteral("web.vesk"));
        QVERIFY(test::writeFile(document, kDocument));
        // Begins like a Vesk Vagrantfile, with its generated mark.
        const QByteArray generated = "# -*- mode: ruby -*-\n# Vagrantfile generated by Vesk on "
                                     "Sun.\n";
        // The path of a name inside the temporary folder.
        const auto at = [&folder](const char* name) {
            return folder.filePath(QString::fromLatin1(name));
        };
        // Temporaries carrying the ".vesk-" marker whose writer is gone: both are removed.
        QVERIFY(test::writeFile(at(".Vagrantfile.vesk-a1B2c3"), generated));
        QVERIFY(test::writeFile(at(".bootstrap.sh.vesk-Zz9yX8"), "echo half"));
        // Another document's killed save in the same folder.
        QVERIFY(test::writeFile(at(".notes.vesk.vesk-Dd4eE5"), kDocument));
        // Carries the marker, but flock keeps it locked during the export, so it stays.
        QVERIFY(test::writeFile(at(".Vagrantfile.vesk-InUse1"), generated));
        // Names without the marker but holding Vesk's marks: both are removed.
        QVERIFY(test::writeFile(at(".Vagrantfile.Qw3rTy"), generated));
        QVERIFY(
            test::writeFile(at(".bootstrap.sh.K8mN2p"), "# Provisioning script, started Sun.\n"));
        // The same name shape with the user's own content: both stay, because content and not the
        // six-character suffix decides.
        QVERIFY(test::writeFile(at(".Vagrantfile.backup"), "# my own\n"));
        QVERIFY(test::writeFile(at(".Vagrantfile.b4ckup"), "# my own, with a digit\n"));
        // Holds Vesk's text yet stays, as the expected set below shows.
        QVERIFY(test::writeFile(at(".Vagrantfile.vesk-notes.txt"), generated));
        QVERIFY(
            test::writeFile(at(".web.vesk.R4nd0m"), kDocument)); // a document is never guessed at

        // A writer that is still at work: `flock` holds the lock while it sleeps.
        QProcess holder;
        // flock takes the lock before it runs sh, so "echo locked" is printed only while the lock
        // is held.
        holder.start(QStringLiteral("flock"),
                     {at(".Vagrantfile.vesk-InUse1"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo locked; exec sleep 30")});
        // Returns once that line arrives, so the export below starts with the lock already taken.
        QVERIFY(holder.waitForReadyRead(10000));

        QCOMPARE(runVesk({QStringLiteral("export"), document}).status, 0);
        // Killed only after the export, so the lock was held for its whole run.
        holder.kill();
        holder.waitForFinished();
        QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        // Gone are the two marked temporaries, the other document's one, and the two with Vesk's
        // content; everything else is kept.
        QCOMPARE(
            QSet<QString>(left.cbegin(), left.cend()),
            (QSet<QString>{"Vagrantfile", "bootstrap.sh", "web.vesk", ".Vagrantfile.vesk-InUse1",
                           ".Vagrantfile.backup", ".Vagrantfile.b4ckup",
                           ".Vagrantfile.vesk-notes.txt", ".web.vesk.R4nd0m"}));
    }
};

VESK_TEST(TestCommandLine)
#include "TestCommandLine.moc"
