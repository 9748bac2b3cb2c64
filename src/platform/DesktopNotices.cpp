#include "DesktopNotices.h"

#include "Icons.h"
#include "WaylandActivation.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QImage>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace vesk {

namespace {

// The "image-data" hint: a picture as raw RGBA rows, for services that cannot find the icon by
// its name (it is found only where the package's icon is installed).
struct NoticeImage
{
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

} // namespace

} // namespace vesk

Q_DECLARE_METATYPE(vesk::NoticeImage)

namespace vesk {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const NoticeImage& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha
             << image.bitsPerSample << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NoticeImage& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >>
        image.bitsPerSample >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

// Vesk's icon at the size notices show it.
NoticeImage applicationImage()
{
    const QImage image = veskIcon(QStringLiteral("vesk"))
                             .pixmap(48, 48)
                             .toImage()
                             .convertToFormat(QImage::Format_RGBA8888);
    return {image.width(),
            image.height(),
            int(image.bytesPerLine()),
            true,
            8,
            4,
            QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes())};
}

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A service that does not answer must not leave calls waiting for long.
constexpr int kCallTimeout = 10000;

} // namespace

DesktopNotices& DesktopNotices::shared()
{
    static DesktopNotices* notices = new DesktopNotices;
    return *notices;
}

DesktopNotices::DesktopNotices(QObject* parent) : QObject(parent) {}

void DesktopNotices::listen()
{
    if (m_listening)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(actionInvoked(uint, QString))) &&
                  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                              this, SLOT(notificationClosed(uint, uint)));
    // Services of version 1.2 send a token before the action: on Wayland a window may come to
    // the front only with one.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                SLOT(activationToken(uint, QString)));
}

void DesktopNotices::show(const QString& summary, const QString& body,
                          std::function<void()> activated)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    listen();
    Notice notice{summary, body, std::move(activated)};
    if (m_capabilities) {
        send(notice);
        return;
    }
    m_waiting.append(std::move(notice));
    if (m_askedCapabilities)
        return;
    m_askedCapabilities = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                m_askedCapabilities = false;
                // No service: the notices go nowhere, and the next one asks again.
                if (reply.isError()) {
                    m_waiting.clear();
                    return;
                }
                m_capabilities = reply.value();
                const QList<Notice> waiting = std::exchange(m_waiting, {});
                for (const Notice& notice : waiting)
                    send(notice);
            });
}

void DesktopNotices::send(const Notice& notice)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QStringList actions;
    if (notice.activated && m_capabilities->contains(QStringLiteral("actions")))
        actions = {QStringLiteral("default"), QStringLiteral("Show")};
    static const NoticeImage image = [] {
        qDBusRegisterMetaType<NoticeImage>();
        return applicationImage();
    }();
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("vesk")},
                            {QStringLiteral("image-data"), QVariant::fromValue(image)}};
    QString body = notice.body;
    // A service that reads markup would take the command's "<" and "&" for tags.
    if (m_capabilities->contains(QStringLiteral("body-markup"))) {
        body.replace(u'&', QStringLiteral("&amp;"))
            .replace(u'<', QStringLiteral("&lt;"))
            .replace(u'>', QStringLiteral("&gt;"));
    }
    call << QStringLiteral("Vesk") << uint(0) << QStringLiteral("vesk") << notice.summary << body
         << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, activated = notice.activated](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                // A service that refused: the notice is simply not shown.
                if (reply.isError())
                    return;
                const uint id = reply.value();
                if (activated)
                    m_activations.insert(id, activated);
                Q_EMIT shown(id);
            });
}

void DesktopNotices::actionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != QLatin1String("default"))
        return;
    const QString token = m_tokens.take(id);
    const std::function<void()> activated = m_activations.take(id);
    if (!activated)
        return;
    // Qt's Wayland plugin reads the token from here when the window asks to be activated. A
    // service that sends none (dunst, mako) leaves us to ask for one: without it Qt asks the
    // compositor nothing, and the window neither comes forward nor asks for attention.
    const QString usable = token.isEmpty() ? requestWaylandActivationToken() : token;
    if (!usable.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", usable.toUtf8());
    activated();
}

void DesktopNotices::activationToken(uint id, const QString& token)
{
    if (m_activations.contains(id))
        m_tokens.insert(id, token);
}

void DesktopNotices::notificationClosed(uint id, uint)
{
    m_activations.remove(id);
    m_tokens.remove(id);
}

} // namespace vesk
