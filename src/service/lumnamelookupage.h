// The age of the service's name lookups on the monotonic clock, which says when libcurl's cached one is dropped.
#ifndef LUMNAMELOOKUPAGE_H
#define LUMNAMELOOKUPAGE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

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
