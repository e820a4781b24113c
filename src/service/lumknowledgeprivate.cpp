// The fetch worker's loop: a page request at a time on its kept connection, and the pauses around each answer.
#include "lumknowledgeprivate.h"

#include "log/lumlog.h"
#include "lumapplicationexit.h"
#include "lummodulepin.h"

#include <chrono>
#include <new>
#include <thread>

namespace {
// How late a timed wait on a condition variable may end: MinGW's threads round its time up to whole milliseconds
// twice over (2 ms late under Wine, every time), which a pause would add to every answer. The pause waits that
// much less and sleeps the rest.
constexpr std::chrono::milliseconds kTimedWaitLateness(2);
} // namespace

LumKnowledgePrivate::LumKnowledgePrivate(LumKnowledge* owner, QObject* parent)
    : QThread(parent)
    , q_ptr(owner)
    , m_pageCount(0)
    , m_pageNum(1)
    , m_pendingCount(0)
    , m_semaphore(0)
    , m_counted(1)
{
    LumApplicationExit::workerMade();
    // Registered here, on the GUI thread: the first answer would register the list's type on a worker, where
    // two workers at once make Qt 5 warn, on the worker thread, that its conversion is registered already.
    qRegisterMetaType<QList<MSG_INFO>>();
}

LumKnowledgePrivate::~LumKnowledgePrivate()
{
    countAsEnded();
}

void LumKnowledgePrivate::countAsEnded()
{
    if (m_counted.testAndSetOrdered(1, 0)) {
        LumApplicationExit::workerEnded();
    }
}

void LumKnowledgePrivate::postRequest()
{
    // A permit still waiting already stands for this request: its answer re-enables Change as well.
    if (m_semaphore.available() == 0) {
        m_pendingCount.fetchAndAddOrdered(1);
        m_semaphore.release(1);
    }
}

void LumKnowledgePrivate::releaseWhenFinished()
{
    // Its thread runs the library's code until it ends, so a host that unloads the library after destroying the
    // panel must not unmap it.
    pinLibraryInProcess();
    LumApplicationExit::waitAtEnd(this);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    // It may have ended before the connection stood.
    if (isFinished()) {
        deleteLater();
    }
}

void LumKnowledgePrivate::stop()
{
    {
        std::lock_guard<std::mutex> locker(m_pauseLock);
        requestInterruption();
    }
    m_pauseWake.notify_all();
    m_session.abort();
    // A permit that stands for no request: it only wakes a worker waiting for one, which then sees the interruption.
    m_semaphore.release(1);
}

bool LumKnowledgePrivate::pause(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    {
        std::unique_lock<std::mutex> locker(m_pauseLock);
        if (m_pauseWake.wait_until(
                locker, deadline - kTimedWaitLateness, [this] { return isInterruptionRequested(); })) {
            return false;
        }
    }
    // The last stretch in a plain sleep, which ends on time (MinGW's may end up to a millisecond early: again); a
    // stop meanwhile waits no longer than that.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_until(deadline);
    }
    return !isInterruptionRequested();
}

void LumKnowledgePrivate::panelBuilt()
{
    {
        std::lock_guard<std::mutex> locker(m_pauseLock);
        m_panelBuilt = true;
    }
    m_pauseWake.notify_all();
}

bool LumKnowledgePrivate::waitForPanel()
{
    // Bounded by the panel's constructor, or by its destructor, whose stop() ends the wait.
    std::unique_lock<std::mutex> locker(m_pauseLock);
    m_pauseWake.wait(locker, [this] { return m_panelBuilt || isInterruptionRequested(); });
    return !isInterruptionRequested();
}

void LumKnowledgePrivate::run()
{
    serveRequests();
    // The kept connection ends with the worker, on its own thread, not when the panel frees the thread object.
    m_session.close();
    countAsEnded();
}

void LumKnowledgePrivate::serveRequests()
{
    for (;;) {
        // Every request is served against a permit of its own, so permits and the counter never drift apart.
        m_semaphore.acquire(1);
        if (isInterruptionRequested()) {
            return;
        }
        m_pendingCount.fetchAndSubOrdered(1);

        QString moreUrl;
        QList<MSG_INFO> list;
        if (m_pageNum > m_pageCount) {
            m_pageNum = 1;
        }
        try {
            if (getListKnowledgeStore(list, m_pageNum, m_pageCount, moreUrl, &m_session)) {
                ++m_pageNum;
            }
        } catch (const std::bad_alloc&) {
            // Out of memory while decoding is a failed request: the empty page, never an exception that ends the
            // thread and with it the host.
            list.clear();
            moreUrl.clear();
            writeLog(3, QStringLiteral("LumKnowledge: out of memory while decoding a knowledge list reply"));
        }
        if (isInterruptionRequested()) {
            return;
        }
        QVariant var;
        var.setValue(list);
        if (!waitForPanel()) {
            return;
        }
        // Its rows are made while the pause runs, so that the page is there the moment the pause ends.
        if (!list.isEmpty()) {
            Q_EMIT pageArrived(var);
        }
        if (!pause(kPauseBeforeAnswerMs)) {
            return;
        }
        Q_EMIT runFinished(var, moreUrl);
        if (!pause(kPauseAfterAnswerMs)) {
            return;
        }
    }
}
