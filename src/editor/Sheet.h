#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vesk {

/// A window-modal sheet on a document window. Escape cancels and Ctrl+Return chooses the
/// default button, also from a code editor, where Return is a new line.
class Sheet : public QDialog
{
    Q_OBJECT

public:
    explicit Sheet(QWidget* window);

    /// Gives any dialog the keys of a sheet; `defaultButton` is what Ctrl+Return clicks.
    static void installKeys(QDialog* dialog, QPushButton* defaultButton);
    /// The bold title and the quieter line under it.
    static void styleHeading(QLabel* title, QLabel* info);
    /// Small sheets are as tall as their content at their designed width, never stretched.
    static void fitHeight(QDialog* dialog);
    /// A line that says what is wrong with a field, in the palette's warning colour.
    static void styleProblem(QLabel* label);
    /// The buttons of a question whose answer runs something: "Cancel" (btnCancel), the
    /// default for Return and Ctrl+Return, and the action, which only a click or Space
    /// chooses; they reject and accept the dialog. Returns the row, buttons at its end.
    static QHBoxLayout* cautiousButtons(QDialog* dialog, const QString& action,
                                        const QString& actionName, QPushButton** cancelButton,
                                        QPushButton** actionButton);
};

} // namespace vesk
