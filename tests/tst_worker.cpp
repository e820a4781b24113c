// The fetch worker as the panel drives it: the page walk, failures, the request handshake, stopping the thread,
// and several panels in one process.
#include "answerspy.h"
#include "log/lumlog.h"
#include "log/lumloghandover.h"
#include "lumknowledge.h"
#include "panelprobe.h"
#include "service/lumknowledgeprivate.h"
#include "standinservice.h"
#include "testlog.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <memory>

namespace {

constexpr int kAnswerTimeoutMs = 10000;
// Destroying a panel cuts its exchange short: the destructor returns in a few milliseconds, on Linux and under
// Wine alike. A wake-up that only comes with libcurl's next progress call (up to a second while a transfer idles),
// or a socket shutdown that Winsock is slow to pass on (over 100 ms under Wine), must not pass for it; the bound
// still leaves a loaded machine ample room.
#if defined(__SANITIZE_ADDRESS__)
// Except under AddressSanitizer, which unwinds a whole stack the slow way at every allocation and free (the suite
// runs it so, to match Qt's leak suppressions): tearing down the panel's widgets alone then takes up to a hundred
// milliseconds on a loaded machine. A lost wake-up still costs a second.
constexpr qint64 kPromptDestroyMs = 300;
#else
constexpr qint64 kPromptDestroyMs = 100;
#endif
constexpr char kListEndpoint[] = "rest/v1/knowledgeStore/getListKnowledgeStore";
constexpr char kLogTag[] = "(50) [LumKnowledgeHttp::sendbyHttpPost]";

QJsonObject envelope(int pageCount, int articles)
{
    QJsonArray list;
    for (int i = 0; i < articles; ++i) {
        list.append(QJsonObject { { QStringLiteral("title"), QStringLiteral("Scripted %1").arg(i) },
            { QStringLiteral("urlLink"), QStringLiteral("https://help.example.com/s/%1").arg(i) } });
    }
    return QJsonObject { { QStringLiteral("envelope"),
        QJsonObject { { QStringLiteral("pageCount"), pageCount }, { QStringLiteral("list"), list },
            { QStringLiteral("seeMoreUrl"), QStringLiteral("https://help.example.com/more") } } } };
}

QJsonObject errorEnvelope()
{
    return QJsonObject { { QStringLiteral("json"),
        QJsonObject {
            { QStringLiteral("code"), 503 }, { QStringLiteral("message"), QStringLiteral("Service busy") } } } };
}

QList<int> requestedPages(StandinService& service)
{
    QList<int> pages;
    const QJsonArray requests = service.requests();
    for (const QJsonValue& request : requests) {
        const QJsonDocument body
            = QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8());
        pages.append(body.object().value(QStringLiteral("pageNum")).toInt());
    }
    return pages;
}

// The id that a worker's lines start with, as the worker itself reads it when it answers.
class WorkerThreadId
{
public:
    explicit WorkerThreadId(LumKnowledgePrivate* worker)
    {
        QObject::connect(
            worker, &LumKnowledgePrivate::runFinished, worker,
            [this] {
                QMutexLocker locker(&m_lock);
                m_id = QString::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
            },
            Qt::DirectConnection);
    }
    /// Empty until the worker has answered.
    QString value() const
    {
        QMutexLocker locker(&m_lock);
        return m_id;
    }

private:
    mutable QMutex m_lock;
    QString m_id; // written on the worker, read on the test's thread; guarded by m_lock
};

std::unique_ptr<LumKnowledge> makePanel(
    const QString& tenant = QStringLiteral("CN.NORR.GROUP"), const QString& appId = QStringLiteral("app-7"))
{
    return std::make_unique<LumKnowledge>(
        nullptr, QStringLiteral("en"), QStringLiteral("dev-42"), QString(), tenant, QStringLiteral("zhang.san"), appId);
}

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void pageWalkWrapsToFirst();
    void failureKeepsCursor();
    void pageCountFromReplies_data();
    void pageCountFromReplies();
    void clickRightAfterAnswerIsAnswered();
    void rowsFilledOutOfSightDuringThePause();
    void destroyWhile_data();
    void destroyWhile();
    void unstartedWorkerStopsCleanly();
    void panelsShareParameters();
    void linesReachHandlerOnGuiThread();
    void linesWaitWhileGuiThreadIsBusy();

private:
    StandinService m_service;
};

void TestWorker::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
}

void TestWorker::init()
{
    QVERIFY(m_service.clear());
    QVERIFY(m_service.setArticleCount(36));
}

void TestWorker::pageWalkWrapsToFirst()
{
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    QCOMPARE(probe.page(), 0);
    QVERIFY(!probe.changeButton()->isEnabled());
    AnswerSpy answers(probe.worker());

    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), 1);
    QCOMPARE(probe.list()->count(), 12);
    for (int expected = 2; expected <= 4; ++expected) {
        probe.changeButton()->click();
        QCOMPARE(probe.page(), 0);
        QVERIFY(!probe.changeButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), expected, kAnswerTimeoutMs);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
    }
    QCOMPARE(requestedPages(m_service), (QList<int> { 1, 2, 3, 1 }));
    QCOMPARE(probe.page(), 1);
}

void TestWorker::failureKeepsCursor()
{
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    WorkerThreadId workerId(probe.worker());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());

    QVERIFY(m_service.script({ errorEnvelope() }));
    // The whole line, with the worker's own thread id in front: it reaches QtTest's handler on this thread, and a
    // pattern is not needed to match it.
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(QStringLiteral("[%1]:LumKnowledge: the knowledge list request failed, the panel shows its empty "
                                  "page: the service answered code 503: Service busy; url = %2 (once an hour per "
                                  "kind of failure)")
                       .arg(workerId.value(), m_service.baseUrl() + QLatin1String(kListEndpoint))));
    probe.changeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), 2);
    QCOMPARE(answers.at(1).at(0).value<QList<MSG_INFO>>().size(), 0);
    QCOMPARE(answers.at(1).at(1).toString(), QString());
    // The old entries stay behind the empty page.
    QCOMPARE(probe.list()->count(), 12);

    probe.changeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 3, kAnswerTimeoutMs);
    QTRY_COMPARE(probe.page(), 1);
    QCOMPARE(requestedPages(m_service), (QList<int> { 1, 2, 2 }));
}

void TestWorker::pageCountFromReplies_data()
{
    QTest::addColumn<QJsonArray>("replies");
    QTest::addColumn<QList<int>>("pages");

    QTest::newRow("page count 0 always asks for page 1")
        << QJsonArray { envelope(0, 2), envelope(0, 2), envelope(0, 2) } << QList<int> { 1, 1, 1 };
    QTest::newRow("a lower page count wraps the next request")
        << QJsonArray { envelope(5, 1), envelope(1, 1), envelope(1, 1) } << QList<int> { 1, 2, 1 };
}

void TestWorker::pageCountFromReplies()
{
    QFETCH(QJsonArray, replies);
    QFETCH(QList<int>, pages);

    QVERIFY(m_service.script(replies));
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    for (int expected = 1; expected <= replies.size(); ++expected) {
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), expected, kAnswerTimeoutMs);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
        if (expected < replies.size()) {
            probe.changeButton()->click();
        }
    }
    QCOMPARE(requestedPages(m_service), pages);
}

void TestWorker::clickRightAfterAnswerIsAnswered()
{
    // Each click lands while the worker is still in its pause after the answer it has just given.
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    int clicks = 0;
    connect(
        probe.worker(), &LumKnowledgePrivate::runFinished, this,
        [&] {
            if (clicks < 4 && probe.changeButton()->isEnabled()) {
                ++clicks;
                probe.changeButton()->click();
            }
        },
        Qt::QueuedConnection);
    AnswerSpy answers(probe.worker());

    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 5, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(clicks, 4);
    QCOMPARE(probe.page(), 1);
    QCOMPARE(requestedPages(m_service), (QList<int> { 1, 2, 3, 1, 2 }));

    // And the click after all of them still gets its answer.
    probe.changeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 6, kAnswerTimeoutMs);
    QTRY_COMPARE(probe.page(), 1);
}

namespace {
QStringList rowTitles(const PanelProbe& probe)
{
    QStringList titles;
    for (int row = 0; row < probe.list()->count(); ++row) {
        titles.append(probe.list()
                          ->itemWidget(probe.list()->item(row))
                          ->findChild<QPushButton*>(QStringLiteral("KnowledgeListItemBtn"))
                          ->accessibleName());
    }
    return titles;
}

QStringList titlesOf(const QVariant& answer)
{
    QStringList titles;
    for (const MSG_INFO& info : answer.value<QList<MSG_INFO>>()) {
        titles.append(info.title);
    }
    return titles;
}
} // namespace

void TestWorker::rowsFilledOutOfSightDuringThePause()
{
    // What the panel shows when a page has arrived and its pause still runs: after the panel's own handler.
    struct Seen
    {
        int page = -1;
        bool changeEnabled = true;
        QStringList titles;
    };
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    QList<Seen> seen;
    connect(probe.worker(), &LumKnowledgePrivate::pageArrived, this, [&] {
        seen.append({ probe.page(), probe.changeButton()->isEnabled(), rowTitles(probe) });
    });
    AnswerSpy answers(probe.worker());

    for (int round = 1; round <= 2; ++round) {
        if (round > 1) {
            probe.changeButton()->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), round, kAnswerTimeoutMs);
        QCOMPARE(seen.size(), round);
        const QStringList answered = titlesOf(answers.at(round - 1).first());
        QCOMPARE(answered.size(), 12);
        // The rows held the new page behind the loading page, with Change still off.
        QCOMPARE(seen.last().page, 0);
        QVERIFY(!seen.last().changeEnabled);
        QCOMPARE(seen.last().titles, answered);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
        QCOMPARE(probe.page(), 1);
        QCOMPARE(rowTitles(probe), answered);
    }
    QVERIFY(titlesOf(answers.at(0).first()) != titlesOf(answers.at(1).first()));
}

void TestWorker::destroyWhile_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("waitForAnswer");
    // The reply is the second one, played on the connection that the first answer left open.
    QTest::addColumn<bool>("onKeptConnection");

    const QJsonObject never { { QStringLiteral("action"), QStringLiteral("never") } };
    const QJsonObject slow { { QStringLiteral("delay_ms"), 20000 },
        { QStringLiteral("action"), QStringLiteral("normal") } };
    QTest::newRow("waiting for a request after an answer")
        << QJsonObject { { QStringLiteral("action"), QStringLiteral("normal") } } << true << false;
    QTest::newRow("inside an exchange that never answers") << never << false << false;
    QTest::newRow("inside a slow exchange") << slow << false << false;
    QTest::newRow("inside a drip-fed reply")
        << QJsonObject { { QStringLiteral("action"), QStringLiteral("drip") }, { QStringLiteral("interval_ms"), 500 } }
        << false << false;
    QTest::newRow("right after the reply, in the pauses")
        << QJsonObject { { QStringLiteral("action"), QStringLiteral("normal") } } << false << false;
    QTest::newRow("kept connection idle, after a second answer")
        << QJsonObject { { QStringLiteral("action"), QStringLiteral("normal") } } << true << true;
    QTest::newRow("inside a never-answered exchange on the kept connection") << never << false << true;
    QTest::newRow("inside a slow exchange on the kept connection") << slow << false << true;
}

void TestWorker::destroyWhile()
{
    QFETCH(QJsonObject, reply);
    QFETCH(bool, waitForAnswer);
    QFETCH(bool, onKeptConnection);

    const int answersFirst = onKeptConnection ? 1 : 0;
    QJsonArray replies { reply };
    if (onKeptConnection) {
        replies.prepend(QJsonObject { { QStringLiteral("action"), QStringLiteral("normal") } });
    }
    QVERIFY(m_service.script(replies));
    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    QPointer<LumKnowledgePrivate> worker = probe.worker();
    AnswerSpy answers(worker.data());
    QSignalSpy finished(worker.data(), &QThread::finished);
    if (onKeptConnection) {
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
        probe.changeButton()->click();
    }
    if (waitForAnswer) {
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), answersFirst + 1, kAnswerTimeoutMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requests().size(), answersFirst + 1, kAnswerTimeoutMs);
    }
    if (onKeptConnection) {
        const QJsonArray requests = m_service.requests();
        QCOMPARE(StandinService::connectionId(requests.at(1).toObject()),
            StandinService::connectionId(requests.at(0).toObject()));
    }

    QElapsedTimer destroying;
    destroying.start();
    panel.reset();
    const qint64 destroyMs = destroying.elapsed();
    QTRY_VERIFY(worker.isNull());
    QTRY_COMPARE(finished.count(), 1);
    // The worker ended by itself: the destructor never had to fall back on cancelling the thread.
    QVERIFY2(log.matching(QStringLiteral("terminat")).isEmpty(), qPrintable(log.joined()));
    QVERIFY2(destroyMs < kPromptDestroyMs, qPrintable(QStringLiteral("the destructor took %1 ms").arg(destroyMs)));
}

void TestWorker::unstartedWorkerStopsCleanly()
{
    {
        LumKnowledgePrivate worker(nullptr, nullptr);
        AnswerSpy answers(&worker);
        worker.start();
        worker.stop();
        QVERIFY(worker.wait(5000));
        // An answer would have been queued by now; delivering what is queued shows there is none.
        QCoreApplication::processEvents();
        QCOMPARE(answers.count(), 0);
    }

    LumKnowledgePrivate neverStarted(nullptr, nullptr);
    QVERIFY(!neverStarted.isRunning());
}

void TestWorker::panelsShareParameters()
{
    auto first = makePanel(QStringLiteral("CN.NORR.GROUP"), QStringLiteral("first-app"));
    PanelProbe firstProbe(first.get());
    AnswerSpy firstAnswers(firstProbe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(firstAnswers.count(), 1, kAnswerTimeoutMs);

    auto second = makePanel(QStringLiteral("TH.NORR.GROUP"), QStringLiteral("second-app"));
    PanelProbe secondProbe(second.get());
    AnswerSpy secondAnswers(secondProbe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(secondAnswers.count(), 1, kAnswerTimeoutMs);
    QVERIFY(firstProbe.worker() != secondProbe.worker());

    QTRY_VERIFY(firstProbe.changeButton()->isEnabled());
    firstProbe.changeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(firstAnswers.count(), 2, kAnswerTimeoutMs);

    const QJsonArray requests = m_service.requests();
    QCOMPARE(requests.size(), 3);
    QStringList tenants;
    for (const QJsonValue& request : requests) {
        tenants.append(QString::fromLatin1(StandinService::header(request.toObject(), "X-TenantCode")));
        QVERIFY(request.toObject().value(QStringLiteral("signature_valid")).toBool());
    }
    // The first panel's worker now speaks with the second panel's strings; its own cursor went on to page 2.
    QCOMPARE(tenants,
        (QStringList {
            QStringLiteral("CN.NORR.GROUP"), QStringLiteral("TH.NORR.GROUP"), QStringLiteral("TH.NORR.GROUP") }));
    QCOMPARE(requestedPages(m_service), (QList<int> { 1, 1, 2 }));
    QVERIFY(requests.at(2).toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("second-app")));
}

void TestWorker::linesReachHandlerOnGuiThread()
{
    // One line per request, a failure's warning after its request's line: all reach the host's handler on the GUI
    // thread, in the order written, each led by the id of the worker that wrote it.
    const QJsonObject normal { { QStringLiteral("action"), QStringLiteral("normal") } };
    const QJsonObject failure { { QStringLiteral("json"),
        QJsonObject {
            { QStringLiteral("code"), 504 }, { QStringLiteral("message"), QStringLiteral("Gateway busy") } } } };
    QVERIFY(m_service.script({ normal, failure, normal }));
    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    WorkerThreadId workerId(probe.worker());
    AnswerSpy answers(probe.worker());
    for (int expected = 1; expected <= 3; ++expected) {
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), expected, kAnswerTimeoutMs);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
        if (expected < 3) {
            probe.changeButton()->click();
        }
    }

    const QString guiId = QString::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    QVERIFY(!workerId.value().isEmpty());
    QVERIFY(workerId.value() != guiId);
    QStringList kinds;
    for (const LogCapture::Line& line : log.taken()) {
        const bool request = line.text.contains(QLatin1String(kLogTag));
        if (!request && !line.text.contains(QLatin1String("LumKnowledge: the knowledge list request failed"))) {
            continue;
        }
        QCOMPARE(line.thread, QThread::currentThread());
        QVERIFY2(line.text.startsWith(QStringLiteral("[%1]:").arg(workerId.value())), qPrintable(line.text));
        kinds.append(request ? QStringLiteral("request") : QStringLiteral("warning"));
    }
    QCOMPARE(kinds,
        (QStringList { QStringLiteral("request"), QStringLiteral("request"), QStringLiteral("warning"),
            QStringLiteral("request") }));
}

void TestWorker::linesWaitWhileGuiThreadIsBusy()
{
    // A host whose GUI thread handles no events for a while: the writer on another thread goes on unheld, its
    // lines wait (a bounded number of them) and come in order once the GUI thread handles events again, and
    // those beyond the bound are counted in one warning after them.
    const LumKnowledgePrivate worker(nullptr, nullptr); // the hand-over is open while a panel's worker exists
    LogCapture log;
    constexpr int kBeyondBound = 10;
    QString writerId;
    std::unique_ptr<QThread> writer(QThread::create([&writerId] {
        writerId = QString::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
        for (int i = 0; i < kMaxWaitingLogLines + kBeyondBound; ++i) {
            writeLog(1, QStringLiteral("line %1").arg(i));
        }
    }));
    writer->start();
    QVERIFY(writer->wait(kAnswerTimeoutMs));
    QCOMPARE(log.taken().size(), 0);

    QTRY_COMPARE(log.taken().size(), kMaxWaitingLogLines + 1);
    const QVector<LogCapture::Line> lines = log.taken();
    for (int i = 0; i < kMaxWaitingLogLines; ++i) {
        QCOMPARE(lines.at(i).text, QStringLiteral("[%1]:line %2").arg(writerId).arg(i));
        QCOMPARE(lines.at(i).thread, QThread::currentThread());
    }
    QCOMPARE(lines.last().type, QtWarningMsg);
    QVERIFY2(
        lines.last().text.contains(
            QStringLiteral("LumKnowledge: %1 diagnostic lines of the panels' workers were dropped").arg(kBeyondBound)),
        qPrintable(lines.last().text));
}

QTEST_MAIN(TestWorker)
#include "tst_worker.moc"
