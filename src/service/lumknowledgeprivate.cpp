// The fetch worker's loop, the knowledge list query and the decoder of its reply.
#include "lumknowledgeprivate.h"

#include "log/lumloghandover.h"
#include "lumknowledge.h"
#include "lumknowledgehttp.h"
#include "lummodulepin.h"
#include "lumsystemproxy.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <chrono>
#include <new>
#include <thread>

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
constexpr char kListEndpoint[] = "rest/v1/knowledgeStore/getListKnowledgeStore";
// How long a host that ends waits for the workers its panels handed over, and then for a system proxy look-up in
// flight: the window is gone by then, and a worker or look-up that still ran while the application and the
// libraries' globals are torn down could crash the host on its way out.
constexpr unsigned long kExitWaitMs = 2000;
// How late a timed wait on a condition variable may end: MinGW's threads round its time up to whole milliseconds
// twice over (2 ms late under Wine, every time), which a pause would add to every answer. The pause waits that
// much less and sleeps the rest.
constexpr std::chrono::milliseconds kTimedWaitLateness(2);

// Workers made and not yet ended (run() returned, or destroyed unstarted); one still running as the application
// ends writes no more lines, and the application's end says so.
QAtomicInt workersNotEnded;

// Workers handed over by their panels; GUI thread only.
QList<QPointer<LumKnowledgePrivate>>& releasedWorkers()
{
    static QList<QPointer<LumKnowledgePrivate>> workers;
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

// Runs as the host's application object is destroyed, before anything it owns is.
void waitForReleasedWorkers()
{
    const QList<QPointer<LumKnowledgePrivate>> workers = releasedWorkers();
    releasedWorkers().clear();
    for (const QPointer<LumKnowledgePrivate>& worker : workers) {
        // Only waited for: one that does not end even now is left alone, never terminated, and none is deleted
        // here, as the process frees its memory anyway.
        if (worker && worker->isRunning()) {
            worker->wait(kExitWaitMs);
        }
    }
}

QCoreApplication* preparedApplication = nullptr; // GUI thread only

void atApplicationEnd()
{
    preparedApplication = nullptr;
    waitForReleasedWorkers();
    LumSystemProxy::finishLookUpForExit(kExitWaitMs);
    const int stillRunning = workersNotEnded.loadAcquire();
    if (stillRunning > 0) {
        writeLog(3,
            QStringLiteral("LumKnowledge: panel workers still running as the application ends: %1; their further "
                           "diagnostic lines are dropped")
                .arg(stillRunning));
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
    qAddPostRoutine(&atApplicationEnd);
}
} // namespace

QString knowledgeListBody(int pageNum, const QString& tenantCode, const QString& categoryCode)
{
    QJsonObject request;
    request.insert(QStringLiteral("pageNum"), pageNum);
    request.insert(QStringLiteral("pageSize"), LumKnowledgePrivate::kPageSize);
    request.insert(QStringLiteral("tenantCode"), tenantCode);
    request.insert(QStringLiteral("categoryCode"), categoryCode);
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

bool getListKnowledgeStore(QList<MSG_INFO>& list, int pageNum, int& pageCount, QString& moreUrl, LumSession* session)
{
    // One copy serves body and headers, so a panel built meanwhile cannot mix its strings into this request.
    const ServiceParams params = serviceParams();
    const QString body = knowledgeListBody(pageNum, params.tenantCode, params.thirdAppId);
    const QString url = knowledgeBaseUrl() + QLatin1String(kListEndpoint);
    QString content;
    const QStringList headers = buildRequestHeaders(params);
    if (LumKnowledgeHttp::sendbyHttpPost(
            url, body, content, headers, LumKnowledgePrivate::kRequestTimeoutSeconds, session)
        != 1) {
        return false;
    }
    return parseKnowledgeList(content, list, pageCount, moreUrl);
}

bool parseKnowledgeList(const QString& content, QList<MSG_INFO>& list, int& pageCount, QString& moreUrl)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (document.isNull() || error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("pageCount")) || !object.contains(QLatin1String("list"))) {
        return false;
    }
    pageCount = object.value(QLatin1String("pageCount")).toInt(0);
    moreUrl = object.value(QLatin1String("seeMoreUrl")).toString();
    const QJsonArray articles = object.value(QLatin1String("list")).toArray();
    for (const QJsonValue& value : articles) {
        if (list.size() >= kMaxArticles) {
            break;
        }
        const QJsonObject article = value.toObject();
        if (article.contains(QLatin1String("title")) && article.contains(QLatin1String("urlLink"))) {
            list.append({ plainTitle(article.value(QLatin1String("title")).toString()),
                article.value(QLatin1String("urlLink")).toString() });
        }
    }
    return !list.isEmpty();
}

QString plainTitle(const QString& title)
{
    QString plain;
    plain.reserve(qMin(title.size(), kMaxTitleLength + 1));
    for (const QChar c : title) {
        const char16_t code = c.unicode();
        // A title is shown in the direction of its own letters.
        if (isDirectionControl(code)) {
            continue;
        }
        if (plain.size() == kMaxTitleLength) {
            // Cut between whole characters: a surrogate pair stays together or goes together.
            if (plain.at(plain.size() - 1).isHighSurrogate()) {
                plain.chop(1);
            }
            plain.append(QChar(0x2026));
            break;
        }
        plain.append(isControlCharacter(code) ? QChar(QLatin1Char(' ')) : c);
    }
    return plain;
}

LumKnowledgePrivate::LumKnowledgePrivate(LumKnowledge* owner)
    : QThread(owner)
    , q_ptr(owner)
    , m_pageCount(0)
    , m_pageNum(1)
    , m_pendingCount(0)
    , m_semaphore(0)
    , m_counted(1)
{
    workersNotEnded.ref();
    prepareApplicationEnd();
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
        workersNotEnded.deref();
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
    releasedWorkers().removeAll(nullptr);
    releasedWorkers().append(this);
    keepUntilProcessEnds(this);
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
