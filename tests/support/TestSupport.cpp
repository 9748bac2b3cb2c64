#include "TestSupport.h"

#include <csignal>

#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace vesk::test {

QString homePath()
{
    return QDir::homePath();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void setTimeZone(const QByteArray& ianaId)
{
    qputenv("TZ", ianaId);
    icu::TimeZone::adoptDefault(
        icu::TimeZone::createTimeZone(icu::UnicodeString(ianaId.constData(), -1, US_INV)));
}

void setLocale(const char* localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(localeName), status);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(qint64 bytes)
{
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    m_oldSoft = qint64(limit.rlim_cur);
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_oldSoft);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_oldHandler);
}

PrivateSessionBus::~PrivateSessionBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished();
}

QByteArray PrivateSessionBus::start()
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted() ||
        !QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000))
        return {};
    const QByteArray address = m_daemon.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return address;
}

void useTestVagrantEnvironment()
{
    qputenv("VAGRANT_CHECKPOINT_DISABLE", "1");
    qputenv("VAGRANT_DISABLE_VBOXSYMLINKCREATE", "1");
    qputenv("VAGRANT_BOX_UPDATE_CHECK_DISABLE", "1");
    qputenv("VAGRANT_DEFAULT_PROVIDER", "vesk_fake");
    qputenv("VAGRANT_SERVER_URL", "http://127.0.0.1:9");
    qputenv("http_proxy", "http://127.0.0.1:9");
    qputenv("https_proxy", "http://127.0.0.1:9");
    qunsetenv("VAGRANT_HOME");
    qunsetenv("VAGRANT_CWD");
}

QMessageBox* shownAlert(int timeout)
{
    QMessageBox* found = nullptr;
    // Whether it came is in `found`.
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&found] {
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
        if (!label->isVisibleTo(box) || label->text().isEmpty())
            continue;
        const QRect inBox(label->mapTo(box, QPoint(0, 0)), label->size());
        const bool fits = label->wordWrap()
                              ? label->height() >= label->heightForWidth(label->width())
                              : label->width() >= label->sizeHint().width();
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
        if (child->isVisible() && !child->isWindow() && child->width() > 0 && child->height() > 0 &&
            !child->testAttribute(Qt::WA_TransparentForMouseEvents))
            children.append(child);
    }
    for (QWidget* child : children) {
        if (!parent->rect().contains(child->geometry()) &&
            !parent->inherits("QAbstractScrollArea") && !parent->inherits("QScrollArea") &&
            child->objectName() != QStringLiteral("qt_scrollarea_viewport"))
            return QStringLiteral("%1 outside %2").arg(describe(child), describe(parent));
    }
    for (qsizetype i = 0; i < children.size(); ++i) {
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            if (children.at(i)->geometry().intersects(children.at(j)->geometry()))
                return QStringLiteral("%1 over %2")
                    .arg(describe(children.at(i)), describe(children.at(j)));
        }
    }
    for (QWidget* child : children) {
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
    picture.save(path);
    return path;
}

} // namespace vesk::test
