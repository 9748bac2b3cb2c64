// The output window's terminal: the same output cut into any pieces shows the same text in the
// same colours, and no control character or escape sequence ever reaches the text.
#include <cstdint>

#include <QList>
#include <QString>

#include "FuzzSupport.h"
#include "TerminalText.h"

using vesk::TerminalText;

namespace {

// The text with one colour-and-bold value per character.
struct Shown
{
    QString text;
    QList<int> looks;

    void add(const QString& more, const QList<TerminalText::Span>& spans)
    {
        const qsizetype offset = text.size();
        text += more;
        looks.resize(text.size(), -1);
        for (const TerminalText::Span& span : spans) {
            if (span.start < 0 || span.length < 0 || span.start + span.length > more.size())
                fuzz::fail("a span outside its text");
            for (qsizetype i = span.start; i < span.start + span.length; ++i)
                looks[offset + i] = span.colour * 2 + (span.bold ? 1 : 0);
        }
    }
};

Shown shown(TerminalText& terminal, Shown taken)
{
    taken.add(terminal.openLine(), terminal.openLineSpans());
    return taken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return -1;
    // The first byte chooses where the text is cut: into pieces of 1 to 16 characters, the
    // piece lengths following a small pattern so that every cut point is reached.
    const unsigned seed = data[0];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    TerminalText whole;
    whole.feed(text);
    Shown wholeTaken;
    TerminalText::Finished finished = whole.takeFinished();
    wholeTaken.add(finished.text, finished.spans);
    const Shown all = shown(whole, wholeTaken);

    TerminalText pieces;
    Shown piecesTaken;
    qsizetype at = 0;
    for (unsigned step = 0; at < text.size(); ++step) {
        const qsizetype length = qsizetype(1 + ((seed >> (step % 5)) + step) % 16);
        pieces.feed(QStringView(text).mid(at, length));
        at += length;
        // As the window does after every batch.
        finished = pieces.takeFinished();
        piecesTaken.add(finished.text, finished.spans);
    }
    const Shown cut = shown(pieces, piecesTaken);

    if (all.text != cut.text)
        fuzz::fail("cut output shows other text");
    if (all.looks != cut.looks)
        fuzz::fail("cut output shows other colours");
    for (const QChar c : all.text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n') || u == 0x7f || (u >= 0x80 && u <= 0x9f))
            fuzz::fail("a control character reached the text");
    }
    // What was taken is gone: only the open line is left.
    if (whole.text() != whole.openLine())
        fuzz::fail("taken lines were kept");
    return 0;
}
