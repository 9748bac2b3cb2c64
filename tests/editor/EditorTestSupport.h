#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "AlertPresenter.h"
#include "BoxPickerSheet.h"
#include "Fakes.h"
#include "FilePanels.h"
#include "PortForwardSheet.h"
#include "SyncedDirectorySheet.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"

class QLineEdit;
class QMessageBox;

namespace vesk {
class CodeReviewSheet;
class DocumentController;
class RecordingCommandRunner;
class RecordingWorkspace;
class VeskDocument;
} // namespace vesk

namespace vesk::test {

/// Answers every alert at once and remembers what it said.
class ScriptedAlerts
{
public:
    struct Shown
    {
        Alert alert;
        QString answer;
    };

    ScriptedAlerts();
    ~ScriptedAlerts();

    /// The next alert is answered with the button titled `button` (which must exist) and the
    /// suppression box in the given state. Without queued answers the last button is chosen.
    void answer(const QString& button, bool suppress = false);

    /// Waits until every answer given has reached the code that asked (an answer may lead to
    /// the next question, which is waited for too).
    bool settle() const;

    /// What was asked. `titles`, `last` and `count` first wait for the answers on their way,
    /// so that what a test looks at next is what the answers did.
    QList<Shown> shown;
    QStringList titles() const;
    const Alert& last() const
    {
        settle();
        return shown.last().alert;
    }
    int count() const
    {
        settle();
        return int(shown.size());
    }
    /// Set when an alert had no button of the queued title.
    QString problem;

private:
    QList<QPair<QString, bool>> m_answers;
};

/// Answers open, save and folder panels with queued paths (none: the panel is cancelled).
class ScriptedPanels
{
public:
    struct Asked
    {
        FilePanels::Kind kind;
        QString startPath;
    };
    ScriptedPanels();
    ~ScriptedPanels();
    void answer(const QString& path) { m_answers.append(path); }
    QList<Asked> asked;

private:
    QStringList m_answers;
};

/// A private world for one test: alerts and panels scripted, the workspace recording, vagrant
/// commands recorded instead of run, and Vagrant and VirtualBox "installed" unless told otherwise.
class EditorWorld
{
public:
    EditorWorld();
    ~EditorWorld();

    /// Vagrant and VirtualBox there or not; other providers as this computer has them, or none.
    void setInstalled(bool vagrant, bool virtualBox, bool systemProviders = false);
    /// A folder of this world, created on demand.
    QString folder(const QString& relative = {}) const;
    /// Copies a fixture document into the world and returns its path. Its code counts as
    /// allowed, as for a document the user has used in Vesk before.
    QString copyFixture(const QString& fixture, const QString& relativeTarget);

    DocumentController& controller() { return *m_controller; }
    RecordingCommandRunner& runner() { return *m_runner; }
    RecordingWorkspace& workspace() { return *m_workspace; }

    ScriptedAlerts alerts;
    ScriptedPanels panels;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DocumentController> m_controller;
    RecordingCommandRunner* m_runner = nullptr;
    RecordingWorkspace* m_workspace = nullptr;
};

/// Notes the code of the document file as allowed, as when the user allowed it before.
void allowDocumentCode(const QString& path);
/// The sheet that shows a document's code before it runs, once it is open; null when none
/// opens.
CodeReviewSheet* waitForCodeReview(VeskDocument* document, int timeout = 5000);

/// Runs the document's Export and returns whether it wrote the files; false also when it is
/// still waiting for an answer.
bool exportDocumentNow(VeskDocument* document);

/// Types into a line edit as a user would (textEdited is emitted).
void typeInto(QLineEdit* field, const QString& text);

/// The control of the document's window named `name`: a sheet, a field, an action.
template <class T> T* control(VeskDocument* document, const QString& name)
{
    return child<T>(document->window(), name);
}

/// The line above the tabs; empty while it is hidden.
QString bannerText(VeskDocument* document);
/// The line at the foot of the window.
QString statusText(VeskDocument* document);

/// A document saved at `path` with a box, ports, folders and a script, its window shown.
VeskDocument* openRealisticDocument(EditorWorld& world, const QString& path);

} // namespace vesk::test
