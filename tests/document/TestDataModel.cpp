/*
 * Tests for DataModel's JSON round trip: loadData reads bytes into the model, and
 * dataRepresentation writes the model back to bytes. Each test builds its own model, loads bytes
 * or calls setters, then checks the getters or parses the written bytes. Many tests load the
 * written bytes into a second model to show that writing and reading agree. init fixes locale and
 * time zone before every test function, so date text and number formatting come out the same on
 * any machine. The two versioned fixtures are read from the documents folder under the build's
 * fixtures directory.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include "DataModel.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "Utilities.h"

using namespace vesk;

namespace {

// Yields an empty object when the bytes are not JSON or their top level is not an object, so later
// key checks fail instead of crashing.
QJsonObject parse(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// VESK_FIXTURES_DIR is joined to the literal by adjacent string literals, so it must expand to a
// string literal.
QByteArray fixture(const char* name)
{
    return test::readFile(QStringLiteral(VESK_FIXTURES_DIR "/documents/") + QLatin1String(name));
}

} // namespace

class TestDataModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before every test function; storedDateIsUtcWallClock switches the zone
    // itself and relies on this reset for the tests after it.
    void init()
    {
        test::setLocale("en_US");
        test::setTimeZone("UTC");
    }

    // A fresh model writes every text field as an empty string and both lists as empty arrays,
    // while unset optional fields such as boxName and remoteURL are left out altogether.
    void freshModelWritesDefaults()
    {
        DataModel model;
        const QByteArray bytes = model.dataRepresentation();
        // No newline and no colon-space means the output is compact JSON, not the indented form.
        QVERIFY(!bytes.contains('\n'));
        QVERIFY(!bytes.contains(": "));
        const QJsonObject object = parse(bytes);
        QCOMPARE(object.value(QStringLiteral("veskVersion")).toInt(), 2);
        QCOMPARE(object.value(QStringLiteral("bootstrapShellCode")), QJsonValue(QString()));
        QCOMPARE(object.value(QStringLiteral("additionalVagrantCommands")), QJsonValue(QString()));
        QCOMPARE(object.value(QStringLiteral("preamble")), QJsonValue(QString()));
        QCOMPARE(object.value(QStringLiteral("portForwards")), QJsonValue(QJsonArray()));
        QCOMPARE(object.value(QStringLiteral("syncedDirectories")), QJsonValue(QJsonArray()));
        QCOMPARE(object.value(QStringLiteral("UUID")).toString(), model.UUID());
        // 36 is the hyphenated UUID text: 32 hex digits plus 4 hyphens.
        QCOMPARE(model.UUID().size(), 36);
        QCOMPARE(object.value(QStringLiteral("revision")).toInt(), 1);
        // standardDate returns an empty optional when the text does not parse, so this checks that
        // the date is in the expected format.
        QVERIFY(standardDate(object.value(QStringLiteral("modificationDate")).toString()));
        QVERIFY(!object.contains(QStringLiteral("boxName")));
        QVERIFY(!object.contains(QStringLiteral("remoteURL")));
        // Writing normalised the model itself.
        QCOMPARE(model.bootstrapShellCode(), std::optional<QString>(QString()));
        QCOMPARE(model.preamble(), std::optional<QString>(QString()));
    }

    // Each row pairs the input with a piece of the expected error message; only containment is
    // checked, so messages may carry more detail than the row names.
    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("veskVersion: 2") << "not JSON";
        QTest::newRow("truncated")
            << QByteArray(R"({"veskVersion":2,"boxName":"deb)") << "not JSON";
        // Empty input counts as not JSON, not as an empty document.
        QTest::newRow("empty") << QByteArray() << "not JSON";
        QTest::newRow("top-level array") << QByteArray("[1,2]") << "no JSON object";
        QTest::newRow("no version") << QByteArray(R"({"boxName":"a"})") << "no veskVersion";
        QTest::newRow("version 3") << QByteArray(R"({"veskVersion":3})") << "veskVersion 3";
        QTest::newRow("version 0") << QByteArray(R"({"veskVersion":0})") << "veskVersion 0";
        // Non-numeric versions, as text or as a list, are reported as version 0, while numeric
        // text such as "2" is accepted in acceptedVariants.
        QTest::newRow("version text") << QByteArray(R"({"veskVersion":"two"})") << "veskVersion 0";
        QTest::newRow("version list") << QByteArray(R"({"veskVersion":[2]})") << "veskVersion 0";
        QTest::newRow("ports not a list")
            << QByteArray(R"({"veskVersion":2,"portForwards":"8080:80"})") << "not a list";
        // Version 1 files have their lists checked too: an object where a list is expected is
        // refused.
        QTest::newRow("folders not a list")
            << QByteArray(R"({"veskVersion":1,"syncedDirectories":{"host":"a"}})") << "not a list";
        QTest::newRow("port entry not an object")
            << QByteArray(R"({"veskVersion":2,"portForwards":[8080]})") << "not an object";
        QTest::newRow("port without from")
            << QByteArray(R"({"veskVersion":2,"portForwards":[{"to":80}]})") << "has no \"from\"";
        QTest::newRow("port is a word")
            << QByteArray(R"({"veskVersion":2,"portForwards":[{"from":"http","to":80}]})")
            << "valid \"from\"";
        // 70000 is above 65535, the largest TCP port number.
        QTest::newRow("port out of range")
            << QByteArray(R"({"veskVersion":2,"portForwards":[{"from":70000,"to":80}]})")
            << "valid \"from\"";
        // A fraction is refused, and the message names the field, here "to", that failed.
        QTest::newRow("port fraction")
            << QByteArray(R"({"veskVersion":2,"portForwards":[{"from":80,"to":80.5}]})")
            << "valid \"to\"";
        // Qt's conversion stops at a NUL character: the rest must not be ignored.
        QTest::newRow("port text with more after the number")
            << QByteArray(
                   R"({"veskVersion":2,"portForwards":[{"from":"80\u0000; rm -rf ~","to":80}]})")
            << "valid \"from\"";
        // Trailing text after the number is refused, while a leading space, as in " 80" in
        // acceptedVariants, is accepted.
        QTest::newRow("port text with a word after it")
            << QByteArray(R"({"veskVersion":2,"portForwards":[{"from":80,"to":"22 ssh"}]})")
            << "valid \"to\"";
        QTest::newRow("port negative")
            << QByteArray(R"({"veskVersion":2,"portForwards":[{"from":-1,"to":80}]})")
            << "valid \"from\"";
        // Folder entries are counted from 1 in the message, so the first entry is "synced folder
        // 1".
        QTest::newRow("folder without guest")
            << QByteArray(R"({"veskVersion":2,"syncedDirectories":[{"host":"/a"}]})")
            << "synced folder 1";
        QTest::newRow("folder host a number")
            << QByteArray(R"({"veskVersion":2,"syncedDirectories":[{"host":1,"guest":"/a"}]})")
            << "synced folder 1";
        QTest::newRow("box name a number")
            << QByteArray(R"({"veskVersion":2,"boxName":42})") << "\"boxName\" is not text";
        QTest::newRow("script a list")
            << QByteArray(R"({"veskVersion":1,"bootstrapShellCode":["a"]})") << "not text";
        // A revision must be a whole number; a word is refused rather than read as 0.
        QTest::newRow("revision a word")
            << QByteArray(R"({"veskVersion":2,"revision":"new"})") << "whole number";
        QTest::newRow("UUID a number")
            << QByteArray(R"({"veskVersion":2,"UUID":5})") << "\"UUID\" is not text";
        QTest::newRow("escape \\x")
            << QByteArray(R"({"veskVersion":2,"boxName":"a\x41"})") << "invalid escape";
        QTest::newRow("escape \\q")
            << QByteArray(R"({"veskVersion":2,"boxName":"\q"})") << "invalid escape";
        QTest::newRow("short \\u")
            << QByteArray(R"({"veskVersion":2,"boxName":"\u12"})") << "invalid escape";
    }
    // The model is first given a known state (box name "kept", its UUID, default revision 1). A
    // refused load must leave all of it unchanged and emit no portForwardsChanged, so loadData has
    // to check the whole document before it assigns anything.
    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        DataModel model;
        model.setBoxName(QStringLiteral("kept"));
        const QString uuid = model.UUID();
        QSignalSpy portSpy(&model, &DataModel::portForwardsChanged);
        QString message;
        // loadData reports failure by returning false and writes the reason through the message
        // pointer.
        QVERIFY(!model.loadData(bytes, &message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        // Untouched: nothing half-read, no observer told of a change.
        QCOMPARE(model.boxName(), std::optional<QString>(QStringLiteral("kept")));
        QCOMPARE(model.UUID(), uuid);
        QCOMPARE(model.revision(), std::optional<int>(1));
        QCOMPARE(portSpy.count(), 0);
    }

    // firstPort -1 marks a row with no port to check.
    void acceptedVariants_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("firstPort");
        QTest::newRow("version as text") << QByteArray(R"({"veskVersion":"2"})") << -1;
        // A version written as 2.0 counts as 2.
        QTest::newRow("version 2.0") << QByteArray(R"({"veskVersion":2.0})") << -1;
        QTest::newRow("version 1 as text") << QByteArray(R"({"veskVersion":"1"})") << -1;
        QTest::newRow("port as text")
            << QByteArray(R"({"veskVersion":2,"portForwards":[{"from":"3000","to":" 80"}]})")
            << 3000;
        // A null value is handled like a missing key, for text, for lists and for the revision.
        QTest::newRow("nulls count as absent")
            << QByteArray(R"({"veskVersion":2,"boxName":null,"portForwards":null,"revision":null})")
            << -1;
        QTest::newRow("unknown keys ignored")
            << QByteArray(
                   R"({"veskVersion":2,"colour":"red","portForwards":[{"from":1,"to":2,"x":0}]})")
            << 1;
        QTest::newRow("escaped text")
            << QByteArray(
                   R"({"veskVersion":2,"boxName":"\u0064ebian","portForwards":[{"from":22,"to":22}]})")
            << 22;
    }
    void acceptedVariants()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, firstPort);
        DataModel model;
        QString message;
        QVERIFY2(model.loadData(bytes, &message), qPrintable(message));
        // Rows with -1 have no port list, so there is nothing to compare.
        if (firstPort >= 0)
            QCOMPARE(model.portForwards().value(0).from, firstPort);
        const QJsonObject written = parse(model.dataRepresentation());
        QVERIFY(!written.contains(QStringLiteral("colour")));
        // Every accepted version, including "1", is written back as version 2.
        QCOMPARE(written.value(QStringLiteral("veskVersion")).toInt(), 2);
    }

    // A U+FEFF that begins a text value is the user's: only one at the start of the file is a
    // byte-order mark.
    void byteOrderMarksInsideValues()
    {
        // The three UTF-8 bytes of U+FEFF; the first copy goes before the opening brace, the
        // others at the start of values.
        const QByteArray bom("\xEF\xBB\xBF");
        DataModel model;
        QString message;
        // Marks start the box name, script, preamble and a folder host; only the one before the
        // brace may be dropped.
        QVERIFY2(model.loadData(bom + R"({"veskVersion":2,"boxName":")" + bom +
                                    R"(box","bootstrapShellCode":")" + bom +
                                    R"(echo","preamble":")" + bom +
                                    R"(# top",)"
                                    R"("syncedDirectories":[{"host":")" +
                                    bom + R"(/src","guest":"/srv"}]})",
                                &message),
                 qPrintable(message));
        // The decoded mark is one UTF-16 character, which the expected strings below start with.
        const QString mark(QChar(0xFEFF));
        QCOMPARE(model.boxName(), std::optional<QString>(mark + QStringLiteral("box")));
        QCOMPARE(model.bootstrapShellCode(), std::optional<QString>(mark + QStringLiteral("echo")));
        QCOMPARE(model.syncedDirectories().value(0).host, mark + QStringLiteral("/src"));
        QCOMPARE(model.preamble(), std::optional<QString>(mark + QStringLiteral("# top")));
        // A backslash before a mark is an escape JSON does not know, as in any other place.
        QVERIFY(!DataModel().loadData(R"({"veskVersion":2,"boxName":"a\)" + bom + R"(b"})"));
        // Saved and read again, it is the same document.
        DataModel again;
        // The written bytes must keep each leading mark so that a second load still sees it.
        QVERIFY(again.loadData(model.dataRepresentation()));
        QCOMPARE(again.boxName(), model.boxName());
        QCOMPARE(again.syncedDirectories().value(0).host, mark + QStringLiteral("/src"));
    }

    // A surrogate escape without its partner reads as U+FFFD, so that the window, `render` and
    // the exported file all show the same character; a proper pair stays one character.
    void surrogateEscapes_data()
    {
        // escaped is the raw text placed between the quotes of boxName; text is the string it must
        // decode to.
        QTest::addColumn<QByteArray>("escaped");
        QTest::addColumn<QString>("text");
        const QString bad(QChar::ReplacementCharacter);
        QTest::newRow("lone high") << QByteArray(R"(a\ud800b)") << "a" + bad + "b";
        QTest::newRow("lone high at end") << QByteArray(R"(a\uD800)") << "a" + bad;
        QTest::newRow("lone low") << QByteArray(R"(\udc00)") << bad;
        // A lone high surrogate followed by an ordinary escape: only the surrogate is replaced,
        // and \n still decodes to a newline.
        QTest::newRow("high then escape") << QByteArray(R"(\ud800\n)") << bad + "\n";
        // Two high surrogates cannot pair with each other, so each becomes its own U+FFFD.
        QTest::newRow("two highs") << QByteArray(R"(\ud800\ud800)") << bad + bad;
        // (0xD83D - 0xD800) * 0x400 + (0xDE00 - 0xDC00) + 0x10000 = 0x1F600, one code point kept
        // as a two-unit QString.
        QTest::newRow("pair") << QByteArray(R"(\ud83d\ude00)") << QStringLiteral("\U0001F600");
        // The escaped backslash decodes to one backslash, so the following "ud800" is plain text
        // and must not be read as an escape.
        QTest::newRow("escaped backslash before u") << QByteArray(R"(\\ud800)") << "\\ud800";
    }
    void surrogateEscapes()
    {
        QFETCH(QByteArray, escaped);
        QFETCH(QString, text);
        DataModel model;
        QString message;
        QVERIFY2(model.loadData(R"({"veskVersion":2,"boxName":")" + escaped + R"("})", &message),
                 qPrintable(message));
        QCOMPARE(model.boxName(), std::optional<QString>(text));
        // What is written reads back the same.
        DataModel again;
        // The replacement character and the surrogate pair are written so that a second load gives
        // the same string.
        QVERIFY(again.loadData(model.dataRepresentation()));
        QCOMPARE(again.boxName(), std::optional<QString>(text));
    }

    void version1File()
    {
        DataModel model;
        // The fixture is read from disk through fixture(); it holds the fields a version 1 file
        // has.
        QVERIFY(model.loadData(fixture("version1.vesk")));
        QCOMPARE(model.boxName(), std::optional<QString>(QStringLiteral("hashicorp/precise64")));
        QCOMPARE(model.bootstrapShellCode(),
                 std::optional<QString>(QStringLiteral("apt-get install -y nginx\n")));
        QCOMPARE(model.additionalVagrantCommands(),
                 std::optional<QString>(QStringLiteral("config.vm.hostname = \"web\"")));
        QCOMPARE(model.portForwards(), (QList<PortForward>{{8080, 80}}));
        QCOMPARE(model.syncedDirectories(),
                 (QList<SyncedFolder>{{QStringLiteral("./site"), QStringLiteral("/var/www")}}));
        // Version 1 had no identity, revision, address or preamble: those keys are not read.
        QVERIFY(model.UUID() != QStringLiteral("11111111-2222-3333-4444-555555555555"));
        QCOMPARE(model.revision(), std::optional<int>(1));
        QCOMPARE(model.remoteURL(), std::nullopt);
        QCOMPARE(model.preamble(), std::nullopt);
        QCOMPARE(model.modificationDate(), std::nullopt);

        DataModel again;
        QVERIFY(again.loadData(fixture("version1.vesk")));
        // Each load of a version 1 file generates its own identity, so two loads of the same bytes
        // differ.
        QVERIFY(again.UUID() != model.UUID());

        // The upgraded document is written as version 2 carrying the identity generated at load.
        const QJsonObject written = parse(model.dataRepresentation());
        QCOMPARE(written.value(QStringLiteral("veskVersion")).toInt(), 2);
        QCOMPARE(written.value(QStringLiteral("UUID")).toString(), model.UUID());
    }

    void version2File()
    {
        DataModel model;
        QVERIFY(model.loadData(fixture("version2.vesk")));
        QCOMPARE(model.boxName(), std::optional<QString>(QStringLiteral("debian/bookworm64")));
        QCOMPARE(model.portForwards(), (QList<PortForward>{{5432, 5432}, {3000, 3000}}));
        QCOMPARE(
            model.syncedDirectories(),
            (QList<SyncedFolder>{{QStringLiteral("/home/dev/my data"), QStringLiteral("/data")}}));
        // The UUID is kept exactly as read, including upper-case hex digits.
        QCOMPARE(model.UUID(), QStringLiteral("0D5C6F1E-8B7A-4C3D-9E2F-1A2B3C4D5E6F"));
        QCOMPARE(model.revision(), std::optional<int>(3));
        QCOMPARE(model.remoteURL(),
                 std::optional<QString>(QStringLiteral("http://127.0.0.1:8000/db.vesk")));
        QCOMPARE(model.preamble(),
                 std::optional<QString>(QStringLiteral("# managed by the platform team")));
        QVERIFY(model.modificationDate());
        QCOMPARE(*model.modificationDate(),
                 QDateTime(QDate(2026, 12, 6), QTime(23, 54), QTimeZone::utc()));

        // What was read is what is written back, but for the date of writing.
        DataModel copy;
        // Every field but the modification date must survive a write and a second read unchanged.
        QVERIFY(copy.loadData(model.dataRepresentation()));
        QCOMPARE(copy.boxName(), model.boxName());
        QCOMPARE(copy.bootstrapShellCode(), model.bootstrapShellCode());
        QCOMPARE(copy.additionalVagrantCommands(), model.additionalVagrantCommands());
        QCOMPARE(copy.portForwards(), model.portForwards());
        QCOMPARE(copy.syncedDirectories(), model.syncedDirectories());
        QCOMPARE(copy.UUID(), model.UUID());
        QCOMPARE(copy.remoteURL(), model.remoteURL());
        QCOMPARE(copy.preamble(), model.preamble());
        QCOMPARE(copy.revision(), model.revision());
    }

    // Every kind of text that JSON must escape or that needs more than one byte in UTF-8 goes
    // through each text field.
    void textsSurviveWriting()
    {
        QString awkward =
            QStringLiteral("quote \" backslash \\ slash / ünïcödé ✓ 😀 tab\t cr\r nl\n");
        // Adds every control character from 0 to 0x1F, including NUL, which must be written as
        // escapes.
        for (char16_t c = 0; c < 0x20; ++c)
            awkward += QChar(c);
        DataModel model;
        model.setBootstrapShellCode(awkward);
        model.setBoxName(awkward);
        // Host and guest get the same text; the guest is the one checked at the end.
        model.setSyncedDirectories({{awkward, awkward}});
        model.setRemoteURL(awkward);
        model.setPreamble(awkward);
        model.setAdditionalVagrantCommands(awkward);
        const QByteArray bytes = model.dataRepresentation();
        QJsonParseError error;
        // Qt's own parser must accept the output, so the writer's escaping has to be valid JSON
        // and not only readable by loadData.
        QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);

        DataModel copy;
        QVERIFY(copy.loadData(bytes));
        QCOMPARE(copy.bootstrapShellCode(), std::optional<QString>(awkward));
        QCOMPARE(copy.boxName(), std::optional<QString>(awkward));
        QCOMPARE(copy.syncedDirectories().value(0).guest, awkward);
        QCOMPARE(copy.remoteURL(), std::optional<QString>(awkward));
        QCOMPARE(copy.preamble(), std::optional<QString>(awkward));
        QCOMPARE(copy.additionalVagrantCommands(), std::optional<QString>(awkward));
    }

    // A version 2 file without UUID or revision gets a fresh identity and no revision, unlike a
    // fresh model, whose revision is 1.
    void version2WithoutIdentity()
    {
        DataModel model;
        const QString before = model.UUID();
        QVERIFY(model.loadData(R"({"veskVersion":2})"));
        QVERIFY(model.UUID() != before);
        QCOMPARE(model.UUID().size(), 36);
        QCOMPARE(model.revision(), std::nullopt);
        QVERIFY(model.modificationDate()); // a file without a date gets "now"
        const QJsonObject written = parse(model.dataRepresentation());
        // An absent revision stays absent when written instead of falling back to 1.
        QVERIFY(!written.contains(QStringLiteral("revision")));
    }

    // The literal text "(null)" is written as an empty string for the script, the extra commands
    // and the preamble, in both versions, but kept as it stands for the box name.
    void nullTexts_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("normalised");
        QTest::newRow("v2 script") << 2 << "bootstrapShellCode" << true;
        QTest::newRow("v2 extra lines") << 2 << "additionalVagrantCommands" << true;
        QTest::newRow("v2 preamble") << 2 << "preamble" << true;
        QTest::newRow("v1 script") << 1 << "bootstrapShellCode" << true;
        QTest::newRow("v2 box name stays") << 2 << "boxName" << false;
    }
    void nullTexts()
    {
        QFETCH(int, version);
        QFETCH(QString, key);
        QFETCH(bool, normalised);
        // The file is built with QJsonObject and written with toJson's indented default, so
        // loadData must accept indented input too.
        QJsonObject object{{QStringLiteral("veskVersion"), version},
                           {key, QStringLiteral("(null)")}};
        DataModel model;
        QVERIFY(model.loadData(QJsonDocument(object).toJson()));
        const QJsonObject written = parse(model.dataRepresentation());
        QCOMPARE(written.value(key).toString(), normalised ? QString() : QStringLiteral("(null)"));
    }

    // Writing replaces "(null)" text and an unset script with empty strings inside the model
    // itself, not only in the output.
    void writingNormalisesNullText()
    {
        DataModel model;
        model.setAdditionalVagrantCommands(QStringLiteral("(null)"));
        model.setBootstrapShellCode(std::nullopt);
        model.setPreamble(QStringLiteral("(null)"));
        model.dataRepresentation();
        QCOMPARE(model.additionalVagrantCommands(), std::optional<QString>(QString()));
        QCOMPARE(model.bootstrapShellCode(), std::optional<QString>(QString()));
        QCOMPARE(model.preamble(), std::optional<QString>(QString()));
    }

    // Each setter call emits its signal even when the new value equals the held one: two equal
    // port lists give two signals.
    void settersNotifyEveryCall()
    {
        DataModel model;
        QSignalSpy ports(&model, &DataModel::portForwardsChanged);
        QSignalSpy folders(&model, &DataModel::syncedDirectoriesChanged);

        model.setPortForwards({{8080, 80}});
        const QList<PortForward> held = model.portForwards();
        QList<PortForward> equal;
        equal.append(PortForward{8080, 80});
        model.setPortForwards(equal);
        QCOMPARE(ports.count(), 2);
        // An equal list keeps the one held.
        QVERIFY(model.portForwards().isSharedWith(held));
        // The held list's data stays shared with the earlier snapshot and is not replaced by the
        // equal argument.
        QVERIFY(!model.portForwards().isSharedWith(equal));

        model.setPortForwards({{8080, 81}});
        QCOMPARE(ports.count(), 3);
        QCOMPARE(model.portForwards(), (QList<PortForward>{{8080, 81}}));

        // Setting folders emits only syncedDirectoriesChanged; the port count stays at 3.
        model.setSyncedDirectories({});
        model.setSyncedDirectories({});
        QCOMPARE(folders.count(), 2);
        QCOMPARE(ports.count(), 3);
    }

    // The getter returns a QList by value, so appending to it detaches the copy and the model
    // still holds one entry.
    void snapshotsAreCopies()
    {
        DataModel model;
        model.setPortForwards({{1, 2}});
        QList<PortForward> snapshot = model.portForwards();
        snapshot.append({3, 4});
        QCOMPARE(model.portForwards().size(), 1);
    }

    void modificationDateIsTimeOfWriting()
    {
        DataModel model;
        // The loaded fixture carries its own date, which must not be what is written.
        QVERIFY(model.loadData(fixture("version2.vesk")));
        const QDateTime before = QDateTime::currentDateTimeUtc();
        // The date written is taken at the moment of writing, between before and after.
        const QJsonObject written = parse(model.dataRepresentation());
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const std::optional<QDateTime> date =
            standardDate(written.value(QStringLiteral("modificationDate")).toString());
        QVERIFY(date);
        // Minute precision in the stored text.
        QVERIFY(*date >= before.addSecs(-60) && *date <= after);
        // The model keeps the date it read.
        QCOMPARE(model.modificationDate()->date(), QDate(2026, 12, 6));
    }

    // The stored text is UTC time even when the process runs in another zone.
    void storedDateIsUtcWallClock()
    {
        // In Berlin the text still reads UTC time, parsed back as local wall-clock time.
        test::setTimeZone("Europe/Berlin");
        DataModel model;
        const QJsonObject written = parse(model.dataRepresentation());
        // The zone is switched back before the expected text is built, so both strings are made in
        // the same zone.
        test::setTimeZone("UTC");
        const QString expected = standardDateString(QDateTime::currentDateTimeUtc());
        const QString stored = written.value(QStringLiteral("modificationDate")).toString();
        // The earlier minute is allowed as well: written at 09:59:59.9 and checked at 10:00:00.1,
        // the text is 09:59 while expected says 10:00.
        QVERIFY2(stored == expected ||
                     stored == standardDateString(QDateTime::currentDateTimeUtc().addSecs(-60)),
                 qPrintable(stored + QStringLiteral(" / ") + expected));
    }
};

VESK_TEST(TestDataModel)
#include "TestDataModel.moc"
