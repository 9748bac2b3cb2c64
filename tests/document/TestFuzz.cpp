/*
 * Fuzzes document loading. Each round builds a well-formed document object from a seeded
 * generator, replaces a few members with values of any JSON type, and serializes it; in a third of
 * the rounds it also corrupts the bytes. The result goes to DataModel::loadData. A refusal is
 * counted and the round ends. An accepted document must render both templates and must survive
 * dataRepresentation plus a second load with equal fields and an identical rendering. The helpers
 * share only the std::mt19937 passed to them, so the order of their calls fixes the whole sequence
 * of inputs.
 */
#include <random>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "DataModel.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VagrantFileTemplateHelper.h"

using namespace vesk;

namespace {

// Values of every JSON type, including the ones a document should never hold.
QJsonValue randomValue(std::mt19937& random, int depth = 0)
{
    // Above depth 2 only cases 0 to 5 can be drawn, and those are all scalars, so arrays and
    // objects stop nesting and the tree ends at depth 3.
    switch (random() % (depth > 2 ? 6 : 8)) {
    case 0:
        return QJsonValue();
    case 1:
        return bool(random() % 2);
    case 2:
        // Whole numbers from -2000 to 137999, which covers negatives, the port range and values
        // past 65535.
        return double(int(random() % 140000) - 2000);
    case 3:
        // A fractional number up to about 6.1e8 (2^32 / 7), which reaches integer fields with
        // non-integer values.
        return double(random()) / 7.0;
    case 4:
        return QStringLiteral("(null)");
    case 5: {
        // Strings that probe trimming, number parsing, quoting, placeholders, control characters,
        // non-ASCII text and values too large for an int.
        static const char* texts[] = {
            "",           "8080",      " 22 ",    "http", "{{{boxName}}}",
            "\"quoted\"", "ünïcödé ✓", "a\nb\tc", "-1",   "99999999999999999999"};
        return QString::fromUtf8(texts[random() % std::size(texts)]);
    }
    case 6: {
        QJsonArray array;
        // Zero to three elements, so empty arrays occur as well.
        for (int i = int(random() % 4); i > 0; --i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        // The entry keys plus one unknown key, so nested objects sometimes resemble port or folder
        // entries.
        static const char* keys[] = {"from", "to", "host", "guest", "x"};
        QJsonObject object;
        for (int i = int(random() % 4); i > 0; --i)
            object.insert(QLatin1String(keys[random() % std::size(keys)]),
                          randomValue(random, depth + 1));
        return object;
    }
    }
}

// Builds the starting document with every top-level key: zero to four port pairs numbered 0 to
// 65535, zero to four folders with numbered paths, veskVersion 1 or 2 and revision 0 to 9.
QJsonObject validDocument(std::mt19937& random)
{
    QJsonArray ports;
    QJsonArray folders;
    for (int i = int(random() % 5); i > 0; --i)
        ports.append(QJsonObject{{QStringLiteral("from"), int(random() % 65536)},
                                 {QStringLiteral("to"), int(random() % 65536)}});
    for (int i = int(random() % 5); i > 0; --i)
        folders.append(QJsonObject{{QStringLiteral("host"), QStringLiteral("/h/%1").arg(i)},
                                   {QStringLiteral("guest"), QStringLiteral("/g/%1").arg(i)}});
    return QJsonObject{
        {QStringLiteral("veskVersion"), int(1 + random() % 2)},
        {QStringLiteral("boxName"), QStringLiteral("debian/bookworm64")},
        {QStringLiteral("bootstrapShellCode"), QStringLiteral("echo hi")},
        {QStringLiteral("additionalVagrantCommands"), QString()},
        {QStringLiteral("portForwards"), ports},
        {QStringLiteral("syncedDirectories"), folders},
        {QStringLiteral("modificationDate"), QStringLiteral("Sun, Dec 06 2026 11:54 PM")},
        {QStringLiteral("UUID"), QStringLiteral("0D5C6F1E-8B7A-4C3D-9E2F-1A2B3C4D5E6F")},
        {QStringLiteral("remoteURL"), QStringLiteral("http://127.0.0.1/x.vesk")},
        {QStringLiteral("preamble"), QString()},
        {QStringLiteral("revision"), int(random() % 10)}};
}

// Replaces one member, somewhere in the tree, by a value of any type.
void mutateStructure(QJsonObject& object, std::mt19937& random)
{
    // The same eleven keys validDocument writes, so the chosen member is present unless an earlier
    // mutation in this round removed it.
    static const char* keys[] = {"veskVersion",
                                 "boxName",
                                 "bootstrapShellCode",
                                 "additionalVagrantCommands",
                                 "portForwards",
                                 "syncedDirectories",
                                 "modificationDate",
                                 "UUID",
                                 "remoteURL",
                                 "preamble",
                                 "revision"};
    const QString key = QLatin1String(keys[random() % std::size(keys)]);
    QJsonValue value = object.value(key);
    // Half the time a non-empty array is edited in place rather than replaced, so the list keeps
    // its shape while one element goes wrong.
    if (value.isArray() && !value.toArray().isEmpty() && random() % 2) {
        QJsonArray array = value.toArray();
        const qsizetype index = qsizetype(random() % array.size());
        if (array.at(index).isObject() && random() % 2) {
            QJsonObject entry = array.at(index).toObject();
            static const char* entryKeys[] = {"from", "to", "host", "guest"};
            const QString entryKey = QLatin1String(entryKeys[random() % 4]);
            // One time in three the entry loses a key; otherwise the key gets a value of any type.
            if (random() % 3 == 0)
                entry.remove(entryKey);
            else
                entry.insert(entryKey, randomValue(random));
            // toArray and toObject return copies, so the edited entry and then the array must be
            // written back into their parents.
            array[index] = entry;
        } else {
            array[index] = randomValue(random);
        }
        object.insert(key, array);
    } else if (random() % 4 == 0) {
        object.remove(key);
    } else {
        object.insert(key, randomValue(random));
    }
}

// Flips, drops or inserts bytes: most results are not JSON at all.
void mutateBytes(QByteArray& bytes, std::mt19937& random)
{
    // An empty array is left alone because the position below is taken modulo the size; a
    // truncation at 0 can empty it for the next call.
    if (bytes.isEmpty())
        return;
    const qsizetype at = qsizetype(random() % bytes.size());
    switch (random() % 4) {
    case 0:
        bytes[at] = char(random() % 256);
        break;
    case 1:
        bytes.truncate(at);
        break;
    case 2:
        // Inserts one of nine JSON punctuation, digit or escape characters.
        bytes.insert(at, "\",{}[]:0\\"[random() % 9]);
        break;
    default:
        // Removes zero to seven bytes starting at the position; a count past the end removes up to
        // the end.
        bytes.remove(at, qsizetype(random() % 8));
        break;
    }
}

} // namespace

class TestFuzz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever a file holds, reading never crashes, and what is accepted renders and survives
    // being written and read back unchanged.
    void mutatedDocuments()
    {
        // A fixed seed makes every run produce the same inputs, so a failing round can be
        // reproduced.
        std::mt19937 random(20261210);
        int accepted = 0;
        int refused = 0;
        // A quarter of the rounds when VESK_SANITIZED is set.
        const int rounds = qEnvironmentVariableIsSet("VESK_SANITIZED") ? 1500 : 6000;
        for (int round = 0; round < rounds; ++round) {
            QJsonObject object = validDocument(random);
            // Zero to three structural mutations, so some rounds load the document unchanged.
            for (int i = int(random() % 4); i > 0; --i)
                mutateStructure(object, random);
            QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
            // Every third round also corrupts the serialized text one to three times.
            if (round % 3 == 0) {
                for (int i = 1 + int(random() % 3); i > 0; --i)
                    mutateBytes(bytes, random);
            }

            // A fresh model each round, so nothing carries over from an earlier document.
            DataModel model;
            if (!model.loadData(bytes)) {
                ++refused;
                continue;
            }
            ++accepted;
            const VagrantFileTemplateHelper helper(model);
            QVERIFY(helper.templateString().has_value());
            QVERIFY(helper.displayTemplateString().has_value());

            // The accepted model is written out and loaded again; the second load must succeed,
            // and the message shows the reason together with the written text.
            const QByteArray written = model.dataRepresentation();
            DataModel again;
            QString reason;
            QVERIFY2(again.loadData(written, &reason),
                     qPrintable(reason + QString::fromUtf8(written)));
            QCOMPARE(again.portForwards(), model.portForwards());
            QCOMPARE(again.syncedDirectories(), model.syncedDirectories());
            QCOMPARE(again.boxName(), model.boxName());
            QCOMPARE(again.UUID(), model.UUID());
            QCOMPARE(again.revision(), model.revision());
            // Comparing both renderings also covers fields not compared one by one above, such as
            // the preamble and the additional commands.
            QCOMPARE(*VagrantFileTemplateHelper(again).templateString(), *helper.templateString());
        }
        // Both paths were exercised.
        QVERIFY(accepted > rounds / 10);
        QVERIFY(refused > rounds / 10);
    }
};

VESK_TEST(TestFuzz)
#include "TestFuzz.moc"
