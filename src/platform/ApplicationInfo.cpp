/*
 * Gives the application's shown name, this build's version as text, and addresses of product-site
 * pages, which are empty when the build has no site.
 */
#include "ApplicationInfo.h"

#include "BuildConfig.h"
#include "ServiceAddresses.h"

namespace vesk {

QString applicationName()
{
    return QStringLiteral("Vesk");
}

QString applicationVersion()
{
    return QString::fromUtf8(build::version);
}

QString productPage(const QString& path)
{
    const QString site = serviceAddress(Service::ProductSite);
    return site.isEmpty() ? QString() : site + path;
}

} // namespace vesk
