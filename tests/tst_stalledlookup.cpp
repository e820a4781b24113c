// A panel whose worker waits in a name lookup that never ends: destroying it does not wait for the lookup, nor
// terminate the worker, and the host goes on working, with another panel against a service that answers.
#include "lumknowledge.h"
#include "panelprobe.h"
#include "stalledresolver.h"
#include "standinservice.h"
#include "testlog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

#include <memory>

namespace {

constexpr int kAnswerTimeoutMs = 10000;
// How long the worker may take to reach its name lookup after the panel is made.
constexpr int kLookupTimeoutMs = 5000;
// Destroying a panel must not wait for the lookup (libcurl's resolver once was joined, for 2 s and more). This is
// no speed goal (that is in bench/), only far below any wait for the resolver, on a loaded machine too.
constexpr qint64 kPromptDestroyMs = 500;
constexpr int kTickMs = 10;
// The worker itself ends soon after as well, long before the lookup would (30 s): it leaves the resolver's thread
// behind instead of joining it.
constexpr int kWorkerEndTimeoutMs = 5000;

enum Page
{
    LoadingPage = 0,
    ListPage = 1,
};

std::unique_ptr<LumKnowledge> makePanel()
{
    return std::make_unique<LumKnowledge>(nullptr, QStringLiteral("en"), QStringLiteral("dev-42"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

} // namespace

class TestStalledLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void destroyInsideTheLookup_data();
    void destroyInsideTheLookup();

private:
    // Before the stand-in, so that the stand-in's process is started in the namespace of the stall already.
    StalledResolver m_resolver;
    StandinService m_service;
};

void TestStalledLookup::initTestCase()
{
    if (!m_resolver.start()) {
        QSKIP(qPrintable(m_resolver.unavailableReason()));
    }
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
}

void TestStalledLookup::destroyInsideTheLookup_data()
{
    QTest::addColumn<int>("panels");

    QTest::newRow("one panel") << 1;
    QTest::newRow("ten panels, one after another") << 10;
}

void TestStalledLookup::destroyInsideTheLookup()
{
    QFETCH(int, panels);

    LogCapture log;
    // The host's own work on the GUI thread, which must keep its turn.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(kTickMs);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();

    const QString stalledUrl = QStringLiteral("https://%1/").arg(StalledResolver::stalledHost());
    for (int i = 0; i < panels; ++i) {
        qputenv("LUM_KNOWLEDGE_BASE_URL", stalledUrl.toUtf8());
        const int queriesBefore = m_resolver.queriesReceived();
        auto panel = makePanel();
        // A query reached the silent name server: the worker is inside its lookup, which never ends.
        QTRY_VERIFY_WITH_TIMEOUT(m_resolver.queriesReceived() > queriesBefore, kLookupTimeoutMs);
        QCOMPARE(PanelProbe(panel.get()).page(), int(LoadingPage));
        const QPointer<LumKnowledgePrivate> worker = PanelProbe(panel.get()).worker();
        QVERIFY(worker);

        QElapsedTimer clock;
        clock.start();
        panel.reset();
        const qint64 elapsedMs = clock.elapsed();
        QVERIFY2(elapsedMs < kPromptDestroyMs,
            qPrintable(QStringLiteral("panel %1 took %2 ms to destroy").arg(i + 1).arg(elapsedMs)));
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), kWorkerEndTimeoutMs);
    }
    QVERIFY2(log.matching(QStringLiteral("terminat")).isEmpty(), qPrintable(log.joined().left(2000)));
    // Closing the panel is no failure of the service: nothing louder than the exchange's debug line.
    for (const LogCapture::Line& line : log.taken()) {
        QVERIFY2(line.type == QtDebugMsg || line.type == QtInfoMsg, qPrintable(line.text.left(2000)));
    }

    const int ticksBefore = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks > ticksBefore, kAnswerTimeoutMs);

    // The same host, a panel against a service that answers: its page comes as always.
    qputenv("LUM_KNOWLEDGE_BASE_URL", m_service.baseUrl().toUtf8());
    auto next = makePanel();
    const PanelProbe probe(next.get());
    QTRY_COMPARE_WITH_TIMEOUT(probe.page(), int(ListPage), kAnswerTimeoutMs);
    QVERIFY(probe.list()->count() > 0);
    QVERIFY2(log.matching(QStringLiteral("terminat")).isEmpty(), qPrintable(log.joined().left(2000)));
}

QTEST_MAIN(TestStalledLookup)
#include "tst_stalledlookup.moc"
