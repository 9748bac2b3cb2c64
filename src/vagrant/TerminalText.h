#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace vesk {

/// What a program writes to a terminal, turned into text as a terminal shows it: "\r" returns
/// to the start of the line and what follows overwrites it, "\b" steps back, "\e[K" and "\e[2K"
/// erase, SGR sets the 16 colours and bold, and every other control or escape sequence is
/// dropped, never shown. Text may arrive in pieces cut anywhere, even inside a sequence.
///
/// Finished lines are handed over once (`takeFinished`) and never change again; the line being
/// written stays open (`openLine`) until its "\n" comes.
class TerminalText
{
public:
    /// No colour: the reader's own text colour.
    static constexpr qint8 kDefaultColour = -1;

    /// A run of text with a colour (0 to 15, the terminal's 16) or bold.
    struct Span
    {
        qsizetype start = 0;
        qsizetype length = 0;
        qint8 colour = kDefaultColour;
        bool bold = false;
        bool operator==(const Span&) const = default;
    };

    /// Lines finished since the last call, each ending in "\n", and the runs in them that are
    /// not plain (offsets into `text`).
    struct Finished
    {
        QString text;
        QList<Span> spans;
    };

    void feed(QStringView text);
    Finished takeFinished();
    bool hasFinished() const { return !m_finished.isEmpty(); }

    /// The line being written now, as it shows, and its runs that are not plain.
    const QString& openLine() const { return m_line; }
    QList<Span> openLineSpans() const;
    /// Counts every change of the open line, so a reader redraws it only when it moved.
    quint64 openLineRevision() const { return m_revision; }

    /// Everything shown so far that was not taken: the finished lines, then the open line.
    QString text() const { return m_finished + m_line; }

private:
    enum class State { Text, Escape, EscapeIntermediate, Csi, Osc, OscEscape };

    void put(QChar c);
    void newLine();
    void endCsi(QChar final);
    void applySgr();
    void eraseInLine(int mode);
    quint8 attribute() const;
    static void appendSpans(QList<Span>& spans, const QList<quint8>& attributes, qsizetype offset);

    State m_state = State::Text;
    QString m_params; // of the control sequence being read
    QString m_line;
    // One per character of m_line once any of them is not plain; empty while all are.
    QList<quint8> m_attributes;
    qsizetype m_column = 0;
    qint8 m_colour = kDefaultColour;
    bool m_bold = false;
    QString m_finished;
    QList<Span> m_finishedSpans;
    quint64 m_revision = 0;
};

} // namespace vesk
