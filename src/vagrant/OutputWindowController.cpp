#include "OutputWindowController.h"

#include <algorithm>

#include <QCheckBox>
#include <QRegularExpression>
#include <QPushButton>
#include <QProgressBar>
#include <QMessageBox>
#include <QLineEdit>
#include <QLabel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringDecoder>
#include <QTextCursor>
#include <QShortcut>
#include <QTimer>

#include "Fonts.h"
#include "KRNTaskHelper.h"
#include "Settings.h"
#include "TaskbarProgress.h"
#include "UserDefaults.h"
#include "ui_OutputWindowController.h"

namespace vesk {

namespace {

// The terminal's 16 colours, in tones that read on the window's own background: deeper on a
// light one, lighter on a dark one.
QColor terminalColour(int index, bool darkBackground)
{
    static const QRgb light[16] = {0x2e3436, 0xb3261e, 0x2e7d32, 0x8a6d00, 0x1d4fc4, 0x9c27b0,
                                   0x00796b, 0x5f6368, 0x555753, 0xd32f2f, 0x388e3c, 0x9e7c00,
                                   0x1e63e9, 0xad2bc1, 0x00838f, 0x3c4043};
    static const QRgb dark[16] = {0x9aa0a6, 0xff6b6b, 0x6fd66f, 0xe5c07b, 0x78a9ff, 0xd68cff,
                                  0x56d4dd, 0xd0d0d0, 0xb0b6bc, 0xff8a80, 0x8ce99a, 0xffe08a,
                                  0x9cc2ff, 0xe5a8ff, 0x84e6ee, 0xffffff};
    return QColor(darkBackground ? dark[index & 15] : light[index & 15]);
}

// Vagrant's progress line: "Progress: 45% (Rate: ...)", alone or after a machine's name.
std::optional<int> progressIn(const QString& line)
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\s)Progress: (\\d{1,3})%"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return std::min(100, match.captured(1).toInt());
}

} // namespace

CommandControls commandControls(KRNTaskHelper* runner)
{
    const QPointer<KRNTaskHelper> task(runner);
    CommandControls controls;
    controls.write = [task](const QByteArray& bytes) {
        if (task)
            task->writeInput(bytes);
    };
    controls.endInput = [task] {
        if (task)
            task->endInput();
    };
    controls.echoing = [task] { return !task || task->inputEchoed(); };
    controls.interrupt = [task] {
        if (task)
            task->interrupt();
    };
    controls.terminate = [task] {
        if (task)
            task->terminate();
    };
    controls.kill = [task] {
        if (task)
            task->kill();
    };
    controls.resize = [task](int columns, int rows) {
        if (task)
            task->setTerminalSize(columns, rows);
    };
    return controls;
}

OutputWindowController::OutputWindowController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::OutputWindowController>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::Window);

    // The platform's fixed-width family at the layout's size.
    QFont font = fixedWidthFont();
    font.setPointSizeF(m_ui->textView->font().pointSizeF());
    m_ui->textView->setFont(font);
    m_ui->textView->setTabStopDistance(8 * QFontMetricsF(font).horizontalAdvance(u' '));
    m_ui->textView->setMaximumBlockCount(0); // output is never dropped
    m_ui->textView->document()->setDocumentMargin(8);

    m_fileWatchTimer = new QTimer(this);
    m_fileWatchTimer->setObjectName(QStringLiteral("fileWatchTimer"));
    m_fileWatchTimer->setInterval(1000);
    connect(m_fileWatchTimer, &QTimer::timeout, this, &OutputWindowController::pollWatchedFile);

    m_appendTimer = new QTimer(this);
    m_appendTimer->setObjectName(QStringLiteral("appendTimer"));
    m_appendTimer->setSingleShot(true);
    connect(m_appendTimer, &QTimer::timeout, this, &OutputWindowController::appendPendingOutput);

    m_stopTimer = new QTimer(this);
    m_stopTimer->setObjectName(QStringLiteral("stopTimer"));
    m_stopTimer->setSingleShot(true);
    connect(m_stopTimer, &QTimer::timeout, this, &OutputWindowController::stopCommand);
    // A password prompt switches the terminal's echo off; the answer field follows it.
    m_echoTimer = new QTimer(this);
    m_echoTimer->setInterval(200);
    connect(m_echoTimer, &QTimer::timeout, this, &OutputWindowController::updateAnswerField);

    m_ui->answerBar->hide();
    m_ui->btnStop->hide();
    m_ui->piProgress->hide();
    m_ui->failureBar->hide();
    m_ui->txtAnswer->installEventFilter(this);
    m_ui->textView->installEventFilter(this);
    m_ui->textView->viewport()->installEventFilter(this);
    // A click on Stop leaves the keyboard with the command.
    m_ui->btnStop->setFocusPolicy(Qt::TabFocus);
    connect(m_ui->txtAnswer, &QLineEdit::returnPressed, this, &OutputWindowController::sendAnswer);
    connect(m_ui->btnStop, &QPushButton::clicked, this, &OutputWindowController::stopCommand);
    connect(m_ui->btnFailureAction, &QPushButton::clicked, this, [this] {
        if (m_failureAction)
            m_failureAction();
    });
    QFont bold = m_ui->lblFailure->font();
    bold.setBold(true);
    m_ui->lblFailure->setFont(bold);
    m_ui->failureBarLayout->setStretch(0, 1);
    // A download's progress shows on the application's taskbar entry too, where docks read it.
    connect(this, &OutputWindowController::progressChanged, this,
            [this](std::optional<int> percent) {
                TaskbarProgress::shared().setProgress(this, percent);
            });
    m_ui->btnFailureAction->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    // Closed from the keyboard like any window: Ctrl+W always (a running command is asked
    // about first), Escape once the command has ended, as it could be meant for a prompt.
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!m_running)
            close();
    });

    showAutoCloseDefault();
    connect(m_ui->chkCloseWhenComplete, &QCheckBox::toggled, this,
            [](bool checked) { settings::autoCloseOutputWindow.setValue(checked); });
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == settings::autoCloseOutputWindow.key())
            showAutoCloseDefault();
    });
}

OutputWindowController::~OutputWindowController() = default;

QVBoxLayout* OutputWindowController::contentLayout() const
{
    return m_ui->contentLayout;
}

void OutputWindowController::showAutoCloseDefault()
{
    const QSignalBlocker blocker(m_ui->chkCloseWhenComplete);
    m_ui->chkCloseWhenComplete->setChecked(settings::autoCloseOutputWindow.value());
}

void OutputWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
    startWatchingFile();
}

void OutputWindowController::addOutput(const QString& text)
{
    if (text.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this, [this, text] { enqueueOutput(text); }, Qt::QueuedConnection);
}

void OutputWindowController::enqueueOutput(const QString& text)
{
    m_pendingOutput += text;
    // Output that trickles in shows at once; a flood is inserted in batches, each big enough to
    // save per-append work (layout, scrolling, painting) and small enough to insert quickly.
    if (m_pendingOutput.size() >= kLargeBatch) {
        m_appendTimer->start(0);
    } else if (!m_appendTimer->isActive()) {
        const qint64 sinceLast =
            m_sinceLastAppend.isValid() ? m_sinceLastAppend.elapsed() : kAppendIntervalMs;
        m_appendTimer->start(int(std::max<qint64>(0, kAppendIntervalMs - sinceLast)));
    }
}

void OutputWindowController::appendPendingOutput()
{
    m_sinceLastAppend.start();
    if (m_pendingOutput.isEmpty())
        return;
    QString text;
    text.swap(m_pendingOutput);
    m_terminal.feed(text);
    TerminalText::Finished finished = m_terminal.takeFinished();
    const bool linesEnded = !finished.text.isEmpty();
    if (!linesEnded && m_terminal.openLineRevision() == m_shownRevision)
        return;

    // The view follows the output only while it is at its end: someone reading further up
    // stays where they read.
    QScrollBar* bar = m_ui->textView->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum() - 2;

    // The line being written is drawn anew; finished lines go before it, and never change.
    QTextDocument* document = m_ui->textView->document();
    QTextCursor cursor(document);
    // One edit: the layout follows once for all of it, not once per coloured run.
    cursor.beginEditBlock();
    cursor.setPosition(std::min(m_openLineStart, document->characterCount() - 1));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    insertShown(cursor, std::move(finished.text), finished.spans);
    m_openLineStart = cursor.position();
    insertShown(cursor, m_terminal.openLine(), m_terminal.openLineSpans());
    cursor.endEditBlock();
    m_shownRevision = m_terminal.openLineRevision();
    if (atEnd)
        scrollToEnd();
    updateProgress(linesEnded);
    updateAnswerField();
}

void OutputWindowController::insertShown(QTextCursor& cursor, QString text,
                                         const QList<TerminalText::Span>& spans)
{
    if (text.isEmpty())
        return;
    // QTextDocument pays dearly per block, so one block per line makes a chatty command crawl
    // (and grow slower as it goes). Lines are kept together in blocks of a few dozen, joined by
    // line separators, which show as line breaks all the same.
    for (QChar& c : text) {
        if (c != u'\n')
            continue;
        if (++m_linesInLastBlock < kLinesPerBlock) {
            c = QChar::LineSeparator;
        } else {
            m_linesInLastBlock = 0;
        }
    }
    // A plain format: the palette's text colour, whatever the text before it looked like.
    const QTextCharFormat plain;
    if (spans.isEmpty()) {
        cursor.insertText(text, plain);
        return;
    }
    const bool dark = m_ui->textView->palette().color(QPalette::Base).lightness() < 128;
    qsizetype at = 0;
    for (const TerminalText::Span& span : spans) {
        if (span.start > at)
            cursor.insertText(text.mid(at, span.start - at), plain);
        QTextCharFormat format;
        if (span.colour != TerminalText::kDefaultColour)
            format.setForeground(terminalColour(span.colour, dark));
        if (span.bold)
            format.setFontWeight(QFont::Bold);
        cursor.insertText(text.mid(span.start, span.length), format);
        at = span.start + span.length;
    }
    if (at < text.size())
        cursor.insertText(text.mid(at), plain);
}

void OutputWindowController::resetTerminal()
{
    m_terminal = TerminalText();
    m_openLineStart = m_ui->textView->document()->characterCount() - 1;
    m_shownRevision = 0;
    m_linesInLastBlock = 0;
    updateProgress(true);
}

void OutputWindowController::updateProgress(bool linesEnded)
{
    const std::optional<int> now = progressIn(m_terminal.openLine());
    if (now == m_progress)
        return;
    // Vagrant erases the line before it writes the next percentage, and the two may come in
    // separate reads: the bar stays through that gap instead of blinking out.
    if (!now && m_progress && !linesEnded && m_terminal.openLine().trimmed().isEmpty())
        return;
    m_progress = now;
    m_ui->piProgress->setVisible(now.has_value());
    if (now)
        m_ui->piProgress->setValue(*now);
    Q_EMIT progressChanged(now);
}

QString OutputWindowController::outputText() const
{
    QString text = m_ui->textView->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

void OutputWindowController::scrollToEnd()
{
    QScrollBar* bar = m_ui->textView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void OutputWindowController::setFilePathToWatch(const std::optional<QString>& path)
{
    m_filePathToWatch = path;
    // A closed window keeps no timer running; showing it starts watching the new path.
    if (isVisible())
        startWatchingFile();
}

void OutputWindowController::startWatchingFile()
{
    m_ui->textView->clear();
    resetTerminal();
    m_fileWatchTimer->start();
}

std::optional<QDateTime> OutputWindowController::watchedFileModificationDate() const
{
    if (!m_filePathToWatch)
        return std::nullopt;
    const QFileInfo info(*m_filePathToWatch);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified;
}

void OutputWindowController::pollWatchedFile()
{
    const std::optional<QDateTime> modified = watchedFileModificationDate();
    if (!modified)
        return;
    if (m_lastModificationDate && *modified <= *m_lastModificationDate)
        return;
    m_lastModificationDate = modified;

    QFile file(*m_filePathToWatch);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Stateless, so a sequence cut off at the end of the file counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    // Text that is not UTF-8 would show as garbage; the previous text stays instead.
    if (decoder.hasError())
        return;
    m_ui->textView->setPlainText(text);
    resetTerminal();
    scrollToEnd();
}

void OutputWindowController::commandStarted(CommandControls controls)
{
    m_controls = std::move(controls);
    m_running = true;
    m_stopStage = 0;
    m_closeAsked = false;
    m_ui->failureBar->hide();
    m_ui->answerBar->show();
    m_ui->btnStop->show();
    m_ui->btnStop->setEnabled(true);
    m_ui->btnStop->setText(QStringLiteral("Stop"));
    m_echoTimer->start();
    updateAnswerField();
    if (isActiveWindow())
        m_ui->txtAnswer->setFocus(Qt::OtherFocusReason);
    Q_EMIT runningChanged(true);
    m_terminalSize = {};
    if (m_controls.resize) {
        const QSize size = terminalSize();
        m_terminalSize = size;
        m_controls.resize(size.width(), size.height());
    }
}

void OutputWindowController::commandEnded()
{
    if (!m_running)
        return;
    m_running = false;
    m_controls = {};
    m_stopTimer->stop();
    m_echoTimer->stop();
    m_ui->txtAnswer->clear(); // a hidden answer is not kept
    m_ui->answerBar->hide();
    m_ui->btnStop->hide();
    if (m_stopStage > 0)
        addOutput(QStringLiteral("\nStopped.\n"));
    // The question whether to stop it has answered itself: the window closes as asked.
    if (m_closeQuestion) {
        m_closeQuestion->close();
        close();
    }
    // A progress line left unfinished means nothing once the command has gone.
    if (m_progress) {
        m_progress.reset();
        m_ui->piProgress->hide();
        Q_EMIT progressChanged(std::nullopt);
    }
    Q_EMIT runningChanged(false);
}

void OutputWindowController::stopCommand()
{
    if (!m_running)
        return;
    ++m_stopStage;
    if (m_stopStage == 1) {
        if (m_controls.interrupt)
            m_controls.interrupt();
        m_ui->btnStop->setText(QStringLiteral("Stop Now"));
        m_stopTimer->start(15000);
    } else if (m_stopStage == 2) {
        if (m_controls.terminate)
            m_controls.terminate();
        m_ui->btnStop->setEnabled(false);
        m_stopTimer->start(5000);
    } else {
        if (m_controls.kill)
            m_controls.kill();
    }
}

void OutputWindowController::sendAnswer()
{
    if (!m_running || !m_controls.write)
        return;
    const QString line = m_ui->txtAnswer->text();
    m_ui->txtAnswer->clear();
    m_controls.write(line.toUtf8() + '\n');
}

void OutputWindowController::updateAnswerField()
{
    if (!m_running)
        return;
    const bool echoing = !m_controls.echoing || m_controls.echoing();
    const QLineEdit::EchoMode mode = echoing ? QLineEdit::Normal : QLineEdit::Password;
    if (m_ui->txtAnswer->echoMode() == mode)
        return;
    m_ui->txtAnswer->setEchoMode(mode);
    m_ui->txtAnswer->setPlaceholderText(
        echoing ? QStringLiteral("Type here when the command asks; Enter sends the line")
                : QStringLiteral("Hidden input: what you type is not shown; Enter sends it"));
    m_ui->lblAnswer->setText(echoing ? QStringLiteral("Answer:")
                                     : QStringLiteral("Hidden answer:"));
}

void OutputWindowController::showFailureExplanation(const QString& text, const QString& actionTitle,
                                                    std::function<void()> action)
{
    m_ui->lblFailure->setText(text);
    m_failureAction = std::move(action);
    m_ui->btnFailureAction->setText(actionTitle);
    m_ui->btnFailureAction->setVisible(!actionTitle.isEmpty() && m_failureAction);
    m_ui->failureBar->setVisible(!text.isEmpty());
}

QString OutputWindowController::failureExplanation() const
{
    return m_ui->failureBar->isHidden() ? QString() : m_ui->lblFailure->text();
}

QSize OutputWindowController::terminalSize() const
{
    const QFontMetricsF metrics(m_ui->textView->font());
    const QRect area = m_ui->textView->viewport()->contentsRect();
    const int margin = int(2 * m_ui->textView->document()->documentMargin());
    const int columns =
        int((area.width() - margin) / std::max(1.0, metrics.horizontalAdvance(u'M')));
    const int rows = int((area.height() - margin) / std::max(1.0, metrics.lineSpacing()));
    return {std::max(20, columns), std::max(5, rows)};
}

void OutputWindowController::changeEvent(QEvent* event)
{
    // Typing goes to the command, as in a terminal, whenever its window is the active one.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_running)
        m_ui->txtAnswer->setFocus(Qt::ActiveWindowFocusReason);
    QWidget::changeEvent(event);
}

bool OutputWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->txtAnswer && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_D && key->modifiers() == Qt::ControlModifier && m_running) {
            // As in a terminal: what is typed goes as it is, then the end of the input.
            const QString pending = m_ui->txtAnswer->text();
            m_ui->txtAnswer->clear();
            if (!pending.isEmpty() && m_controls.write)
                m_controls.write(pending.toUtf8());
            if (m_controls.endInput)
                m_controls.endInput();
            return true;
        }
    }
    // Typing in the output (clicked to select some of it) goes to the command all the same;
    // the keys that copy, select and scroll stay with the output.
    if (watched == m_ui->textView && event->type() == QEvent::KeyPress && m_running &&
        m_ui->answerBar->isVisible()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool typed =
            (!key->text().isEmpty() && key->text().at(0).isPrint() &&
             !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) ||
            key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Backspace ||
            (key->key() == Qt::Key_D && key->modifiers() == Qt::ControlModifier);
        if (typed) {
            m_ui->txtAnswer->setFocus(Qt::OtherFocusReason);
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(),
                           key->isAutoRepeat(), ushort(key->count()));
            QCoreApplication::sendEvent(m_ui->txtAnswer, &copy);
            return true;
        }
    }
    if (watched == m_ui->textView->viewport() && event->type() == QEvent::Resize && m_running &&
        m_controls.resize) {
        const QSize size = terminalSize();
        if (size != m_terminalSize) {
            m_terminalSize = size;
            m_controls.resize(size.width(), size.height());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OutputWindowController::closeEvent(QCloseEvent* event)
{
    if (m_running && !m_closeAsked) {
        askBeforeClosing(event);
        return;
    }
    m_fileWatchTimer->stop();
    QWidget::closeEvent(event);
}

void OutputWindowController::closeWithoutAsking()
{
    m_closeAsked = true;
    close();
    m_closeAsked = false;
}

void OutputWindowController::askBeforeClosing(QCloseEvent* event)
{
    // A running command is not ended by a window closed in passing: stop it, or let it run on
    // out of sight (its end is told on the desktop as for any closed window).
    event->ignore();
    auto* box = new QMessageBox(QMessageBox::Question, QApplication::applicationDisplayName(),
                                QStringLiteral("Stop “%1”?").arg(windowTitle()),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("alert"));
    box->setInformativeText(QStringLiteral(
        "The command is still running. Stop it, or keep it running without its window."));
    QPushButton* stop = box->addButton(QStringLiteral("Stop"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("Keep Running"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_closeQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box, stop] {
        const bool stopping = box->clickedButton() == stop;
        if (!m_running)
            return; // ended meanwhile: nothing to stop
        if (stopping)
            stopCommand();
        closeWithoutAsking(); // hidden; the command runs on, or stops
    });
    box->open();
}

} // namespace vesk
