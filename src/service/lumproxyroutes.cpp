// The proxy route choice of each request: finding the routes, choosing and applying one, the next route, and the
// retry without Negotiate.
#include "lumproxyroutes.h"

#include "lumproxyenvironment.h"
#include "lumsystemproxy.h"

#include <QtCore/QUrl>

void LumProxyRoutes::askAhead(const QString& url) const
{
    if (m_nextAttempt) {
        return;
    }
    // The system's first look-up takes about as long as libcurl's start-up (under Wine, WinHTTP's automatic
    // detection of a proxy): the two run at once, and find() waits for what is left of the look-up.
    const QUrl target(url);
    if (environmentProxy(target.scheme()).variable.isEmpty()) {
        LumSystemProxy::ask(target);
    }
}

void LumProxyRoutes::choose(CURL* easy, const QString& url, const std::atomic<bool>& aborted)
{
    if (!m_nextAttempt) {
        find(url, aborted);
    }
    m_nextAttempt = false;
    apply(easy);
}

void LumProxyRoutes::find(const QString& url, const std::atomic<bool>& aborted)
{
    const QUrl target(url);
    m_secrets.clear();
    m_routes.clear();
    m_index = 0;
    m_withoutNegotiate = false;
    m_systemProxyStuck = false;
    // libcurl takes the environment's proxy (and no_proxy) by itself; only name which one, for the log.
    const LumEnvironmentProxy named = environmentProxy(target.scheme());
    const bool bypassed = bypassesProxy(target.host());
    if (!named.variable.isEmpty()) {
        // libcurl may quote the user information, and it may hold a password.
        const QByteArray userInfo = proxyUserInfo(named.url);
        if (!userInfo.isEmpty()) {
            m_secrets = userInfoPieces(userInfo);
        }
        if (!bypassed) {
            LumProxyRoute route;
            route.source = named.variable;
            route.hostAndPort = hostAndPort(named.url, 1080);
            route.httpProxy = !named.url.trimmed().toLower().startsWith("socks");
            route.credentials = userInfo.isEmpty() ? LumProxyAuth::Credentials::LoggedOnUser
                                                   : LumProxyAuth::Credentials::FromProxyUrl;
            m_routes.append(route);
        }
        return;
    }

    // A Windows desktop keeps its proxy in the user's settings or a PAC script, not in the environment. Qt's
    // look-up runs on a thread of its own, bounded, so that a PAC server that never answers holds nothing.
    const LumSystemProxy::Answer answer = LumSystemProxy::forUrl(target, LumSystemProxy::kLookupBudgetMs, aborted);
    if (!answer.answered) {
        m_systemProxyStuck = !aborted.load(std::memory_order_acquire);
        return;
    }
    QList<LumProxyRoute> routes = routesFromSystemAnswer(answer.proxies);
    // On Linux Qt reads http_proxy with QUrl, which ends the user information at a '#', '/' or '?' in the
    // password and takes what comes before for the host: log the proxy as libcurl would read it.
    const QByteArray environment = qgetenv("http_proxy");
    const QByteArray environmentUserInfo = proxyUserInfo(environment);
    const QList<QByteArray> environmentSecrets
        = environmentUserInfo.isEmpty() ? QList<QByteArray>() : userInfoPieces(environmentUserInfo);
    bool anyProxy = false;
    for (LumProxyRoute& route : routes) {
        if (route.direct) {
            continue;
        }
        anyProxy = true;
        if (!route.password.isEmpty()) {
            m_secrets.append(route.password);
        }
        if (!route.user.isEmpty()) {
            m_secrets.append(route.user);
        }
        if (!environmentSecrets.isEmpty()) {
            const QByteArray host = QUrl::fromEncoded(route.url).host().toUtf8().toLower();
            if (environmentSecrets.first().toLower().contains(host)) {
                route.hostAndPort = hostAndPort(environment, QUrl::fromEncoded(route.url).port());
            }
        }
    }
    m_secrets += environmentSecrets;
    if (!anyProxy || bypassed) {
        return;
    }
    m_routes = routes;
    for (int i = 0; i < m_routes.size(); ++i) {
        if (m_routes.at(i).key() == m_working) {
            m_index = i;
            break;
        }
    }
}

void LumProxyRoutes::apply(CURL* easy)
{
    if (m_routes.isEmpty()) {
        m_proxy = {};
        return;
    }
    const LumProxyRoute& route = m_routes.at(m_index);
    if (route.direct) {
        // An empty proxy: straight to the service, whatever the environment would tell libcurl.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        m_proxy = {};
        return;
    }
    if (!route.url.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, route.url.constData());
    }
    if (!route.user.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, route.user.constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, route.password.constData());
    }
    long schemes = 0;
    if (route.httpProxy) {
        schemes = LumProxyAuth::allowedSchemes(route.credentials, !m_withoutNegotiate);
        LumProxyAuth::apply(easy, route.credentials, schemes);
    }
    m_proxy = { route.source, route.hostAndPort, schemes, route.credentials };
}

QString LumProxyRoutes::stuckStep() const
{
    return m_systemProxyStuck ? QStringLiteral("the system's proxy look-up") : QString();
}

void LumProxyRoutes::worked()
{
    if (!m_routes.isEmpty()) {
        m_working = m_routes.at(m_index).key();
    }
}

bool LumProxyRoutes::canTryNext(CURL* easy, CURLcode code) const
{
    if (m_index + 1 >= m_routes.size()) {
        return false;
    }
    // Only a failure to reach the entry moves on: once a proxy answered, what went wrong is its answer or the
    // service's, which the next entry would not change.
    long connectCode = 0;
    curl_off_t connected = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
    const bool unreached = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY
        || code == CURLE_COULDNT_RESOLVE_HOST || (code == CURLE_OPERATION_TIMEDOUT && connected == 0);
    return unreached && connectCode == 0;
}

void LumProxyRoutes::tryNext(CURLcode code, const QString& errorDetail)
{
    const LumProxyRoute& failed = m_routes.at(m_index);
    ++m_index;
    m_note = QStringLiteral("%1 (%2 of %3) could not be reached: %4, %5; next: %6")
                 .arg(failed.description())
                 .arg(m_index)
                 .arg(m_routes.size())
                 .arg(QString::fromUtf8(curl_easy_strerror(code)), errorDetail, m_routes.at(m_index).description());
    m_withoutNegotiate = false;
    m_nextAttempt = true;
}

bool LumProxyRoutes::retryWithoutNegotiate(CURL* easy)
{
    if (m_withoutNegotiate || m_routes.isEmpty() || !(m_proxy.authSchemes & long(CURLAUTH_NEGOTIATE))) {
        return false;
    }
    long connectCode = 0;
    long offered = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
    const long others = LumProxyAuth::allowedSchemes(m_proxy.credentials, false);
    if (connectCode != 407 || LumProxyAuth::triedScheme(offered, m_proxy.authSchemes) != long(CURLAUTH_NEGOTIATE)
        || !(offered & others)) {
        return false;
    }
    m_note = QStringLiteral("%1 refused Negotiate (CONNECT answered 407); next: %2 with it")
                 .arg(m_routes.at(m_index).description(), LumProxyAuth::schemeNames(offered & others));
    m_withoutNegotiate = true;
    m_nextAttempt = true;
    return true;
}
