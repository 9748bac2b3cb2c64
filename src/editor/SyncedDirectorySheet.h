#pragma once

#include <memory>
#include <optional>

#include "DataModel.h"
#include "Sheet.h"

class QLineEdit;

namespace Ui {
class SyncedDirectorySheet;
}

namespace vesk {

/// The sheet that adds a synced folder or changes one. A guest path that is not absolute is
/// taken, but the sheet warns that Vagrant refuses it.
class SyncedDirectorySheet : public Sheet
{
    Q_OBJECT

public:
    explicit SyncedDirectorySheet(QWidget* window);
    ~SyncedDirectorySheet() override;

    void openForNew();
    void openForEdit(int row, const SyncedFolder& entry);
    std::optional<int> editingRow() const { return m_editingRow; }

    /// True for a path Vagrant takes as a guest path: "/var/www", or "C:/site" for a Windows
    /// guest.
    static bool isAbsoluteGuestPath(const QString& path);
    /// The warning under the fields; empty when there is none.
    QString warning() const;

    QLineEdit* txtFromDirectory() const;
    QLineEdit* txtToDirectory() const;
    QPushButton* btnConfirm() const;

Q_SIGNALS:
    void confirmed();
    void chooseDirectoryRequested();

private:
    void validate();

    std::unique_ptr<Ui::SyncedDirectorySheet> m_ui;
    std::optional<int> m_editingRow;
};

} // namespace vesk
