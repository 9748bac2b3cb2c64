/*
 * Runs "vagrant status" for machines in their folders and counts the answers. check() drops
 * machines it cannot ask, groups the rest by folder into queued jobs of at most
 * kMachinesPerVagrant, and calls startNext(), which keeps up to kAtOnce bash processes running.
 * Each job is keyed by its first machine's id in both m_running and m_runningMachines; ended()
 * reports every machine of a job and clears that key. When a run's callback finds nothing left
 * queued or running, finished() is emitted.
 */
#include "MachineStateCheck.h"

#include <algorithm>

#include <QFileInfo>
#include <QProcess>

#include "KRNTaskHelper.h"
#include "ShellQuote.h"

namespace vesk {

namespace {

// The last thing a failed command said: vagrant's reason, or bash's.
QString lastLine(const QByteArray& errors, const QByteArray& output)
{
    // Errors are searched before output, so a vagrant message on stderr wins over anything printed
    // on stdout. The result is cut to 300 characters, and it is empty when both streams are blank.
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
    // Queued ids and running ids are kept apart, so the two sets are merged here.
    QSet<QString> ids = m_waiting;
    for (const QList<Machine>& machines : m_runningMachines) {
        for (const Machine& machine : machines)
            ids.insert(machine.id);
    }
    return ids;
}

bool MachineStateCheck::isChecking(const QString& id) const
{
    if (m_waiting.contains(id))
        return true;
    for (const QList<Machine>& machines : m_runningMachines) {
        for (const Machine& machine : machines) {
            if (machine.id == id)
                return true;
        }
    }
    return false;
}

void MachineStateCheck::check(const QList<VagrantEnvironmentPtr>& machines)
{
    // Counters reset only when idle, so machines added during a run raise m_total and the progress
    // keeps counting up instead of starting over.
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
        // Because m_waiting is filled a few lines below, the same id given twice in one call is
        // also only added once.
        if (folder.isEmpty() || !QFileInfo(folder).isDir() || isChecking(id))
            continue;
        const Machine entry{id, machine->friendlyName().value_or(machine->shortId())};
        // A waiting job of the same folder takes a few more.
        auto job = std::find_if(m_queue.begin(), m_queue.end(), [&folder](const Job& waiting) {
            // With seven machines in one folder, the first five share one job and the sixth starts
            // a second job, which takes the seventh too.
            return waiting.folder == folder && waiting.machines.size() < kMachinesPerVagrant;
        });
        if (job == m_queue.end())
            m_queue.append({folder, {entry}});
        else
            job->machines.append(entry);
        m_waiting.insert(id);
        ++m_total;
    }
    Q_EMIT progressChanged(m_done, m_total);
    // If every machine was skipped, nothing is started and finished() follows at once.
    startNext();
    if (!isRunning())
        Q_EMIT finished();
}

void MachineStateCheck::startNext()
{
    while (m_running.size() < kAtOnce && !m_queue.isEmpty()) {
        Job job = m_queue.takeFirst();
        QStringList ids;
        for (const Machine& machine : std::as_const(job.machines)) {
            // The id leaves m_waiting before ended() runs, so isChecking() is already false by the
            // time machineChecked arrives.
            m_waiting.remove(machine.id);
            // An id that looks like an option is not passed to vagrant.
            if (machine.id.startsWith(u'-'))
                ended({machine}, false, QStringLiteral("its id looks like an option"));
            else
                ids.append(shellQuote(machine.id));
        }
        // This repeats the test of the loop above: the refused machines are already reported and
        // must not be reported again when the job ends.
        job.machines.erase(std::remove_if(job.machines.begin(), job.machines.end(),
                                          [](const Machine& m) { return m.id.startsWith(u'-'); }),
                           job.machines.end());
        if (job.machines.isEmpty())
            continue;
        if (m_vagrant.isEmpty()) {
            ended(job.machines, false, QStringLiteral("vagrant was not found"));
            continue;
        }
        auto* process = new QProcess;
        process->setProgram(QStringLiteral("/bin/bash"));
        process->setArguments(
            {QStringLiteral("-c"), QStringLiteral("cd %1 && %2 status %3")
                                       .arg(shellQuoteInDoubleQuotes(job.folder),
                                            shellQuote(m_vagrant), ids.join(u' '))});
        process->setWorkingDirectory(job.folder);
        // Ids are unique across everything queued and running, so the first machine's id can serve
        // as the job's key.
        const QString key = job.machines.first().id;
        m_running.insert(key, KRNTaskHelper::capture(
                                  process, kTimeoutMs,
                                  [this, job, key](const KRNTaskHelper::Captured& run) {
                                      // The key is removed before the next start, so the slot it
                                      // held can be reused in the same call.
                                      m_running.remove(key);
                                      if (!run.started)
                                          ended(job.machines, false, run.errorString);
                                      else if (run.timedOut)
                                          ended(job.machines, false,
                                                QStringLiteral("vagrant did not answer within two "
                                                               "minutes"));
                                      else if (run.crashed || run.exitCode != 0)
                                          ended(job.machines, false,
                                                lastLine(run.errors, run.output));
                                      else
                                          ended(job.machines, true, QString());
                                      startNext();
                                      if (!isRunning())
                                          Q_EMIT finished();
                                  },
                                  this));
        // This runs after capture() has returned, so a callback that runs synchronously would
        // remove an entry that is inserted only afterwards.
        m_runningMachines.insert(key, job.machines);
    }
}

void MachineStateCheck::ended(const QList<Machine>& machines, bool answered, const QString& reason)
{
    for (const Machine& machine : machines) {
        ++m_done;
        if (!answered)
            m_failures.append(QStringLiteral("%1: %2").arg(machine.name, reason));
        Q_EMIT machineChecked(machine.id, answered);
    }
    if (!machines.isEmpty())
        m_runningMachines.remove(machines.first().id);
    Q_EMIT progressChanged(m_done, m_total);
}

void MachineStateCheck::stop()
{
    const bool wasRunning = isRunning();
    m_queue.clear();
    m_waiting.clear();
    m_runningMachines.clear();
    // m_running is emptied before any runner is deleted, so isRunning() is false while the deleted
    // tasks end, and wasRunning alone decides whether finished() is emitted.
    const QHash<QString, QPointer<KRNTaskHelper>> running = std::exchange(m_running, {});
    for (const QPointer<KRNTaskHelper>& runner : running)
        delete runner.data(); // stops its vagrant without waiting for it
    if (wasRunning)
        Q_EMIT finished();
}

} // namespace vesk
