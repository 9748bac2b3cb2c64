/*
 * Tests TerminalText, which turns program output full of carriage returns, backspaces, tabs and
 * escape sequences into the plain text a terminal would display, plus colour spans. show() feeds a
 * stream to one TerminalText, whole or in pieces. After every feed it collects finished lines with
 * takeFinished(), and at the end it appends the still-open line; span offsets are shifted by the
 * text gathered so far, so all spans index one string. rendering() checks each row whole and then
 * cut at every position, so a sequence split across feeds must render the same. A last test checks
 * when the open line's revision counter moves.
 */
#include <QTest>

#include "TerminalText.h"
#include "TestMain.h"

using namespace vesk;

Q_DECLARE_METATYPE(QList<TerminalText::Span>)

namespace {

using Span = TerminalText::Span;

// The spans as "start+length:colour[b]" for readable failures.
QStringList describe(const QList<Span>& spans)
{
    QStringList out;
    // Colour is an index among the 16 basic and bright colours, so a bold red span of four
    // characters at 0 reads "0+4:1b".
    for (const Span& span : spans)
        out.append(QStringLiteral("%1+%2:%3%4")
                       .arg(span.start)
                       .arg(span.length)
                       .arg(span.colour)
                       .arg(span.bold ? QStringLiteral("b") : QString()));
    return out;
}

// Finished lines and the open line joined into one text, with every span indexed into that joined
// text.
struct Shown
{
    QString text;
    QList<Span> spans; // over the whole text, finished lines then the open one
};

// Everything a stream shows, fed in pieces cut at `cuts`.
Shown show(const QString& stream, const QList<qsizetype>& cuts)
{
    TerminalText terminal;
    Shown shown;
    // Position in the stream where the next piece starts.
    qsizetype from = 0;
    auto take = [&] {
        TerminalText::Finished finished = terminal.takeFinished();
        // Spans from takeFinished() count from the start of their own batch. Adding the length
        // gathered so far rebases them: a span at 0 in a batch that follows "one\n" moves to 4.
        for (Span span : finished.spans) {
            span.start += shown.text.size();
            shown.spans.append(span);
        }
        shown.text += finished.text;
    };
    // Each cut ends one piece; whatever follows the last cut is fed as the final piece.
    for (qsizetype cut : cuts) {
        terminal.feed(QStringView(stream).mid(from, cut - from));
        from = cut;
        take();
    }
    terminal.feed(QStringView(stream).mid(from));
    take();
    // The open line is read without being taken, so it comes last and its spans are shifted the
    // same way.
    for (Span span : terminal.openLineSpans()) {
        span.start += shown.text.size();
        shown.spans.append(span);
    }
    shown.text += terminal.openLine();
    return shown;
}

} // namespace

// What a terminal would show for what vagrant and the programs it runs write.
class TestTerminalText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rendering_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("spans");
        // ESC is kept as its own string and joined on, because in C++ a \x1b followed by a hex
        // digit would be read as one longer escape.
        const QString e = QStringLiteral("\x1b");
        QTest::newRow("plain lines") << "one\ntwo\n"
                                     << "one\ntwo\n"
                                     << QStringList();
        // Each carriage return followed by erase-to-end rewrites the open line, so only the last
        // progress text survives into the finished lines.
        QTest::newRow("vagrant's progress updates one line")
            << "==> web: Downloading\n\r" + e + "[KProgress: 10% (Rate: 1M/s)\r" + e +
                   "[KProgress: 45% (Rate: 2M/s)\r" + e + "[KProgress: 100%\n==> web: Done\n"
            << "==> web: Downloading\nProgress: 100%\n==> web: Done\n"
            << QStringList();
        QTest::newRow("carriage return overwrites, the rest stays") << "abcdef\rXY"
                                                                    << "XYcdef" << QStringList();
        QTest::newRow("CRLF is one line break") << "a\r\nb\r\n"
                                                << "a\nb\n"
                                                << QStringList();
        QTest::newRow("erase to the end") << "abcdef\r\x1b[Kxy"
                                          << "xy" << QStringList();
        // 2K blanks the whole line but leaves the cursor at column 6, so "g" lands after six
        // blanks.
        QTest::newRow("erase the whole line, cursor stays") << "abcdef" + e + "[2Kg"
                                                            << "      g" << QStringList();
        // Two backspaces put the cursor on "e". 1K blanks from the start through the cursor, then
        // "!" overwrites that column, giving "    !f".
        QTest::newRow("erase to the start") << "abcdef\x08\x08" + e + "[1K!"
                                            << "    !f" << QStringList();
        QTest::newRow("backspace steps back") << "ab\bc"
                                              << "ac" << QStringList();
        // Tab stops fall every eight columns, so from column 1 the tab moves to column 8.
        QTest::newRow("tab to the next stop") << "a\tb"
                                              << "a       b" << QStringList();
        QTest::newRow("green and back") << e + "[0;32mok" + e + "[0m done\n"
                                        << "ok done\n"
                                        << QStringList{"0+2:2"};
        // 22m ends bold but keeps red, so the blank in between gets its own plain red span. 93m is
        // bright yellow, index 11, and 39m ends the colour before the final dot.
        QTest::newRow("bold red, bright colours")
            << e + "[1;31mfail" + e + "[22m " + e + "[93mwarn" + e + "[39m."
            << "fail warn." << QStringList{"0+4:1b", "4+1:1", "5+4:11"};
        // A 256-colour index is kept only when it is below 16; index 200 and the 38;2 form render
        // uncoloured.
        QTest::newRow("256 colours: one of the 16, else plain")
            << e + "[38;5;4mblue" + e + "[38;5;200mpink" + e + "[38;2;1;2;3mrgb"
            << "bluepinkrgb" << QStringList{"0+4:4"};
        QTest::newRow("backgrounds and underline are dropped") << e + "[4;44mtext" + e + "[m"
                                                               << "text" << QStringList();
        QTest::newRow("other sequences never show")
            << e + "[?25l" + e + "[2J" + e + "[Hhi" + e + "]0;title\x07 " + e + "(B" + e +
                   "7there" + e + "]2;x" + e + "\\!"
            << "hi there!" << QStringList();
        QTest::newRow("the 8-bit CSI") << "\u009b31mred"
                                       << "red" << QStringList{"0+3:1"};
        QTest::newRow("bells and other controls vanish") << "a\x07\x01\x7f b"
                                                         << "a b" << QStringList();
        // Spans follow overwriting: the green "PL" replaces "pl" in place, and only those two
        // columns are coloured.
        QTest::newRow("a colour overwritten in place") << "plain\r" + e + "[32mPL"
                                                       << "PLain" << QStringList{"0+2:2"};
        // 1G goes to the first column, where x overwrites a. 2C moves right two, to where y is
        // appended, and 3D moves back to the second column for z: "xzcy".
        QTest::newRow("column moves") << "abc" + e + "[1Gx" + e + "[2Cy" + e + "[3Dz"
                                      << "xzcy" << QStringList();
        // An unterminated sequence is abandoned at the newline, which still ends the line.
        QTest::newRow("a broken sequence does not swallow the next line") << "a" + e + "[12\nnext\n"
                                                                          << "a\nnext\n"
                                                                          << QStringList();
        // Lines break at 65536 characters: the first 65536 x finish one line, and the remaining
        // 4464 start the next.
        QTest::newRow("text after a long line is kept")
            << QString(70000, u'x') + "\nend"
            << QString(65536, u'x') + "\n" + QString(70000 - 65536, u'x') + "\nend"
            << QStringList();
        // A tab at the last column breaks the line once; it used to loop for ever.
        QTest::newRow("a tab at the longest line")
            << "a" + e + "[99999C\tb"
            << "a" + QString(65535, u' ') + "\nb" << QStringList();
    }
    void rendering()
    {
        QFETCH(QString, stream);
        QFETCH(QString, text);
        QFETCH(QStringList, spans);
        // Chunks arrive cut anywhere: whole, and cut at every single position.
        const Shown whole = show(stream, {});
        QCOMPARE(whole.text, text);
        QCOMPARE(describe(whole.spans), spans);
        // Long streams are cut every 997 positions instead of at each one, to keep the run time
        // bounded.
        const qsizetype step = stream.size() > 200 ? 997 : 1;
        for (qsizetype cut = 1; cut < stream.size(); cut += step) {
            const Shown pieces = show(stream, {cut});
            QVERIFY2(pieces.text == text && describe(pieces.spans) == spans,
                     qPrintable(QStringLiteral("cut at %1: \"%2\" %3")
                                    .arg(cut)
                                    .arg(pieces.text.left(80), describe(pieces.spans).join(u' '))));
        }
    }

    void openLineRevisionMovesOnlyWithIt()
    {
        TerminalText terminal;
        terminal.feed(u"Progress: 1%");
        const quint64 first = terminal.openLineRevision();
        terminal.feed(u"\x1b[0m");
        // A colour reset alone changes nothing visible, so the revision holds. Rewriting the text
        // advances it, and with no newline nothing has finished.
        QCOMPARE(terminal.openLineRevision(), first);
        terminal.feed(u"\r\x1b[KProgress: 2%");
        QVERIFY(terminal.openLineRevision() > first);
        QCOMPARE(terminal.openLine(), QStringLiteral("Progress: 2%"));
        QVERIFY(!terminal.hasFinished());
    }
};

VESK_TEST(TestTerminalText)
#include "TestTerminalText.moc"
