/*
 * Asks the Wayland compositor for an xdg-activation token over a private, short-lived connection.
 * The registry listener binds the activation global into a Request, and a token object is then
 * committed. Round trips run until the token listener fills the Request in, after which every
 * object and the connection are torn down. Without Wayland support compiled in, or on another
 * platform, the result is empty.
 */
#include "WaylandActivation.h"

#include <QGuiApplication>

#ifdef VESK_HAVE_WAYLAND
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"
#endif

namespace vesk {

#ifdef VESK_HAVE_WAYLAND
namespace {

// Shared by both listeners through their data pointer; it lives on the caller's stack for the
// whole exchange.
struct Request
{
    xdg_activation_v1* activation = nullptr;
    QString token;
    bool done = false;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* request = static_cast<Request*>(data);
    // Only the first activation global is bound, at version 1.
    if (qstrcmp(interface, xdg_activation_v1_interface.name) == 0 && !request->activation)
        request->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

void tokenDone(void* data, xdg_activation_token_v1*, const char* token)
{
    auto* request = static_cast<Request*>(data);
    // Copied at once, because the string is valid only during the event.
    request->token = QString::fromUtf8(token);
    request->done = true;
}

const wl_registry_listener kRegistryListener = {global, globalRemoved};
const xdg_activation_token_v1_listener kTokenListener = {tokenDone};

} // namespace
#endif

QString requestWaylandActivationToken()
{
#ifdef VESK_HAVE_WAYLAND
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {};
    // A connection of our own to the same compositor (tokens are the compositor's, not the
    // connection's): Qt's connection, objects and events are left alone.
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return {};
    wl_registry* registry = wl_display_get_registry(display);
    Request request;
    wl_registry_add_listener(registry, &kRegistryListener, &request);
    // This first round trip delivers the registry's globals, so request.activation is set when it
    // returns if the compositor offers the protocol.
    wl_display_roundtrip(display);
    if (request.activation) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(request.activation);
        xdg_activation_token_v1_add_listener(token, &kTokenListener, &request);
        const QByteArray appId = QGuiApplication::desktopFileName().toUtf8();
        if (!appId.isEmpty())
            xdg_activation_token_v1_set_app_id(token, appId.constData());
        xdg_activation_token_v1_commit(token);
        // The compositor answers on the next round trip; a few more are allowed for a busy one.
        for (int trip = 0; trip < 5 && !request.done; ++trip) {
            // A negative result is a connection error; the token then stays empty.
            if (wl_display_roundtrip(display) < 0)
                break;
        }
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(request.activation);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return request.token;
#else
    return {};
#endif
}

} // namespace vesk
