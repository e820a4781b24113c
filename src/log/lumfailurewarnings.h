// When a failed knowledge list request is warned about, and when the recovery after it is told: the policy behind
// the panel's failure warnings over a till's weeks of running.
#ifndef LUMFAILUREWARNINGS_H
#define LUMFAILUREWARNINGS_H

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>

/**
 * A kind of failure (libcurl's code and phase, an HTTP status, the service's code and message) is warned about
 * the first time, and again once an hour has passed since its last warning, so that an outage weeks later is
 * heard of, and a burst of Changes still writes one line. When a request succeeds after failures of which one was
 * warned about, one info line says so. The times are the caller's, on a monotonic clock in milliseconds. Any
 * thread: every call holds the one lock.
 */
class LumFailureWarnings
{
public:
    // A kind warned about is quiet for this long; a longer outage is warned about once an hour.
    static constexpr qint64 kQuietTimeMs = 60 * 60 * 1000;
    // Service messages vary; at most this many kinds are warned about within a quiet time.
    static constexpr int kMaxKinds = 16;

    struct FailureVerdict
    {
        enum Action
        {
            Quiet, // the debug line of the exchange is all
            Warn, // the warning of this kind
            TooManyKinds, // the line that says further kinds are only in the debug lines
        };
        Action action = Quiet;
        int unwarnedBefore = 0; // failures of this kind since its last warning, not warned about
    };
    struct Recovery
    {
        bool tell = false;
        int failures = 0; // failed requests since the last success
        qint64 sinceFirstFailureMs = 0;
    };

    FailureVerdict failed(const QString& kind, qint64 nowMs);
    Recovery succeeded(qint64 nowMs);

private:
    struct Kind
    {
        qint64 lastWarnedMs = 0;
        int unwarned = 0;
    };

    QMutex m_lock;
    QHash<QString, Kind> m_kinds; // guarded by m_lock, as is every member below
    bool m_tooManyNoted = false;
    qint64 m_tooManyNotedMs = 0;
    int m_failuresSinceSuccess = 0;
    qint64 m_firstFailureMs = 0;
    bool m_warnedSinceSuccess = false;
};

/// The process's policy, made on first use and never destroyed (a handed-over worker may fail while the host
/// ends). Any thread.
LumFailureWarnings& processFailureWarnings();
/// Milliseconds on the monotonic clock, for the process's policy: a wall clock set back or forward changes nothing.
qint64 monotonicNowMs();

#endif
