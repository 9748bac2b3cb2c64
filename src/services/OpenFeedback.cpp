/*
 * A front object that owns one lazily made OFController and a CrashLogFinder, and keeps in
 * settings when crash logs were last checked. The present calls forward to the window, creating it
 * on first use. presentFeedbackPanelIfCrashed lists logs newer than the stored time and opens the
 * crash report with the newest log. It then stores the current time.
 */
#include "OpenFeedback.h"

#include <QApplication>

#include "FeedbackRequest.h"
#include "Settings.h"
#include "UserDefaults.h"

namespace vesk {

namespace {

CrashLogFinder finderFor(const OpenFeedback::Options& options)
{
    // The same name fallback as the controller is used, so both look for the same application.
    const QString name = options.controller.appName.isEmpty() ? applicationExecutableName()
                                                              : options.controller.appName;
    const QStringList folders = options.libraryFolders.isEmpty()
                                    ? QStringList{CrashLogFinder::userLibraryFolder(),
                                                  CrashLogFinder::systemLibraryFolder()}
                                    : options.libraryFolders;
    return CrashLogFinder(name, folders);
}

} // namespace

OpenFeedback::OpenFeedback(QObject* parent) : OpenFeedback(Options(), parent) {}

OpenFeedback::OpenFeedback(const Options& options, QObject* parent)
    : QObject(parent), m_controllerOptions(options.controller), m_finder(finderFor(options))
{
}

OpenFeedback::~OpenFeedback()
{
    // The window is deleted only while an application object exists; the QPointer is null if the
    // window was already destroyed.
    if (QApplication::instance())
        delete m_windowController.data();
}

OFController* OpenFeedback::windowController()
{
    if (!m_windowController) {
        // The window gets no parent; this object deletes it in its destructor.
        m_windowController = new OFController(m_controllerOptions);
        m_windowController->setOpenFeedback(this);
    }
    return m_windowController;
}

void OpenFeedback::presentFeedbackPanelForSupport()
{
    windowController()->presentFeedbackPanelForSupport();
}

void OpenFeedback::presentFeedbackPanelForFeature()
{
    windowController()->presentFeedbackPanelForFeature();
}

void OpenFeedback::presentFeedbackPanelForBug()
{
    windowController()->presentFeedbackPanelForBug();
}

std::optional<QDateTime> OpenFeedback::lastCrashCheckTime() const
{
    const QDateTime date = settings::lastCrashCheckTime.value();
    // An unset or invalid stored time becomes nullopt, so the finder gets no lower bound.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

void OpenFeedback::setLastCrashCheckTime(const QDateTime& date)
{
    settings::lastCrashCheckTime.setValue(date);
}

QStringList OpenFeedback::crashLogsSince(const std::optional<QDateTime>& date) const
{
    return m_finder.crashLogsSince(date);
}

std::optional<QString> OpenFeedback::latestCrashLogContents(const QStringList& paths)
{
    return CrashLogFinder::latestCrashLogContents(paths);
}

bool OpenFeedback::presentFeedbackPanelIfCrashed()
{
    const QStringList logs = crashLogsSince(lastCrashCheckTime());
    bool shown = false;
    if (!logs.isEmpty()) {
        windowController()->presentFeedbackPanelForCrash(
            latestCrashLogContents(logs).value_or(QString()));
        shown = true;
    }
    // The time is stored whether or not a log was found, so the same logs are not offered twice.
    setLastCrashCheckTime(QDateTime::currentDateTime());
    return shown;
}

} // namespace vesk
