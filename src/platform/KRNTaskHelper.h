#pragma once

#include <functional>

#include <QObject>
#include <QProcess>
#include <QString>

class QSocketNotifier;

namespace vesk {

/// Turns a stream of bytes, read in pieces of any size, into UTF-8 text: a character split
/// between two pieces comes out whole, invalid bytes come out as U+FFFD.
class Utf8StreamDecoder
{
public:
    /// The text of every character completed by these bytes.
    QString decode(const QByteArray& bytes);
    /// The end of the stream: an unfinished character left over becomes U+FFFD.
    QString finish();
    bool hasPendingBytes() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending;
};

/// Runs one prepared child process and turns it into two callbacks on the main thread: output
/// text chunk by chunk (standard output and standard error alike, in arrival order) and one
/// completion when the process has ended.
///
/// In terminal mode (the default) the child runs in a session of its own whose controlling
/// terminal, standard input, output and error are one pseudo-terminal: it can ask questions
/// (`writeInput`), switch the echo off for a password (`inputEchoed`), and never reaches the
/// terminal Vesk itself was started from. Stopping it signals its whole process group.
class KRNTaskHelper : public QObject
{
    Q_OBJECT

public:
    using OutputHandler = std::function<void(const QString& chunk)>;
    using CompletionHandler = std::function<void()>;

    enum class Mode {
        /// A pseudo-terminal of its own (commands users watch and answer).
        Terminal,
        /// Pipes, standard input from the null device (tools whose output is read).
        Pipes,
    };

    /// How a captured run ended.
    struct Captured
    {
        bool started = false;
        bool timedOut = false;
        bool crashed = false;
        int exitCode = -1;
        QByteArray output; // standard output, as written
        QByteArray errors; // standard error, as written
        QString errorString;
    };
    using CaptureHandler = std::function<void(const Captured& run)>;

    /// Runs a tool through pipes and collects what it writes. `done` is called once, from the
    /// event loop; a tool still running after `timeoutMs` is reported as timed out at once and
    /// stopped without being waited for. The runner deletes itself after `done`.
    static KRNTaskHelper* capture(QProcess* task, int timeoutMs, CaptureHandler done,
                                  QObject* parent = nullptr);

    explicit KRNTaskHelper(QObject* parent = nullptr);
    ~KRNTaskHelper() override;

    /// Takes ownership of the process; the caller has set its program and arguments.
    void setTask(QProcess* task);
    /// The process: its exitStatus(), exitCode() and error() tell how it ended.
    QProcess* task() const { return m_task; }

    void setOutputHandler(OutputHandler handler);
    void setCompletionHandler(CompletionHandler handler);
    /// Before `launch`.
    void setMode(Mode mode) { m_mode = mode; }
    /// Pipes mode: the child's standard error goes to ours instead of the output handler.
    void setForwardErrors(bool forward) { m_forwardErrors = forward; }
    Mode mode() const { return m_mode; }
    /// The terminal's size in characters; also while the process runs (it is told).
    void setTerminalSize(int columns, int rows);

    /// Starts the process with PATH extended by ":/usr/local/bin" (and TERM=dumb in terminal
    /// mode). Returns at once; the completion handler is always called later from the event
    /// loop, exactly once, also when the process cannot be started. Launches only once.
    void launch();

    /// Bytes to the process's terminal, as if typed there (terminal mode, while it runs).
    void writeInput(const QByteArray& bytes);
    /// End of input, as Ctrl+D at the start of a line.
    void endInput();
    /// Whether the terminal echoes what is typed; false while a password is read.
    bool inputEchoed() const;
    /// Ctrl+C to the process group.
    void interrupt();
    /// Asks the process group to end (SIGTERM).
    void terminate();
    /// Ends the process group at once (SIGKILL).
    void kill();
    /// Asks the process to end, and ends it for good 3 seconds later if it has not; never
    /// waits. A runner deleted while its process runs stops it the same way.
    void stop();
    bool isRunning() const;

    /// True once the process has ended (or failed to start) and the completion handler has run.
    bool isComplete() const { return m_complete; }
    /// True when the process started, ran to its end by itself and returned status 0.
    bool succeeded() const;

    /// The environment a child gets from `base`: everything as it is, PATH with ":/usr/local/bin"
    /// appended (or ":/usr/local/bin" alone when there is no PATH).
    static QProcessEnvironment childEnvironment(const QProcessEnvironment& base);

private:
    void receivedData();
    void receivedError();
    void receivedTerminalData();
    void failed(QProcess::ProcessError error);
    void complete();
    void deliver(const QString& text);
    bool openTerminal(QString* error);
    void closeTerminal();
    void signalGroup(int signal);

    QProcess* m_task = nullptr;
    Mode m_mode = Mode::Terminal;
    int m_master = -1;
    int m_slave = -1;
    QSocketNotifier* m_masterNotifier = nullptr;
    int m_columns = 100;
    int m_rows = 30;
    bool m_forwardErrors = false;
    // Capture mode: the bytes as written, and where they go at the end.
    bool m_capture = false;
    QByteArray m_capturedOutput;
    QByteArray m_capturedErrors;
    OutputHandler m_outputHandler;
    CompletionHandler m_completionHandler;
    // One per stream, so a character split between two reads arrives whole.
    Utf8StreamDecoder m_outputDecoder;
    Utf8StreamDecoder m_errorDecoder;
    bool m_launched = false;
    bool m_complete = false;
};

} // namespace vesk
