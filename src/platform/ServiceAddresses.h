#pragma once

#include <QString>

namespace vesk {

/// The services on the vendor's side whose addresses the build is given (CMake cache settings).
enum class Service {
    ProductSite, ///< web site: the gallery, the samples' pages, support, release notes
    UpdateFeed,  ///< the application's update feed
    Downloads,   ///< the installers' download host
    Newsletter,  ///< the newsletter list service
    Feedback,    ///< where the feedback form sends
};

/// The service's address as this build has it; empty when the build was given none, and then
/// nothing that needs the service is offered.
QString serviceAddress(Service service);
inline bool hasService(Service service)
{
    return !serviceAddress(service).isEmpty();
}

/// Gives a service another address after the build (tests stand in for a configured build).
void setServiceAddress(Service service, const QString& address);

} // namespace vesk
