#include "MachineStateCheck.h"

#include <QFileInfo>
#include <QProcess>

#include "KRNTaskHelper.h"
#include "ShellQuote.h"

namespace vesk {

namespace {

// The last thing a failed command said: vagrant's reason, or bash's.
QString lastLine(const QByteArray& errors, const QByteArray& output)
{
    for (const QByteArray& stream : {errors, output}) {
        const QList<QByteArray> lines = stream.trimmed().split('\n');
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            const QString text = QString::fromUtf8(line->trimmed());
            if (!text.isEmpty())
                return text.left(300);
        }
    }
    return {};
}

} // namespace

MachineStateCheck::MachineStateCheck(QObject* parent) : QObject(parent) {}

MachineStateCheck::~MachineStateCheck()
{
    stop();
}

QSet<QString> MachineStateCheck::checking() const
{
    QSet<QString> ids = m_waiting;
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

void MachineStateCheck::check(const QList<VagrantEnvironmentPtr>& machines)
{
    if (!isRunning()) {
        m_done = 0;
        m_total = 0;
        m_failures.clear();
    }
    for (const VagrantEnvironmentPtr& machine : machines) {
        if (!machine || !machine->hexId() || machine->hexId()->isEmpty())
            continue;
        const QString id = *machine->hexId();
        const QString folder = machine->path().value_or(QString());
        if (folder.isEmpty() || !QFileInfo(folder).isDir() || isChecking(id))
            continue;
        m_queue.append({id, machine->friendlyName().value_or(machine->shortId()), folder});
        m_waiting.insert(id);
        ++m_total;
    }
    Q_EMIT progressChanged(m_done, m_total);
    startNext();
    if (!isRunning())
        Q_EMIT finished();
}

void MachineStateCheck::startNext()
{
    while (m_running.size() < kAtOnce && !m_queue.isEmpty()) {
        const Job job = m_queue.takeFirst();
        m_waiting.remove(job.id);
        // An id that looks like an option is not passed to vagrant.
        if (job.id.startsWith(u'-') || m_vagrant.isEmpty()) {
            ended(job, false,
                  m_vagrant.isEmpty() ? QStringLiteral("vagrant was not found")
                                      : QStringLiteral("its id looks like an option"));
            continue;
        }
        auto* process = new QProcess;
        process->setProgram(QStringLiteral("/bin/bash"));
        process->setArguments(
            {QStringLiteral("-c"), QStringLiteral("cd %1 && %2 status %3")
                                       .arg(shellQuoteInDoubleQuotes(job.folder),
                                            shellQuote(m_vagrant), shellQuote(job.id))});
        process->setWorkingDirectory(job.folder);
        m_running.insert(job.id, KRNTaskHelper::capture(
                                     process, kTimeoutMs,
                                     [this, job](const KRNTaskHelper::Captured& run) {
                                         m_running.remove(job.id);
                                         if (!run.started)
                                             ended(job, false, run.errorString);
                                         else if (run.timedOut)
                                             ended(job, false,
                                                   QStringLiteral("vagrant did not answer within "
                                                                  "two minutes"));
                                         else if (run.crashed || run.exitCode != 0)
                                             ended(job, false, lastLine(run.errors, run.output));
                                         else
                                             ended(job, true, QString());
                                         startNext();
                                         if (!isRunning())
                                             Q_EMIT finished();
                                     },
                                     this));
    }
}

void MachineStateCheck::ended(const Job& job, bool answered, const QString& reason)
{
    ++m_done;
    if (!answered)
        m_failures.append(QStringLiteral("%1: %2").arg(job.name, reason));
    Q_EMIT machineChecked(job.id, answered);
    Q_EMIT progressChanged(m_done, m_total);
}

void MachineStateCheck::stop()
{
    const bool wasRunning = isRunning();
    m_queue.clear();
    m_waiting.clear();
    const QHash<QString, QPointer<KRNTaskHelper>> running = std::exchange(m_running, {});
    for (const QPointer<KRNTaskHelper>& runner : running)
        delete runner.data(); // stops its vagrant without waiting for it
    if (wasRunning)
        Q_EMIT finished();
}

} // namespace vesk
