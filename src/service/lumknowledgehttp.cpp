// The signed knowledge service exchange: parameters, headers and signature, the libcurl POST and its envelope.
#include "lumknowledgehttp.h"

#include "lumknowledgeconfig.h"
#include "lumsession.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QReadWriteLock>
#include <QtCore/QThread>
#include <QtCore/QTime>
#include <QtCore/QVariant>

#include <curl/curl.h>

#include <memory>

namespace {

constexpr char kAppCode[] = "lum_plugin_knowledge";
constexpr char kChineseLanguageCode[] = "zh";
constexpr char kChineseHeaderLanguage[] = "zh_CN";
constexpr char kEnglishHeaderLanguage[] = "en_US";
constexpr long kConnectTimeoutSeconds = 10;
// The fixed tag that leads the exchange's diagnostic line, so that log readers can find it.
constexpr int kExchangeLogTag = 50;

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

} // namespace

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
    const qint64 seconds = static_cast<quint32>(QDateTime::currentDateTime().toSecsSinceEpoch());
    const qint64 milliseconds = QTime::currentTime().msec();
    return seconds * 1000 + milliseconds;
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
    auto* body = static_cast<ResponseBody*>(userp);
    const size_t length = size * count;
    if (length > size_t(ResponseBody::kMaxReplyBytes - body->bytes.size())) {
        // Taking less than offered makes libcurl end the transfer with a write error.
        body->overflowed = true;
        return 0;
    }
    body->bytes.append(data, int(length));
    return length;
}

int parseHttpResult(const QString& reply, QString& out)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        out = reply;
        return 0;
    }
    if (!document.isObject()) {
        return 0;
    }
    const QJsonObject envelope = document.object();
    if (!envelope.contains(QLatin1String("code"))) {
        out = reply;
        return 0;
    }
    if (envelope.value(QLatin1String("code")).toInt(0) != 0) {
        if (envelope.contains(QLatin1String("message"))) {
            out = envelope.value(QLatin1String("message")).toString();
        } else {
            out = reply;
        }
        return 0;
    }
    if (!envelope.contains(QLatin1String("content"))) {
        out = reply;
        return 0;
    }
    const QJsonValue content = envelope.value(QLatin1String("content"));
    switch (content.type()) {
    case QJsonValue::Array:
        out += QString::fromUtf8(QJsonDocument(content.toArray()).toJson());
        break;
    case QJsonValue::Object:
        out += QString::fromUtf8(QJsonDocument(content.toObject()).toJson());
        break;
    default:
        out += content.toVariant().toString();
        break;
    }
    return 1;
}

void writeLog(int level, const QString& text)
{
    const auto threadId = static_cast<qint32>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    const QString line
        = QString::fromLocal8Bit(QStringLiteral("[%1]:%2").arg(QString::number(threadId), text).toLocal8Bit());
    QMessageLogger logger(nullptr, 0, nullptr);
    switch (level) {
    case 1:
        logger.debug().noquote() << line;
        break;
    case 2:
        logger.info().noquote() << line;
        break;
    case 3:
        logger.warning().noquote() << line;
        break;
    case 4:
        logger.critical().noquote() << line;
        break;
    default:
        break;
    }
}

namespace {

// Says so when the failure lies with the proxy, not with the service: the proxy refused the tunnel, or it
// failed before the tunnel stood. Host and port only; a proxy's credentials are never logged.
QString proxyFailure(CURL* curl, CURLcode code, const LumSession& session)
{
    const LumSession::Proxy& proxy = session.proxy();
    if (code == CURLE_OK || proxy.source.isEmpty()) {
        return QString();
    }
    long connectCode = 0;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    const QString named = QStringLiteral("the proxy %1 from %2").arg(proxy.hostAndPort, proxy.source);
    if (connectCode >= 300) {
        // 407: it wants a user and a password, or other ones than it was given.
        const QString what
            = connectCode == 407 ? QStringLiteral("wants credentials") : QStringLiteral("refused the tunnel");
        return QStringLiteral(" (%1 %2: CONNECT answered %3; %4)")
            .arg(named, what)
            .arg(connectCode)
            .arg(session.errorDetail());
    }
    // No tunnel and no request sent: the way to the proxy failed, or the proxy before it answered.
    if (connectCode == 0 && pretransfer == 0) {
        return QStringLiteral(" (%1 failed: %2)").arg(named, session.errorDetail());
    }
    return QString();
}

} // namespace

namespace LumKnowledgeHttp {

int sendbyHttpPost(const QString& url, const QString& params, QString& out, const QStringList& headers, int timeout,
    LumSession* session)
{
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
    ResponseBody responseBody;
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caFile = qgetenv("LUM_KNOWLEDGE_CA_FILE");

    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendResponseBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &responseBody);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeout));
    if (!caFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    }

    curl_slist* list = nullptr;
    for (const QString& header : headers) {
        list = curl_slist_append(list, header.toUtf8().constData());
    }
    headerList.reset(list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());

    const CURLcode code = session->perform();
    if (code == CURLE_OK) {
        result = parseHttpResult(QString::fromUtf8(responseBody.bytes), out);
    }

    QString error = QString::fromUtf8(curl_easy_strerror(code));
    if (responseBody.overflowed) {
        error += QStringLiteral(" (the reply is larger than %1 bytes)").arg(ResponseBody::kMaxReplyBytes);
    } else if (session->isAborted()) {
        error += QStringLiteral(" (the panel was closed)");
    } else {
        error += proxyFailure(curl, code, *session);
    }
    const QString detail
        = QStringLiteral("url = %1, params = %2, receive = %3, error = %4").arg(url, params, out, error);
    writeLog(1,
        QStringLiteral("(%1) [%2] %3")
            .arg(QString::number(kExchangeLogTag), QStringLiteral("LumKnowledgeHttp::sendbyHttpPost"), detail));
    return result;
}

} // namespace LumKnowledgeHttp
