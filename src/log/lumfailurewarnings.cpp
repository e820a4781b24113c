// The failure warnings' policy: once per kind per quiet hour, and one line when requests succeed again.
#include "lumfailurewarnings.h"

#include <QtCore/QElapsedTimer>

LumFailureWarnings::FailureVerdict LumFailureWarnings::failed(const QString& kind, qint64 nowMs)
{
    QMutexLocker locker(&m_lock);
    if (m_failuresSinceSuccess++ == 0) {
        m_firstFailureMs = nowMs;
    }
    FailureVerdict verdict;
    auto found = m_kinds.find(kind);
    if (found == m_kinds.end()) {
        if (m_kinds.size() >= kMaxKinds) {
            // Kinds whose quiet time has passed would be warned about again anyway.
            for (auto it = m_kinds.begin(); it != m_kinds.end();) {
                if (nowMs - it->lastWarnedMs >= kQuietTimeMs) {
                    it = m_kinds.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (m_kinds.size() >= kMaxKinds) {
            if (!m_tooManyNoted || nowMs - m_tooManyNotedMs >= kQuietTimeMs) {
                m_tooManyNoted = true;
                m_tooManyNotedMs = nowMs;
                verdict.action = FailureVerdict::TooManyKinds;
            }
            return verdict;
        }
        m_kinds.insert(kind, Kind { nowMs, 0 });
        verdict.action = FailureVerdict::Warn;
    } else if (nowMs - found->lastWarnedMs >= kQuietTimeMs) {
        verdict.action = FailureVerdict::Warn;
        verdict.unwarnedBefore = found->unwarned;
        *found = Kind { nowMs, 0 };
    } else {
        ++found->unwarned;
    }
    if (verdict.action == FailureVerdict::Warn) {
        m_warnedSinceSuccess = true;
    }
    return verdict;
}

LumFailureWarnings::Recovery LumFailureWarnings::succeeded(qint64 nowMs)
{
    QMutexLocker locker(&m_lock);
    Recovery recovery;
    recovery.tell = m_warnedSinceSuccess;
    recovery.failures = m_failuresSinceSuccess;
    recovery.sinceFirstFailureMs = m_failuresSinceSuccess > 0 ? nowMs - m_firstFailureMs : 0;
    m_warnedSinceSuccess = false;
    m_failuresSinceSuccess = 0;
    return recovery;
}

LumFailureWarnings& processFailureWarnings()
{
    // A pointer, so that nothing is destroyed when the library is unloaded or the process ends.
    static LumFailureWarnings* const instance = new LumFailureWarnings;
    return *instance;
}

qint64 monotonicNowMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}
