// The panel's fetch worker: one thread per panel that queries pages of the knowledge list.
#ifndef LUMKNOWLEDGEPRIVATE_H
#define LUMKNOWLEDGEPRIVATE_H

#include "lumknowledgelist.h"
#include "lumsession.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QList>
#include <QtCore/QSemaphore>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QVariant>

#include <condition_variable>
#include <mutex>

class LumKnowledge;

class LumKnowledgePrivate : public QThread
{
    Q_OBJECT
    Q_DECLARE_PUBLIC(LumKnowledge)

public:
    // Pauses around each answer; the panel's destructor cuts them short.
    static constexpr int kPauseBeforeAnswerMs = 100;
    static constexpr int kPauseAfterAnswerMs = 50;

    /// The worker of @p owner, its panel, and a child of @p parent, which the panel passes as itself: it finds its
    /// worker among its children. The service knows the panel's class only by name, so the panel makes the
    /// conversion to QObject. GUI thread.
    LumKnowledgePrivate(LumKnowledge* owner, QObject* parent);
    ~LumKnowledgePrivate() override;

    /// Posts one page request unless one is already waiting; GUI thread only.
    void postRequest();
    /// Makes the thread end by itself soon: wakes every wait and aborts the exchange under way. Any thread.
    void stop();
    /// Lets a worker that has not ended yet end on its own and delete itself then, when its panel cannot wait for
    /// it; the library stays loaded in the process from then on, since the thread still runs its code, and a host
    /// that ends meanwhile waits for it (2 s at most) as its application object is destroyed. GUI thread.
    void releaseWhenFinished();
    /// Says that the panel's constructor is done: the first answer's pause starts only then, so that no answer
    /// comes sooner after the factory returns than the pause. GUI thread.
    void panelBuilt();

    /// The articles the panel's rows were last filled with (see pageArrived()); GUI thread only.
    QList<MSG_INFO> articlesInRows;

Q_SIGNALS:
    /// A page's articles as soon as they are decoded, before the pause that comes ahead of runFinished(): the
    /// panel fills its rows meanwhile, out of sight behind the loading page. Not for an empty page.
    void pageArrived(const QVariant& articles);
    void runFinished(const QVariant&, const QString& moreUrl);

protected:
    void run() override;

private:
    /// The request loop; returns when stop() was called.
    void serveRequests();
    /// Sleeps up to @p ms; false when stop() came first.
    bool pause(int ms);
    /// Takes this worker out of the count of those not yet ended, once; at the end of run() or in the destructor.
    void countAsEnded();
    /// Waits until panelBuilt() was called; false when stop() came first.
    bool waitForPanel();

    LumKnowledge* q_ptr;
    int m_pageCount; // worker thread only, once started
    int m_pageNum; // worker thread only, once started
    // Requests posted and not yet taken up; always equal to the permits of m_semaphore that stand for requests,
    // because the worker takes a permit for every request it serves.
    QAtomicInt m_pendingCount;
    QSemaphore m_semaphore;
    QAtomicInt
        m_counted; // 1 while counted among the workers not yet ended; atomic, as run() and the destructor take it

    // The kept connection: used and closed on the worker thread only; stop() aborts it from the GUI thread.
    LumSession m_session;
    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake; // with m_pauseLock, wakes pause() when stop() is called
    bool m_panelBuilt = false; // guarded by m_pauseLock; m_pauseWake tells the worker when it is set
};

#endif
