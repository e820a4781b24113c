// The ways to the service that the proxy settings give for one URL, in the order they are tried.
#ifndef LUMPROXYROUTE_H
#define LUMPROXYROUTE_H

#include "lumproxyauth.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QNetworkProxy>

// A PAC script's answer names a few proxies and DIRECT; more entries than this are never tried, so that a
// hostile script cannot make one request walk a long list. A DIRECT that the answer holds further on is kept as one
// entry more: it costs no proxy's connect, and it is where a browser would go after the proxies.
constexpr int kMaxProxyRoutes = 8;

/// One entry of a proxy list: a proxy, or DIRECT.
struct LumProxyRoute
{
    QString source; // where it was named: an environment variable or "the system's proxy settings"
    QString hostAndPort; // for the log; never credentials
    QByteArray url; // for CURLOPT_PROXY; empty for a proxy from the environment, which libcurl reads itself
    QByteArray user; // from the system's answer
    QByteArray password;
    bool direct = false; // DIRECT: straight to the service
    bool httpProxy = false; // signs in with CURLOPT_PROXYAUTH (a SOCKS proxy does not)
    LumProxyAuth::Credentials credentials = LumProxyAuth::Credentials::LoggedOnUser;

    /// "the proxy 10.0.0.5:3128 from https_proxy", or "DIRECT".
    QString description() const;
    /// What tells this entry from the others of its list, so that the one that worked is found again.
    QString key() const { return direct ? QStringLiteral("DIRECT") : source + QLatin1Char(' ') + hostAndPort; }
};

/// The system's answer as routes: HTTP and SOCKS5 proxies and DIRECT (NoProxy), in Qt's order, at most
/// kMaxProxyRoutes, then DIRECT where the answer holds it only after those; other kinds are left out.
QList<LumProxyRoute> routesFromSystemAnswer(const QList<QNetworkProxy>& answer);

#endif
