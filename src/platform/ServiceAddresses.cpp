/*
 * Resolves each service's address. An override set at runtime, kept per service in a static array,
 * takes precedence over the address compiled into the build.
 */
#include "ServiceAddresses.h"

#include <array>
#include <optional>

#include "BuildConfig.h"

namespace vesk {

namespace {

// Five slots, indexed by the Service value's number; at() throws for a value outside them.
std::array<std::optional<QString>, 5>& overrides()
{
    static std::array<std::optional<QString>, 5> addresses;
    return addresses;
}

const char* builtAddress(Service service)
{
    switch (service) {
    case Service::ProductSite:
        return build::productSite;
    case Service::UpdateFeed:
        return build::updateFeed;
    case Service::Downloads:
        return build::downloadHost;
    case Service::Newsletter:
        return build::newsletterHost;
    case Service::Feedback:
        return build::feedbackUrl;
    }
    return "";
}

} // namespace

QString serviceAddress(Service service)
{
    // An override set to an empty string still wins, which hides a built address.
    if (const std::optional<QString>& address = overrides().at(size_t(service)))
        return *address;
    return QString::fromUtf8(builtAddress(service));
}

void setServiceAddress(Service service, const QString& address)
{
    overrides().at(size_t(service)) = address;
}

} // namespace vesk
