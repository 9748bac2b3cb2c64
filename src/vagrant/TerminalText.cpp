/*
 * Turns a stream of terminal output into finished lines of plain text plus colour and bold spans.
 * It follows only the parts of a terminal that a log can show: carriage return, backspace, tabs,
 * moves within the line, erasing in the line, and colour and bold settings. feed() is a state
 * machine kept in m_state, so an escape sequence split across two calls carries on in the next
 * call. The line being written sits in m_line, with an attribute byte for each character only once
 * styling appears. newLine() moves that line into the finished text and its spans, which
 * takeFinished() hands over. m_revision rises on every change, so a viewer can tell when to
 * redraw.
 */
#include "TerminalText.h"

#include <algorithm>

namespace vesk {

namespace {

constexpr QChar kEscape = QChar(0x1b);
constexpr QChar kCsi8Bit = QChar(0x9b);
constexpr QChar kBell = QChar(0x07);
// Layout of an attribute byte: the colour plus one in the low five bits and bold in bit 0x20; a
// zero byte means unstyled.
constexpr quint8 kBoldBit = 0x20;
constexpr quint8 kColourMask = 0x1f;
constexpr qsizetype kTabWidth = 8;
// A line has to end somewhere: a program that writes megabytes without a line break must not
// make every later character cost a copy of all of them.
constexpr qsizetype kLongestLine = 64 * 1024;

// encode(2, true) gives 3 | 0x20 = 0x23, and colourOf(0x23) gives 3 - 1 = 2.
quint8 encode(qint8 colour, bool bold)
{
    return quint8(colour + 1) | (bold ? kBoldBit : 0);
}

qint8 colourOf(quint8 attribute)
{
    return qint8(int(attribute & kColourMask) - 1);
}

// The numbers of a control sequence's parameters ("1;32" gives 1 and 32; empty ones are 0).
QList<int> numbers(const QString& params)
{
    QList<int> values;
    int value = 0;
    bool any = false;
    for (const QChar c : params) {
        if (c >= u'0' && c <= u'9') {
            // Each value is capped at 100000, so a long run of digits cannot overflow the int.
            value = qMin(value * 10 + (c.unicode() - u'0'), 100000);
            any = true;
        } else if (c == u';' || c == u':') {
            values.append(value);
            value = 0;
            any = false;
        } else {
            return {}; // private sequences ("?25l") are not ours to read
        }
    }
    // A last value is kept after digits or after any separator: "1;" gives 1 and 0, while "" gives
    // nothing.
    if (any || !values.isEmpty())
        values.append(value);
    return values;
}

} // namespace

void TerminalText::feed(QStringView text)
{
    const QChar* data = text.data();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (m_state == State::Text) {
            // The common case first: a run of plain characters written at the end of the line.
            if (m_attributes.isEmpty() && m_colour == kDefaultColour && !m_bold &&
                m_column == m_line.size()) {
                qsizetype end = i;
                // The run stops at C0 controls, DEL and the C1 range 0x80–0x9f, which the
                // character-by-character path below handles.
                while (end < size && data[end].unicode() >= 0x20 && data[end].unicode() != 0x7f &&
                       (data[end].unicode() < 0x80 || data[end].unicode() > 0x9f))
                    ++end;
                if (end > i) {
                    const qsizetype room = kLongestLine - m_line.size();
                    // This caps what is taken at kLongestLine. E.g. with 65530 characters on the
                    // line and 10 arriving, 6 are taken and the line breaks; the next loop pass
                    // puts the other 4 on a new line.
                    const qsizetype taken = std::min(end - i, std::max<qsizetype>(room, 0));
                    m_line.append(data + i, taken);
                    m_column = m_line.size();
                    ++m_revision;
                    i += taken;
                    if (m_line.size() >= kLongestLine)
                        newLine();
                    continue;
                }
            }
            const QChar c = data[i++];
            const char16_t u = c.unicode();
            if (u == u'\n') {
                newLine();
            } else if (u == u'\r') {
                // The line is not cleared, so later characters overwrite it; this is how a redrawn
                // progress line ends up as its last state.
                m_column = 0;
            } else if (u == 0x08) {
                m_column = std::max<qsizetype>(0, m_column - 1);
            } else if (u == u'\t') {
                // Counted, not "until the stop": at the longest line the line breaks and the
                // column starts again at 0, which would never reach a stop past the end.
                for (qsizetype blanks = kTabWidth - m_column % kTabWidth; blanks > 0; --blanks)
                    put(u' ');
            } else if (c == kEscape) {
                m_state = State::Escape;
            } else if (c == kCsi8Bit) {
                m_params.clear();
                m_state = State::Csi;
            } else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f)) {
                // Bells, shifts and the rest: nothing to show.
            } else {
                put(c);
            }
            continue;
        }

        const QChar c = data[i++];
        const char16_t u = c.unicode();
        switch (m_state) {
        case State::Escape:
            if (u == u'[') {
                m_params.clear();
                m_state = State::Csi;
            } else if (u == u']' || u == u'P' || u == u'X' || u == u'^' || u == u'_') {
                m_state = State::Osc; // strings for the terminal itself: titles and such
            } else if (u >= 0x20 && u <= 0x2f) {
                m_state = State::EscapeIntermediate; // a character set choice and the like
            } else {
                m_state = State::Text; // a two-character sequence, done
            }
            break;
        case State::EscapeIntermediate:
            if (u < 0x20 || u > 0x2f)
                m_state = State::Text;
            break;
        case State::Csi:
            if (u >= 0x40 && u <= 0x7e) {
                endCsi(c);
                m_state = State::Text;
            } else if (u >= 0x20 && u <= 0x3f) {
                // Parameter and intermediate bytes past 64 are dropped, but the sequence still
                // ends at its final byte.
                if (m_params.size() < 64)
                    m_params.append(c);
            } else if (c == kEscape) {
                m_state = State::Escape; // broken off by a new sequence
            } else if (u == u'\n' || u == u'\r') {
                m_state = State::Text; // a broken sequence must not swallow the text
                // Stepping back lets the next pass handle the line break in the Text state.
                --i;
            }
            break;
        case State::Osc:
            // A string ends on BEL, or on ESC followed by a backslash; any other character after
            // ESC returns to the string.
            if (c == kBell)
                m_state = State::Text;
            else if (c == kEscape)
                m_state = State::OscEscape;
            break;
        case State::OscEscape:
            m_state = u == u'\\' ? State::Text : State::Osc;
            break;
        case State::Text:
            break;
        }
    }
}

void TerminalText::put(QChar c)
{
    const quint8 current = attribute();
    // Attribute bytes are kept once the line has any styling or the current style is not the
    // default; a line without styling keeps none.
    const bool styled = current != 0 || !m_attributes.isEmpty();
    if (m_column > m_line.size())
        m_line.append(QString(m_column - m_line.size(), u' ')); // moved past the end: blanks
    if (styled && m_attributes.size() < m_line.size())
        m_attributes.insert(m_attributes.size(), m_line.size() - m_attributes.size(), 0);
    if (m_column == m_line.size()) {
        m_line.append(c);
        if (styled)
            m_attributes.append(current);
    } else {
        m_line[m_column] = c;
        if (styled)
            m_attributes[m_column] = current;
    }
    ++m_column;
    ++m_revision;
    if (m_line.size() >= kLongestLine)
        newLine();
}

void TerminalText::newLine()
{
    // Spans are placed relative to the finished text, starting where this line begins.
    const qsizetype offset = m_finished.size();
    m_finished += m_line;
    m_finished += u'\n';
    if (!m_attributes.isEmpty())
        appendSpans(m_finishedSpans, m_attributes, offset);
    m_line.clear();
    m_attributes.clear();
    m_column = 0;
    ++m_revision;
}

void TerminalText::endCsi(QChar final)
{
    const QList<int> values = numbers(m_params);
    const int first = values.value(0, 0);
    switch (final.unicode()) {
    case u'm':
        // A sequence with non-numeric parameters such as "?1m" is ignored; "ESC[m" resets the
        // style.
        if (m_params.isEmpty() || !values.isEmpty())
            applySgr();
        break;
    case u'K':
        eraseInLine(first);
        break;
    case u'G': // to a column
        // Columns count from 1: "ESC[5G" moves to index 4, and a 0 or missing value gives index 0.
        m_column = std::clamp<qsizetype>(first - 1, 0, kLongestLine - 1);
        break;
    case u'C': // forward
        // A missing or zero count moves one column, as a terminal does.
        m_column = std::min<qsizetype>(m_column + std::max(first, 1), kLongestLine - 1);
        break;
    case u'D': // back
        m_column = std::max<qsizetype>(0, m_column - std::max(first, 1));
        break;
    default:
        break; // moving up, clearing the screen, modes: nothing a log of output can show
    }
}

void TerminalText::applySgr()
{
    const QList<int> values = numbers(m_params);
    // This happens only when there are no parameters, which endCsi reads as a reset.
    if (values.isEmpty()) {
        m_colour = kDefaultColour;
        m_bold = false;
        return;
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        const int value = values.at(i);
        if (value == 0) {
            m_colour = kDefaultColour;
            m_bold = false;
        } else if (value == 1) {
            m_bold = true;
        } else if (value == 22) {
            m_bold = false;
        } else if (value >= 30 && value <= 37) {
            m_colour = qint8(value - 30);
        } else if (value >= 90 && value <= 97) {
            // 30–37 set colours 0–7; 90–97 set the bright colours 8–15.
            m_colour = qint8(value - 90 + 8);
        } else if (value == 39) {
            m_colour = kDefaultColour;
        } else if (value == 38 || value == 48) {
            // 256 colours and true colour: one of the 16 when it is one, else the default.
            const int kind = values.value(i + 1, -1);
            // With "38;5;n" only n below 16 is kept: "38;5;196" gives the default. For 48
            // (background) the numbers are skipped with no effect. Any other kind skips nothing.
            if (kind == 5) {
                const int index = values.value(i + 2, -1);
                if (value == 38)
                    m_colour = index >= 0 && index < 16 ? qint8(index) : kDefaultColour;
                i += 2;
            } else if (kind == 2) {
                if (value == 38)
                    m_colour = kDefaultColour;
                // "38;2;r;g;b": the four numbers after 38 are skipped, and the foreground falls
                // back to the default.
                i += 4;
            }
        }
        // Backgrounds, italics, underlines, blinking: the text reads the same without them.
    }
}

void TerminalText::eraseInLine(int mode)
{
    // Mode 0 erases from the cursor to the end, 1 blanks from the start through the cursor, and 2
    // erases the whole line; other modes only bump the revision.
    if (mode == 0) {
        if (m_column < m_line.size()) {
            m_line.truncate(m_column);
            if (!m_attributes.isEmpty())
                m_attributes.resize(m_column);
        }
    } else if (mode == 1) {
        const qsizetype end = std::min(m_column + 1, m_line.size());
        for (qsizetype i = 0; i < end; ++i) {
            m_line[i] = u' ';
            if (!m_attributes.isEmpty())
                m_attributes[i] = 0;
        }
    } else if (mode == 2) {
        m_line.clear();
        m_attributes.clear();
    }
    // Attributes that are all zero are dropped, so the fast path in feed() can apply again.
    if (!m_attributes.isEmpty() &&
        std::all_of(m_attributes.cbegin(), m_attributes.cend(), [](quint8 a) { return a == 0; }))
        m_attributes.clear();
    ++m_revision;
}

quint8 TerminalText::attribute() const
{
    return m_colour == kDefaultColour && !m_bold ? 0 : encode(m_colour, m_bold);
}

void TerminalText::appendSpans(QList<Span>& spans, const QList<quint8>& attributes,
                               qsizetype offset)
{
    // Each run of equal bytes becomes one span, and zero runs give none. E.g. [0, 3, 3, 0x23] at
    // offset 10 gives (11, 2, colour 2, not bold) and (13, 1, colour 2, bold).
    qsizetype i = 0;
    const qsizetype size = attributes.size();
    while (i < size) {
        const quint8 a = attributes.at(i);
        qsizetype end = i + 1;
        while (end < size && attributes.at(end) == a)
            ++end;
        if (a != 0)
            spans.append({offset + i, end - i, colourOf(a), bool(a & kBoldBit)});
        i = end;
    }
}

TerminalText::Finished TerminalText::takeFinished()
{
    Finished finished{std::move(m_finished), std::move(m_finishedSpans)};
    // The fields are cleared after the move so they hold a known empty state. Each finished line
    // is handed over once, and the open line stays.
    m_finished.clear();
    m_finishedSpans.clear();
    return finished;
}

QList<TerminalText::Span> TerminalText::openLineSpans() const
{
    QList<Span> spans;
    // Spans of the open line start from offset 0, the start of that line.
    appendSpans(spans, m_attributes, 0);
    return spans;
}

} // namespace vesk
