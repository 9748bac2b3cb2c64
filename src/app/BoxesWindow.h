#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace vesk {

/// One installed box as the Boxes window lists it: one version for one provider.
struct BoxRow
{
    QString name; // "owner/box"
    QString version;
    QString architecture; // empty for boxes added before Vagrant knew architectures
    QString provider;
    qint64 bytes = 0;

    bool operator==(const BoxRow&) const = default;
};

/// The boxes on this computer, with their versions, providers, size on disk and the machines
/// that use them, and the vagrant box commands, each in an output window of its own. Follows
/// Vagrant's boxes folder and its machine index.
class BoxesWindow : public QWidget
{
    Q_OBJECT

public:
    explicit BoxesWindow(QWidget* parent = nullptr);
    ~BoxesWindow() override;

    /// The application's window, made on first use; shown and raised.
    static BoxesWindow* showShared();

    /// The boxes under Vagrant's boxes folder, by name, newest version first.
    static QList<BoxRow> read(const QString& boxesFolder);
    /// The newer versions `vagrant box outdated --global` reports, by "name provider".
    static QHash<QString, QString> readOutdated(const QString& output);

    QList<BoxRow> rows() const { return m_rows; }
    /// What the line under the table says.
    QString statusText() const;

public Q_SLOTS:
    void reload();
    void addBox();
    void updateBox();
    void removeBox();
    void pruneBoxes();
    void checkForUpdates();

private:
    const BoxRow* selectedRow() const;
    QStringList machinesUsing(const BoxRow& row) const;
    void selectionChanged();

    QTableWidget* m_table = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_remove = nullptr;
    QList<BoxRow> m_rows;
    QHash<QString, QString> m_latest;
};

} // namespace vesk
