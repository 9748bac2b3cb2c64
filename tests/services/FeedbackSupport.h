#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include "AlertRecorder.h"
#include "ApplicationInfo.h"
#include "CrashLogFinder.h"
#include "CrashReporter.h"
#include "FeedbackRequest.h"
#include "LocalHttpServer.h"
#include "OFController.h"
#include "OpenFeedback.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetTestSupport.h"

using namespace vesk;

using vesk::test::AlertRecorder;
using vesk::test::LocalHttpServer;
