#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTextCursor;
class QTimer;
class QVBoxLayout;

namespace Ui {
class OutputWindowController;
}

#include "TerminalText.h"

namespace vesk {

/// What the window may do to the command it shows while that runs.
struct CommandControls
{
    /// Bytes to the command's terminal, as if typed there.
    std::function<void(const QByteArray& bytes)> write;
    /// End of input (Ctrl+D).
    std::function<void()> endInput;
    /// Whether the terminal shows what is typed (off while a password is asked).
    std::function<bool()> echoing;
    /// Ctrl+C, then an ending request, then the end: each a step harder.
    std::function<void()> interrupt;
    std::function<void()> terminate;
    std::function<void()> kill;
    /// The terminal's size changed, in characters.
    std::function<void(int columns, int rows)> resize;
};

class KRNTaskHelper;

/// The controls of a window over the runner of its command.
CommandControls commandControls(KRNTaskHelper* runner);

/// The window that shows what one command prints. It can also follow a text file, showing the
/// file's whole content again whenever its modification date moves on.
class OutputWindowController : public QWidget
{
    Q_OBJECT

public:
    explicit OutputWindowController(QWidget* parent = nullptr);
    ~OutputWindowController() override;

    /// Clears the text, shows the window, brings it to the front and starts watching the file.
    void showWindow();

    /// Appends what the command wrote, shown as a terminal shows it (returns overwrite, colours,
    /// no escape sequences), and scrolls along when the view was at the end. Safe from any
    /// thread; the append is always done later on the window's thread, in the order of the calls.
    void addOutput(const QString& text);

    /// Everything shown so far, as plain text; every line break reads "\n".
    QString outputText() const;

    /// The command runs: the answer field and Stop are offered until `commandEnded`.
    void commandStarted(CommandControls controls);
    /// The command has ended (the window says "Stopped." when a stop was asked for).
    void commandEnded();
    bool commandRunning() const { return m_running; }
    /// Stop: the first time Ctrl+C, then (asked again or 15 seconds later) an ending request,
    /// then 5 seconds later the end.
    void stopCommand();
    bool stopRequested() const { return m_stopStage > 0; }
    /// Closes the window without asking about its running command (which runs on, or was
    /// already told to end).
    void closeWithoutAsking();
    /// A line under the output that says what a failure means and what to do, with a button
    /// when `action` is given.
    void showFailureExplanation(const QString& text, const QString& actionTitle = {},
                                std::function<void()> action = {});
    QString failureExplanation() const;
    /// The percentage of vagrant's "Progress: N%" while that is the line being written.
    std::optional<int> progress() const { return m_progress; }
    /// The terminal's size in characters, from the text view's size.
    QSize terminalSize() const;

    std::optional<QString> filePathToWatch() const { return m_filePathToWatch; }
    /// Follows another file; restarts watching (and clears the text) when the window is open.
    void setFilePathToWatch(const std::optional<QString>& path);
    /// Clears the text and (re)starts the one-second poll of the watched file.
    void startWatchingFile();
    /// Modification date of the watched file; none without a path or a readable file.
    std::optional<QDateTime> watchedFileModificationDate() const;

Q_SIGNALS:
    void progressChanged(std::optional<int> percent);
    /// The command started or ended.
    void runningChanged(bool running);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// The window's vertical layout: the text view, then the bar with the check box.
    QVBoxLayout* contentLayout() const;

private:
    void enqueueOutput(const QString& text);
    void appendPendingOutput();
    void insertShown(QTextCursor& cursor, QString text, const QList<TerminalText::Span>& spans);
    void resetTerminal();
    void updateProgress(bool linesEnded);
    void updateAnswerField();
    void sendAnswer();
    void askBeforeClosing(QCloseEvent* event);
    void pollWatchedFile();
    void scrollToEnd();
    void showAutoCloseDefault();

    std::unique_ptr<Ui::OutputWindowController> m_ui;
    QTimer* m_fileWatchTimer = nullptr;
    std::optional<QString> m_filePathToWatch;
    std::optional<QDateTime> m_lastModificationDate;
    // Output that arrived since the last append; inserting it in one go keeps a chatty command
    // from costing one document edit per pipe read.
    QString m_pendingOutput;
    QTimer* m_appendTimer = nullptr;
    QElapsedTimer m_sinceLastAppend;
    static constexpr int kAppendIntervalMs = 30;
    static constexpr qsizetype kLargeBatch = 256 * 1024;
    static constexpr int kLinesPerBlock = 32;
    int m_linesInLastBlock = 0;
    TerminalText m_terminal;
    // Where the line being written starts in the document; it is redrawn as it changes.
    int m_openLineStart = 0;
    quint64 m_shownRevision = 0;
    std::optional<int> m_progress;
    bool m_running = false;
    CommandControls m_controls;
    int m_stopStage = 0;
    QTimer* m_stopTimer = nullptr;
    QTimer* m_echoTimer = nullptr;
    QSize m_terminalSize;
    std::function<void()> m_failureAction;
    bool m_closeAsked = false;
    QPointer<QWidget> m_closeQuestion;
};

} // namespace vesk
