#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

/// Where Vagrant keeps its data (its machine index, boxes, plugins, login): the folder chosen
/// in Vesk's preferences, else $VAGRANT_HOME, else ~/.vagrant.d. The one place that decides it.
QString vagrantHome();

/// The folder chosen in Vesk's preferences; empty when none was.
QString chosenVagrantHome();
/// Stores the choice (empty: none) and applies it.
void setChosenVagrantHome(const QString& folder);
/// Makes the chosen folder Vagrant's home for this process and every command it starts
/// (VAGRANT_HOME), so that vagrant itself uses the folder Vesk shows. Call once at start-up.
void applyChosenVagrantHome();

/// Vagrant's data folder ("<home>/data") and its machine index file.
QString vagrantDataFolder();
QString vagrantMachineIndexPath();

/// Where vagrant is installed when it is not on the search path, from the least to the most
/// particular: HashiCorp's package, the distribution's, a local install, the user's own.
QStringList vagrantInstallPlaces();
/// The vagrant a command runs: the search path's, else the last of the places that has one;
/// empty when there is none.
QString findVagrant();

} // namespace vesk
