#include "KRNTaskHelper.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>

namespace vesk {

namespace {

// Length of an unfinished UTF-8 sequence at the end of `bytes` (0 when it ends on a boundary).
qsizetype unfinishedSequenceLength(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte: look further back for its lead
        qsizetype needed = 0;
        if (byte >= 0xC2 && byte <= 0xDF)
            needed = 2;
        else if (byte >= 0xE0 && byte <= 0xEF)
            needed = 3;
        else if (byte >= 0xF0 && byte <= 0xF4)
            needed = 4;
        return back < needed ? back : 0;
    }
    return 0;
}

// Whole chunks only, so no state is carried inside the decoder: Qt 6.4's stateful UTF-8 decoder
// drops the byte after an unfinished sequence that turns out invalid. An initial byte order mark
// is text like any other here, not a marker to strip.
QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace

QString Utf8StreamDecoder::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    const QByteArray data = m_pending.isEmpty() ? bytes : m_pending + bytes;
    const qsizetype complete = data.size() - unfinishedSequenceLength(data);
    m_pending = data.sliced(complete);
    return decodeUtf8(QByteArrayView(data).first(complete));
}

QString Utf8StreamDecoder::finish()
{
    const QString text = decodeUtf8(m_pending);
    m_pending.clear();
    return text;
}

KRNTaskHelper::KRNTaskHelper(QObject* parent) : QObject(parent) {}

namespace {

// Ends a process nobody waits for: asked to end, ended 3 seconds later, deleted when it has.
// QProcess would otherwise block in its destructor until the child is gone.
void letGo(QProcess* process)
{
    QObject* keeper = QCoreApplication::instance();
    if (!keeper) {
        process->kill();
        return; // the process exits with us; QProcess's own end is all there is
    }
    process->disconnect();
    process->setParent(keeper);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError e) {
                         if (e == QProcess::FailedToStart)
                             process->deleteLater();
                     });
    process->terminate();
    QTimer::singleShot(3000, process, [process] { process->kill(); });
}

} // namespace

KRNTaskHelper::~KRNTaskHelper()
{
    // Ending a process that still runs can report its last events; the handlers are gone by then.
    if (m_task) {
        m_task->disconnect(this);
        if (m_task->state() != QProcess::NotRunning)
            letGo(std::exchange(m_task, nullptr));
    }
    closeTerminal();
}

KRNTaskHelper* KRNTaskHelper::capture(QProcess* task, int timeoutMs, CaptureHandler done,
                                      QObject* parent)
{
    auto* runner = new KRNTaskHelper(parent);
    runner->setTask(task);
    runner->setMode(Mode::Pipes);
    runner->m_capture = true;
    auto answered = std::make_shared<bool>(false);
    auto answer = [runner, answered, done = std::move(done)](const Captured& run) {
        if (*answered)
            return;
        *answered = true;
        if (done)
            done(run);
        runner->deleteLater();
    };
    runner->setCompletionHandler([runner, answer] {
        Captured run;
        QProcess* process = runner->task();
        run.started = process->error() != QProcess::FailedToStart;
        run.crashed = run.started && process->exitStatus() == QProcess::CrashExit;
        run.exitCode = process->exitCode();
        run.output = std::move(runner->m_capturedOutput);
        run.errors = std::move(runner->m_capturedErrors);
        if (!run.started)
            run.errorString = process->errorString();
        answer(run);
    });
    if (timeoutMs > 0) {
        QTimer::singleShot(timeoutMs, runner, [runner, answer] {
            if (runner->isComplete())
                return;
            Captured run;
            run.started = true;
            run.timedOut = true;
            run.output = runner->m_capturedOutput;
            run.errors = runner->m_capturedErrors;
            answer(run); // the runner goes, and its process is stopped without a wait
        });
    }
    runner->launch();
    return runner;
}

void KRNTaskHelper::setTask(QProcess* task)
{
    // The process of a launched runner is the one its events come from.
    if (m_launched || m_task == task)
        return;
    delete m_task;
    m_task = task;
    if (m_task)
        m_task->setParent(this);
}

void KRNTaskHelper::setOutputHandler(OutputHandler handler)
{
    m_outputHandler = std::move(handler);
}

void KRNTaskHelper::setCompletionHandler(CompletionHandler handler)
{
    m_completionHandler = std::move(handler);
}

QProcessEnvironment KRNTaskHelper::childEnvironment(const QProcessEnvironment& base)
{
    QProcessEnvironment environment = base;
    const QString suffix = QStringLiteral(":/usr/local/bin");
    environment.insert(QStringLiteral("PATH"), environment.value(QStringLiteral("PATH")) + suffix);
    return environment;
}

void KRNTaskHelper::launch()
{
    if (m_launched)
        return;
    // Without a task there is nothing to run; an empty process fails to start like any other
    // program that cannot be run, so the caller still hears of it.
    if (!m_task)
        setTask(new QProcess);
    m_launched = true;

    // A caller that prepared an environment keeps it; otherwise the child gets ours.
    const QProcessEnvironment base = m_task->processEnvironment().isEmpty()
                                         ? QProcessEnvironment::systemEnvironment()
                                         : m_task->processEnvironment();
    QProcessEnvironment environment = childEnvironment(base);

    connect(m_task, &QProcess::finished, this, &KRNTaskHelper::complete);
    connect(m_task, &QProcess::errorOccurred, this, &KRNTaskHelper::failed);

    QString terminalError;
    if (m_mode == Mode::Terminal && openTerminal(&terminalError)) {
        // Programs keep their output plain on a terminal that says it can do nothing.
        environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        environment.remove(QStringLiteral("COLUMNS"));
        environment.remove(QStringLiteral("LINES"));
        m_task->setProcessEnvironment(environment);
        m_task->setStandardInputFile(QProcess::nullDevice());
        m_task->setStandardOutputFile(QProcess::nullDevice());
        m_task->setStandardErrorFile(QProcess::nullDevice());
        const int slave = m_slave;
        // In the child, before the program runs: a session of its own, with the terminal as
        // its controlling terminal and as all three standard streams. Only async-signal-safe
        // calls here.
        m_task->setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, STDIN_FILENO);
            ::dup2(slave, STDOUT_FILENO);
            ::dup2(slave, STDERR_FILENO);
            if (slave > STDERR_FILENO)
                ::close(slave);
        });
        m_task->start();
        // The child has its own copy; ours would keep the terminal open after the child ends.
        ::close(m_slave);
        m_slave = -1;
        return;
    }
    if (m_mode == Mode::Terminal) {
        qWarning("vesk: no terminal for the command (%s); it runs without one",
                 qPrintable(terminalError));
        m_mode = Mode::Pipes;
    }
    m_task->setProcessChannelMode(m_forwardErrors ? QProcess::ForwardedErrorChannel
                                                  : QProcess::SeparateChannels);
    m_task->setStandardInputFile(QProcess::nullDevice());
    m_task->setProcessEnvironment(environment);
    // A session of its own without a terminal: nothing it starts can ask on the terminal Vesk
    // was started from, and its process group is its own to stop.
    m_task->setChildProcessModifier([] { ::setsid(); });
    connect(m_task, &QProcess::readyReadStandardOutput, this, &KRNTaskHelper::receivedData);
    connect(m_task, &QProcess::readyReadStandardError, this, &KRNTaskHelper::receivedError);
    m_task->start();
}

bool KRNTaskHelper::openTerminal(QString* error)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        *error = QString::fromLocal8Bit(::strerror(errno));
        if (master >= 0)
            ::close(master);
        return false;
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        *error = QString::fromLocal8Bit(::strerror(errno));
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        *error = QString::fromLocal8Bit(::strerror(errno));
        ::close(master);
        return false;
    }
    // "\n" stays "\n", as through a pipe; everything else as a terminal has it.
    termios mode{};
    if (::tcgetattr(slave, &mode) == 0) {
        mode.c_oflag &= ~tcflag_t(ONLCR);
        ::tcsetattr(slave, TCSANOW, &mode);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slave = slave;
    setTerminalSize(m_columns, m_rows);
    m_masterNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_masterNotifier, &QSocketNotifier::activated, this,
            &KRNTaskHelper::receivedTerminalData);
    return true;
}

void KRNTaskHelper::closeTerminal()
{
    if (m_masterNotifier) {
        m_masterNotifier->setEnabled(false);
        delete m_masterNotifier;
        m_masterNotifier = nullptr;
    }
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

void KRNTaskHelper::receivedTerminalData()
{
    if (m_master < 0)
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got > 0) {
            deliver(m_outputDecoder.decode(QByteArray(buffer, got)));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        // EIO: every program holding the terminal has let it go.
        if (m_masterNotifier)
            m_masterNotifier->setEnabled(false);
        return;
    }
}

void KRNTaskHelper::setTerminalSize(int columns, int rows)
{
    m_columns = std::max(1, columns);
    m_rows = std::max(1, rows);
    if (m_master < 0)
        return;
    winsize size{};
    size.ws_col = ushort(m_columns);
    size.ws_row = ushort(m_rows);
    ::ioctl(m_master, TIOCSWINSZ, &size);
}

void KRNTaskHelper::writeInput(const QByteArray& bytes)
{
    if (m_master < 0 || !isRunning())
        return;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done =
            ::write(m_master, bytes.constData() + written, size_t(bytes.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break; // the terminal's queue is full or gone: nobody reads there any more
        written += done;
    }
}

void KRNTaskHelper::endInput()
{
    termios mode{};
    char eof = 4; // Ctrl+D
    if (m_master >= 0 && ::tcgetattr(m_master, &mode) == 0 && mode.c_cc[VEOF])
        eof = char(mode.c_cc[VEOF]);
    writeInput(QByteArray(1, eof));
}

bool KRNTaskHelper::inputEchoed() const
{
    termios mode{};
    if (m_master < 0 || ::tcgetattr(m_master, &mode) != 0)
        return true;
    return mode.c_lflag & ECHO;
}

bool KRNTaskHelper::isRunning() const
{
    return m_task && m_task->state() != QProcess::NotRunning && !m_complete;
}

void KRNTaskHelper::signalGroup(int signal)
{
    if (!isRunning())
        return;
    const qint64 pid = m_task->processId();
    if (pid <= 0)
        return;
    // The child leads a session, and so a process group, of its own: the signal reaches
    // vagrant and everything it started, as Ctrl+C in a terminal does.
    if (::kill(-pid_t(pid), signal) != 0)
        ::kill(pid_t(pid), signal); // not yet its own group leader: the moment after the start
}

void KRNTaskHelper::interrupt()
{
    signalGroup(SIGINT);
}

void KRNTaskHelper::terminate()
{
    signalGroup(SIGTERM);
}

void KRNTaskHelper::kill()
{
    signalGroup(SIGKILL);
}

void KRNTaskHelper::stop()
{
    if (!isRunning())
        return;
    terminate();
    QTimer::singleShot(3000, this, [this] { kill(); });
}

bool KRNTaskHelper::succeeded() const
{
    return m_complete && m_task && m_task->error() != QProcess::FailedToStart &&
           m_task->exitStatus() == QProcess::NormalExit && m_task->exitCode() == 0;
}

void KRNTaskHelper::receivedData()
{
    if (m_capture)
        m_capturedOutput += m_task->readAllStandardOutput();
    else
        deliver(m_outputDecoder.decode(m_task->readAllStandardOutput()));
}

void KRNTaskHelper::receivedError()
{
    if (m_capture)
        m_capturedErrors += m_task->readAllStandardError();
    else
        deliver(m_errorDecoder.decode(m_task->readAllStandardError()));
}

void KRNTaskHelper::failed(QProcess::ProcessError error)
{
    // A process that never started sends no finished signal. Completing from the event loop keeps
    // launch() from calling back into a caller that has not finished setting up.
    if (error == QProcess::FailedToStart)
        QMetaObject::invokeMethod(this, &KRNTaskHelper::complete, Qt::QueuedConnection);
}

void KRNTaskHelper::complete()
{
    if (m_complete)
        return;
    m_complete = true;
    // Whatever is still buffered reaches the output handler before the completion handler.
    // A character cut off by the end of a stream becomes U+FFFD.
    receivedTerminalData();
    closeTerminal();
    if (m_capture && m_task && m_task->isOpen()) {
        m_capturedOutput += m_task->readAllStandardOutput();
        m_capturedErrors += m_task->readAllStandardError();
    } else if (m_task && m_task->isOpen() && m_mode == Mode::Pipes) {
        deliver(m_outputDecoder.decode(m_task->readAllStandardOutput()));
        deliver(m_errorDecoder.decode(m_task->readAllStandardError()));
    }
    deliver(m_outputDecoder.finish());
    deliver(m_errorDecoder.finish());
    // A copy, so a handler that releases this runner does not pull the callable from under itself.
    const CompletionHandler handler = m_completionHandler;
    if (handler)
        handler();
}

void KRNTaskHelper::deliver(const QString& text)
{
    if (!text.isEmpty() && m_outputHandler)
        m_outputHandler(text);
}

} // namespace vesk
