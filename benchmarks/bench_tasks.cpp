// How fast a chatty command's output reaches its window, and how long the event loop is kept
// busy on the way: a child prints N megabytes through KRNTaskHelper (on its own terminal, as
// every command runs) into an offscreen OutputWindowController, while a 1 ms timer records the
// longest gap between its ticks. The mixed run is what a box download and a provisioning
// script print: progress lines rewritten in place, colours, plain lines.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextDocument>
#include <QTimer>

#include "KRNTaskHelper.h"
#include "OutputWindowController.h"

using namespace vesk;

namespace {

// The mixed output, written once: `bytes` of progress lines, coloured lines and plain ones.
QString mixedFile(qint64 bytes)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mixed-%1").arg(bytes));
    if (QFile::exists(path))
        return path;
    QByteArray block;
    for (int i = 0; i < 40; ++i) {
        block += "    default: Setting up libssl3:amd64 (3.0.15-1~deb12u1) ...\n";
        if (i % 8 == 0) {
            for (int p = 0; p <= 100; p += 20)
                block += "\r\x1b[K    default: Progress: " + QByteArray::number(p) +
                         "% (Rate: 12.3M/s, Estimated time remaining: 0:01:23)";
            block += "\n";
        }
        if (i % 5 == 0)
            block += "\x1b[0;32m==> default: Machine booted and ready!\x1b[0m\n";
    }
    QByteArray content;
    content.reserve(bytes);
    while (content.size() + block.size() <= bytes)
        content += block;
    content += QByteArray(bytes - content.size(), 'x');
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A vagrant-like line, repeated until `bytes` have been printed; or the mixed output.
QProcess* printer(qint64 bytes, bool mixed)
{
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("/bin/bash"));
    process->setArguments(
        {QStringLiteral("-c"),
         mixed ? QStringLiteral("cat '%1'").arg(mixedFile(bytes))
               : QStringLiteral("yes '    default: Setting up libssl3:amd64 (3.0.15-1~deb12u1) "
                                "...' | head -c %1")
                     .arg(bytes)});
    return process;
}

struct Run
{
    double seconds = 0;
    double longestStallMs = 0;
};

// Runs one child to its end; with a window, until the window shows all of it.
Run stream(qint64 bytes, bool withWindow, bool mixed = false)
{
    std::unique_ptr<OutputWindowController> window;
    if (withWindow) {
        window = std::make_unique<OutputWindowController>();
        window->setWindowTitle(QStringLiteral("web - Provisioning..."));
        window->showWindow();
    }

    KRNTaskHelper helper;
    helper.setTask(printer(bytes, mixed));
    qint64 received = 0;
    bool complete = false;
    helper.setOutputHandler([&](const QString& chunk) {
        received += chunk.size();
        if (window)
            window->addOutput(chunk);
    });
    helper.setCompletionHandler([&] { complete = true; });

    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    int idleTicks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.start();
        // Shown once the window has had nothing left to append for a few ticks (the last
        // chunks travel through the event loop after the completion).
        const bool idle =
            !window || !window->findChild<QTimer*>(QStringLiteral("appendTimer"))->isActive();
        idleTicks = complete && idle ? idleTicks + 1 : 0;
        if (idleTicks >= 5)
            loop.quit();
    });

    clock.start();
    sinceTick.start();
    ticker.start();
    helper.launch();
    loop.exec();

    Run run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    // The timer's own millisecond is not a stall.
    run.longestStallMs = std::max(0.0, longestGapNs / 1e6 - 1.0);
    if (received != bytes)
        qFatal("received %lld of %lld bytes", received, bytes);
    return run;
}

void report(benchmark::State& state, qint64 bytes, bool withWindow, bool mixed = false)
{
    double longestStallMs = 0;
    double seconds = 0;
    for (auto _ : state) {
        const Run run = stream(bytes, withWindow, mixed);
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
        longestStallMs = std::max(longestStallMs, run.longestStallMs);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB/s"] = double(bytes) * state.iterations() / 1e6 / seconds;
    state.counters["stall_ms"] = longestStallMs;
}

void BM_OutputIntoWindow(benchmark::State& state)
{
    report(state, state.range(0) * 1000 * 1000, true);
}

void BM_MixedOutputIntoWindow(benchmark::State& state)
{
    report(state, state.range(0) * 1000 * 1000, true, true);
}

void BM_OutputThroughTaskHelper(benchmark::State& state)
{
    report(state, state.range(0) * 1000 * 1000, false);
}

} // namespace

BENCHMARK(BM_OutputIntoWindow)
    ->Arg(50)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedOutputIntoWindow)
    ->Arg(50)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputThroughTaskHelper)
    ->Arg(50)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
