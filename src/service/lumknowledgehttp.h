// The signed HTTPS POST exchange with the knowledge service, its request parameters and the diagnostic log.
#ifndef LUMKNOWLEDGEHTTP_H
#define LUMKNOWLEDGEHTTP_H

#include "log/lumlog.h"
#include "log/lumlogtext.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstddef>

class LumSession;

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

/// Stores the host's six strings as the process-wide parameters (the third one is not used).
void setServiceParams(const QString& languageCode, const QString& deviceId, const QString& unused,
    const QString& tenantCode, const QString& erp, const QString& thirdAppId);
/// One consistent copy of the process-wide parameters; safe against a concurrent setServiceParams().
ServiceParams serviceParams();

QString signingKeyForTenant(const QString& tenantCode);
qint64 currentMSecs();
QString md5Hex(const QString& text);

/// The ten header lines of a request, signed; reads the process-wide parameters once.
QStringList buildRequestHeaders();
QStringList buildRequestHeaders(const ServiceParams& params);

/// The service base URL (HTTPS, ending in a slash): the build setting, or LUM_KNOWLEDGE_BASE_URL.
QString knowledgeBaseUrl();
/// The customer-service chat page, a build setting.
QString chatPageUrl();

/// Raw reply bytes of one exchange, bounded so that a runaway reply cannot exhaust memory.
struct LumResponseBody
{
    // A page of twelve titles is a few kilobytes; 1 MiB leaves the service ample room and, with the bounds on
    // nesting and values below, keeps what decoding the largest reply costs the worker (bench/README.md) small.
    static constexpr int kMaxReplyBytes = 1024 * 1024;
    QByteArray bytes;
    bool overflowed = false;
    bool outOfMemory = false;
};

// A reply is an envelope, its content and the list of articles in it: a handful of levels. Deeper nesting is no
// reply of the service's, and every level costs the JSON decoder stack and memory.
constexpr int kMaxJsonDepth = 32;
// What Qt's JSON decoder builds of a reply grows with the number of values in it (a node of tens of bytes each,
// however small the value: 1 MiB of "[0,0,...]" took 19 MiB), not with its size. A page of fifty articles has a
// few hundred values; this leaves a service fifty times that, and keeps the decoder's tree of the largest reply
// within a few MiB.
constexpr int kMaxJsonValues = 20000;

/// Why a reply must not reach the JSON decoder, if it must not.
enum class LumJsonShape
{
    Decodable,
    TooDeep, // arrays and objects nested more than kMaxJsonDepth levels
    TooManyValues, // more than kMaxJsonValues arrays, objects and separated values
};
/// Looks at @p json without decoding it: linear, allocation-free, text inside strings skipped, so it can run
/// before the decoder. Values are counted as the arrays, objects and separators (',') there are.
LumJsonShape jsonShape(const QByteArray& json);

size_t appendResponseBody(char* data, size_t size, size_t count, void* userp);
/// The text of the exchange's diagnostic line: every field from outside made safe with logSafe(), the URL without
/// user information.
QString exchangeLogText(const QString& url, const QString& params, const QString& received, const QString& error);
int parseHttpResult(const QString& reply, QString& out);

namespace LumKnowledgeHttp {

/**
 * Posts @p params to @p url and unwraps the service envelope. Returns 1 and appends the serialised content
 * to @p out on success; returns 0 on every failure, with @p out holding the service's error text or unchanged.
 * Blocks for up to @p timeout seconds. With @p session the exchange runs on that session's kept connection (and
 * its abort() cuts it short); without one it opens and closes a connection of its own.
 */
int sendbyHttpPost(const QString& url, const QString& params, QString& out, const QStringList& headers, int timeout,
    LumSession* session = nullptr);

} // namespace LumKnowledgeHttp

#endif
