// The panels' diagnostic lines handed to the application's thread: a bounded queue that one queued call drains.
#include "lumloghandover.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QVector>

#include <memory>

namespace {

struct WaitingLine
{
    QtMsgType type;
    QString text;
};

struct Handover
{
    QMutex lock;
    // Everything below is guarded by lock.
    QThread* writerThread = nullptr; // the application's thread, once opened
    std::unique_ptr<QObject> receiver; // lives in writerThread while open; the queued drains go to it
    QVector<WaitingLine> waiting;
    bool drainPosted = false;
    int dropped = 0; // lines that found the queue full
    bool closed = false;
};

// Made once and never destroyed: nothing of it runs while the library is unloaded or the process ends.
Handover& handover()
{
    static Handover* const state = new Handover;
    return *state;
}

void write(QtMsgType type, const QString& line)
{
    QMessageLogger logger(nullptr, 0, nullptr);
    switch (type) {
    case QtDebugMsg:
        logger.debug().noquote() << line;
        break;
    case QtInfoMsg:
        logger.info().noquote() << line;
        break;
    case QtWarningMsg:
        logger.warning().noquote() << line;
        break;
    case QtCriticalMsg:
        logger.critical().noquote() << line;
        break;
    case QtFatalMsg:
        break;
    }
}

// On the writer thread. The host's handler runs without the lock held, so a handler that writes again, or that
// processes events, finds the queue free.
void drain()
{
    Handover& state = handover();
    QVector<WaitingLine> lines;
    int dropped = 0;
    {
        QMutexLocker locker(&state.lock);
        lines.swap(state.waiting);
        dropped = state.dropped;
        state.dropped = 0;
        state.drainPosted = false;
    }
    for (const WaitingLine& line : qAsConst(lines)) {
        write(line.type, line.text);
    }
    if (dropped > 0) {
        write(QtWarningMsg,
            QStringLiteral("LumKnowledge: %1 diagnostic lines of the panels' workers were dropped: %2 were already "
                           "waiting for the GUI thread, which handled no events meanwhile")
                .arg(dropped)
                .arg(kMaxWaitingLogLines));
    }
}

} // namespace

void drainLogHandover()
{
    Handover& state = handover();
    {
        QMutexLocker locker(&state.lock);
        if (QThread::currentThread() != state.writerThread) {
            return;
        }
    }
    drain();
}

void openLogHandover()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        return;
    }
    Handover& state = handover();
    QMutexLocker locker(&state.lock);
    if (state.receiver && state.writerThread == application->thread()) {
        return;
    }
    state.writerThread = application->thread();
    state.receiver = std::make_unique<QObject>();
    state.closed = false;
}

void closeLogHandover()
{
    Handover& state = handover();
    std::unique_ptr<QObject> receiver;
    {
        QMutexLocker locker(&state.lock);
        if (!state.receiver) {
            return;
        }
        receiver = std::move(state.receiver);
        state.closed = true;
    }
    // Deleting the receiver discards a drain still queued for it; this one writes what it would have.
    receiver.reset();
    drain();
}

void handOverLogLine(QtMsgType type, const QString& line)
{
    Handover& state = handover();
    {
        QMutexLocker locker(&state.lock);
        if (state.receiver && QThread::currentThread() != state.writerThread) {
            if (state.waiting.size() < kMaxWaitingLogLines) {
                state.waiting.append({ type, line });
            } else {
                ++state.dropped;
            }
            if (!state.drainPosted) {
                state.drainPosted = true;
                QMetaObject::invokeMethod(
                    state.receiver.get(), [] { drain(); }, Qt::QueuedConnection);
            }
            return;
        }
        if (state.closed && QThread::currentThread() != state.writerThread) {
            // The application has ended: no thread is left to write it, and the host's handler is never run on ours.
            // The application's end said so, if a worker still ran then.
            return;
        }
    }
    // The application's thread, or no application: what waits goes first, so that the log keeps its order.
    drain();
    write(type, line);
}
