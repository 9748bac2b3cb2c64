/*
 * Shared helpers for the Atlas tests: optionsFor builds the AtlasHelper options each test uses and
 * points Vagrant's home at the test's own folder.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "AlertRecorder.h"
#include "AtlasHelper.h"
#include "AtlasLoginWindowController.h"
#include "CDEvents.h"
#include "LocalHttpServer.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;

using vesk::test::AlertRecorder;
using vesk::test::LocalHttpServer;

inline AtlasHelper::Options optionsFor(const QString& home, const LocalHttpServer* server = nullptr,
                                       bool watch = false)
{
    // Vagrant's home as a user sets it, in the test's own folder.
    qputenv("VAGRANT_HOME", QFile::encodeName(home + QStringLiteral("/.vagrant.d")));
    AtlasHelper::Options options;
    // With a server the host is its base URL, so authentication posts reach it; without one, a
    // fixed local address is used.
    options.host =
        server ? server->url(QString()).toString() : QStringLiteral("http://127.0.0.1:9");
    options.watch = watch;
    return options;
}
