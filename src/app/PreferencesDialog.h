#pragma once

#include <functional>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vesk {

/// Vesk's few preferences: the terminal that SSH sessions open in, and whether destroying a
/// machine asks first.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget* parent = nullptr);

    /// Stores what the dialog shows.
    void accept() override;
    /// Called when the chosen home of Vagrant changed.
    void setVagrantHomeChangedHandler(std::function<void()> handler)
    {
        m_vagrantHomeChanged = std::move(handler);
    }

private:
    void choiceChanged(int index);

    QComboBox* m_terminal = nullptr;
    QLineEdit* m_command = nullptr;
    QCheckBox* m_askBeforeDestroy = nullptr;
    QLineEdit* m_vagrantHome = nullptr;
    QLineEdit* m_boxCatalogue = nullptr;
    std::function<void()> m_vagrantHomeChanged;
};

} // namespace vesk
