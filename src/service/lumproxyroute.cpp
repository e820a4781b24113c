// Proxy lists: the system's answer read as the entries a request tries in turn.
#include "lumproxyroute.h"

#include <QtCore/QUrl>

QString LumProxyRoute::description() const
{
    return direct ? QStringLiteral("DIRECT") : QStringLiteral("the proxy %1 from %2").arg(hostAndPort, source);
}

// Order matters: the session walks these routes by index and moves on only when one cannot be
// reached. A result without any proxy makes findRoutes() keep no routes at all.
QList<LumProxyRoute> routesFromSystemAnswer(const QList<QNetworkProxy>& answer)
{
    QList<LumProxyRoute> routes;
    for (const QNetworkProxy& proxy : answer) {
        // Counts the routes kept, not the entries read, so a skipped entry takes no place.
        if (routes.size() >= kMaxProxyRoutes) {
            break;
        }
        LumProxyRoute route;
        route.source = QStringLiteral("the system's proxy settings");
        if (proxy.type() == QNetworkProxy::NoProxy) {
            route.direct = true;
            routes.append(route);
            continue;
        }
        // socks5h: the proxy looks the service's name up, as a browser behind it would.
        const char* scheme = proxy.type() == QNetworkProxy::HttpProxy ? "http"
            : proxy.type() == QNetworkProxy::Socks5Proxy              ? "socks5h"
                                                                      : nullptr;
        if (!scheme || proxy.hostName().isEmpty()) {
            continue;
        }
        // The URL carries no credentials: applyRoute() hands user and password to libcurl as
        // options of their own, so a '#' or '/' in a password cannot break the URL.
        QUrl url;
        url.setScheme(QLatin1String(scheme));
        url.setHost(proxy.hostName());
        url.setPort(proxy.port());
        route.url = url.toEncoded();
        route.user = proxy.user().toUtf8();
        route.password = proxy.password().toUtf8();
        route.hostAndPort = QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
        route.httpProxy = proxy.type() == QNetworkProxy::HttpProxy;
        // The user name alone decides; a password without one is never passed on, as applyRoute()
        // sets both only for a non-empty user.
        route.credentials
            = route.user.isEmpty() ? LumProxyAuth::Credentials::LoggedOnUser : LumProxyAuth::Credentials::FromProxyUrl;
        routes.append(route);
    }
    return routes;
}
