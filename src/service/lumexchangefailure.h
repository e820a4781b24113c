// Why an exchange failed, as the log line and the failure warning say it.
#ifndef LUMEXCHANGEFAILURE_H
#define LUMEXCHANGEFAILURE_H

#include "lumenvelope.h"

#include <QtCore/QString>

#include <curl/curl.h>

class LumSession;

/// The words of a reply that the envelope decoder refused, as the warning says them and, for a reply past a bound,
/// the exchange's log line: "the reply nests deeper than 32 levels", "the reply is not JSON".
QString replyFailureWords(LumEnvelopeFailure::Kind kind);

/// The proxy's part in a failed transfer, to be appended to the log line's error ("the proxy … refused the
/// tunnel: …"); empty when no proxy was used or the transfer worked. Host and port only, never credentials.
QString proxyFailure(CURL* curl, CURLcode code, const LumSession& session);

/// The warning of a failed exchange, once per kind of failure and quiet hour: libcurl's code and words (with
/// @p detail, the TLS library's reason among them), the HTTP status, or the service's code and message.
/// @p requestSent tells a connect time-out from an answer's; @p stuckStep names a step that held the request.
void warnAboutFailure(CURLcode code, bool requestSent, long httpStatus, const LumEnvelopeFailure& envelope,
    const QString& detail, const QString& url, const QString& stuckStep);

/// After failures that were warned about, one info line that the requests succeed again.
void tellRecovery(const QString& url);

#endif
