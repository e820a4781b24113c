// The request parameters that the host hands to every panel, and the signed header lines made of them.
#ifndef LUMSERVICEPARAMS_H
#define LUMSERVICEPARAMS_H

#include <QtCore/QString>
#include <QtCore/QStringList>

/// The request parameters that the host hands to every panel; one record per process.
struct ServiceParams
{
    QString tenantCode;
    QString deviceId;
    QString erp;
    QString thirdAppId; // also the knowledge category
    QString language; // "zh_CN" or "en_US"
    QString signingKey; // mixed into the signature only, never sent or logged
};

/// Stores the host's six strings as the process-wide parameters (the third one is not used). Any thread.
void setServiceParams(const QString& languageCode, const QString& deviceId, const QString& unused,
    const QString& tenantCode, const QString& erp, const QString& thirdAppId);
/// One consistent copy of the process-wide parameters; safe against a concurrent setServiceParams(). Any thread.
ServiceParams serviceParams();

QString signingKeyForTenant(const QString& tenantCode);
qint64 currentMSecs();
QString md5Hex(const QString& text);

/// The ten header lines of a request, signed with @p params. A request takes one copy of the parameters for its
/// body and its headers (serviceParams()), so that a panel built meanwhile cannot mix its strings into it.
QStringList buildRequestHeaders(const ServiceParams& params);

#endif
