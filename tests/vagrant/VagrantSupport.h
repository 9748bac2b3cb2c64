/*
 * Helpers shared by the Vagrant tests: they build machine records and index entries, write an
 * executable script and read back the lines that script prints, read a file's permission bits, and
 * prepare helper options that point at one given vagrant program. parseFakeRun reads the output of
 * kFakeVagrant, so the two must agree on the "cwd=" and "arg=" line prefixes.
 */
#pragma once

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include "CDEvents.h"
#include "MachineIndex.h"
#include "NotificationCenter.h"
#include "OutputWindowController.h"
#include "SSHHelper.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VagrantEnvironment.h"
#include "VagrantHelper.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;

// The machine index under the default Vagrant home in the user's home folder; VAGRANT_HOME is not
// consulted here.
inline QString indexPath()
{
    return QDir::homePath() + QStringLiteral("/.vagrant.d/data/machine-index/index");
}

// Builds an environment record from the given fields; any field passed as std::nullopt is handed
// on to its setter as such, and the state is "running" unless the caller gives one.
inline VagrantEnvironmentPtr record(const std::optional<QString>& id,
                                    const std::optional<QString>& name,
                                    const std::optional<QString>& path,
                                    const std::optional<QString>& state = QStringLiteral("running"))
{
    auto environment = std::make_shared<VagrantEnvironment>();
    environment->setHexId(id);
    environment->setName(name);
    environment->setPath(path);
    environment->setStateString(state);
    return environment;
}

// One machine entry of an index, as Vagrant writes it.
inline QByteArray entry(const QByteArray& name, const QByteArray& state, const QByteArray& dataPath)
{
    // Values are pasted into the JSON text as they are, so callers pass names, states and paths
    // that need no JSON escaping.
    return "{\"local_data_path\":\"" + dataPath + "\",\"name\":\"" + name +
           "\",\"provider\":\"virtualbox\",\"state\":\"" + state +
           "\",\"vagrantfile_name\":null,\"updated_at\":null,\"extra_data\":{}}";
}

// A stand-in for vagrant that prints where it runs and what it was given, one line each.
inline const QByteArray kFakeVagrant = "#!/bin/bash\n"
                                       "printf 'cwd=%s\\n' \"$PWD\"\n"
                                       "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                       "exit \"${FAKE_VAGRANT_STATUS:-0}\"\n";

inline bool writeExecutable(const QString& path, const QByteArray& text)
{
    if (!test::writeFile(path, text))
        return false;
    // Owner read, write and execute only (mode 0700); false if either the write or the permission
    // change fails.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

// What the fake vagrant printed: its folder and its arguments.
struct FakeRun
{
    QString cwd;
    QStringList arguments;
};

inline FakeRun parseFakeRun(const QString& output)
{
    FakeRun run;
    // Arguments may hold line breaks; a line that is not a new record continues the last one.
    QString* last = nullptr;
    // With output "cwd=/p\narg=a\nb\narg=c\n" the split gives a trailing empty line, removed below
    // so it is not added to the last argument as an extra line break; the result is cwd "/p" and
    // arguments "a\nb" and "c".
    QStringList lines = output.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : std::as_const(lines)) {
        if (line.startsWith(QStringLiteral("cwd="))) {
            run.cwd = line.mid(4);
            last = &run.cwd;
        } else if (line.startsWith(QStringLiteral("arg="))) {
            run.arguments.append(line.mid(4));
            last = &run.arguments.last();
        } else if (line.startsWith(QStringLiteral("====="))) {
            break;
        } else if (last) {
            *last += u'\n' + line;
        }
    }
    return run;
}

// The permission bits of a file, as ls shows them.
inline int unixMode(const QString& path)
{
    struct stat info;
    // -1 when the file cannot be stat'ed, which no real mode can equal.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask keeps the permission bits together with the setuid, setgid and sticky bits and
    // drops the file type, so a 0700 file gives 448.
    return int(info.st_mode & 07777);
}

inline VagrantHelper::Options optionsWithVagrant(const QString& vagrant)
{
    // Only the given vagrant is tried, no VirtualBox program is looked for, and the machine index
    // is not watched, so a test sees no index changes it did not make.
    VagrantHelper::Options options;
    options.vagrantCandidates = {vagrant};
    options.vboxCandidates = {};
    options.watchIndex = false;
    return options;
}
