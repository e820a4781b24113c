// The process-wide request parameters, behind one lock, and the signature of the header lines made of them.
#include "lumserviceparams.h"

#include "lumknowledgeconfig.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QReadWriteLock>

namespace {

constexpr char kAppCode[] = "lum_plugin_knowledge";
constexpr char kChineseLanguageCode[] = "zh";
constexpr char kChineseHeaderLanguage[] = "zh_CN";
constexpr char kEnglishHeaderLanguage[] = "en_US";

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
    // One reading: seconds and milliseconds taken apart from two could straddle a second and be 999 ms behind.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 seconds = static_cast<quint32>(now / 1000);
    return seconds * 1000 + now % 1000;
}

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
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
