// The worker's kept libcurl session: the multi-handle loop that a wake-up can cut short, on the way to the service
// that the proxy routes choose for each request.
#include "lumsession.h"

#include "log/lumlogtext.h"
#include "lumnamelookupage.h"
#include "lumshare.h"
#include "lumsystemproxy.h"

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

} // namespace

LumSession::LumSession() = default;

LumSession::~LumSession()
{
    close();
}

CURL* LumSession::prepare(const QString& url)
{
    m_routes.askAhead(url);
    ensureCurlInitialised();
    if (keptConnectionHasInput()) {
        // Whatever came, it belongs to no request of ours; only a new connection cannot hand it to the next one.
        retireConnections();
    }
    if (!m_easy) {
        m_easy.reset(curl_easy_init());
        if (!m_easy) {
            return nullptr;
        }
    } else {
        curl_easy_reset(m_easy.get());
    }
    if (!m_multi) {
        LumCurlMulti multi(curl_multi_init());
        if (!multi) {
            return nullptr;
        }
        QMutexLocker locker(&m_lock);
        m_multi = std::move(multi);
    }
    m_errorBuffer[0] = '\0';
    curl_easy_setopt(m_easy.get(), CURLOPT_ERRORBUFFER, m_errorBuffer);
    // A name lookup that never answers must not hold up the worker's end: libcurl leaves its resolver thread to
    // finish alone instead of joining it.
    curl_easy_setopt(m_easy.get(), CURLOPT_QUICK_EXIT, 1L);
    applyLongLifeOptions(url);
    m_routes.choose(m_easy.get(), url, m_aborted);
    if (m_routes.systemProxyStuck()) {
        // libcurl never runs this request (perform() fails it at once): the buffer says why.
        qsnprintf(m_errorBuffer, sizeof m_errorBuffer,
            "the system's proxy look-up (Qt's systemProxyForQuery) gave no answer within %d ms",
            LumSystemProxy::kLookupBudgetMs);
    }
    return m_easy.get();
}

void LumSession::applyLongLifeOptions(const QString& url)
{
    if (CURLSH* share = processShare()) {
        curl_easy_setopt(m_easy.get(), CURLOPT_SHARE, share);
    }
    applyConnectionLimits(m_easy.get(), m_limits);
    m_resolveList.reset();
    const QByteArray drop = nameLookupToDrop(url, m_limits.maxNameLookupAgeMs);
    if (!drop.isEmpty()) {
        m_resolveList.reset(curl_slist_append(nullptr, drop.constData()));
        curl_easy_setopt(m_easy.get(), CURLOPT_RESOLVE, m_resolveList.get());
    }
}

void LumSession::retireConnections()
{
    m_keptSocket = CURL_SOCKET_BAD;
    LumCurlMulti multi;
    {
        QMutexLocker locker(&m_lock);
        multi = std::move(m_multi);
    }
    // The easy handle is in no multi handle between transfers; the next prepare() makes a new one.
    multi.reset();
}

CURLcode LumSession::perform()
{
    if (!m_easy || !m_multi) {
        return CURLE_FAILED_INIT;
    }
    if (isAborted()) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    if (m_routes.systemProxyStuck()) {
        return CURLE_OPERATION_TIMEDOUT;
    }
    CURLM* const multi = m_multi.get();
    CURL* const easy = m_easy.get();
    CURLMcode multiCode = curl_multi_add_handle(multi, easy);
    if (multiCode != CURLM_OK) {
        return fromMultiCode(multiCode);
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    m_lastTransferWentQuiet = false;
    const LumQuietConnectionWatch watch(m_limits.quietReusedConnectionMs);
    for (;;) {
        int running = 0;
        multiCode = curl_multi_perform(multi, &running);
        if (multiCode != CURLM_OK) {
            result = fromMultiCode(multiCode);
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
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
        if (watch.wentQuiet(easy)) {
            // Taken out below before its end, the transfer takes its connection with it.
            m_lastTransferWentQuiet = true;
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        multiCode = curl_multi_poll(multi, nullptr, 0, watch.pollTimeoutMs(kPollIntervalMs), nullptr);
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
        if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK) {
            m_keptSocket = socket;
        }
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        m_lastTransferReused = connects == 0;
    }
    // Taken out before its end, a transfer's connection is closed, not put back for reuse.
    curl_multi_remove_handle(multi, easy);
    if (isAborted() && result != CURLE_OK) {
        result = CURLE_ABORTED_BY_CALLBACK;
    }
    return result;
}

QString LumSession::errorDetail() const
{
    return QString::fromUtf8(withoutSecrets(QByteArray(m_errorBuffer), m_routes.secrets())).trimmed();
}

void LumSession::abort()
{
    m_aborted.store(true, std::memory_order_release);
    LumSystemProxy::wakeWaiters();
    QMutexLocker locker(&m_lock);
    if (m_multi) {
        curl_multi_wakeup(m_multi.get());
    }
}

bool LumSession::keptConnectionHasInput() const
{
    return m_keptSocket != CURL_SOCKET_BAD && m_multi && socketHasInput(m_keptSocket);
}

void LumSession::close()
{
    m_keptSocket = CURL_SOCKET_BAD;
    LumCurlMulti multi;
    {
        QMutexLocker locker(&m_lock);
        multi = std::move(m_multi);
    }
    // The easy handle goes first: its connections live in the multi handle's cache, which closes them.
    m_easy.reset();
    multi.reset();
}

bool LumSession::tryNextRoute(CURLcode code)
{
    if (code == CURLE_OK) {
        m_routes.worked();
        return false;
    }
    if (!m_easy || isAborted() || !m_routes.canTryNext(m_easy.get(), code)) {
        return false;
    }
    m_routes.tryNext(code, errorDetail());
    return true;
}

bool LumSession::retryWithoutNegotiate()
{
    return m_easy && !isAborted() && m_routes.retryWithoutNegotiate(m_easy.get());
}
