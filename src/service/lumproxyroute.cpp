// Proxy lists: the system's answer read as the entries a request tries in turn.
#include "lumproxyroute.h"

#include <QtCore/QUrl>

#include <algorithm>

QString LumProxyRoute::description() const
{
    return direct ? QStringLiteral("DIRECT") : QStringLiteral("the proxy %1 from %2").arg(hostAndPort, source);
}

QList<LumProxyRoute> routesFromSystemAnswer(const QList<QNetworkProxy>& answer)
{
    const auto isDirect = [](const QNetworkProxy& proxy) { return proxy.type() == QNetworkProxy::NoProxy; };
    QList<LumProxyRoute> routes;
    for (auto entry = answer.cbegin(); entry != answer.cend(); ++entry) {
        const QNetworkProxy& proxy = *entry;
        if (routes.size() >= kMaxProxyRoutes) {
            // The list is cut, but where the answer goes on to DIRECT the request still goes there last, as a
            // browser would once the proxies failed.
            const bool directKept
                = std::any_of(routes.cbegin(), routes.cend(), [](const LumProxyRoute& route) { return route.direct; });
            if (!directKept && std::any_of(entry, answer.cend(), isDirect)) {
                LumProxyRoute direct;
                direct.source = QStringLiteral("the system's proxy settings");
                direct.direct = true;
                routes.append(direct);
            }
            break;
        }
        LumProxyRoute route;
        route.source = QStringLiteral("the system's proxy settings");
        if (isDirect(proxy)) {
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
        QUrl url;
        url.setScheme(QLatin1String(scheme));
        url.setHost(proxy.hostName());
        url.setPort(proxy.port());
        route.url = url.toEncoded();
        route.user = proxy.user().toUtf8();
        route.password = proxy.password().toUtf8();
        route.hostAndPort = QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
        route.httpProxy = proxy.type() == QNetworkProxy::HttpProxy;
        route.credentials
            = route.user.isEmpty() ? LumProxyAuth::Credentials::LoggedOnUser : LumProxyAuth::Credentials::FromProxyUrl;
        routes.append(route);
    }
    return routes;
}
