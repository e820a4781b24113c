// Why an exchange failed, as the log line and the failure warning say it: the words of a refused reply, the proxy's
// part in it, and the warning of each kind of failure with the line that says when requests succeed again.
#include "lumexchangefailure.h"

#include "log/lumfailurewarnings.h"
#include "log/lumlog.h"
#include "log/lumlogtext.h"
#include "lumproxyauth.h"
#include "lumsession.h"

// Says so when the failure lies with the proxy, not with the service: the proxy refused the tunnel, or it
// failed before the tunnel stood. Host and port only; a proxy's credentials are never logged.
QString proxyFailure(CURL* curl, CURLcode code, const LumSession& session)
{
    const LumProxyRoutes::Proxy& proxy = session.proxy();
    if (code == CURLE_OK || proxy.source.isEmpty()) {
        return QString();
    }
    long connectCode = 0;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    const QString named = QStringLiteral("the proxy %1 from %2").arg(proxy.hostAndPort, proxy.source);
    if (connectCode >= 300) {
        if (connectCode == 407) {
            // It wants a user and a password, or other ones than it was given: say what it offered and what
            // was tried, never with what.
            long offered = 0;
            curl_easy_getinfo(curl, CURLINFO_PROXYAUTH_AVAIL, &offered);
            return QStringLiteral(" (%1 wants credentials: CONNECT answered 407; %2; %3)")
                .arg(named, LumProxyAuth::describe407(offered, proxy.authSchemes, proxy.credentials),
                    session.errorDetail());
        }
        return QStringLiteral(" (%1 refused the tunnel: CONNECT answered %2; %3)")
            .arg(named)
            .arg(connectCode)
            .arg(session.errorDetail());
    }
    // No tunnel and no request sent: the way to the proxy failed, or the proxy before it answered.
    if (connectCode == 0 && pretransfer == 0) {
        return QStringLiteral(" (%1 failed: %2)").arg(named, session.errorDetail());
    }
    // The tunnel stood (now or on the kept connection) and what went wrong came through it: the proxy may have
    // stalled it, or be the TLS-inspecting one whose certificate failed.
    if (connectCode > 0) {
        return QStringLiteral(" (through the tunnel of %1, which answered CONNECT with %2; %3)")
            .arg(named)
            .arg(connectCode)
            .arg(session.errorDetail());
    }
    return QStringLiteral(" (through %1; %2)").arg(named, session.errorDetail());
}

QString replyFailureWords(LumEnvelopeFailure::Kind kind)
{
    switch (kind) {
    case LumEnvelopeFailure::TooDeep:
        return QStringLiteral("the reply nests deeper than %1 levels").arg(kMaxJsonDepth);
    case LumEnvelopeFailure::TooManyValues:
        return QStringLiteral("the reply holds more than %1 values").arg(kMaxJsonValues);
    case LumEnvelopeFailure::NotJson:
        return QStringLiteral("the reply is not JSON");
    default:
        return QStringLiteral("the reply is not the service's envelope");
    }
}

namespace {

// The warning a team reads when the panel shows its empty page: once per kind of failure and quiet hour
// (log/lumfailurewarnings.h), so that a service that is down for an hour writes one line, not one per Change, and an
// outage weeks later writes one again.
void warnPerPolicy(const QString& key, const QString& text)
{
    const LumFailureWarnings::FailureVerdict verdict
        = processFailureWarnings().failed(QStringLiteral("exchange failure\n") + key, monotonicNowMs());
    switch (verdict.action) {
    case LumFailureWarnings::FailureVerdict::Warn:
        writeLog(3,
            verdict.unwarnedBefore > 0
                ? QStringLiteral("%1 (once an hour per kind of failure; %2 more since the last warning of this kind)")
                      .arg(text)
                      .arg(verdict.unwarnedBefore)
                : QStringLiteral("%1 (once an hour per kind of failure)").arg(text));
        break;
    case LumFailureWarnings::FailureVerdict::TooManyKinds:
        writeLog(3,
            QStringLiteral("LumKnowledge: %1 kinds of exchange failure were warned about within the hour; further "
                           "kinds are only in the debug lines")
                .arg(LumFailureWarnings::kMaxKinds));
        break;
    case LumFailureWarnings::FailureVerdict::Quiet:
        break;
    }
}

} // namespace

// After failures that were warned about, one line says that the panel shows pages again.
void tellRecovery(const QString& url)
{
    const LumFailureWarnings::Recovery recovery = processFailureWarnings().succeeded(monotonicNowMs());
    if (recovery.tell) {
        writeLog(2,
            QStringLiteral("LumKnowledge: the knowledge list request succeeded again after %1 failed requests in %2 s; "
                           "url = %3")
                .arg(recovery.failures)
                .arg(recovery.sinceFirstFailureMs / 1000)
                .arg(logSafe(withoutUserInfo(url))));
    }
}

// What a team can act on, and the key that makes it one kind: libcurl's code with its own words (the TLS
// library's reason among them), the HTTP status, or the service's code and message.
void warnAboutFailure(CURLcode code, bool requestSent, long httpStatus, const LumEnvelopeFailure& envelope,
    const QString& detail, const QString& url, const QString& stuckStep)
{
    QString key;
    QString cause;
    if (code != CURLE_OK) {
        // A step that held the request past its bound is a kind of its own: the same time-out elsewhere is another.
        key = QStringLiteral("curl %1 %2").arg(int(code)).arg(stuckStep);
        cause = QStringLiteral("libcurl error %1, %2").arg(int(code)).arg(QString::fromUtf8(curl_easy_strerror(code)));
        // A service that cannot be reached and one that does not answer are different outages.
        if (code == CURLE_OPERATION_TIMEDOUT) {
            key += requestSent ? QStringLiteral(" answer") : QStringLiteral(" connect");
            cause += requestSent ? QStringLiteral(" (waiting for the answer)") : QStringLiteral(" (connecting)");
        }
        if (!detail.isEmpty()) {
            cause += QStringLiteral(": ") + detail;
        }
    } else if (envelope.kind == LumEnvelopeFailure::ServiceCode) {
        key = QStringLiteral("service %1 %2").arg(envelope.code).arg(envelope.message.left(kMaxLoggedTextLength));
        cause = QStringLiteral("the service answered code %1").arg(envelope.code);
        if (!envelope.message.isEmpty()) {
            cause += QStringLiteral(": ") + logSafe(envelope.message);
        }
    } else {
        key = QStringLiteral("reply %1 %2").arg(int(envelope.kind)).arg(httpStatus);
        cause = replyFailureWords(envelope.kind);
    }
    if (code == CURLE_OK && (httpStatus < 200 || httpStatus > 299)) {
        cause += QStringLiteral(" (HTTP status %1)").arg(httpStatus);
    }
    warnPerPolicy(key,
        QStringLiteral("LumKnowledge: the knowledge list request failed, the panel shows its empty page: %1; url = %2")
            .arg(cause, logSafe(withoutUserInfo(url))));
}
