/*
 * Shared helpers for welcome-window tests. They write fixture documents into the private home and
 * record them as recent, then read back the window's table, its selection and the set of open
 * documents. closeAllDocuments clears changes first, so teardown after a test can close everything
 * in one call.
 */
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include "AppDelegate.h"
#include "ApplicationInfo.h"
#include "DataModel.h"
#include "DocumentController.h"
#include "Samples.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VeskDocument.h"
#include "WelcomeWindowController.h"
#include "WelcomeWindowRecentView.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;

// A list of texts from plain literals.
inline QStringList list(std::initializer_list<const char*> items)
{
    // Each literal is read as UTF-8, in order.
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

inline QByteArray sampleDocumentBytes()
{
    // Every recent document written by the helpers below gets these same fixture bytes.
    return test::readFile(QStringLiteral(VESK_FIXTURES_DIR "/documents/version2.vesk"));
}

// Writes documents under the private home and notes them as recent, the first one last, so the
// list reads in the order given.
inline QStringList makeRecentDocuments(DocumentController& documents,
                                       const QStringList& relativePaths)
{
    // The recent list is emptied first, so only the given paths remain afterwards.
    documents.clearRecentDocuments();
    QStringList paths;
    for (const QString& relative : relativePaths)
        paths.append(QDir::homePath() + QLatin1Char('/') + relative);
    // Paths are noted last to first, so the first path given is noted last and heads the list. For
    // a, b, c the notes go c, b, a.
    for (auto path = paths.crbegin(); path != paths.crend(); ++path) {
        // On a failed write the helper returns an empty list, but paths already noted stay recent.
        if (!test::writeFile(*path, sampleDocumentBytes()))
            return {};
        documents.noteNewRecentDocument(*path);
    }
    return paths;
}

inline WelcomeWindowRecentView* cellAt(WelcomeWindowController& window, int row)
{
    // Returns null if the row has no cell widget or the widget is not a WelcomeWindowRecentView.
    return qobject_cast<WelcomeWindowRecentView*>(window.tableView()->cellWidget(row, 0));
}

inline int selectedRow(WelcomeWindowController& window)
{
    const QModelIndexList rows = window.tableView()->selectionModel()->selectedRows();
    // -1 stands for no selection; otherwise the first selected row is returned.
    return rows.isEmpty() ? -1 : rows.first().row();
}

inline QStringList openFiles(DocumentController& documents)
{
    QStringList files;
    for (VeskDocument* document : documents.documents())
        files.append(document->fileName().value_or(QStringLiteral("(untitled)")));
    return files;
}

inline void closeAllDocuments(DocumentController& documents)
{
    // Every document is marked as having no outstanding changes before closeAll is called, and the
    // completion callback ignores its result.
    for (VeskDocument* document : documents.documents())
        document->updateChangeCount(VeskDocument::ChangeType::Cleared);
    documents.closeAll([](bool) {});
}
