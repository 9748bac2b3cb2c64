/*
 * Runs a timed progress sheet: start() resets the bar and label, opens the sheet and starts a 10
 * ms timer that calls advance() on each tick. advance() adds one percent, swaps the label at 33
 * and 66, and at 100 stops the timer and accepts the dialog, about one second in all; stop() halts
 * the bar early.
 */
#include "ExportProgressSheet.h"

#include <QTimer>

#include "ui_ExportProgressSheet.h"

namespace vesk {

ExportProgressSheet::ExportProgressSheet(QWidget* window)
    : Sheet(window), m_ui(std::make_unique<Ui::ExportProgressSheet>()), m_timer(new QTimer(this))
{
    m_ui->setupUi(this);
    fitHeight(this);
    setObjectName(QStringLiteral("sheetFlush"));
    m_ui->piFlush->setRange(0, 100);
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, &ExportProgressSheet::advance);
}

ExportProgressSheet::~ExportProgressSheet() = default;

void ExportProgressSheet::start()
{
    m_ui->txtFlush->setText(QStringLiteral("Generating Vagrantfile..."));
    m_progress = 0;
    m_ui->piFlush->setValue(0);
    open();
    m_timer->start();
    // The first step runs now, so the bar shows 1% without waiting for the first 10 ms tick.
    advance();
}

void ExportProgressSheet::advance()
{
    ++m_progress;
    m_ui->piFlush->setValue(m_progress);
    if (m_progress == 33)
        m_ui->txtFlush->setText(QStringLiteral("Writing changes to disk..."));
    else if (m_progress == 66)
        m_ui->txtFlush->setText(QStringLiteral("Reticulating splines..."));
    else if (m_progress >= 100) {
        m_timer->stop();
        accept();
    }
}

void ExportProgressSheet::stop()
{
    m_timer->stop();
}

} // namespace vesk
