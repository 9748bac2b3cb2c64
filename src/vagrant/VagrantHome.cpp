#include "VagrantHome.h"

#include <QDir>
#include <QSettings>

#include "Paths.h"
#include "Settings.h"

namespace vesk {

QString chosenVagrantHome()
{
    // Read from the file each time: the windows may have changed it since.
    const QSettings settings(preferencesFilePath(), QSettings::IniFormat);
    return settings.value(settings::vagrantHome.key()).toString().trimmed();
}

void applyChosenVagrantHome()
{
    const QString chosen = chosenVagrantHome();
    if (!chosen.isEmpty())
        qputenv("VAGRANT_HOME", QFile::encodeName(chosen));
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
        return QDir::cleanPath(chosen);
    // Vagrant expands a leading "~" itself; so does Vesk.
    QString home = qEnvironmentVariable("VAGRANT_HOME");
    if (home.startsWith(u'~'))
        home = QDir::homePath() + home.mid(1);
    if (!home.isEmpty())
        return QDir::cleanPath(QDir(home).absolutePath());
    return QDir::homePath() + QStringLiteral("/.vagrant.d");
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
