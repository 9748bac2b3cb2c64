#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "VagrantEnvironment.h"

namespace vesk {

class KRNTaskHelper;

/// Asks Vagrant for machines' real states: "vagrant status <id>..." in each machine's folder,
/// quietly, at most two at a time, a few machines of one folder to each vagrant (one Ruby
/// start for five machines instead of five). Vagrant rewrites a machine's index entry as it
/// answers, so whoever follows the index sees the corrected state; this only runs the questions and
/// says which could not be answered, and why.
class MachineStateCheck : public QObject
{
    Q_OBJECT

public:
    static constexpr int kAtOnce = 2;
    static constexpr int kMachinesPerVagrant = 5;
    static constexpr int kTimeoutMs = 120 * 1000;

    /// Checks with the vagrant at `vagrant` (its full path).
    explicit MachineStateCheck(QObject* parent = nullptr);
    ~MachineStateCheck() override;

    void setVagrant(const QString& vagrant) { m_vagrant = vagrant; }

    /// Adds these machines to the checks (one already waiting or running is not added twice;
    /// a machine without a folder, or whose folder is gone, has nothing to ask).
    void check(const QList<VagrantEnvironmentPtr>& machines);
    /// Drops what waits and stops what runs, without waiting for it.
    void stop();

    bool isRunning() const { return !m_queue.isEmpty() || !m_running.isEmpty(); }
    bool isChecking(const QString& id) const;
    QSet<QString> checking() const;
    int done() const { return m_done; }
    int total() const { return m_total; }
    /// Why the last checks could not be answered, one line per machine.
    QStringList failures() const { return m_failures; }

Q_SIGNALS:
    void machineChecked(const QString& id, bool answered);
    void progressChanged(int done, int total);
    /// Every queued check has ended (or the checks were stopped).
    void finished();

private:
    struct Machine
    {
        QString id;
        QString name;
    };
    struct Job
    {
        QString folder;
        QList<Machine> machines;
    };

    void startNext();
    void ended(const QList<Machine>& machines, bool answered, const QString& reason);

    QString m_vagrant;
    QList<Job> m_queue;
    QSet<QString> m_waiting;
    // By the id of each running job's first machine.
    QHash<QString, QPointer<KRNTaskHelper>> m_running;
    QHash<QString, QList<Machine>> m_runningMachines;
    int m_done = 0;
    int m_total = 0;
    QStringList m_failures;
};

} // namespace vesk
