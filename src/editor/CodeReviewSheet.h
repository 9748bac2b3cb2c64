#pragma once

#include "Sheet.h"

class QPlainTextEdit;
class QPushButton;

namespace vesk {

class DataModel;

/// Shows what a document will run before it first runs: its Ruby lines, its script, the host
/// folders it shares and its box, for a document whose code the user has not seen in Vesk
/// (opened from elsewhere, changed by another program, replaced by an update). "Cancel" is the
/// default; `accepted()` means "Allow and Continue". Deletes itself when closed.
class CodeReviewSheet : public Sheet
{
    Q_OBJECT

public:
    CodeReviewSheet(QWidget* window, const QString& documentName, const DataModel& model);

    /// The text shown: each part under its heading, every line with its control characters
    /// and direction marks made visible, so that nothing in it reads other than it runs.
    static QString describe(const DataModel& model);

    QPlainTextEdit* codeView() const { return m_code; }
    QPushButton* allowButton() const { return m_allow; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QPlainTextEdit* m_code;
    QPushButton* m_allow;
    QPushButton* m_cancel;
};

} // namespace vesk
