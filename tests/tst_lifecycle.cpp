// Many panels built and destroyed against the stand-in: every worker thread ends, and (under LeakSanitizer, see
// scripts/sanitizers.sh) nothing that a panel allocated outlives it.
#include "answerspy.h"
#include "lumknowledge.h"
#include "panelprobe.h"
#include "service/lumknowledgeprivate.h"
#include "service/lumsystemproxy.h"
#include "standinservice.h"
#include "testlog.h"

#include <QtCore/QDir>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
// needs windows.h first
#include <tlhelp32.h>
#endif

namespace {

constexpr int kAnswerTimeoutMs = 10000;
// Threads that have returned from run() are reaped by the system shortly after; this only bounds the wait.
constexpr int kThreadExitTimeoutMs = 5000;

enum class Moment
{
    RightAfterConstruction,
    AfterFirstAnswer,
    AllAliveAtOnce
};

/// The threads of this process as the system counts them; -1 where it cannot say.
int systemThreadCount()
{
#ifdef Q_OS_WIN
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int count = 0;
    THREADENTRY32 entry {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
#else
    const QDir tasks(QStringLiteral("/proc/self/task"));
    return tasks.exists() ? int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()) : -1;
#endif
}

std::unique_ptr<LumKnowledge> makePanel()
{
    return std::make_unique<LumKnowledge>(nullptr, QStringLiteral("zh"), QStringLiteral("dev-42"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cycle_data();
    void cycle();

private:
    StandinService m_service;
    int m_baselineThreads = -1;
};

void TestLifecycle::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    // Qt's system proxy query, which every worker asks, may start one thread for the whole process (Qt 6 on
    // Linux runs libproxy on a daemon thread of its own); it belongs to Qt, not to a panel, so it is counted in.
    QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(m_service.baseUrl())));
    // So may the library, which asks Qt on one look-up thread that the whole process shares for its life.
    const std::atomic<bool> notAborted { false };
    QVERIFY(LumSystemProxy::forUrl(QUrl(m_service.baseUrl()), LumSystemProxy::kLookupBudgetMs, notAborted).answered);
    m_baselineThreads = systemThreadCount();
    // A count that cannot be read would make every comparison below pass.
    QVERIFY2(m_baselineThreads > 0, "the system does not say how many threads this process has");
    // One panel first: should Qt start a thread of its own for the first panel, the count shows it here.
    {
        LogCapture log;
        auto panel = makePanel();
        AnswerSpy answers(PanelProbe(panel.get()).worker());
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    }
    if (m_baselineThreads >= 0) {
        QTRY_COMPARE_WITH_TIMEOUT(systemThreadCount(), m_baselineThreads, kThreadExitTimeoutMs);
    }
}

void TestLifecycle::cycle_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<int>("panels");

    QTest::newRow("50 panels, each destroyed right after construction") << Moment::RightAfterConstruction << 50;
    QTest::newRow("50 panels, each destroyed after its first answer") << Moment::AfterFirstAnswer << 50;
    QTest::newRow("20 panels alive at once, then destroyed together") << Moment::AllAliveAtOnce << 20;
}

void TestLifecycle::cycle()
{
    QFETCH(Moment, moment);
    QFETCH(int, panels);

    LogCapture log;
    std::vector<std::unique_ptr<LumKnowledge>> alive;
    std::vector<QPointer<LumKnowledgePrivate>> workers;
    // Counted on the worker threads as they end.
    QAtomicInt finishedCount = 0;
    for (int i = 0; i < panels; ++i) {
        auto panel = makePanel();
        LumKnowledgePrivate* worker = PanelProbe(panel.get()).worker();
        QVERIFY(worker);
        workers.emplace_back(worker);
        connect(
            worker, &QThread::finished, this, [&finishedCount] { finishedCount.ref(); }, Qt::DirectConnection);
        if (moment == Moment::AfterFirstAnswer) {
            QTRY_VERIFY_WITH_TIMEOUT(PanelProbe(panel.get()).changeButton()->isEnabled(), kAnswerTimeoutMs);
        }
        if (moment == Moment::AllAliveAtOnce) {
            alive.push_back(std::move(panel));
        }
    }
    if (moment == Moment::AllAliveAtOnce) {
        for (const auto& panel : alive) {
            QTRY_VERIFY_WITH_TIMEOUT(PanelProbe(panel.get()).changeButton()->isEnabled(), kAnswerTimeoutMs);
        }
        alive.clear();
    }

    for (const QPointer<LumKnowledgePrivate>& worker : workers) {
        QTRY_VERIFY(worker.isNull());
    }
    QCOMPARE(finishedCount.loadAcquire(), panels);
    QVERIFY2(log.matching(QStringLiteral("terminat")).isEmpty(), qPrintable(log.joined().left(2000)));
    if (m_baselineThreads >= 0) {
        QTRY_COMPARE_WITH_TIMEOUT(systemThreadCount(), m_baselineThreads, kThreadExitTimeoutMs);
    }
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
