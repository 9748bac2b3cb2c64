#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vesk {

class DataModel;

/// The folder a document's Vagrantfile is exported to and its machine commands run in: the
/// document's own folder, except that "Quarrow.vesk" uses the sibling folder "Quarrow".
QString projectDirectoryForDocument(const QString& documentPath);

/// The name shown for a folder in which machines must not be brought up, if it is one: Vagrant
/// shares the project folder with the machine, so not the home folder, the desktop's user
/// folders or the root.
std::optional<QString> forbiddenFolderName(const QString& folder);

/// What an export of a document would write, worked out before anything is written.
struct ExportPlan
{
    QString folder;
    QString vagrantfile; // the paths of both files
    QString bootstrap;
    QByteArray vagrantfileContent;
    QByteArray bootstrapContent;
    /// bootstrap.sh is written when the script is not blank or one is there already.
    bool writeBootstrap = false;
    /// Files already there that Vesk did not write and that the export would change: a
    /// Vagrantfile or bootstrap.sh written by hand. They are replaced only when asked to, and
    /// then kept beside as "<name>.orig".
    QStringList foreignFiles;
    /// Why the document cannot be rendered; empty when it can.
    QString renderError;
    /// Recorded as Vesk's last export there (not for throwaway folders).
    bool remember = true;
};

/// Plans the export of `model` for the document at `documentPath`.
ExportPlan planExport(const DataModel& model, const QString& documentPath);

/// True when the file at `path`, holding `content`, was written by Vesk: it carries what Vesk
/// writes into a Vagrantfile or is the same as Vesk's last export there.
bool isWrittenByVesk(const QString& path, const QByteArray& content);

struct ExportResult
{
    bool ok = true;
    QString failedFile;  // the file that could not be written
    QString reason;      // why, in the system's words
    QStringList written; // the files written, in order
    QStringList kept;    // copies of replaced hand-written files ("Vagrantfile.orig")
    /// Nothing was written because of hand-written files (`failedFile` is the first of them).
    bool refusedForeign = false;
};

/// Writes the planned files into the project folder, each atomically, after both are complete.
/// Hand-written files stop the export unless `replaceForeign` is set; then each is kept as
/// "<name>.orig" (numbered when that exists) before it is replaced. Stops at the first failure.
ExportResult exportDocument(const ExportPlan& plan, bool replaceForeign = false);
/// Plans and writes in one step.
ExportResult exportDocument(const DataModel& model, const QString& documentPath,
                            bool replaceForeign = false);

/// The file that records what Vesk last exported where ($XDG_STATE_HOME/vesk/exports).
QString exportRecordPath();

} // namespace vesk
