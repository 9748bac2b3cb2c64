/*
 * Helpers for the document-safety tests: a one-hour span in milliseconds, the box name read from a
 * document file, a copy of a document with another box name as if another program had saved it,
 * and a run of the recovery helper program. The helper runs with a private home and private XDG
 * state and config folders, and its standard output is parsed as JSON.
 */
#pragma once

#include <csignal>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSessionManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPushButton>
#include <QAction>
#include <QTest>
#include "QsciWidgets.h"
#include "BootstrapViewController.h"
#include "DocumentController.h"
#include "VagrantHelper.h"
#include "DocumentRecovery.h"
#include "EditorTestSupport.h"
#include "FilePanels.h"
#include "SessionEnd.h"
#include "TestSupport.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"
#include "WidgetTestSupport.h"

using namespace vesk;

using namespace vesk::test;

// 60 × 60 × 1000 = 3,600,000 milliseconds.
inline constexpr int kHour = 60 * 60 * 1000;

inline QString boxOnDisk(const QString& path)
{
    // A file that is not valid JSON, or has no "boxName", gives an empty string.
    return QJsonDocument::fromJson(readFile(path))[QStringLiteral("boxName")].toString();
}

// The fixture document as another program would write it, with another box.
inline QByteArray theirVersion(const QString& path, const QString& box)
{
    QJsonObject object = QJsonDocument::fromJson(readFile(path)).object();
    object[QStringLiteral("boxName")] = box;
    return QJsonDocument(object).toJson();
}

// `status` must point to a valid variable; it receives the helper's exit status. Output that is
// not a JSON object gives an empty object.
inline QJsonObject runHelper(const QString& mode, const QString& home, QProcess::ExitStatus* status)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders are pointed into `home`, so that the helper reads and writes only
    // inside the test's folder.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    helper.setProcessEnvironment(environment);
    // The helper's error output goes straight to the test log, which leaves standard output as
    // pure JSON.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(RECOVERY_HELPER), {mode});
    helper.waitForFinished(30000);
    *status = helper.exitStatus();
    return QJsonDocument::fromJson(helper.readAllStandardOutput()).object();
}
