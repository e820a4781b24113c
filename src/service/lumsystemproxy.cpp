// The process's one look-up thread for the system's proxy settings and the answers it keeps.
#include "lumsystemproxy.h"

#include "lummodulepin.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QWaitCondition>
#include <QtNetwork/QNetworkProxyFactory>

#include <thread>

namespace {

// How long one wait sleeps before it looks at its abort flag again: wakeWaiters() ends it sooner, this only
// bounds a wake-up that came between the look and the sleep.
constexpr int kAbortCheckMs = 50;

struct Entry
{
    bool answered = false;
    QList<QNetworkProxy> proxies;
    QElapsedTimer age; // since the answer came
};

/**
 * The look-up thread is started on first use and never ends: it may sit inside Qt's look-up for as long as a
 * PAC server keeps it there, and a thread that ends after Qt's look-up ran on it may leave Qt's per-thread
 * state behind on some Windows builds. The object is never destroyed either, so that a thread still inside it
 * at the process's end finds it whole; the library is pinned in the process for the same reason.
 */
struct Lookup
{
    QMutex lock;
    QWaitCondition questionAsked; // the thread sleeps on it
    QWaitCondition answerCame; // the waiters sleep on it; also woken by wakeWaiters()
    QHash<QString, Entry> entries; // by origin; guarded by lock
    QList<QPair<QString, QUrl>> questions; // asked, not yet taken by the thread; guarded by lock
    QString inFlight; // the origin the thread is asking about; guarded by lock
    quint64 generation = 0; // bumped by forgetAnswers(), so that an answer to an older question is dropped
    bool threadStarted = false; // guarded by lock
    LumSystemProxy::Query query; // guarded by lock; empty: Qt's

    void run()
    {
        for (;;) {
            QMutexLocker locker(&lock);
            while (questions.isEmpty()) {
                questionAsked.wait(&lock);
            }
            const QPair<QString, QUrl> question = questions.takeFirst();
            inFlight = question.first;
            const quint64 askedIn = generation;
            const LumSystemProxy::Query ask = query;
            locker.unlock();
            const QList<QNetworkProxy> proxies = ask
                ? ask(question.second)
                : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(question.second));
            locker.relock();
            inFlight.clear();
            if (askedIn == generation) {
                if (!entries.contains(question.first) && entries.size() >= LumSystemProxy::kMaxOrigins) {
                    forgetOldest();
                }
                Entry& entry = entries[question.first];
                entry.answered = true;
                entry.proxies = proxies;
                entry.age.start();
            }
            answerCame.wakeAll();
        }
    }

    void forgetOldest()
    {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (oldest == entries.end() || it->age.elapsed() > oldest->age.elapsed()) {
                oldest = it;
            }
        }
        if (oldest != entries.end()) {
            entries.erase(oldest);
        }
    }

    bool fresh(const QString& origin) const
    {
        const auto it = entries.constFind(origin);
        return it != entries.constEnd() && it->answered && !it->age.hasExpired(LumSystemProxy::kMaxAgeMs);
    }

    // Puts the question for @p origin to the thread unless it is asked already; false when too many are waiting.
    // Each origin is asked once at a time, so a stuck look-up holds one question, not one per Change; an answer
    // dropped by forgetAnswers() is asked for again. With lock held.
    bool askLocked(const QString& origin, const QUrl& url)
    {
        if (asked(origin)) {
            return true;
        }
        if (questions.size() >= LumSystemProxy::kMaxOrigins) {
            return false;
        }
        questions.append({ origin, url });
        if (!threadStarted) {
            pinLibraryInProcess();
            std::thread([this] { run(); }).detach();
            threadStarted = true;
        }
        questionAsked.wakeOne();
        return true;
    }

    bool asked(const QString& origin) const
    {
        if (inFlight == origin) {
            return true;
        }
        for (const auto& question : questions) {
            if (question.first == origin) {
                return true;
            }
        }
        return false;
    }
};

QString originOf(const QUrl& url)
{
    return url.scheme() + QLatin1String("://") + url.authority();
}

Lookup& lookup()
{
    static Lookup* const instance = new Lookup;
    return *instance;
}

} // namespace

namespace LumSystemProxy {

Answer forUrl(const QUrl& url, int budgetMs, const std::atomic<bool>& aborted)
{
    const QString origin = originOf(url);
    Lookup& state = lookup();
    QMutexLocker locker(&state.lock);
    const QDeadlineTimer deadline(budgetMs);
    while (!state.fresh(origin)) {
        if (!state.askLocked(origin, url)) {
            return {};
        }
        if (deadline.hasExpired() || aborted.load(std::memory_order_acquire)) {
            return {};
        }
        state.answerCame.wait(&state.lock, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), kAbortCheckMs)));
    }
    const Entry& entry = state.entries[origin];
    return { true, entry.proxies };
}

void ask(const QUrl& url)
{
    const QString origin = originOf(url);
    Lookup& state = lookup();
    QMutexLocker locker(&state.lock);
    if (!state.fresh(origin)) {
        state.askLocked(origin, url);
    }
}

bool finishLookUpForExit(int ms)
{
    Lookup& state = lookup();
    QMutexLocker locker(&state.lock);
    state.questions.clear();
    const QDeadlineTimer deadline(ms);
    while (!state.inFlight.isEmpty() && !deadline.hasExpired()) {
        state.answerCame.wait(&state.lock, deadline);
    }
    return !state.inFlight.isEmpty();
}

void wakeWaiters()
{
    Lookup& state = lookup();
    QMutexLocker locker(&state.lock);
    state.answerCame.wakeAll();
}

void forgetAnswers()
{
    Lookup& state = lookup();
    QMutexLocker locker(&state.lock);
    state.entries.clear();
    ++state.generation;
}

// Declared for the tests in lumsystemproxy_testing.h.
void setQueryForTesting(Query query)
{
    Lookup& state = lookup();
    QMutexLocker locker(&state.lock);
    state.query = std::move(query);
    state.entries.clear();
    ++state.generation;
}

} // namespace LumSystemProxy
