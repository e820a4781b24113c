// The signed HTTPS POST exchange with the knowledge service and its diagnostic log line.
#ifndef LUMKNOWLEDGEHTTP_H
#define LUMKNOWLEDGEHTTP_H

#include <QtCore/QString>
#include <QtCore/QStringList>

class LumSession;

/// The text of the exchange's diagnostic line: every field from outside made safe with logSafe(), the URL without
/// user information.
QString exchangeLogText(const QString& url, const QString& params, const QString& received, const QString& error);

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
