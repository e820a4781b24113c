// What the panels of one process share through libcurl: the TLS sessions and the name lookups of the service, never
// the connections.
#ifndef LUMSHARE_H
#define LUMSHARE_H

#include <curl/curl.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

/**
 * The process's libcurl share of TLS sessions and name lookups, made on its first use and never freed: a worker
 * that its panel handed over may still use it while the host ends, and nothing of the library runs when it is
 * unloaded. Null when libcurl cannot make one; each session then keeps its own. Call after curl_global_init();
 * any thread (libcurl takes the share's locks itself).
 */
CURLSH* processShare();

/// How a name lookup's age is told: libcurl ages its cached lookups by the wall clock, which a till's time service
/// may set back by hours, so the panel ages them by the monotonic clock as well.
struct LumNameLookupAge
{
    // libcurl's own age for a cached lookup; a service that moves is followed within it (and within the kept
    // connection's lifetime).
    static constexpr qint64 kMaxAgeMs = 60 * 1000;
    // Origins remembered at once; a host names one or two, and a full table simply starts again.
    static constexpr int kMaxOrigins = 16;
};

/// Whether the cached lookup of @p origin ("host:port") is older than @p maxAgeMs on the monotonic clock; true once
/// per such age, and the caller then has libcurl drop it, so that the next connection looks the name up afresh
/// whatever the wall clock says. Any thread.
bool nameLookupOutlived(const QString& origin, qint64 maxAgeMs = LumNameLookupAge::kMaxAgeMs);
/// The CURLOPT_RESOLVE entry ("-host:port") that drops the cached lookup of @p url's host when it has outlived its
/// age (nameLookupOutlived()), or empty: the lookup is young, or the host is an address.
QByteArray nameLookupToDrop(const QString& url, qint64 maxAgeMs = LumNameLookupAge::kMaxAgeMs);

#endif
