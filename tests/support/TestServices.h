#pragma once

#include "ServiceAddresses.h"

namespace vesk::test {

/// The vendor's services at addresses of a configured build, for tests of what needs them (a
/// default build has none). Nothing is ever sent there: the tests record or serve locally.
inline void giveServiceAddresses()
{
    setServiceAddress(Service::ProductSite, QStringLiteral("https://vesk.example.org"));
    setServiceAddress(Service::UpdateFeed, QStringLiteral("https://vesk.example.org/update.json"));
    setServiceAddress(Service::Downloads, QStringLiteral("https://vesk.example.org/downloads"));
    setServiceAddress(Service::Newsletter, QStringLiteral("https://vesk.example.org/newsletter"));
    setServiceAddress(Service::Feedback, QStringLiteral("https://vesk.example.org/feedback"));
}

} // namespace vesk::test
