// The signed knowledge service exchange: the libcurl POST, its tries on the ways to the service, and its log line.
#include "lumknowledgehttp.h"

#include "log/lumlog.h"
#include "log/lumlogtext.h"
#include "lumcabundle.h"
#include "lumcurlhandles.h"
#include "lumenvelope.h"
#include "lumexchangefailure.h"
#include "lumreplybody.h"
#include "lumsession.h"
#include "lumtransportoptions.h"

#include <QtCore/QDeadlineTimer>

#include <curl/curl.h>

#include <new>

namespace {

// A service (or proxy) that has not taken the connection, TLS handshake included, within this is not reachable: the
// request fails long before its own time-out, and each entry of a proxy list gets this much again, within what is
// left of that time-out.
constexpr qint64 kConnectTimeoutMs = 10 * 1000;
// The fixed tag that leads the exchange's diagnostic line, so that log readers can find it.
constexpr int kExchangeLogTag = 50;
constexpr long kRequestTimeoutStatus = 408;

// One exchange: the request as libcurl sends it, its tries on the session's ways to the service, and the reply.
class Exchange
{
public:
    Exchange(const QString& url, const QString& params, int timeout, LumSession* session);
    Q_DISABLE_COPY(Exchange)

    /// The first try and every other one that the session's routes and its kept connection call for; false when
    /// libcurl could make no handle for one, which ends the exchange without a word.
    bool run(const QStringList& headers);
    /// Appends the reply's content to @p out; 1 on success.
    int decode(QString& out);
    /// The exchange's log line, then the failure's warning or the line that requests succeed again.
    void report(const QString& out, int result) const;

private:
    bool start(const QStringList& headers);
    void setOptions(CURL* handle);
    void setCaBundle(CURL* handle) const;
    bool prepareAgain();
    bool tryOtherRoutes();
    bool tryOnNewConnection();
    long responseCode() const;
    QString caNote() const;
    QString errorWords(const QString& caNote) const;

    const QString& m_url;
    const QString& m_params;
    // Every step of the exchange, the system's proxy look-up and each entry of a proxy list among them.
    const QDeadlineTimer m_deadline;
    // Declared before the one-off session so that it is released after it: that session's handle points to it
    // until its cleanup.
    LumCurlSlist m_headerList;
    // Without a session of the caller's, the exchange has one of its own: a new connection, closed on return.
    LumSession m_oneOff;
    LumSession& m_session;
    CURL* m_curl = nullptr; // the session's handle
    QByteArray m_body;
    QByteArray m_urlBytes;
    LumCaBundle m_caBundle;
    LumResponseBody m_reply;
    CURLcode m_code = CURLE_OK;
    long m_httpStatus = 0;
    LumEnvelopeFailure m_envelope;
    bool m_outOfMemory = false;
};

Exchange::Exchange(const QString& url, const QString& params, int timeout, LumSession* session)
    : m_url(url)
    , m_params(params)
    , m_deadline(qint64(timeout) * 1000)
    , m_session(session ? *session : m_oneOff)
{ }

bool Exchange::run(const QStringList& headers)
{
    if (!start(headers)) {
        return false;
    }
    m_code = m_session.perform();
    return tryOtherRoutes() && tryOnNewConnection();
}

bool Exchange::start(const QStringList& headers)
{
    m_curl = m_session.prepare(m_url);
    if (!m_curl) {
        return false;
    }
    m_body = m_params.toUtf8();
    const int nul = m_body.indexOf('\0');
    if (nul >= 0) {
        m_body.truncate(nul);
    }
    m_urlBytes = m_url.toUtf8();
    m_caBundle = caBundleFromEnvironment();
    curl_slist* list = nullptr;
    for (const QString& header : headers) {
        list = curl_slist_append(list, header.toUtf8().constData());
    }
    m_headerList.reset(list);
    setOptions(m_curl);
    return true;
}

void Exchange::setOptions(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, m_urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_body.constData());
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendResponseBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &m_reply);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
    // What is left of the exchange's time: a second entry of a proxy list does not start the clock again.
    const qint64 remainingMs = qMax<qint64>(1, m_deadline.remainingTime());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(qMin(kConnectTimeoutMs, remainingMs)));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(remainingMs));
    applyTransportOptions(handle);
    setCaBundle(handle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_headerList.get());
}

void Exchange::setCaBundle(CURL* handle) const
{
    if (!m_caBundle.pem.isEmpty()) {
        curl_blob blob { const_cast<char*>(m_caBundle.pem.constData()), size_t(m_caBundle.pem.size()),
            CURL_BLOB_NOCOPY };
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        // Instead of the system's authorities, not beside them.
        curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    } else if (!m_caBundle.path.isEmpty()) {
        // Unreadable: no authority at all, so that libcurl fails the exchange as for a broken CA file (77),
        // rather than trusting the system's or opening the path itself.
        static const char kNoAuthority[] = "no CA file";
        curl_blob blob { const_cast<char*>(kNoAuthority), sizeof kNoAuthority - 1, CURL_BLOB_NOCOPY };
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
}

// The same request once more, on the handle prepared for the way that the session chose, with an empty reply.
bool Exchange::prepareAgain()
{
    m_curl = m_session.prepare(m_url);
    if (!m_curl) {
        return false;
    }
    m_reply = LumResponseBody();
    setOptions(m_curl);
    return true;
}

bool Exchange::tryOtherRoutes()
{
    // Other ways to the service: the same proxy without Negotiate after it failed, or the next entry of the
    // proxy list after one that could not be reached. Each step is logged.
    while (!m_session.isAborted() && !m_deadline.hasExpired()
        && (m_session.retryWithoutNegotiate() || m_session.tryNextRoute(m_code))) {
        writeLog(1, QStringLiteral("LumKnowledge: ") + m_session.routeNote());
        if (!prepareAgain()) {
            return false;
        }
        m_code = m_session.perform();
    }
    m_session.tryNextRoute(m_code);
    m_httpStatus = responseCode();
    return true;
}

bool Exchange::tryOnNewConnection()
{
    // A front end answers a kept connection that it is about to close with 408 before the request reached the
    // service: the request was never served, so it goes once more, on a new connection. A 408 on a new
    // connection is the service's own answer. A kept connection that went quiet has lost its way to the service
    // (its answer, should one still come, goes with the connection); the list query only reads, so it is safe to
    // ask again. Both within the caller's time-out.
    const bool refused = m_code == CURLE_OK && m_httpStatus == kRequestTimeoutStatus && m_session.lastTransferReused();
    const qint64 leftMs = m_deadline.remainingTime();
    if (!(refused || m_session.lastTransferWentQuiet()) || leftMs <= 0 || m_session.isAborted()) {
        return true;
    }
    if (m_session.lastTransferWentQuiet()) {
        writeLog(1,
            QStringLiteral("LumKnowledge: the kept connection gave no answer within %1 ms; the request goes once "
                           "more on a new connection")
                .arg(m_session.connectionLimits().quietReusedConnectionMs));
    }
    m_session.retireConnections();
    if (!prepareAgain()) {
        return false;
    }
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, long(leftMs));
    curl_easy_setopt(m_curl, CURLOPT_FRESH_CONNECT, 1L);
    m_code = m_session.perform();
    m_httpStatus = responseCode();
    return true;
}

long Exchange::responseCode() const
{
    long status = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

int Exchange::decode(QString& out)
{
    int result = 0;
    m_outOfMemory = m_reply.outOfMemory;
    if (m_code == CURLE_OK) {
        try {
            result = parseHttpResult(QString::fromUtf8(m_reply.bytes), out, &m_envelope);
        } catch (const std::bad_alloc&) {
            // A reply within the size cap that still exhausts memory fails the exchange; it never ends the
            // worker, let alone the host.
            result = 0;
            m_outOfMemory = true;
        }
    }
    m_reply.bytes.clear();
    m_reply.bytes.squeeze();
    return result;
}

void Exchange::report(const QString& out, int result) const
{
    const QString ca = caNote();
    writeLog(1, exchangeLogText(m_url, m_params, out, errorWords(ca)));
    if (result != 1 && !m_session.isAborted()) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(m_curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        const QString detail = m_outOfMemory ? QStringLiteral("out of memory") : QString(m_session.errorDetail() + ca);
        warnAboutFailure(m_code, pretransfer > 0, m_httpStatus, m_envelope, detail, m_url, m_session.stuckStep());
    } else if (result == 1) {
        tellRecovery(m_url);
    }
}

QString Exchange::caNote() const
{
    return m_caBundle.problem.isEmpty()
        ? QString()
        : QStringLiteral(" (the CA file of LUM_KNOWLEDGE_CA_FILE is %1: %2)").arg(m_caBundle.problem, m_caBundle.path);
}

// libcurl's words for how the transfer ended, and the first of what the exchange knows better about it.
QString Exchange::errorWords(const QString& caNote) const
{
    QString error = QString::fromUtf8(curl_easy_strerror(m_code));
    if (m_outOfMemory) {
        error += QStringLiteral(" (out of memory for the reply)");
    } else if (m_reply.overflowed) {
        error += QStringLiteral(" (the reply is larger than %1 bytes)").arg(LumResponseBody::kMaxReplyBytes);
    } else if (m_session.isAborted()) {
        error += QStringLiteral(" (the panel was closed)");
    } else if (!caNote.isEmpty()) {
        error += caNote;
    } else if (m_envelope.kind == LumEnvelopeFailure::TooDeep || m_envelope.kind == LumEnvelopeFailure::TooManyValues) {
        error += QStringLiteral(" (") + replyFailureWords(m_envelope.kind) + QLatin1Char(')');
    } else {
        error += proxyFailure(m_curl, m_code, m_session);
    }
    return error;
}

} // namespace

QString exchangeLogText(const QString& url, const QString& params, const QString& received, const QString& error)
{
    const QString detail = QStringLiteral("url = %1, params = %2, receive = %3, error = %4")
                               .arg(logSafe(withoutUserInfo(url)), logSafe(params), logSafe(received), logSafe(error));
    return QStringLiteral("(%1) [%2] %3")
        .arg(QString::number(kExchangeLogTag), QStringLiteral("LumKnowledgeHttp::sendbyHttpPost"), detail);
}

namespace LumKnowledgeHttp {

int sendbyHttpPost(const QString& url, const QString& params, QString& out, const QStringList& headers, int timeout,
    LumSession* session)
{
    Exchange exchange(url, params, timeout, session);
    if (!exchange.run(headers)) {
        return 0;
    }
    const int result = exchange.decode(out);
    exchange.report(out, result);
    return result;
}

} // namespace LumKnowledgeHttp
