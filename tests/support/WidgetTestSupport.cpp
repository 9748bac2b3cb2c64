/*
 * Widget checks for tests: finding and answering an alert box, checking that labels show their
 * whole text, finding the first overlap between laid-out widgets, and saving screenshots. The
 * overlap check walks the widget tree depth first and stops at the first problem. It describes
 * that problem in words, or returns an empty string when the layout passes.
 */
#include "WidgetTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace vesk::test {

QMessageBox* shownAlert(int timeout)
{
    QMessageBox* found = nullptr;
    // Whether it came is in `found`.
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&found] {
            // Polls every top-level window. A window that is itself a QMessageBox, or holds one as
            // a child, counts only when the box is named "alert" and visible. On timeout the
            // result is null.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box)
                    box = widget->findChild<QMessageBox*>(QStringLiteral("alert"));
                if (box && box->objectName() == QStringLiteral("alert") && box->isVisible()) {
                    found = box;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

bool pressAlertButton(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        // Button texts must match exactly, including any mnemonic ampersand; the result is false
        // when no button has the title.
        if (button->text() == title) {
            button->click();
            return true;
        }
    }
    return false;
}

bool showsAllItsText(QWidget* box, QString* why)
{
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // Hidden and empty labels are not checked.
        if (!label->isVisibleTo(box) || label->text().isEmpty())
            continue;
        const QRect inBox(label->mapTo(box, QPoint(0, 0)), label->size());
        // A wrapping label fits when it is at least as tall as its text needs at its current
        // width; a single-line label fits when it is at least as wide as its size hint.
        const bool fits = label->wordWrap()
                              ? label->height() >= label->heightForWidth(label->width())
                              : label->width() >= label->sizeHint().width();
        // A label that fits but sticks out of the box also fails, e.g. a 300-pixel-wide label at x
        // 150 in a 400-pixel box.
        if (!fits || !box->rect().contains(inBox)) {
            if (why)
                *why = QStringLiteral("cut: \"%1\" (%2x%3 in a box of %4x%5)")
                           .arg(label->text())
                           .arg(label->width())
                           .arg(label->height())
                           .arg(box->width())
                           .arg(box->height());
            return false;
        }
    }
    return true;
}

namespace {

QString describe(const QWidget* widget)
{
    const QString name = widget->objectName();
    // e.g. "QLabel/title", or just the class name when the widget has no object name.
    return QString::fromLatin1(widget->metaObject()->className()) +
           (name.isEmpty() ? QString() : u'/' + name);
}

// Widgets drawn inside others by design: their parts are not laid out side by side.
bool isComposite(const QWidget* widget)
{
    for (const char* type : {"QAbstractScrollArea", "QAbstractSpinBox", "QComboBox", "QTabBar",
                             "QMenuBar", "QToolBar", "QStatusBar", "QMenu", "QAbstractButton",
                             "QLineEdit", "QProgressBar", "QSplitterHandle", "QDialogButtonBox"}) {
        if (widget->inherits(type))
            return true;
    }
    return false;
}

QString overlapIn(QWidget* parent)
{
    QList<QWidget*> children;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only visible, non-window, non-empty children that take mouse input are compared.
        if (child->isVisible() && !child->isWindow() && child->width() > 0 && child->height() > 0 &&
            !child->testAttribute(Qt::WA_TransparentForMouseEvents))
            children.append(child);
    }
    for (QWidget* child : children) {
        // Scroll areas may hold children larger than themselves, and the scroll viewport is exempt
        // by name.
        if (!parent->rect().contains(child->geometry()) &&
            !parent->inherits("QAbstractScrollArea") && !parent->inherits("QScrollArea") &&
            child->objectName() != QStringLiteral("qt_scrollarea_viewport"))
            return QStringLiteral("%1 outside %2").arg(describe(child), describe(parent));
    }
    for (qsizetype i = 0; i < children.size(); ++i) {
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            // Each pair is compared once; children that only touch do not count, since
            // QRect::intersects needs a shared area.
            if (children.at(i)->geometry().intersects(children.at(j)->geometry()))
                return QStringLiteral("%1 over %2")
                    .arg(describe(children.at(i)), describe(children.at(j)));
        }
    }
    for (QWidget* child : children) {
        // Composite widgets draw overlapping parts by design, so their insides are not searched.
        if (isComposite(child))
            continue;
        const QString inside = overlapIn(child);
        if (!inside.isEmpty())
            return inside;
    }
    return {};
}

} // namespace

QString firstOverlap(QWidget* window)
{
    return overlapIn(window);
}

QString saveScreenshot(QWidget* widget, const QString& name)
{
    return saveScreenshot(widget->grab(), name);
}

QString saveScreenshot(const QPixmap& picture, const QString& name)
{
    const QString folder = QStringLiteral(VESK_SCREENSHOTS_DIR);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // The picture is saved as <name>.png in the screenshots folder, and that path is returned for
    // the test's message.
    picture.save(path);
    return path;
}

} // namespace vesk::test
