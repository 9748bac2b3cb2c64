#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include "LocalHttpServer.h"
#include "NotificationCenter.h"
#include "OutputWindowController.h"
#include "TestSupport.h"
#include "VagrantHelper.h"
#include "WidgetTestSupport.h"

using namespace vesk;
