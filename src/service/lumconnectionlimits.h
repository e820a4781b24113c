// How long the worker trusts its kept connection: TCP keep-alive, the idle and life limits on its reuse, and the
// watch for a reused connection that has gone quiet.
#ifndef LUMCONNECTIONLIMITS_H
#define LUMCONNECTIONLIMITS_H

#include "lumnamelookupage.h"

#include <curl/curl.h>

#include <QtCore/QElapsedTimer>

/// What a session allows its kept connection; the defaults are the panel's, tests shorten them.
struct LumConnectionLimits
{
    // Routers, NATs and firewalls commonly forget an idle flow after half a minute to a few minutes: a probe after
    // 15 s of silence, then every 5 s, keeps the flow in their tables and finds a dead one while the panel is idle.
    long keepAliveIdleSeconds = 15;
    long keepAliveIntervalSeconds = 5;
    // A connection idle for longer than middleboxes commonly keep its state is not trusted with a request
    // (libcurl's own 118 s is past many of them).
    long maxIdleSeconds = 60;
    // No connection is kept for ever: a service whose name now resolves elsewhere is reached there within this, at
    // the price of one new connection (its TLS session resumed) every five minutes.
    long maxLifeSeconds = 300;
    // A kept connection answers within a round trip and the service's own time; no answer byte for this long means
    // the way to the service is gone (a forgotten flow, a frozen relay). Sent once more on a new connection, the
    // request still has most of its 30 s.
    int quietReusedConnectionMs = 4000;
    // A cached name lookup older than this on the monotonic clock is looked up afresh (lumnamelookupage.h).
    qint64 maxNameLookupAgeMs = LumNameLookupAge::kMaxAgeMs;
};

/// Sets TCP keep-alive and the limits on reusing a connection on @p easy, after a curl_easy_reset().
void applyConnectionLimits(CURL* easy, const LumConnectionLimits& limits);

/**
 * Tells, while a transfer runs, whether it runs on a reused connection that has sent no byte of its answer within
 * LumConnectionLimits::quietReusedConnectionMs of its start. A new connection is never called quiet: its time is
 * bounded by the connect and request time-outs.
 */
class LumQuietConnectionWatch
{
public:
    explicit LumQuietConnectionWatch(int limitMs);

    bool wentQuiet(CURL* easy) const;
    /// @p upTo, or less so that the wait for the sockets ends when the limit is reached.
    int pollTimeoutMs(int upTo) const;

private:
    const int m_limitMs;
    QElapsedTimer m_clock;
};

#endif
