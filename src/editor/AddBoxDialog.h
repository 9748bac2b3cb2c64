#pragma once

class QWidget;

namespace vesk {

/// Asks for a box to add (a catalogue name, a .box file or address under a name, or a
/// metadata.json address) and runs `vagrant box add` in an output window. Returns at once.
void showAddBoxDialog(QWidget* parent);

} // namespace vesk
