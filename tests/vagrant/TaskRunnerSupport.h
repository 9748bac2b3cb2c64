#pragma once

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTest>
#include <QThread>
#include <QTimer>
#include "KRNTaskHelper.h"
#include "OutputWindowController.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetTestSupport.h"

using namespace vesk;

inline constexpr int kProcessTimeout = 20000;

// What one runner handed to its callbacks.
struct Recording
{
    QStringList chunks;
    int completions = 0;
    qsizetype charactersAtCompletion = -1;
    bool nullChunk = false;

    QString text() const { return chunks.join(QString()); }
};

// A runner for `/bin/sh -c script` whose handlers record into `recording`.
inline KRNTaskHelper* shellRunner(const QString& script, Recording& recording, QObject* parent)
{
    auto* helper = new KRNTaskHelper(parent);
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("/bin/sh"));
    process->setArguments({QStringLiteral("-c"), script});
    helper->setTask(process);
    helper->setOutputHandler([&recording](const QString& chunk) {
        recording.nullChunk = recording.nullChunk || chunk.isNull();
        recording.chunks.append(chunk);
    });
    helper->setCompletionHandler([&recording] {
        ++recording.completions;
        recording.charactersAtCompletion = recording.text().size();
    });
    return helper;
}

// The number of U+FFFD that stand for one bad sequence is the decoder's business; what matters
// is that the bad bytes are marked and nothing around them is lost.
inline QString collapseReplacements(QString text)
{
    static const QRegularExpression runs(QStringLiteral("\uFFFD+"));
    return text.replace(runs, QStringLiteral("\uFFFD"));
}
