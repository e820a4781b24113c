// The panel's fetch worker: one thread per panel that queries pages of the knowledge list.
#ifndef LUMKNOWLEDGEPRIVATE_H
#define LUMKNOWLEDGEPRIVATE_H

#include "lumsession.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QSemaphore>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QVariant>

#include <condition_variable>
#include <mutex>

class LumKnowledge;

/// One help article of a result page.
struct MSG_INFO
{
    QString title;
    QString urlLink;
};
Q_DECLARE_METATYPE(MSG_INFO)

/// Asks the service for page @p pageNum; true when a page with at least one article came back.
bool getListKnowledgeStore(
    QList<MSG_INFO>& list, int pageNum, int& pageCount, QString& moreUrl, LumSession* session = nullptr);
// A page holds twelve articles. A reply may hold more, and they are shown, up to this: one widget per entry, and
// Qt paints sibling widgets recursively, so tens of thousands would overflow the host's stack (1 MiB on Windows)
// and each costs the host's GUI thread time.
constexpr int kMaxArticles = 50;
// The list shows a title in one 180-pixel row and its tool tip in a few lines; the rest of a longer one is cut, so
// that a title of megabytes costs the GUI thread nothing when it is shown or hovered.
constexpr int kMaxTitleLength = 300;

/// Decodes the content of a knowledge list reply; true when @p list holds at least one record afterwards. Takes
/// at most kMaxArticles records, each title made plain (plainTitle()).
bool parseKnowledgeList(const QString& content, QList<MSG_INFO>& list, int& pageCount, QString& moreUrl);
/// A title from the service as one plain line: control characters become blanks, bidirectional controls are
/// dropped (they would reorder the row), and it is cut to kMaxTitleLength characters.
QString plainTitle(const QString& title);
/// The request body of page @p pageNum for the given tenant and category.
QString knowledgeListBody(int pageNum, const QString& tenantCode, const QString& categoryCode);

class LumKnowledgePrivate : public QThread
{
    Q_OBJECT
    Q_DECLARE_PUBLIC(LumKnowledge)

public:
    static constexpr int kPageSize = 12;
    static constexpr int kRequestTimeoutSeconds = 30;
    // Pauses around each answer; the panel's destructor cuts them short.
    static constexpr int kPauseBeforeAnswerMs = 100;
    static constexpr int kPauseAfterAnswerMs = 50;

    explicit LumKnowledgePrivate(LumKnowledge* owner);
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
