#include "VagrantHome.h"

#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "Paths.h"
#include "Settings.h"

namespace vesk {

namespace {

// A folder as the user typed it: "~" is the home folder, as Vagrant reads it, and a relative
// path is taken from the home folder (commands run in other folders; all must agree).
QString expandedFolder(QString folder)
{
    if (folder == QStringLiteral("~") || folder.startsWith(QStringLiteral("~/")))
        folder = QDir::homePath() + folder.mid(1);
    return QDir::cleanPath(QDir(QDir::homePath()).absoluteFilePath(folder));
}

// What Vesk itself set VAGRANT_HOME to, and what it was before: a Vesk started by Vesk (the
// vesk command starts the windows; terminals and vagrant inherit it too) must not take the
// chosen folder for the desktop's own.
constexpr const char* kSetByVesk = "VESK_VAGRANT_HOME_SET";
constexpr const char* kBeforeVesk = "VESK_VAGRANT_HOME_BEFORE";

// VAGRANT_HOME as the desktop gave it, before a choice replaced it; nothing if it was unset.
std::optional<QByteArray> desktopVagrantHome()
{
    const bool setByVesk =
        qEnvironmentVariableIsSet(kSetByVesk) && qgetenv("VAGRANT_HOME") == qgetenv(kSetByVesk);
    const char* name = setByVesk ? kBeforeVesk : "VAGRANT_HOME";
    return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
}

} // namespace

QString chosenVagrantHome()
{
    // Read from the file each time: the windows may have changed it since.
    const QSettings settings(preferencesFilePath(), QSettings::IniFormat);
    return settings.value(settings::vagrantHome.key()).toString().trimmed();
}

void applyChosenVagrantHome()
{
    const std::optional<QByteArray> desktop = desktopVagrantHome();
    const QString chosen = chosenVagrantHome();
    if (!chosen.isEmpty()) {
        const QByteArray folder = QFile::encodeName(expandedFolder(chosen));
        qputenv("VAGRANT_HOME", folder);
        qputenv(kSetByVesk, folder);
        if (desktop)
            qputenv(kBeforeVesk, *desktop);
        else
            qunsetenv(kBeforeVesk);
        return;
    }
    // A choice taken back gives the desktop's own again.
    if (desktop)
        qputenv("VAGRANT_HOME", *desktop);
    else
        qunsetenv("VAGRANT_HOME");
    qunsetenv(kSetByVesk);
    qunsetenv(kBeforeVesk);
}

void setChosenVagrantHome(const QString& folder)
{
    QSettings settings(preferencesFilePath(), QSettings::IniFormat);
    if (folder.trimmed().isEmpty())
        settings.remove(settings::vagrantHome.key());
    else
        settings.setValue(settings::vagrantHome.key(), folder.trimmed());
    settings.sync();
    applyChosenVagrantHome();
}

QString vagrantHome()
{
    const QString chosen = chosenVagrantHome();
    if (!chosen.isEmpty())
        return expandedFolder(chosen);
    // Vagrant expands a leading "~" itself; so does Vesk.
    QString home = qEnvironmentVariable("VAGRANT_HOME");
    if (home.startsWith(u'~'))
        home = QDir::homePath() + home.mid(1);
    if (!home.isEmpty())
        return QDir::cleanPath(QDir(home).absolutePath());
    return QDir::homePath() + QStringLiteral("/.vagrant.d");
}

QStringList vagrantInstallPlaces()
{
    return {QStringLiteral("/opt/vagrant/bin/vagrant"), QStringLiteral("/usr/bin/vagrant"),
            QStringLiteral("/usr/local/bin/vagrant"),
            QDir::homePath() + QStringLiteral("/.local/bin/vagrant")};
}

QString findVagrant()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("vagrant"));
    if (!onPath.isEmpty())
        return onPath;
    QString found;
    for (const QString& place : vagrantInstallPlaces()) {
        if (QFileInfo(place).isExecutable())
            found = place;
    }
    return found;
}

QString vagrantDataFolder()
{
    return vagrantHome() + QStringLiteral("/data");
}

QString vagrantMachineIndexPath()
{
    return vagrantDataFolder() + QStringLiteral("/machine-index/index");
}

} // namespace vesk
