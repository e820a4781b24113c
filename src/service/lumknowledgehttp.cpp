// The signed knowledge service exchange: parameters, headers and signature, the libcurl POST and its envelope.
#include "lumknowledgehttp.h"

#include "log/lumloghandover.h"
#include "lumcabundle.h"
#include "lumexchangefailure.h"
#include "lumknowledgeconfig.h"
#include "lumsession.h"
#include "lumtransportoptions.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QReadWriteLock>
#include <QtCore/QThread>
#include <QtCore/QTime>
#include <QtCore/QVariant>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr char kAppCode[] = "lum_plugin_knowledge";
constexpr char kChineseLanguageCode[] = "zh";
constexpr char kChineseHeaderLanguage[] = "zh_CN";
constexpr char kEnglishHeaderLanguage[] = "en_US";
constexpr qint64 kConnectTimeoutMs = 10 * 1000;
// The fixed tag that leads the exchange's diagnostic line, so that log readers can find it.
constexpr int kExchangeLogTag = 50;
constexpr long kRequestTimeoutStatus = 408;

struct ParamsStore
{
    QReadWriteLock lock;
    ServiceParams params; // guarded by lock
};

ParamsStore& paramsStore()
{
    static ParamsStore store;
    return store;
}

// libcurl sends header values as they are; a line break inside one would start a header of its own.
QString withoutLineBreaks(QString value)
{
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value;
}

struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

int unwrapEnvelope(const QString& reply, QString& out, LumEnvelopeFailure& failure)
{
    const QByteArray bytes = reply.toUtf8();
    const LumJsonShape shape = jsonShape(bytes);
    if (shape != LumJsonShape::Decodable) {
        out = reply;
        failure.kind = shape == LumJsonShape::TooDeep ? LumEnvelopeFailure::TooDeep : LumEnvelopeFailure::TooManyValues;
        return 0;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        out = reply;
        failure.kind = LumEnvelopeFailure::NotJson;
        return 0;
    }
    if (!document.isObject()) {
        failure.kind = LumEnvelopeFailure::NotAnObject;
        return 0;
    }
    const QJsonObject envelope = document.object();
    if (!envelope.contains(QLatin1String("code"))) {
        out = reply;
        failure.kind = LumEnvelopeFailure::NoCode;
        return 0;
    }
    const int code = envelope.value(QLatin1String("code")).toInt(0);
    if (code != 0) {
        if (envelope.contains(QLatin1String("message"))) {
            out = envelope.value(QLatin1String("message")).toString();
            failure.message = out;
        } else {
            out = reply;
        }
        failure.kind = LumEnvelopeFailure::ServiceCode;
        failure.code = code;
        return 0;
    }
    if (!envelope.contains(QLatin1String("content"))) {
        out = reply;
        failure.kind = LumEnvelopeFailure::NoContent;
        return 0;
    }
    // Compact: the decoder reads it again, and indenting deeply nested content would multiply its size.
    const QJsonValue content = envelope.value(QLatin1String("content"));
    switch (content.type()) {
    case QJsonValue::Array:
        out += QString::fromUtf8(QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact));
        break;
    case QJsonValue::Object:
        out += QString::fromUtf8(QJsonDocument(content.toObject()).toJson(QJsonDocument::Compact));
        break;
    default:
        out += content.toVariant().toString();
        break;
    }
    return 1;
}

} // namespace

LumJsonShape jsonShape(const QByteArray& json)
{
    int depth = 0;
    int values = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > kMaxJsonDepth) {
                return LumJsonShape::TooDeep;
            }
            if (++values > kMaxJsonValues) {
                return LumJsonShape::TooManyValues;
            }
            break;
        case ',':
            if (++values > kMaxJsonValues) {
                return LumJsonShape::TooManyValues;
            }
            break;
        case ']':
        case '}':
            // Unbalanced input is the decoder's to refuse; it only must not count as shallow by going negative.
            depth = qMax(0, depth - 1);
            break;
        default:
            break;
        }
    }
    return LumJsonShape::Decodable;
}

void setServiceParams(const QString& languageCode, const QString& deviceId, const QString& unused,
    const QString& tenantCode, const QString& erp, const QString& thirdAppId)
{
    Q_UNUSED(unused)
    ParamsStore& store = paramsStore();
    QWriteLocker locker(&store.lock);
    store.params.tenantCode = tenantCode;
    store.params.signingKey = signingKeyForTenant(tenantCode);
    store.params.language = languageCode == QLatin1String(kChineseLanguageCode)
        ? QString::fromLatin1(kChineseHeaderLanguage)
        : QString::fromLatin1(kEnglishHeaderLanguage);
    store.params.deviceId = deviceId;
    store.params.thirdAppId = thirdAppId;
    store.params.erp = erp;
}

ServiceParams serviceParams()
{
    ParamsStore& store = paramsStore();
    QReadLocker locker(&store.lock);
    return store.params;
}

QString signingKeyForTenant(const QString& tenantCode)
{
    static const struct
    {
        const char* tenant;
        const char* key;
    } keys[] = {
        { "CN.NORR.GROUP", LUM_SIGNING_KEY_CN },
        { "TH.NORR.GROUP", LUM_SIGNING_KEY_TH },
        { "ID.NORR.GROUP", LUM_SIGNING_KEY_ID },
    };
    for (const auto& entry : keys) {
        if (tenantCode == QLatin1String(entry.tenant)) {
            return QString::fromLatin1(entry.key);
        }
    }
    return QString();
}

qint64 currentMSecs()
{
    // One reading: seconds and milliseconds taken apart from two could straddle a second and be 999 ms behind.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 seconds = static_cast<quint32>(now / 1000);
    return seconds * 1000 + now % 1000;
}

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QStringList buildRequestHeaders()
{
    return buildRequestHeaders(serviceParams());
}

QStringList buildRequestHeaders(const ServiceParams& params)
{
    const QString deviceId = withoutLineBreaks(params.deviceId);
    const QString tenantCode = withoutLineBreaks(params.tenantCode);
    const QString erp = withoutLineBreaks(params.erp);
    const QString thirdAppId = withoutLineBreaks(params.thirdAppId);
    const QString timestamp = QString::number(currentMSecs());
    const QString signature = md5Hex(deviceId + thirdAppId + erp + params.signingKey + timestamp);

    return {
        QStringLiteral("Content-Type: application/json"),
        QStringLiteral("X-DeviceUuid: ") + deviceId,
        QStringLiteral("X-Timestamp: ") + timestamp,
        QStringLiteral("X-TenantCode: ") + tenantCode,
        QStringLiteral("X-OS: windows"),
        QStringLiteral("X-Language: ") + params.language,
        QStringLiteral("X-thirdAppId: ") + thirdAppId,
        QStringLiteral("X-AppCode: ") + QLatin1String(kAppCode),
        QStringLiteral("X-erp: ") + erp,
        QStringLiteral("X-SecHashCode: ") + signature,
    };
}

QString knowledgeBaseUrl()
{
    const QString override = qEnvironmentVariable("LUM_KNOWLEDGE_BASE_URL");
    if (!override.isEmpty()) {
        if (override.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            return override;
        }
        writeLog(3, QStringLiteral("LUM_KNOWLEDGE_BASE_URL is not an HTTPS URL and is ignored: %1").arg(override));
    }
    return QStringLiteral(LUM_KNOWLEDGE_BASE_URL);
}

QString chatPageUrl()
{
    return QStringLiteral(LUM_CHAT_URL);
}

size_t appendResponseBody(char* data, size_t size, size_t count, void* userp)
{
    auto* body = static_cast<LumResponseBody*>(userp);
    const size_t length = size * count;
    if (length > size_t(LumResponseBody::kMaxReplyBytes - body->bytes.size())) {
        // Taking less than offered makes libcurl end the transfer with a write error.
        body->overflowed = true;
        return 0;
    }
    // No exception may cross libcurl's C frames.
    try {
        body->bytes.append(data, int(length));
    } catch (const std::bad_alloc&) {
        body->outOfMemory = true;
        return 0;
    }
    return length;
}

QString exchangeLogText(const QString& url, const QString& params, const QString& received, const QString& error)
{
    const QString detail = QStringLiteral("url = %1, params = %2, receive = %3, error = %4")
                               .arg(logSafe(withoutUserInfo(url)), logSafe(params), logSafe(received), logSafe(error));
    return QStringLiteral("(%1) [%2] %3")
        .arg(QString::number(kExchangeLogTag), QStringLiteral("LumKnowledgeHttp::sendbyHttpPost"), detail);
}

int parseHttpResult(const QString& reply, QString& out)
{
    LumEnvelopeFailure failure;
    return unwrapEnvelope(reply, out, failure);
}

namespace LumKnowledgeHttp {

int sendbyHttpPost(const QString& url, const QString& params, QString& out, const QStringList& headers, int timeout,
    LumSession* session)
{
    // Every step of the exchange, the system's proxy look-up and each entry of a proxy list among them.
    const QDeadlineTimer deadline(qint64(timeout) * 1000);
    // Declared first so that it is released last: a one-off session's handle points to it until its cleanup.
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    // Without a session of the caller's, the exchange has one of its own: a new connection, closed on return.
    LumSession oneOff;
    if (!session) {
        session = &oneOff;
    }
    int result = 0;
    CURL* curl = session->prepare(url);
    if (!curl) {
        return 0;
    }

    QByteArray body = params.toUtf8();
    const int nul = body.indexOf('\0');
    if (nul >= 0) {
        body.truncate(nul);
    }
    LumResponseBody responseBody;
    const QByteArray urlBytes = url.toUtf8();
    const LumCaBundle caBundle = caBundleFromEnvironment();

    curl_slist* list = nullptr;
    for (const QString& header : headers) {
        list = curl_slist_append(list, header.toUtf8().constData());
    }
    headerList.reset(list);

    const auto setOptions = [&](CURL* handle) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendResponseBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &responseBody);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
        // What is left of the exchange's time: a second entry of a proxy list does not start the clock again.
        const qint64 remainingMs = qMax<qint64>(1, deadline.remainingTime());
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(qMin(kConnectTimeoutMs, remainingMs)));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(remainingMs));
        applyTransportOptions(handle);
        if (!caBundle.pem.isEmpty()) {
            curl_blob blob { const_cast<char*>(caBundle.pem.constData()), size_t(caBundle.pem.size()),
                CURL_BLOB_NOCOPY };
            curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
            // Instead of the system's authorities, not beside them.
            curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        } else if (!caBundle.path.isEmpty()) {
            // Unreadable: no authority at all, so that libcurl fails the exchange as for a broken CA file (77),
            // rather than trusting the system's or opening the path itself.
            static const char kNoAuthority[] = "no CA file";
            curl_blob blob { const_cast<char*>(kNoAuthority), sizeof kNoAuthority - 1, CURL_BLOB_NOCOPY };
            curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
            curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    };
    setOptions(curl);

    CURLcode code = session->perform();
    // Other ways to the service: the same proxy without Negotiate after it failed, or the next entry of the
    // proxy list after one that could not be reached. Each step is logged.
    while (!session->isAborted() && !deadline.hasExpired()
        && (session->retryWithoutNegotiate() || session->tryNextRoute(code))) {
        writeLog(1, QStringLiteral("LumKnowledge: ") + session->routeNote());
        curl = session->prepare(url);
        if (!curl) {
            return 0;
        }
        responseBody = LumResponseBody();
        setOptions(curl);
        code = session->perform();
    }
    session->tryNextRoute(code);
    long httpStatus = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    // A front end answers a kept connection that it is about to close with 408 before the request reached the
    // service: the request was never served, so it goes once more, on a new connection. A 408 on a new
    // connection is the service's own answer. A kept connection that went quiet has lost its way to the service
    // (its answer, should one still come, goes with the connection); the list query only reads, so it is safe to
    // ask again. Both within the caller's time-out.
    const bool refused = code == CURLE_OK && httpStatus == kRequestTimeoutStatus && session->lastTransferReused();
    const qint64 leftMs = deadline.remainingTime();
    if ((refused || session->lastTransferWentQuiet()) && leftMs > 0 && !session->isAborted()) {
        if (session->lastTransferWentQuiet()) {
            writeLog(1,
                QStringLiteral("LumKnowledge: the kept connection gave no answer within %1 ms; the request goes once "
                               "more on a new connection")
                    .arg(session->connectionLimits().quietReusedConnectionMs));
        }
        session->retireConnections();
        curl = session->prepare(url);
        if (!curl) {
            return 0;
        }
        responseBody = LumResponseBody();
        setOptions(curl);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(leftMs));
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        code = session->perform();
        httpStatus = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    }

    LumEnvelopeFailure envelope;
    bool outOfMemory = responseBody.outOfMemory;
    if (code == CURLE_OK) {
        try {
            result = unwrapEnvelope(QString::fromUtf8(responseBody.bytes), out, envelope);
        } catch (const std::bad_alloc&) {
            // A reply within the size cap that still exhausts memory fails the exchange; it never ends the
            // worker, let alone the host.
            result = 0;
            outOfMemory = true;
        }
    }
    responseBody.bytes.clear();
    responseBody.bytes.squeeze();

    const QString caNote = caBundle.problem.isEmpty()
        ? QString()
        : QStringLiteral(" (the CA file of LUM_KNOWLEDGE_CA_FILE is %1: %2)").arg(caBundle.problem, caBundle.path);
    const QString detail = session->errorDetail() + caNote;
    QString error = QString::fromUtf8(curl_easy_strerror(code));
    if (outOfMemory) {
        error += QStringLiteral(" (out of memory for the reply)");
    } else if (responseBody.overflowed) {
        error += QStringLiteral(" (the reply is larger than %1 bytes)").arg(LumResponseBody::kMaxReplyBytes);
    } else if (session->isAborted()) {
        error += QStringLiteral(" (the panel was closed)");
    } else if (!caNote.isEmpty()) {
        error += caNote;
    } else if (envelope.kind == LumEnvelopeFailure::TooDeep) {
        error += QStringLiteral(" (the reply nests deeper than %1 levels)").arg(kMaxJsonDepth);
    } else if (envelope.kind == LumEnvelopeFailure::TooManyValues) {
        error += QStringLiteral(" (the reply holds more than %1 values)").arg(kMaxJsonValues);
    } else {
        error += proxyFailure(curl, code, *session);
    }
    writeLog(1, exchangeLogText(url, params, out, error));
    if (result != 1 && !session->isAborted()) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        warnAboutFailure(code, pretransfer > 0, httpStatus, envelope,
            outOfMemory ? QStringLiteral("out of memory") : detail, url, session->stuckStep());
    } else if (result == 1) {
        tellRecovery(url);
    }
    return result;
}

} // namespace LumKnowledgeHttp
