#pragma once

#include <memory>

#include "Sheet.h"

class QLineEdit;

namespace Ui {
class RemoteURLSheet;
}

namespace vesk {

/// The sheet with the address where newer revisions of the document are published, and the
/// document's own revision. Like the preamble's, it keeps what was typed however it is closed.
class RemoteURLSheet : public Sheet
{
    Q_OBJECT

public:
    explicit RemoteURLSheet(QWidget* window);
    ~RemoteURLSheet() override;

    /// Opens with the focus in the address.
    void openSheet();
    QLineEdit* txtRemoteURL() const;
    QLineEdit* txtRevisionNumber() const;

Q_SIGNALS:
    /// Save was chosen, or the sheet was closed another way.
    void saveRequested();
    void helpRequested();

private:
    std::unique_ptr<Ui::RemoteURLSheet> m_ui;
};

} // namespace vesk
