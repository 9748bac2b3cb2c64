#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "VagrantEnvironment.h"

namespace vesk {

/// The machine index in Vagrant's home ("~/.vagrant.d/data/machine-index/index" unless
/// VAGRANT_HOME or Vesk's preferences say otherwise).
QString defaultPathToMachineIndex();

/// What was read from a machine index.
struct MachineIndexReading
{
    /// The machines, in the order the index lists them.
    VagrantEnvironmentDictionary machines;
    /// One sentence for each entry that was left out because it could not be read.
    QStringList leftOut;
    /// Why nothing could be read (the file is there but unreadable, too large or broken; Vagrant
    /// may be halfway through rewriting it). A missing file is an empty index, not a failure.
    std::optional<QString> failure;
};

/// Reads the index file. Entries whose inside is broken are left out and said, text that is
/// not UTF-8 reads as U+FFFD, an id given twice keeps its later value (as Vagrant's reader
/// does), and a member that is not a string leaves its property unset. Reading has no other
/// effect.
MachineIndexReading readMachineIndexFile(const QString& path);

/// The same for the bytes of an index file.
MachineIndexReading readMachineIndexData(const QByteArray& json);

/// Only the machines of readMachineIndexFile (none when the file cannot be read).
VagrantEnvironmentDictionary loadMachineIndex(const QString& path);

/// Only the machines of readMachineIndexData.
VagrantEnvironmentDictionary parseMachineIndex(const QByteArray& json);

} // namespace vesk
