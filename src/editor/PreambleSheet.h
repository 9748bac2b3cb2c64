#pragma once

#include <memory>

#include "Sheet.h"

class QsciScintilla;

namespace Ui {
class PreambleSheet;
}

namespace vesk {

/// The sheet with the Ruby lines written above everything else in the Vagrantfile. It has no
/// cancel: however it is closed, what was typed stays in its editor.
class PreambleSheet : public Sheet
{
    Q_OBJECT

public:
    explicit PreambleSheet(QWidget* window);
    ~PreambleSheet() override;

    /// Opens with the focus in the editor.
    void openSheet();
    QsciScintilla* editor() const;

Q_SIGNALS:
    /// Save was chosen, or the sheet was closed another way.
    void saveRequested();

private:
    std::unique_ptr<Ui::PreambleSheet> m_ui;
};

} // namespace vesk
