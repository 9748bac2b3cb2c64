// Runs one command the way Vesk runs vagrant and says on standard output whether the command's
// prompt reached Vesk's output (and nowhere else). Started under `script` by the tests, so that
// Vesk itself has a real terminal a careless child could write to.
#include <cstdio>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include "KRNTaskHelper.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool pipes = app.arguments().contains(QStringLiteral("--pipes"));
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("/bin/sh"));
    // As sudo does: the prompt goes to the controlling terminal, not to standard output.
    process->setArguments(
        {QStringLiteral("-c"), QStringLiteral("printf 'Password for sudo: ' > /dev/tty; "
                                              "read -t 2 answer < /dev/tty; echo finished")});
    vesk::KRNTaskHelper runner;
    runner.setMode(pipes ? vesk::KRNTaskHelper::Mode::Pipes : vesk::KRNTaskHelper::Mode::Terminal);
    runner.setTask(process);
    QString output;
    runner.setOutputHandler([&output](const QString& chunk) { output += chunk; });
    runner.setCompletionHandler([&output] {
        std::printf("probe: the prompt %s Vesk's output\n",
                    output.contains(QStringLiteral("Password")) ? "reached" : "did not reach");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    runner.launch();
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}
