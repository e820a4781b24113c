// The worker's kept libcurl session: the multi-handle loop that a wake-up can cut short, and the proxy choice
// of each request.
#include "lumsession.h"

#include "lumshare.h"
#include "lumsystemproxy.h"

#include <QtCore/QPair>

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkProxyFactory>
#include <algorithm>
#include <cctype>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace {

// How long one wait for the sockets may last before the loop looks at the abort flag again; abort() wakes the
// wait sooner, so this only bounds a wake-up that got lost.
constexpr int kPollIntervalMs = 1000;

void ensureCurlInitialised()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(result)
}

CURLcode fromMultiCode(CURLMcode code)
{
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

// The first non-empty of the variables libcurl reads for a URL of @p scheme, in its order; empty for none.
QPair<QString, QByteArray> environmentProxy(const QString& scheme)
{
    const QByteArray own = scheme.toLower().toLatin1() + "_proxy";
    QList<QByteArray> names { own };
    // libcurl never takes HTTP_PROXY: a CGI program gets that from a request header.
    if (own != "http_proxy") {
        names.append(own.toUpper());
    }
    names.append("all_proxy");
    names.append("ALL_PROXY");
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray value = qgetenv(name.constData());
        if (!value.isEmpty()) {
            return { QString::fromLatin1(name), value };
        }
    }
    return {};
}

// Whether no_proxy (or NO_PROXY) sends requests to @p host past the proxy, by libcurl's rules: "*", a host or
// domain name (a leading dot or not), an address or an IPv4/IPv6 subnet. libcurl decides by itself; this only
// keeps the log line from blaming a proxy that was not used.
bool bypassesProxy(const QString& host)
{
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty()) {
        list = qgetenv("NO_PROXY");
    }
    const QHostAddress address(host);
    // Entries are separated by commas, blanks or both; split by hand, as a regular expression would cost more
    // than the whole choice.
    const QStringList entries
        = QString::fromLatin1(list.simplified().replace(' ', ',')).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        if (entry == QLatin1String("*")) {
            return true;
        }
        if (!address.isNull()) {
            const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
            if (entry.contains(QLatin1Char('/')) ? address.isInSubnet(subnet) : address.isEqual(QHostAddress(entry))) {
                return true;
            }
            continue;
        }
        if (entry.startsWith(QLatin1Char('.'))) {
            entry.remove(0, 1);
        }
        if (host.compare(entry, Qt::CaseInsensitive) == 0
            || host.endsWith(QLatin1Char('.') + entry, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Whether a socket has something to read (or was closed by its peer), without waiting. The one place that
// differs between Winsock and POSIX.
bool socketHasInput(curl_socket_t socket)
{
#ifdef Q_OS_WIN
    WSAPOLLFD descriptor = {};
    descriptor.fd = socket;
    descriptor.events = POLLRDNORM;
    return WSAPoll(&descriptor, 1, 0) != 0;
#else
    pollfd descriptor = {};
    descriptor.fd = socket;
    descriptor.events = POLLIN;
    return ::poll(&descriptor, 1, 0) != 0;
#endif
}

// The part of a proxy URL between its scheme and its last '@', as libcurl reads it whatever characters the
// password holds (QUrl would end it at the first '#', '/' or '?' and take a piece of the password for the host);
// empty for none. @p hostStart, when given, is set to where the host begins.
QByteArray proxyUserInfo(const QByteArray& proxyUrl, int* hostStart = nullptr)
{
    const int schemeEnd = proxyUrl.indexOf("://");
    const int start = schemeEnd < 0 ? 0 : schemeEnd + 3;
    const int at = proxyUrl.lastIndexOf('@');
    if (hostStart) {
        *hostStart = at >= start ? at + 1 : start;
    }
    return at > start ? proxyUrl.mid(start, at - start) : QByteArray();
}

// Host and port only: a proxy URL may carry a user name and a password, which never reach a log line.
QString hostAndPort(const QByteArray& proxyUrl, int defaultPort)
{
    int hostStart = 0;
    proxyUserInfo(proxyUrl, &hostStart);
    const QUrl url = QUrl::fromEncoded("http://" + proxyUrl.mid(hostStart));
    if (url.host().isEmpty()) {
        return QStringLiteral("(no host in its URL)");
    }
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(defaultPort));
}

// @p text with every occurrence of @p secret that stands as a word of its own (or, for a whole user information,
// anywhere) replaced: a short piece of a password must not garble the words that happen to hold its letters.
QByteArray masked(const QByteArray& text, const QByteArray& secret)
{
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Host names come back in lower case (QUrl and libcurl both fold them), so a user name read as a host does too.
    const QByteArray lowerText = text.toLower();
    const QByteArray lowerSecret = secret.toLower();
    QByteArray result;
    int from = 0;
    for (int found = lowerText.indexOf(lowerSecret); found >= 0; found = lowerText.indexOf(lowerSecret, found + 1)) {
        const int end = found + secret.size();
        const bool wordStart = found == 0 || !isWordChar(text.at(found - 1));
        const bool wordEnd = end == text.size() || !isWordChar(text.at(end));
        if (found < from || !wordStart || !wordEnd) {
            continue;
        }
        result += text.mid(from, found - from) + "***";
        from = end;
    }
    return result + text.mid(from);
}

// The pieces of a proxy URL's user information that libcurl may quote on their own when it cannot read the URL
// (as a host name, say): the whole, and what lies between the separators it splits URLs at.
QList<QByteArray> userInfoPieces(const QByteArray& userInfo)
{
    QList<QByteArray> pieces { userInfo };
    QByteArray piece;
    for (const char c : userInfo) {
        if (c == ':' || c == '/' || c == '?' || c == '#' || c == '@') {
            if (!piece.isEmpty()) {
                pieces.append(piece);
            }
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty()) {
        pieces.append(piece);
    }
    // The longest first, so that a piece inside a longer one never leaves the rest of the longer one behind.
    std::sort(
        pieces.begin(), pieces.end(), [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    return pieces;
}

} // namespace

LumSession::LumSession() = default;

LumSession::~LumSession()
{
    close();
}

CURL* LumSession::prepare(const QString& url)
{
    if (!m_nextAttempt) {
        // The system's first look-up takes about as long as libcurl's start-up (under Wine, WinHTTP's automatic
        // detection of a proxy): the two run at once, and findRoutes() waits for what is left of the look-up.
        const QUrl target(url);
        if (environmentProxy(target.scheme()).first.isEmpty()) {
            LumSystemProxy::ask(target);
        }
    }
    ensureCurlInitialised();
    if (keptConnectionHasInput()) {
        // Whatever came, it belongs to no request of ours; only a new connection cannot hand it to the next one.
        retireConnections();
    }
    if (!m_easy) {
        m_easy = curl_easy_init();
        if (!m_easy) {
            return nullptr;
        }
    } else {
        curl_easy_reset(m_easy);
    }
    if (!m_multi) {
        CURLM* multi = curl_multi_init();
        if (!multi) {
            return nullptr;
        }
        QMutexLocker locker(&m_lock);
        m_multi = multi;
    }
    m_errorBuffer[0] = '\0';
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // A name lookup that never answers must not hold up the worker's end: libcurl leaves its resolver thread to
    // finish alone instead of joining it.
    curl_easy_setopt(m_easy, CURLOPT_QUICK_EXIT, 1L);
    applyLongLifeOptions(url);
    chooseProxy(m_easy, url);
    return m_easy;
}

void LumSession::applyLongLifeOptions(const QString& url)
{
    if (CURLSH* share = processShare()) {
        curl_easy_setopt(m_easy, CURLOPT_SHARE, share);
    }
    applyConnectionLimits(m_easy, m_limits);
    m_resolveList.reset();
    const QByteArray drop = nameLookupToDrop(url, m_limits.maxNameLookupAgeMs);
    if (!drop.isEmpty()) {
        m_resolveList.reset(curl_slist_append(nullptr, drop.constData()));
        curl_easy_setopt(m_easy, CURLOPT_RESOLVE, m_resolveList.get());
    }
}

void LumSession::retireConnections()
{
    m_keptSocket = CURL_SOCKET_BAD;
    CURLM* multi = nullptr;
    {
        QMutexLocker locker(&m_lock);
        multi = m_multi;
        m_multi = nullptr;
    }
    // The easy handle is in no multi handle between transfers; the next prepare() makes a new one.
    if (multi) {
        curl_multi_cleanup(multi);
    }
}

CURLcode LumSession::perform()
{
    if (!m_easy || !m_multi) {
        return CURLE_FAILED_INIT;
    }
    if (isAborted()) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    if (m_systemProxyStuck) {
        return CURLE_OPERATION_TIMEDOUT;
    }
    CURLMcode multiCode = curl_multi_add_handle(m_multi, m_easy);
    if (multiCode != CURLM_OK) {
        return fromMultiCode(multiCode);
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    m_lastTransferWentQuiet = false;
    const LumQuietConnectionWatch watch(m_limits.quietReusedConnectionMs);
    for (;;) {
        int running = 0;
        multiCode = curl_multi_perform(m_multi, &running);
        if (multiCode != CURLM_OK) {
            result = fromMultiCode(multiCode);
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || isAborted()) {
            break;
        }
        if (running == 0) {
            // Nothing runs and nothing finished: libcurl lost the transfer, which it never should.
            result = CURLE_FAILED_INIT;
            break;
        }
        if (watch.wentQuiet(m_easy)) {
            // Taken out below before its end, the transfer takes its connection with it.
            m_lastTransferWentQuiet = true;
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        multiCode = curl_multi_poll(m_multi, nullptr, 0, watch.pollTimeoutMs(kPollIntervalMs), nullptr);
        if (multiCode != CURLM_OK) {
            result = fromMultiCode(multiCode);
            break;
        }
    }
    // The kept connection is only known while the handle is in the multi handle that caches it.
    m_keptSocket = CURL_SOCKET_BAD;
    m_lastTransferReused = false;
    if (result == CURLE_OK) {
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(m_easy, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK) {
            m_keptSocket = socket;
        }
        long connects = 0;
        curl_easy_getinfo(m_easy, CURLINFO_NUM_CONNECTS, &connects);
        m_lastTransferReused = connects == 0;
    }
    // Taken out before its end, a transfer's connection is closed, not put back for reuse.
    curl_multi_remove_handle(m_multi, m_easy);
    if (isAborted() && result != CURLE_OK) {
        result = CURLE_ABORTED_BY_CALLBACK;
    }
    return result;
}

QString LumSession::errorDetail() const
{
    QByteArray detail(m_errorBuffer);
    for (const QByteArray& secret : m_proxySecrets) {
        detail = masked(detail, secret);
    }
    return QString::fromUtf8(detail).trimmed();
}

void LumSession::abort()
{
    m_aborted.store(true, std::memory_order_release);
    LumSystemProxy::wakeWaiters();
    QMutexLocker locker(&m_lock);
    if (m_multi) {
        curl_multi_wakeup(m_multi);
    }
}

bool LumSession::keptConnectionHasInput() const
{
    return m_keptSocket != CURL_SOCKET_BAD && m_multi && socketHasInput(m_keptSocket);
}

void LumSession::close()
{
    m_keptSocket = CURL_SOCKET_BAD;
    CURLM* multi = nullptr;
    {
        QMutexLocker locker(&m_lock);
        multi = m_multi;
        m_multi = nullptr;
    }
    // The easy handle goes first: its connections live in the multi handle's cache, which closes them.
    if (m_easy) {
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (multi) {
        curl_multi_cleanup(multi);
    }
}

void LumSession::chooseProxy(CURL* easy, const QString& url)
{
    if (!m_nextAttempt) {
        findRoutes(url);
    }
    m_nextAttempt = false;
    applyRoute(easy);
}

void LumSession::findRoutes(const QString& url)
{
    const QUrl target(url);
    m_proxySecrets.clear();
    m_routes.clear();
    m_routeIndex = 0;
    m_withoutNegotiate = false;
    m_systemProxyStuck = false;
    // libcurl takes the environment's proxy (and no_proxy) by itself; only name which one, for the log.
    const QPair<QString, QByteArray> named = environmentProxy(target.scheme());
    const bool bypassed = bypassesProxy(target.host());
    if (!named.first.isEmpty()) {
        // libcurl may quote the user information, and it may hold a password.
        const QByteArray userInfo = proxyUserInfo(named.second);
        if (!userInfo.isEmpty()) {
            m_proxySecrets = userInfoPieces(userInfo);
        }
        if (!bypassed) {
            LumProxyRoute route;
            route.source = named.first;
            route.hostAndPort = hostAndPort(named.second, 1080);
            route.httpProxy = !named.second.trimmed().toLower().startsWith("socks");
            route.credentials = userInfo.isEmpty() ? LumProxyAuth::Credentials::LoggedOnUser
                                                   : LumProxyAuth::Credentials::FromProxyUrl;
            m_routes.append(route);
        }
        return;
    }

    // A Windows desktop keeps its proxy in the user's settings or a PAC script, not in the environment. Qt's
    // look-up runs on a thread of its own, bounded, so that a PAC server that never answers holds nothing.
    const LumSystemProxy::Answer answer = LumSystemProxy::forUrl(target, LumSystemProxy::kLookupBudgetMs, m_aborted);
    if (!answer.answered) {
        m_systemProxyStuck = !isAborted();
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
            m_proxySecrets.append(route.password);
        }
        if (!route.user.isEmpty()) {
            m_proxySecrets.append(route.user);
        }
        if (!environmentSecrets.isEmpty()) {
            const QByteArray host = QUrl::fromEncoded(route.url).host().toUtf8().toLower();
            if (environmentSecrets.first().toLower().contains(host)) {
                route.hostAndPort = hostAndPort(environment, QUrl::fromEncoded(route.url).port());
            }
        }
    }
    m_proxySecrets += environmentSecrets;
    if (!anyProxy || bypassed) {
        return;
    }
    m_routes = routes;
    for (int i = 0; i < m_routes.size(); ++i) {
        if (m_routes.at(i).key() == m_workingRoute) {
            m_routeIndex = i;
            break;
        }
    }
}

void LumSession::applyRoute(CURL* easy)
{
    if (m_systemProxyStuck) {
        qsnprintf(m_errorBuffer, sizeof m_errorBuffer,
            "the system's proxy look-up (Qt's systemProxyForQuery) gave no answer within %d ms",
            LumSystemProxy::kLookupBudgetMs);
    }
    if (m_routes.isEmpty()) {
        m_proxy = {};
        return;
    }
    const LumProxyRoute& route = m_routes.at(m_routeIndex);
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

bool LumSession::tryNextRoute(CURLcode code)
{
    if (code == CURLE_OK) {
        if (!m_routes.isEmpty()) {
            m_workingRoute = m_routes.at(m_routeIndex).key();
        }
        return false;
    }
    if (!m_easy || isAborted() || m_routeIndex + 1 >= m_routes.size()) {
        return false;
    }
    // Only a failure to reach the entry moves on: once a proxy answered, what went wrong is its answer or the
    // service's, which the next entry would not change.
    long connectCode = 0;
    curl_off_t connected = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connected);
    const bool unreached = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY
        || code == CURLE_COULDNT_RESOLVE_HOST || (code == CURLE_OPERATION_TIMEDOUT && connected == 0);
    if (!unreached || connectCode != 0) {
        return false;
    }
    const LumProxyRoute& failed = m_routes.at(m_routeIndex);
    ++m_routeIndex;
    m_routeNote
        = QStringLiteral("%1 (%2 of %3) could not be reached: %4, %5; next: %6")
              .arg(failed.description())
              .arg(m_routeIndex)
              .arg(m_routes.size())
              .arg(QString::fromUtf8(curl_easy_strerror(code)), errorDetail(), m_routes.at(m_routeIndex).description());
    m_withoutNegotiate = false;
    m_nextAttempt = true;
    return true;
}

bool LumSession::retryWithoutNegotiate()
{
    if (!m_easy || isAborted() || m_withoutNegotiate || m_routes.isEmpty()
        || !(m_proxy.authSchemes & long(CURLAUTH_NEGOTIATE))) {
        return false;
    }
    long connectCode = 0;
    long offered = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(m_easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
    const long others = LumProxyAuth::allowedSchemes(m_proxy.credentials, false);
    if (connectCode != 407 || LumProxyAuth::triedScheme(offered, m_proxy.authSchemes) != long(CURLAUTH_NEGOTIATE)
        || !(offered & others)) {
        return false;
    }
    m_routeNote = QStringLiteral("%1 refused Negotiate (CONNECT answered 407); next: %2 with it")
                      .arg(m_routes.at(m_routeIndex).description(), LumProxyAuth::schemeNames(offered & others));
    m_withoutNegotiate = true;
    m_nextAttempt = true;
    return true;
}

QString LumSession::stuckStep() const
{
    return m_systemProxyStuck ? QStringLiteral("the system's proxy look-up") : QString();
}
