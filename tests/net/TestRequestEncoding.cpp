/*
 * Table-driven Qt tests pin the exact bytes that the request encoders and header builders return:
 * encodeParameters for form and query strings, percentEncode for long text, encodeRequest for
 * where parameters go for each HTTP method, and the Accept-Language and User-Agent builders. Each
 * pair of slots follows the QtTest data pattern: the _data slot declares columns and adds named
 * rows, and the slot of the same name runs once per row, fetches it with QFETCH and compares with
 * QCOMPARE. Expected values are written out byte for byte, so any change to key order, escaping,
 * hex case or formatting fails a row.
 */
#include <QSet>
#include <QTest>

#include "HTTPRequests.h"
#include "TestMain.h"

using namespace vesk;

// The encoders and header builders, without a network.
class TestRequestEncoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the nesting rules. A nested map key becomes key[sub] with the brackets
    // percent-encoded, so "a" holding {x: 1} gives a%5Bx%5D=1. A list repeats key[] once for each
    // element. A set repeats the bare key. A null value writes the key alone, with no '='.
    void parameters_data()
    {
        QTest::addColumn<QVariantMap>("parameters");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("nested dictionary")
            << QVariantMap{{QStringLiteral("a"),
                            QVariantMap{{QStringLiteral("x"), 1},
                                        {QStringLiteral("y"), QStringLiteral("a b&c")}}}}
            << QByteArray("a%5Bx%5D=1&a%5By%5D=a%20b%26c");
        // QVariantMap orders keys by QString comparison, which compares UTF-16 code units, so "B"
        // (0x42) comes before "a" (0x61) and "b" (0x62). The row checks that this order reaches
        // the output unchanged.
        QTest::newRow("keys sorted, upper before lower") << QVariantMap{{QStringLiteral("b"), 2},
                                                                        {QStringLiteral("B"), 1},
                                                                        {QStringLiteral("a"), 3}}
                                                         << QByteArray("B=1&a=3&b=2");
        QTest::newRow("two levels")
            << QVariantMap{{QStringLiteral("u"),
                            QVariantMap{{QStringLiteral("v"),
                                         QVariantMap{{QStringLiteral("w"), QStringLiteral("z")}}}}}}
            << QByteArray("u%5Bv%5D%5Bw%5D=z");
        QTest::newRow("array") << QVariantMap{{QStringLiteral("tags"),
                                               QVariantList{QStringLiteral("b"), 2}}}
                               << QByteArray("tags%5B%5D=b&tags%5B%5D=2");
        // A QSet has no order of its own, so the expected "apple" before "pear" shows that the
        // values are sorted before encoding. Unlike a list, no [] suffix is added.
        QTest::newRow("set, sorted")
            << QVariantMap{{QStringLiteral("s"),
                            QVariant::fromValue(
                                QSet<QString>{QStringLiteral("pear"), QStringLiteral("apple")})}}
            << QByteArray("s=apple&s=pear");
        QTest::newRow("explicit null") << QVariantMap{{QStringLiteral("flag"), QVariant()},
                                                      {QStringLiteral("g"), QStringLiteral("1")}}
                                       << QByteArray("flag&g=1");
        // Besides letters, digits and '-', '.', '_', '~', the characters '/' and '?' are also
        // expected to pass through without escaping.
        QTest::newRow("unreserved set kept")
            << QVariantMap{{QStringLiteral("k"), QStringLiteral("Az09-._~/?")}}
            << QByteArray("k=Az09-._~/?");
        // Space becomes %20 rather than '+', and '+' itself becomes %2B, so the two stay distinct
        // in the output.
        QTest::newRow("reserved and space encoded")
            << QVariantMap{{QStringLiteral("k"), QStringLiteral("a+b =;:@!*'()[]#$,")}}
            << QByteArray("k=a%2Bb%20%3D%3B%3A%40%21%2A%27%28%29%5B%5D%23%24%2C");
        // Keys and values are encoded as their UTF-8 bytes with upper-case hex digits: the
        // two-byte "ä" gives %C3%A4 and the three-byte euro sign gives %E2%82%AC.
        QTest::newRow("non-ASCII, upper-case hex")
            << QVariantMap{{QStringLiteral("n\u00e4me"), QStringLiteral("\u00e9\u20ac")}}
            << QByteArray("n%C3%A4me=%C3%A9%E2%82%AC");
        // A double is written in its short decimal form (1.5) and true as 1.
        QTest::newRow("numbers and booleans")
            << QVariantMap{{QStringLiteral("d"), 1.5}, {QStringLiteral("t"), true}}
            << QByteArray("d=1.5&t=1");
        // An empty map gives an empty byte array, with no stray '&' or '='.
        QTest::newRow("empty") << QVariantMap{} << QByteArray("");
    }
    void parameters()
    {
        QFETCH(QVariantMap, parameters);
        QFETCH(QByteArray, expected);
        QCOMPARE(encodeParameters(parameters), expected);
    }

    // A character of two code units that straddles a run boundary is encoded whole.
    void longTextKeepsCharactersWhole_data()
    {
        QTest::addColumn<int>("prefix");
        // The prefixes 48, 49 and 50 move the two emoji one code unit at a time, so the high and
        // low halves of each surrogate pair fall on either side of a fixed position in turn. The
        // prefix 99 runs the same check in a longer text.
        for (int prefix : {48, 49, 50, 99})
            QTest::addRow("%d letters first", prefix) << prefix;
    }
    void longTextKeepsCharactersWhole()
    {
        QFETCH(int, prefix);
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600
        // Each emoji is one character but two UTF-16 code units. For a prefix of 48, the emoji
        // take code units 48 to 51 and " z" follows. The expected output needs both halves of each
        // pair together to give its four UTF-8 bytes.
        const QString text = QString(prefix, u'a') + emoji + emoji + QStringLiteral(" z");
        const QByteArray expected = QByteArray(prefix, 'a') + "%F0%9F%98%80%F0%9F%98%80%20z";
        QCOMPARE(percentEncode(text), expected);
    }

    // The rows fix where parameters go: into the URL query for GET, HEAD and DELETE, into the body
    // for POST and PUT. An empty map leaves the URL and the body exactly as given.
    void placement_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QVariantMap>("parameters");
        QTest::addColumn<QString>("expectedUrl");
        QTest::addColumn<QByteArray>("expectedBody");
        const QVariantMap p{{QStringLiteral("q"), QStringLiteral("a b")}};
        const QString base = QStringLiteral("https://example.org/find");
        QTest::newRow("GET appends with ?")
            << QByteArray("GET") << base << p << base + QStringLiteral("?q=a%20b") << QByteArray();
        // A query already on the URL is kept, and the new pairs are joined after it with '&'
        // instead of '?'.
        QTest::newRow("GET with query appends with &")
            << QByteArray("GET") << base + QStringLiteral("?x=1") << p
            << base + QStringLiteral("?x=1&q=a%20b") << QByteArray();
        QTest::newRow("HEAD") << QByteArray("HEAD") << base << p
                              << base + QStringLiteral("?q=a%20b") << QByteArray();
        QTest::newRow("DELETE") << QByteArray("DELETE") << base << p
                                << base + QStringLiteral("?q=a%20b") << QByteArray();
        QTest::newRow("POST body")
            << QByteArray("POST") << base << p << base << QByteArray("q=a%20b");
        QTest::newRow("PUT body") << QByteArray("PUT") << base << p << base
                                  << QByteArray("q=a%20b");
        QTest::newRow("GET without parameters untouched")
            << QByteArray("GET") << base + QStringLiteral("?x=1") << QVariantMap{}
            << base + QStringLiteral("?x=1") << QByteArray();
        // With no parameters, the POST body is an empty QByteArray, not "=" or any other
        // placeholder.
        QTest::newRow("POST without parameters, empty body")
            << QByteArray("POST") << base << QVariantMap{} << base << QByteArray();
    }
    void placement()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, url);
        QFETCH(QVariantMap, parameters);
        QFETCH(QString, expectedUrl);
        QFETCH(QByteArray, expectedBody);
        // encodeRequest returns the URL and the body together. toEncoded keeps the URL
        // percent-encoded, so the expected %20 is compared as written and is not decoded back to a
        // space.
        const EncodedRequest encoded = encodeRequest(method, QUrl(url), parameters);
        QCOMPARE(QString::fromUtf8(encoded.url.toEncoded()), expectedUrl);
        QCOMPARE(encoded.body, expectedBody);
    }

    // Languages keep their order, and q falls from 1 in steps of 0.1. The seven-language row
    // expects the seventh, which would get q=0.4, to be dropped. An empty list gives an empty
    // header.
    void acceptLanguage_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one") << QStringList{QStringLiteral("en-GB")} << QByteArray("en-GB;q=1");
        QTest::newRow("seven, cut after q=0.5")
            << QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"),
                           QStringLiteral("it"), QStringLiteral("nl"), QStringLiteral("pl"),
                           QStringLiteral("sv")}
            << QByteArray("de;q=1, en;q=0.9, fr;q=0.8, it;q=0.7, nl;q=0.6, pl;q=0.5");
        QTest::newRow("none") << QStringList{} << QByteArray();
    }
    void acceptLanguage()
    {
        QFETCH(QStringList, languages);
        QFETCH(QByteArray, expected);
        QCOMPARE(acceptLanguageHeader(languages), expected);
    }

    // The name is reduced to ASCII before "name/version (platform)" is formed. Accents are dropped
    // ("é" to "e", "Ü" to "U"), another script is transliterated to Latin letters, and a symbol
    // with no Latin form is removed.
    void userAgent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ASCII kept") << QStringLiteral("Vesk") << QByteArray("Vesk/1.2 (Linux 6)");
        QTest::newRow("accents dropped")
            << QStringLiteral("V\u00e9sk \u00dcber") << QByteArray("Vesk Uber/1.2 (Linux 6)");
        QTest::newRow("other script transliterated")
            << QStringLiteral("\u0412\u0435\u0441\u043a") << QByteArray("Vesk/1.2 (Linux 6)");
        QTest::newRow("leftovers removed")
            << QStringLiteral("Vesk\u2603") << QByteArray("Vesk/1.2 (Linux 6)");
    }
    void userAgent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        // The version and platform are fixed, so only the name changes between rows.
        QCOMPARE(userAgentHeader(name, QStringLiteral("1.2"), QStringLiteral("Linux 6")), expected);
    }
};

VESK_TEST(TestRequestEncoding)
#include "TestRequestEncoding.moc"
