#pragma once

#include <memory>
#include <optional>

#include "DataModel.h"
#include "Sheet.h"

class QLineEdit;

namespace Ui {
class PortForwardSheet;
}

namespace vesk {

/// The sheet that adds a forwarded port or changes one. It takes only what a document can hold:
/// both ports whole numbers from 1 to 65535; until they are, Add stays off and the sheet says
/// why.
class PortForwardSheet : public Sheet
{
    Q_OBJECT

public:
    explicit PortForwardSheet(QWidget* window);
    ~PortForwardSheet() override;

    /// Opens empty, to add a port.
    void openForNew();
    /// Opens filled with `entry`, to change row `row`.
    void openForEdit(int row, const PortForward& entry);
    /// The row being changed; nothing while adding.
    std::optional<int> editingRow() const { return m_editingRow; }

    /// The entry the fields hold; nothing until both are ports.
    std::optional<PortForward> entry() const;
    /// Why the fields are not yet an entry; empty when they are (or are still empty).
    QString problem() const;

    /// A port as the sheet takes it: the whole text (blanks around it aside) a number from 1
    /// to 65535.
    static std::optional<int> portValue(const QString& text);

    QPushButton* btnConfirm() const;

Q_SIGNALS:
    /// The confirm button was chosen with a valid entry.
    void confirmed();

private:
    void validate();

    std::unique_ptr<Ui::PortForwardSheet> m_ui;
    std::optional<int> m_editingRow;
};

} // namespace vesk
