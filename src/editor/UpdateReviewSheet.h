#pragma once

#include <QList>
#include <QString>

#include "Sheet.h"

class QPushButton;
class QTextBrowser;

namespace vesk {

class DataModel;

/// Shows what an update changes before it replaces the document: each changed field, now
/// beside after, the code first (the Ruby lines, the script, the synced folders); a changed
/// remote URL and an update that came over plain http are said on lines of their own.
/// "Cancel" is the default; `accepted()` means "Update". Deletes itself when closed.
class UpdateReviewSheet : public Sheet
{
    Q_OBJECT

public:
    struct Change
    {
        QString field;
        QString now;
        QString after;
        bool operator==(const Change&) const = default;
    };

    /// The fields the update changes, in the order shown (the remote URL is not among them).
    static QList<Change> changes(const DataModel& now, const DataModel& update);

    UpdateReviewSheet(QWidget* window, const DataModel& now, const DataModel& update,
                      bool overPlainHTTP);

    QTextBrowser* changesView() const { return m_view; }
    /// The lines above the changes: the connection and the remote URL, when they need saying.
    QString warnings() const { return m_warnings; }
    QPushButton* updateButton() const { return m_update; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QTextBrowser* m_view;
    QString m_warnings;
    QPushButton* m_update;
    QPushButton* m_cancel;
};

} // namespace vesk
