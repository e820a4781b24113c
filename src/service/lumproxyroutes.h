// The ways to the service for a session's requests and the choice among them: the environment's proxy or the
// system's list, the entry tried now, the one that last worked, and a proxy asked again without Negotiate.
#ifndef LUMPROXYROUTES_H
#define LUMPROXYROUTES_H

#include "lumproxyauth.h"
#include "lumproxyroute.h"

#include <curl/curl.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>

/**
 * The proxy routes of one session. A new request finds its routes (the environment's proxy, which libcurl reads
 * by itself, or the system's answer: proxies and DIRECT) and starts with the entry that last worked; after a
 * failed transfer it may move on to the next entry, or ask the same proxy again without Negotiate, and the next
 * choose() for the same request takes that way. All on the session's owning thread.
 */
class LumProxyRoutes
{
public:
    /// Where a request's proxy came from, and which one; never holds credentials.
    struct Proxy
    {
        QString source; // empty: no proxy named
        QString hostAndPort;
        long authSchemes = 0; // what CURLOPT_PROXYAUTH offered it
        LumProxyAuth::Credentials credentials = LumProxyAuth::Credentials::LoggedOnUser;
    };

    /// For a new request to @p url, before libcurl starts: the system's look-up begins, unless the environment
    /// names a proxy, so that the two run at once.
    void askAhead(const QString& url) const;
    /// Sets the proxy options of the request's way on @p easy, a reset handle. For a new request to @p url its
    /// routes are found first, which waits for what is left of the system's look-up (LumSystemProxy::kLookupBudgetMs
    /// at most, less once @p aborted is set).
    void choose(CURL* easy, const QString& url, const std::atomic<bool>& aborted);

    /// The proxy that choose() set for the last request.
    const Proxy& proxy() const { return m_proxy; }
    /// What a line quoting libcurl must mask: the user information of every proxy URL the last request named.
    const QList<QByteArray>& secrets() const { return m_secrets; }
    /// Whether the system's look-up gave the last request no answer within its bound; the request then fails.
    bool systemProxyStuck() const { return m_systemProxyStuck; }
    /// The step that held the last request past its bound ("the system's proxy look-up"), or an empty text.
    QString stuckStep() const;
    /// What the last tryNext() or retryWithoutNegotiate() moved away from and why, for the log.
    const QString& note() const { return m_note; }

    /// After a transfer that worked: remembers its entry, which the next requests start with.
    void worked();
    /// After a failed transfer on @p easy: whether another entry of the list is left, after one that could not be
    /// reached.
    bool canTryNext(CURL* easy, CURLcode code) const;
    /// Moves on to the next entry (after canTryNext()), which the next choose() takes; note() says why, with
    /// libcurl's @p errorDetail.
    void tryNext(CURLcode code, const QString& errorDetail);
    /// After a 407 on @p easy whose Negotiate failed (no Kerberos ticket, no domain): whether the same proxy is to
    /// be asked again with the other schemes it offered, which the next choose() does.
    bool retryWithoutNegotiate(CURL* easy);

private:
    void find(const QString& url, const std::atomic<bool>& aborted);
    void apply(CURL* easy);

    // The ways to the service for the current request, the one being tried, and the key of the one that last
    // worked.
    QList<LumProxyRoute> m_routes;
    int m_index = 0;
    QString m_working;
    bool m_nextAttempt = false; // choose() goes on with the same request's routes
    bool m_withoutNegotiate = false;
    bool m_systemProxyStuck = false;
    Proxy m_proxy;
    // What errorDetail() of the session masks: the user information of the proxy URL that the last request named.
    QList<QByteArray> m_secrets;
    QString m_note;
};

#endif
