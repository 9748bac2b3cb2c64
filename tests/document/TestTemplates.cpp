/*
 * Tests how VagrantFileTemplateHelper and BootstrapTemplateHelper turn a DataModel into a
 * Vagrantfile and a bootstrap script. Covered are the provisioning line, the port and folder
 * blocks, the order placeholders are filled in, escaping of typed values as Ruby text, the size
 * limit on renderings, user templates in the application support folder, the preview header and
 * the shipped templates. Some tests run other programs: ruby -c and bash -n check syntax, and a
 * fixture Ruby script loads a Vagrantfile and prints the settings it received. Peak memory is
 * measured through /proc/self. A user template exists only for the lifetime of a UserTemplate.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "BootstrapTemplateHelper.h"
#include "DataModel.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "Utilities.h"
#include "VagrantFileTemplateHelper.h"

using namespace vesk;

namespace {

QString supportFile(const QString& name)
{
    // User templates live in this folder, and a file placed here replaces the shipped template of
    // the same name.
    return QDir(applicationSupportDirectory()).filePath(name);
}

// A user template in the support folder, removed again when the test ends.
class UserTemplate
{
public:
    // The constructor writes the file and the destructor removes it, which ties the template to a
    // scope; a failing check that returns early still restores the shipped template.
    UserTemplate(const QString& name, const QByteArray& text) : m_path(supportFile(name))
    {
        test::writeFile(m_path, text);
    }
    ~UserTemplate() { QFile::remove(m_path); }

private:
    QString m_path;
};

// Fills every field a Vagrantfile shows, including a folder path with a blank and a tab-indented
// extra command. The syntax check and the preview test use it.
void fillRealisticModel(DataModel& model)
{
    model.setBoxName(QStringLiteral("debian/bookworm64"));
    model.setBootstrapShellCode(QStringLiteral("apt-get install -y nginx\n"));
    model.setPortForwards({{8080, 80}, {3000, 3000}});
    model.setSyncedDirectories({{QStringLiteral("./site files"), QStringLiteral("/var/www")}});
    model.setAdditionalVagrantCommands(QStringLiteral("\tconfig.vm.hostname = \"web\""));
    model.setPreamble(QStringLiteral("ENV[\"LC_ALL\"] = \"en_US.UTF-8\""));
}

// Returns false when the program cannot start, and true only after a normal exit with code 0.
// Standard output and standard error are merged into output so a failure message can show either.
bool runs(const QString& program, const QStringList& arguments, const QString& input,
          QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    process.write(input.toUtf8());
    // Closing the write channel ends the input; ruby -c and bash -n read until then.
    process.closeWriteChannel();
    process.waitForFinished();
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The peak resident size of this process, as the kernel keeps it (reset through clear_refs).
qint64 peakResidentKiB()
{
    // Returns 0 where the file or the VmHWM line is missing, such as on systems without procfs.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

} // namespace

class TestTemplates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function, so a locale changed inside one test does not leak into the
    // next.
    void init() { test::setLocale("en_US"); }

    void provisioningLine_data()
    {
        QTest::addColumn<std::optional<QString>>("script");
        QTest::addColumn<bool>("line");
        QTest::newRow("absent") << std::optional<QString>() << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("blanks and newlines")
            << std::optional<QString>(QStringLiteral(" \n\t\n  ")) << false;
        QTest::newRow("one character") << std::optional<QString>(QStringLiteral("\n x \n")) << true;
        QTest::newRow("a script") << std::optional<QString>(QStringLiteral("echo hi")) << true;
    }
    void provisioningLine()
    {
        QFETCH(std::optional<QString>, script);
        QFETCH(bool, line);
        DataModel model;
        model.setBootstrapShellCode(script);
        const QString expected =
            line ? QStringLiteral("\tconfig.vm.provision :shell, path: \"bootstrap.sh\"")
                 : QString();
        QCOMPARE(VagrantFileTemplateHelper(model).bootstrap(), expected);
    }

    void blocks()
    {
        DataModel model;
        VagrantFileTemplateHelper helper(model);
        // The helper is built before the lists are set, yet later calls see them, so it reads the
        // model on every call.
        QCOMPARE(helper.portForwards(), QString());
        QCOMPARE(helper.syncedDirectories(), QString());

        model.setPortForwards({{8080, 80}, {3000, 3000}});
        // One tab-indented line per entry with host before guest, joined by newlines and with none
        // after the last.
        QCOMPARE(helper.portForwards(),
                 QStringLiteral("\tconfig.vm.network :forwarded_port, host: 8080, guest: 80\n"
                                "\tconfig.vm.network :forwarded_port, host: 3000, guest: 3000"));

        // Paths mean what was typed: blanks stay, quotes and backslashes are escaped for Ruby.
        model.setSyncedDirectories({{QStringLiteral("/Users/u/My Site"), QStringLiteral("/srv")},
                                    {QStringLiteral("C:\\a\"b"), QStringLiteral("/x")}});
        // Inside the Ruby string, C:\a"b becomes C:\\a\"b.
        QCOMPARE(helper.syncedDirectories(),
                 QStringLiteral("\tconfig.vm.synced_folder \"/Users/u/My Site\", \"/srv\"\n"
                                "\tconfig.vm.synced_folder \"C:\\\\a\\\"b\", \"/x\""));
    }

    void placeholdersFilledInOrder_data()
    {
        QTest::addColumn<QByteArray>("templateText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty lists leave the lines")
            << QByteArray("A\n{{{portForwards}}}\nB\n{{{syncedDirectories}}}\nC") << "A\n\nB\n\nC";
        QTest::newRow("used twice")
            << QByteArray("{{{boxName}}} and {{{boxName}}}")
            << "box/one\\{\\{\\{preamble}}} and box/one\\{\\{\\{preamble}}}";
        QTest::newRow("later placeholder inside an earlier value")
            << QByteArray("{{{preamble}}}|{{{additionalVagrantCommands}}}")
            << "box/one\\{\\{\\{preamble}}}|extra";
        QTest::newRow("unknown placeholders stay")
            << QByteArray("{{{nothing}}}{{{BOXNAME}}}") << "{{{nothing}}}{{{BOXNAME}}}";
        QTest::newRow("no placeholders") << QByteArray("plain") << "plain";
    }
    void placeholdersFilledInOrder()
    {
        QFETCH(QByteArray, templateText);
        QFETCH(QString, expected);
        // The template text comes from the support folder, so each row renders its own template
        // with the same model.
        UserTemplate user(QStringLiteral("VagrantFileTemplate.txt"), templateText);
        DataModel model;
        model.setPreamble(QStringLiteral("{{{boxName}}}"));
        model.setBoxName(QStringLiteral("box/one{{{preamble}}}"));
        model.setAdditionalVagrantCommands(QStringLiteral("extra"));
        QCOMPARE(VagrantFileTemplateHelper(model).templateString(),
                 std::optional<QString>(expected));
    }

    // Values that look like data stay data: whatever is typed as a box name or a synced-folder
    // path, `ruby -c` accepts the Vagrantfile, and loading it (with a stand-in for Vagrant)
    // sets exactly the typed text and runs nothing else.
    void hostileValuesStayText_data()
    {
        // Each value tries to end the Ruby string, interpolate, start a new line of code, or carry
        // a placeholder; every one must come back as the exact typed text.
        QTest::addColumn<QString>("value");
        QTest::newRow("quote and call") << "\"; File.write(\"pwned\", \"x\"); \"";
        QTest::newRow("interpolation") << "#{File.write(\"pwned\", \"x\")}";
        QTest::newRow("global and instance interpolation") << "#$0 #@x #@@y";
        QTest::newRow("newline then code") << "box\nFile.write(\"pwned\", \"x\")\n#";
        QTest::newRow("backslashes") << "C:\\Users\\\"me\"\\";
        QTest::newRow("control characters") << QStringLiteral("a\tb\rc\x1b[31md\x7f\x01");
        QTest::newRow("trailing backslash") << "box\\";
        QTest::newRow("placeholder of quoted text") << "{{{syncedDirectories}}}";
        QTest::newRow("placeholder of raw lines") << "{{{additionalVagrantCommands}}}";
        QTest::newRow("unicode") << QStringLiteral("caf\u00e9/\u65e5\u672c \U0001F600");
    }
    void hostileValuesStayText()
    {
        QFETCH(QString, value);
        const QString ruby = QStandardPaths::findExecutable(QStringLiteral("ruby"));
        // The test is skipped where ruby is not on the PATH.
        if (ruby.isEmpty())
            QSKIP("ruby is not installed (vagrant brings it)");
        DataModel model;
        model.setBoxName(value);
        model.setSyncedDirectories({{value, value + QStringLiteral("/guest")}});
        // Raw Ruby by design; a value above must not reach it.
        model.setAdditionalVagrantCommands(QStringLiteral("config.vm.hostname = \"web\""));
        const std::optional<QString> text = VagrantFileTemplateHelper(model).templateString();
        QVERIFY(text);
        QTemporaryDir folder;
        const QString vagrantfile = folder.filePath(QStringLiteral("Vagrantfile"));
        QVERIFY(test::writeFile(vagrantfile, text->toUtf8()));
        QString output;
        // ruby -c checks the syntax of the file without running it.
        QVERIFY2(runs(ruby, {QStringLiteral("-c"), vagrantfile}, QString(), &output),
                 qPrintable(output));

        QProcess load;
        // The fixture runs inside the temporary folder, so a relative File.write in any value
        // would create the pwned file that the last check looks for.
        load.setWorkingDirectory(folder.path());
        load.start(ruby,
                   {QStringLiteral(VESK_FIXTURES_DIR "/ruby/record_vagrantfile.rb"), vagrantfile});
        QVERIFY(load.waitForFinished(30000));
        QCOMPARE(load.exitCode(), 0);
        QStringList settings;
        // Each non-empty output line is one setting as a compact JSON array, compared in order
        // below.
        for (const QByteArray& line : load.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                settings.append(QString::fromUtf8(line));
        }
        // Encodes a string the way JSON does by wrapping it in a one-element array and cutting off
        // the brackets: a"b becomes "a\"b" with its quotes.
        auto json = [](const QString& text) {
            return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
                .mid(1)
                .chopped(1);
        };
        // Exactly three settings are expected: the box, one synced folder with no options, and the
        // hostname from the raw commands. Code run from a value would add a line or break the
        // load.
        QCOMPARE(settings, (QStringList{
                               QStringLiteral("[\"config.vm.box\",%1]").arg(json(value)),
                               QStringLiteral("[\"config.vm.synced_folder\",[%1,%2],{}]")
                                   .arg(json(value), json(value + QStringLiteral("/guest"))),
                               QStringLiteral("[\"config.vm.hostname\",\"web\"]"),
                           }));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("pwned"))));
    }

    // Placeholders inside raw values are still filled, but a rendering cannot grow without end.
    void renderingsHaveALimit()
    {
        DataModel model;
        QString preamble;
        for (int i = 0; i < 300; ++i)
            preamble += QStringLiteral("{{{additionalVagrantCommands}}}");
        model.setPreamble(preamble);
        // 300 copies in the preamble plus the one in the shipped template make 301 fills of 100000
        // characters, about 30 million in all, which is past the limit. With 1000 characters the
        // total is 301000, and the rendering succeeds.
        model.setAdditionalVagrantCommands(QString(100000, u'x'));
        QString error;
        QVERIFY(!VagrantFileTemplateHelper(model).templateString(&error));
        QCOMPARE(error, QStringLiteral("The Vagrantfile would be larger than 16 MB: "
                                       "{{{additionalVagrantCommands}}} is filled in 301 times."));
        // The preview says so instead of the Vagrantfile.
        QVERIFY(VagrantFileTemplateHelper(model).displayTemplateString()->contains(error));
        model.setAdditionalVagrantCommands(QString(1000, u'x'));
        QVERIFY(VagrantFileTemplateHelper(model).templateString());
    }

    // A document too large to render is refused without building its whole rendering first:
    // the memory it takes stays near the limit, not a multiple of the document.
    void hugeDocumentsAreRefusedEarly_data()
    {
        QTest::addColumn<int>("ports");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("boxNameSize");
        QTest::addColumn<QString>("placeholder");
        // Each row exceeds the limit in one place. A port line is 57 characters plus its newline,
        // so 1500000 of them make about 87 million characters. The box name of 80 million
        // characters doubles once escaped.
        QTest::newRow("ports") << 1500000 << 0 << 1 << "{{{portForwards}}}";
        QTest::newRow("synced folders") << 0 << 1500000 << 1 << "{{{syncedDirectories}}}";
        QTest::newRow("box name") << 0 << 0 << 80000000 << "{{{boxName}}}";
    }
    void hugeDocumentsAreRefusedEarly()
    {
        QFETCH(int, ports);
        QFETCH(int, folders);
        QFETCH(int, boxNameSize);
        QFETCH(QString, placeholder);
        DataModel model;
        model.setPortForwards(QList<PortForward>(ports, PortForward{8080, 80}));
        model.setSyncedDirectories(QList<SyncedFolder>(
            folders, SyncedFolder{QStringLiteral("/srv/www"), QStringLiteral("/var/www")}));
        // Both lists and the box name are always set, so in each row the two unused ones hold
        // empty lists and a one-character name.
        model.setBoxName(QString(boxNameSize, u'#')); // each one escaped to two characters

        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 to clear_refs resets VmHWM to the current resident size, so the difference
        // measured below is what the refused rendering used.
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            QSKIP("the peak resident size cannot be reset here");
        clear.close();
        const qint64 before = peakResidentKiB();
        QString error;
        QVERIFY(!VagrantFileTemplateHelper(model).templateString(&error));
        // KiB divided by 1024 gives whole MiB, rounded down.
        const qint64 grown = (peakResidentKiB() - before) / 1024;
        // The error must name the placeholder whose filling crossed the limit.
        QVERIFY2(error.contains(placeholder), qPrintable(error));
        // AddressSanitizer keeps freed memory resident (its quarantine): no figure there.
        if (qEnvironmentVariableIsSet("VESK_SANITIZED"))
            return;
        // The limit is 16 MB of text, 32 MB in memory; the whole rendering would be 160 MB and
        // more, built twice over.
        QVERIFY2(grown < 120, qPrintable(QStringLiteral("grew by %1 MB").arg(grown)));
    }

    void userTemplateTakesEffectAtOnce()
    {
        DataModel model;
        model.setBoxName(QStringLiteral("b"));
        // The same helper is used throughout, so a user template created or removed between calls
        // changes the very next rendering.
        VagrantFileTemplateHelper helper(model);
        const QString shipped = *helper.templateString();
        QVERIFY(shipped.contains(QStringLiteral("Vagrant.configure(\"2\")")));
        {
            UserTemplate user(QStringLiteral("VagrantFileTemplate.txt"), "mine: {{{boxName}}}\n");
            QCOMPARE(*helper.templateString(), QStringLiteral("mine: b\n"));
        }
        // Once the UserTemplate goes out of scope its file is gone, and the shipped template
        // applies again.
        QCOMPARE(*helper.templateString(), shipped);
    }

    void previewDiffersOnlyByHeader()
    {
        DataModel model;
        fillRealisticModel(model);
        VagrantFileTemplateHelper helper(model);
        const QString header = *helper.displayTempHeader();
        QVERIFY(!header.isEmpty());
        // The preview is the header, a newline, then the Vagrantfile.
        QCOMPARE(*helper.displayTemplateString(), header + u'\n' + *helper.templateString());

        UserTemplate user(QStringLiteral("VagrantFileDisplayTempHeaderTemplate.txt"), "# mine");
        // The user header has no newline of its own; the helper adds one between header and
        // Vagrantfile.
        QCOMPARE(*helper.displayTemplateString(),
                 QStringLiteral("# mine\n") + *helper.templateString());
    }

    void dateIsShortLocaleDate()
    {
        UserTemplate user(QStringLiteral("VagrantFileTemplate.txt"), "{{{date}}}");
        DataModel model;
        const QString expected = shortDateString(QDateTime::currentDateTime());
        // {{{date}}} becomes the short locale date of the current day.
        QCOMPARE(*VagrantFileTemplateHelper(model).templateString(), expected);
        QVERIFY(!expected.contains(u':')); // no time
    }

    void missingTemplate()
    {
        // A name with neither a user nor a shipped template gives nullopt.
        QCOMPARE(readTemplate(QStringLiteral("NoSuchTemplate.txt")), std::nullopt);
        // A support-folder entry that is not a readable file falls back to the shipped one.
        QDir().mkpath(supportFile(QStringLiteral("BootstrapTemplate.txt")));
        const std::optional<QString> script = BootstrapTemplateHelper::templateString();
        QDir().rmdir(supportFile(QStringLiteral("BootstrapTemplate.txt")));
        QVERIFY(script);
        QVERIFY(script->startsWith(QStringLiteral("#!")));
    }

    void bootstrapTemplate()
    {
        const QString script = *BootstrapTemplateHelper::templateString();
        // The bootstrap helper fills {{{date}}}, while {{{boxName}}} stays as text in a bootstrap
        // template.
        QVERIFY(!script.contains(QStringLiteral("{{{date}}}")));
        QVERIFY(script.contains(shortDateString(QDateTime::currentDateTime())));
        UserTemplate user(QStringLiteral("BootstrapTemplate.txt"), "# {{{date}}} {{{boxName}}}");
        QCOMPARE(*BootstrapTemplateHelper::templateString(),
                 QStringLiteral("# ") + shortDateString(QDateTime::currentDateTime()) +
                     QStringLiteral(" {{{boxName}}}"));
    }

    void shippedTemplatesAreValid()
    {
        // Every placeholder the helper fills must appear in the shipped template.
        const QString text = *readTemplate(QStringLiteral("VagrantFileTemplate.txt"));
        for (const char* placeholder :
             {"{{{date}}}", "{{{preamble}}}", "{{{boxName}}}", "{{{additionalVagrantCommands}}}"})
            QVERIFY2(text.contains(QLatin1String(placeholder)), placeholder);
        // These fragments begin with their own tab, so they stand alone on their lines.
        for (const char* placeholder :
             {"{{{bootstrap}}}", "{{{portForwards}}}", "{{{syncedDirectories}}}"})
            QVERIFY2(text.contains(u'\n' + QLatin1String(placeholder) + u'\n'), placeholder);

        DataModel model;
        fillRealisticModel(model);
        QString output;
        const QString ruby = QStandardPaths::findExecutable(QStringLiteral("ruby"));
        // The Ruby checks run only where ruby is installed, while the bash check always runs.
        if (!ruby.isEmpty()) {
            // With no file argument, ruby -c reads the script from standard input.
            QVERIFY2(runs(ruby, {QStringLiteral("-c")},
                          *VagrantFileTemplateHelper(model).templateString(), &output),
                     qPrintable(output));
            // An empty model, whose blocks are all empty, must render valid Ruby as well.
            DataModel empty;
            QVERIFY2(runs(ruby, {QStringLiteral("-c")},
                          *VagrantFileTemplateHelper(empty).templateString(), &output),
                     qPrintable(output));
        }
        QVERIFY2(runs(QStringLiteral("/bin/bash"), {QStringLiteral("-n")},
                      *BootstrapTemplateHelper::templateString(), &output),
                 qPrintable(output));
    }

    // Without a preamble the header comment is followed by one blank line, not three.
    void noPreambleLeavesNoGap_data()
    {
        QTest::addColumn<QString>("preamble");
        QTest::newRow("none") << QString();
        QTest::newRow("blank") << QStringLiteral("  \n");
        QTest::newRow("one line") << QStringLiteral("require 'json'");
    }
    void noPreambleLeavesNoGap()
    {
        QFETCH(QString, preamble);
        DataModel model;
        model.setPreamble(preamble);
        model.setAdditionalVagrantCommands(QStringLiteral("config.vm.hostname = \"web\""));
        const QString text = *VagrantFileTemplateHelper(model).templateString();
        // Only the text before Vagrant.configure is checked, where the header and the preamble
        // sit.
        const QString beforeConfigure =
            text.left(text.indexOf(QStringLiteral("Vagrant.configure")));
        QVERIFY2(!beforeConfigure.contains(QStringLiteral("\n\n\n")), qPrintable(text));
        // The whitespace-only row counts as no preamble, so it too must end right after the header
        // with one blank line.
        if (preamble.trimmed().isEmpty())
            QVERIFY2(beforeConfigure.endsWith(QStringLiteral("the next export replaces it.\n\n")),
                     qPrintable(beforeConfigure));
        else
            QVERIFY(beforeConfigure.endsWith(QStringLiteral("\n\nrequire 'json'\n\n")));
    }
};

VESK_TEST(TestTemplates)
#include "TestTemplates.moc"
