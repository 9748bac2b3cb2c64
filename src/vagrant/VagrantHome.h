#pragma once

#include <QString>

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

} // namespace vesk
