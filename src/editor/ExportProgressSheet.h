#pragma once

#include <memory>

#include "Sheet.h"

class QTimer;

namespace Ui {
class ExportProgressSheet;
}

namespace vesk {

/// The short progress sheet shown after an export: a bar that fills in one second while the
/// line under it changes twice, then the sheet closes by itself.
class ExportProgressSheet : public Sheet
{
    Q_OBJECT

public:
    explicit ExportProgressSheet(QWidget* window);
    ~ExportProgressSheet() override;

    /// Opens the sheet at 0% and lets it run.
    void start();
    /// One step of the bar; the sheet closes at 100%.
    void advance();
    /// Stops the bar where it is.
    void stop();

private:
    std::unique_ptr<Ui::ExportProgressSheet> m_ui;
    QTimer* m_timer;
    int m_progress = 0;
};

} // namespace vesk
