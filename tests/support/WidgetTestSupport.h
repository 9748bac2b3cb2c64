#pragma once

#include <QString>

class QMessageBox;
class QPixmap;
class QWidget;

namespace vesk::test {

/// The real alert on screen (AlertPresenter without a responder), once it is shown; null when
/// none appears in time.
QMessageBox* shownAlert(int timeout = 5000);
/// Clicks the alert's button with that title, as the user would.
bool pressAlertButton(QMessageBox* box, const QString& title);

/// True when every visible label of a shown box is wholly on screen: wrapped labels get the
/// height their text needs at their width, others their full width, and nothing lies outside
/// the box. Otherwise false, with the label's text in `why`.
bool showsAllItsText(QWidget* box, QString* why = nullptr);

/// The first place where a shown window's visible widgets overlap one another or stick out of
/// their parent, as "a over b"; empty when nothing does.
QString firstOverlap(QWidget* window);

/// Renders a widget (offscreen) into build/screenshots/<name>.png and returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);
/// The same for a picture already made.
QString saveScreenshot(const QPixmap& picture, const QString& name);

} // namespace vesk::test
