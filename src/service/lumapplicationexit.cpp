// The application-exit bookkeeping: the count of workers not yet ended, the handed-over workers waited for as the
// host's application object is destroyed, and the log hand-over opened and closed around the application's life.
#include "lumapplicationexit.h"

#include "log/lumlog.h"
#include "log/lumloghandover.h"
#include "lummodulepin.h"
#include "lumsystemproxy.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#if defined(__SANITIZE_ADDRESS__)
#define LUM_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define LUM_LEAK_SANITIZER 1
#endif
#endif
#ifdef LUM_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// How long a host that ends waits, in all, for a system proxy look-up in flight and the workers its panels handed
// over, however many of them are stuck: the window is gone by then, and a worker or look-up that still ran while
// the application and the libraries' globals are torn down could crash the host on its way out, but a host that
// closes must not hang on a share or a PAC server that stopped answering.
constexpr qint64 kExitWaitMs = 2000;

// Workers made and not yet ended (run() returned, or destroyed unstarted); one still running as the application
// ends writes no more lines, and the application's end says so.
QAtomicInt workersNotEnded;

// Workers handed over by their panels; GUI thread only.
QList<QPointer<QThread>>& releasedWorkers()
{
    static QList<QPointer<QThread>> workers;
    return workers;
}

// A handed-over worker whose deletion the host's end overtook is kept to the end of the process on purpose; under
// LeakSanitizer (the sanitizer builds of the tests) it is no leak.
void keepUntilProcessEnds(const QObject* object)
{
#ifdef LUM_LEAK_SANITIZER
    __lsan_ignore_object(object);
#else
    Q_UNUSED(object)
#endif
}

// Runs as the host's application object is destroyed, before anything it owns is; waits until @p deadline at most.
void waitForReleasedWorkers(const QDeadlineTimer& deadline)
{
    const QList<QPointer<QThread>> workers = releasedWorkers();
    releasedWorkers().clear();
    for (const QPointer<QThread>& worker : workers) {
        // Only waited for: one that does not end even now is left alone, never terminated, and none is deleted
        // here, as the process frees its memory anyway.
        if (worker && worker->isRunning()) {
            worker->wait(deadline);
        }
    }
}

// Waits for a system proxy look-up in flight until @p deadline at most; true when one is still running then.
bool lookUpLeftRunning(const QDeadlineTimer& deadline)
{
    // Before the workers': a released worker is not held by the look-up (its abort ends its wait for an answer),
    // so each wait's verdict is its own, and the line below can say which of the two was left behind.
    return LumSystemProxy::finishLookUpForExit(int(deadline.remainingTime()));
}

QCoreApplication* preparedApplication = nullptr; // GUI thread only

void atApplicationEnd()
{
    preparedApplication = nullptr;
    // One deadline for the whole end: each stuck worker or look-up waited for takes from the same 2 s.
    const QDeadlineTimer deadline(kExitWaitMs);
    const bool lookUpLeft = lookUpLeftRunning(deadline);
    waitForReleasedWorkers(deadline);
    const int stillRunning = workersNotEnded.loadAcquire();
    if (stillRunning > 0 || lookUpLeft) {
        writeLog(3,
            QStringLiteral("LumKnowledge: panel workers still running as the application ends: %1%2; their further "
                           "diagnostic lines are dropped")
                .arg(stillRunning)
                .arg(lookUpLeft ? QStringLiteral(", and a system proxy look-up") : QString()));
    }
    // After the lines above: the application's thread writes what still waits, and no line reaches the host's
    // handler on a worker from now on.
    closeLogHandover();
}

// Once per application object: its end runs the routines registered for it and forgets them.
void prepareApplicationEnd()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || application == preparedApplication) {
        return;
    }
    preparedApplication = application;
    openLogHandover();
    // The application's end calls into the library, and with it the translators' deferred deletion: a host that
    // unloads the library after destroying its panels must not unmap it first.
    pinLibraryInProcess();
    qAddPostRoutine(&atApplicationEnd);
}

} // namespace

namespace LumApplicationExit {

void workerMade()
{
    workersNotEnded.ref();
    prepareApplicationEnd();
}

void workerEnded()
{
    workersNotEnded.deref();
}

void waitAtEnd(QThread* worker)
{
    releasedWorkers().removeAll(nullptr);
    releasedWorkers().append(worker);
    keepUntilProcessEnds(worker);
}

} // namespace LumApplicationExit
