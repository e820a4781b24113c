// What one fetch worker keeps from one exchange to the next: a libcurl multi handle with its connections, TLS
// sessions and name lookups, and the one easy handle that runs every request on them.
#ifndef LUMSESSION_H
#define LUMSESSION_H

#include "lumconnectionlimits.h"
#include "lumcurlhandles.h"
#include "lumproxyroutes.h"

#include <curl/curl.h>

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

/**
 * One worker's connection to the knowledge service, kept for the worker's life.
 *
 * prepare() resets the easy handle, so every request sets all its options again and nothing of the last one
 * leaks into it; the connection cache, the TLS session cache and the DNS cache survive the reset. perform()
 * drives the transfer with curl_multi_poll() on the calling thread; abort() from any other thread wakes that
 * wait at once through curl_multi_wakeup(), on every platform alike, and makes this and every later transfer
 * fail. close() ends the connections; the worker calls it on its own thread as it ends.
 *
 * The handles belong to the thread that calls prepare()/perform()/close(); m_lock only keeps close() from
 * freeing the multi handle while abort() wakes it. The abort flag is atomic.
 */
class LumSession
{
public:
    LumSession();
    ~LumSession();
    Q_DISABLE_COPY(LumSession)

    /// The easy handle, reset to libcurl's defaults with this session's error buffer and proxy choice set;
    /// null when libcurl cannot make a handle.
    CURL* prepare(const QString& url);
    /// Runs the prepared transfer to its end; CURLE_ABORTED_BY_CALLBACK once abort() was called.
    CURLcode perform();
    /// libcurl's own words for the last failure, or an empty text; a proxy's user information is masked, as
    /// libcurl quotes a proxy URL that it cannot parse whole.
    QString errorDetail() const;
    /// The proxy that prepare() chose for the last request.
    const LumProxyRoutes::Proxy& proxy() const { return m_routes.proxy(); }
    /// Whether the last transfer ran on a connection kept from an earlier one.
    bool lastTransferReused() const { return m_lastTransferReused; }
    /// Whether the last transfer was cut short because its reused connection gave no answer in time (then
    /// perform() returned CURLE_OPERATION_TIMEDOUT and the connection is closed); its request may go once more.
    bool lastTransferWentQuiet() const { return m_lastTransferWentQuiet; }
    /// The socket of the connection that the last transfer left kept, or CURL_SOCKET_BAD.
    curl_socket_t keptSocket() const { return m_keptSocket; }
    /// What later requests allow their connection; the panel's defaults unless a test shortens them.
    void setConnectionLimits(const LumConnectionLimits& limits) { m_limits = limits; }
    const LumConnectionLimits& connectionLimits() const { return m_limits; }

    /// After a failed transfer: whether another way to the service is left to try, the next entry of the proxy
    /// list after one that could not be reached. The caller then calls prepare() again. After a transfer that
    /// worked, remembers its entry, which the next requests start with.
    bool tryNextRoute(CURLcode code);
    /// After a 407 whose Negotiate failed (no Kerberos ticket, no domain): whether the same proxy is to be asked
    /// again with the other schemes it offered. The caller then calls prepare() again.
    bool retryWithoutNegotiate();
    /// What the last tryNextRoute() or retryWithoutNegotiate() moved away from and why, for the log.
    const QString& routeNote() const { return m_routes.note(); }
    /// The step that held the last request past its bound before libcurl ran ("the system's proxy look-up"),
    /// or an empty text.
    QString stuckStep() const { return m_routes.stuckStep(); }

    /// Cuts the transfer under way short and refuses every later one. Any thread.
    void abort();
    bool isAborted() const { return m_aborted.load(std::memory_order_acquire); }
    /// Closes the kept connections and frees the handles; a later prepare() starts afresh.
    void close();
    /// Closes the kept connections only: the easy handle stays, and with it the TLS sessions and name lookups
    /// (in the process's share), so that the next connection resumes its session without a lookup.
    void retireConnections();

private:
    /// Whether the kept connection received anything while it was idle: an answer nobody asked for, or the
    /// service's close. The next request must not read it as its own answer.
    bool keptConnectionHasInput() const;
    /// The process's share, the connection limits and the drop of an outlived name lookup, on a reset handle.
    void applyLongLifeOptions(const QString& url);

    LumCurlMulti m_multi; // reset under m_lock, by the owning thread only
    LumCurlEasy m_easy;
    QMutex m_lock;
    std::atomic<bool> m_aborted { false };
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    // The socket of the connection that the last transfer left in the cache, or CURL_SOCKET_BAD.
    curl_socket_t m_keptSocket = CURL_SOCKET_BAD;
    bool m_lastTransferReused = false;
    bool m_lastTransferWentQuiet = false;
    LumConnectionLimits m_limits;
    // The CURLOPT_RESOLVE list of the request under way, which libcurl reads when the transfer starts.
    LumCurlSlist m_resolveList;
    // The ways to the service and the choice among them; on the owning thread.
    LumProxyRoutes m_routes;
};

#endif
