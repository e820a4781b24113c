// The system's proxy list (as a PAC script or a Windows desktop gives it): every entry tried in order, DIRECT
// among them, on a connect failure of the one before; the kept connection stays on the entry that worked; a
// look-up that never answers holds the panel no longer than its bound, and never its end.
#include "answerspy.h"
#include "exitwait.h"
#include "lumknowledge.h"
#include "panelprobe.h"
#include "proxyenvironment.h"
#include "service/lumproxyroute.h"
#include "service/lumsystemproxy_testing.h"
#include "standinservice.h"
#include "testlog.h"
#include "tinyproxyservice.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

constexpr int kAnswerTimeoutMs = 20000;
constexpr char kLogTag[] = "(50) [LumKnowledgeHttp::sendbyHttpPost]";
// The stuck look-up's bound and what may come on top of it on a loaded machine; no speed goal.
constexpr int kStuckAnswerTimeoutMs = LumSystemProxy::kLookupBudgetMs + 5000;
// Destroying a panel that waits for the look-up must not wait for it; far below the look-up's bound.
constexpr qint64 kPromptDestroyMs = 500;

// The host whose system proxy look-up is stuck as its application ends.
constexpr char kStuckLookUpHostMode[] = "--host-with-stuck-look-up";
constexpr char kLookUpEndTag[] = "LOOK-UP HOST ENDED IN";
// One run of that host, its 2 s wait and its start and end.
constexpr int kHostRunBoundMs = 20000;

enum Page
{
    LoadingPage = 0,
    ListPage = 1,
    EmptyPage = 2,
};

// An entry of the scripted list: a proxy by its role, or DIRECT.
enum class Entry
{
    Direct,
    Unreachable,
    Working,
    Refusing,
};

std::unique_ptr<LumKnowledge> makePanel()
{
    return std::make_unique<LumKnowledge>(nullptr, QStringLiteral("en"), QStringLiteral("dev-42"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

} // namespace

Q_DECLARE_METATYPE(QList<Entry>)

class TestProxyList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void entriesInOrder_data();
    void entriesInOrder();
    void oneLookupForThePanelsOfTheProcess();
    void stuckLookup();
    void applicationEndWaitsForLookUp();
    void directKeptAfterTheCap_data();
    void directKeptAfterTheCap();
    void directAfterALongListReached();
    void applicationEndSaysLookUpLeftBehind();

private:
    QNetworkProxy proxyFor(Entry entry) const;
    QString described(Entry entry) const;

    StandinService m_service;
    TinyproxyService m_working;
    TinyproxyService m_refusing { TinyproxyService::Mode::RefusesConnect };
    quint16 m_unreachablePort = 0;
    ProxyEnvironmentGuard m_proxyEnvironment;
};

QNetworkProxy TestProxyList::proxyFor(Entry entry) const
{
    switch (entry) {
    case Entry::Direct:
        return QNetworkProxy(QNetworkProxy::NoProxy);
    case Entry::Unreachable:
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_unreachablePort);
    case Entry::Working:
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_working.port());
    case Entry::Refusing:
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_refusing.port());
    }
    return {};
}

QString TestProxyList::described(Entry entry) const
{
    const QNetworkProxy proxy = proxyFor(entry);
    return entry == Entry::Direct
        ? QStringLiteral("DIRECT")
        : QStringLiteral("the proxy 127.0.0.1:%1 from the system's proxy settings").arg(proxy.port());
}

void TestProxyList::initTestCase()
{
    if (!TinyproxyService::isAvailable()) {
        QSKIP("tinyproxy was not found when the build was configured (scripts/setup-debian.sh installs it)");
    }
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    QVERIFY2(m_working.start(&error), qPrintable(error));
    QVERIFY2(m_refusing.start(&error), qPrintable(error));
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_unreachablePort = probe.serverPort();
}

void TestProxyList::init()
{
    // The list comes from the system's settings only where the environment names no proxy.
    ProxyEnvironmentGuard::unsetAll();
    QVERIFY(m_service.clear());
    QVERIFY(m_service.setArticleCount(36));
}

void TestProxyList::cleanup()
{
    LumSystemProxy::setQueryForTesting({});
    m_proxyEnvironment.restore();
}

void TestProxyList::cleanupTestCase()
{
    LumSystemProxy::setQueryForTesting({});
}

void TestProxyList::entriesInOrder_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<int>("page");
    // The entries that could not be reached, each logged with the one tried next.
    QTest::addColumn<int>("passedOver");
    // Whether the answer came through the working tinyproxy.
    QTest::addColumn<bool>("tunnelled");

    QTest::newRow("a proxy that is down, then one that works")
        << QList<Entry> { Entry::Unreachable, Entry::Working } << int(ListPage) << 1 << true;
    QTest::newRow("a proxy that is down, then DIRECT")
        << QList<Entry> { Entry::Unreachable, Entry::Direct } << int(ListPage) << 1 << false;
    QTest::newRow("two proxies down, then DIRECT")
        << QList<Entry> { Entry::Unreachable, Entry::Unreachable, Entry::Direct } << int(ListPage) << 2 << false;
    QTest::newRow("DIRECT first") << QList<Entry> { Entry::Direct, Entry::Working } << int(ListPage) << 0 << false;
    QTest::newRow("the one proxy is down") << QList<Entry> { Entry::Unreachable } << int(EmptyPage) << 0 << false;
    // A proxy that answered is no connect failure: its refusal is the answer, whatever comes after it.
    QTest::newRow("a proxy that refuses the tunnel is not passed over")
        << QList<Entry> { Entry::Refusing, Entry::Working } << int(EmptyPage) << 0 << false;
}

void TestProxyList::entriesInOrder()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(int, page);
    QFETCH(int, passedOver);
    QFETCH(bool, tunnelled);

    QList<QNetworkProxy> answer;
    for (const Entry entry : entries) {
        answer.append(proxyFor(entry));
    }
    LumSystemProxy::setQueryForTesting([answer](const QUrl&) { return answer; });
    const int connectsBefore = m_working.connectRequests(m_service.port());

    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), page);
    QCOMPARE(m_service.requests().size(), page == ListPage ? 1 : 0);
    QCOMPARE(m_working.connectRequests(m_service.port()) - connectsBefore, tunnelled ? 1 : 0);

    const auto notes = log.matching(QStringLiteral(" could not be reached: "));
    QCOMPARE(notes.size(), passedOver);
    for (int i = 0; i < passedOver; ++i) {
        const QString expected = QStringLiteral("LumKnowledge: %1 (%2 of %3) could not be reached: ")
                                     .arg(described(entries.at(i)))
                                     .arg(i + 1)
                                     .arg(entries.size());
        QVERIFY2(notes.at(i).text.contains(expected), qPrintable(notes.at(i).text));
        QVERIFY2(notes.at(i).text.endsWith(QStringLiteral("; next: ") + described(entries.at(i + 1))),
            qPrintable(notes.at(i).text));
    }
    QCOMPARE(log.matching(QLatin1String(kLogTag)).size(), 1);

    if (page == ListPage) {
        // The next Change goes the way that worked, on the connection it left: no entry is tried again.
        log.clear();
        probe.changeButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, kAnswerTimeoutMs);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
        QCOMPARE(probe.page(), int(ListPage));
        QCOMPARE(log.matching(QStringLiteral(" could not be reached: ")).size(), 0);
        QCOMPARE(m_service.connections().handshakes, 1);
        QCOMPARE(m_working.connectRequests(m_service.port()) - connectsBefore, tunnelled ? 1 : 0);
    }
}

void TestProxyList::oneLookupForThePanelsOfTheProcess()
{
    std::atomic<int> asked { 0 };
    LumSystemProxy::setQueryForTesting([&asked](const QUrl&) {
        ++asked;
        return QList<QNetworkProxy> { QNetworkProxy(QNetworkProxy::NoProxy) };
    });
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        auto panel = makePanel();
        PanelProbe probe(panel.get());
        AnswerSpy answers(probe.worker());
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
        QCOMPARE(probe.page(), int(ListPage));
    }
    QCOMPARE(asked.load(), 1);
}

namespace {

// A PAC server that accepts and never answers: Qt's look-up does not come back until the test lets it go.
struct StuckQuery
{
    std::shared_ptr<QSemaphore> release = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

    LumSystemProxy::Query query() const
    {
        return [release = release, asked = asked](const QUrl&) {
            ++*asked;
            release->acquire();
            return QList<QNetworkProxy> { QNetworkProxy(QNetworkProxy::NoProxy) };
        };
    }
};

} // namespace

void TestProxyList::stuckLookup()
{
    StuckQuery first;
    StuckQuery second;
    auto letGo = qScopeGuard([&] {
        first.release->release(1000);
        second.release->release(1000);
    });
    LumSystemProxy::setQueryForTesting(first.query());

    LogCapture log;
    {
        auto panel = makePanel();
        PanelProbe probe(panel.get());
        AnswerSpy answers(probe.worker());
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kStuckAnswerTimeoutMs);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
        QCOMPARE(probe.page(), int(EmptyPage));
    }
    const QString step = QStringLiteral("the system's proxy look-up (Qt's systemProxyForQuery) gave no answer within "
                                        "%1 ms")
                             .arg(LumSystemProxy::kLookupBudgetMs);
    const auto warnings = log.matching(QStringLiteral("the knowledge list request failed"));
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().type, QtWarningMsg);
    QVERIFY2(warnings.first().text.contains(step), qPrintable(warnings.first().text));
    QCOMPARE(m_service.requests().size(), 0);

    // A panel destroyed while its worker waits for the look-up ends at once.
    LumSystemProxy::setQueryForTesting(second.query());
    first.release->release(1000);
    {
        auto panel = makePanel();
        PanelProbe probe(panel.get());
        QTRY_COMPARE_WITH_TIMEOUT(second.asked->load(), 1, kAnswerTimeoutMs);
        QCOMPARE(probe.page(), int(LoadingPage));
        QElapsedTimer destroying;
        destroying.start();
        panel.reset();
        QVERIFY2(destroying.elapsed() < kPromptDestroyMs, qPrintable(QString::number(destroying.elapsed())));
    }

    // Once the look-up answers, the next panel gets its list, and the failure is not warned about again.
    second.release->release(1000);
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kStuckAnswerTimeoutMs);
    QCOMPARE(probe.page(), int(ListPage));
    QCOMPARE(log.matching(QStringLiteral("the knowledge list request failed")).size(), 1);
}

void TestProxyList::applicationEndWaitsForLookUp()
{
    // A look-up still inside Qt's (and the system's proxy library's) code as the process tears that down could
    // crash the host on its way out: the application's end waits for it.
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
    QSemaphore release;
    LumSystemProxy::setQueryForTesting([&](const QUrl&) {
        started = true;
        release.acquire();
        finished = true;
        return QList<QNetworkProxy> { QNetworkProxy(QNetworkProxy::NoProxy) };
    });
    LumSystemProxy::ask(QUrl(QStringLiteral("https://exit.example/")));
    QTRY_VERIFY(started.load());
    // Let go only once the wait below is under way.
    std::thread releaser([&release] {
        QThread::msleep(200);
        release.release();
    });
    LumSystemProxy::finishLookUpForExit(kStuckAnswerTimeoutMs);
    const bool finishedBeforeTheEnd = finished.load();
    releaser.join();
    QVERIFY(finishedBeforeTheEnd);
}

namespace {

QList<Entry> unreachable(int count)
{
    QList<Entry> entries;
    for (int i = 0; i < count; ++i) {
        entries.append(Entry::Unreachable);
    }
    return entries;
}

// The host, run as a child process: a panel whose worker asked a look-up that never answers, destroyed, and the
// application's end timed.
int runHostWithStuckLookUp(int argc, char** argv)
{
    QElapsedTimer ending;
    {
        QApplication app(argc, argv);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::fprintf(stdout, "%s\n", qPrintable(text));
            std::fflush(stdout);
        });
        // Never let go, and never destroyed: the look-up thread is still inside the query as the process ends.
        static QSemaphore* const never = new QSemaphore;
        static std::atomic<bool> asked { false };
        LumSystemProxy::setQueryForTesting([](const QUrl&) {
            asked = true;
            never->acquire();
            return QList<QNetworkProxy>();
        });
        auto panel = makePanel();
        if (!QTest::qWaitFor([] { return asked.load(); }, kAnswerTimeoutMs)) {
            return 3;
        }
        ending.start();
        panel.reset();
    }
    std::printf("%s %lld ms\n", kLookUpEndTag, ending.elapsed());
    std::fflush(stdout);
    return 0;
}

} // namespace

void TestProxyList::directKeptAfterTheCap_data()
{
    QTest::addColumn<QList<Entry>>("answer");
    QTest::addColumn<QList<Entry>>("tried");

    const int cap = kMaxProxyRoutes;
    QTest::newRow("as many proxies as the cap") << unreachable(cap) << unreachable(cap);
    QTest::newRow("one proxy more than the cap") << unreachable(cap + 1) << unreachable(cap);
    QTest::newRow("one entry below the cap, then DIRECT") << unreachable(cap - 1) + QList<Entry> { Entry::Direct }
                                                          << unreachable(cap - 1) + QList<Entry> { Entry::Direct };
    QTest::newRow("as many proxies as the cap, then DIRECT")
        << unreachable(cap) + QList<Entry> { Entry::Direct } << unreachable(cap) + QList<Entry> { Entry::Direct };
    QTest::newRow("nine proxies, then DIRECT")
        << unreachable(9) + QList<Entry> { Entry::Direct } << unreachable(cap) + QList<Entry> { Entry::Direct };
    QTest::newRow("nine proxies, DIRECT, then one that works") << unreachable(9)
            + QList<Entry> { Entry::Direct, Entry::Working } << unreachable(cap) + QList<Entry> { Entry::Direct };
    // DIRECT within the cap stays in its place; no second one comes after the cut.
    QTest::newRow("DIRECT second, a long list after it")
        << QList<Entry> { Entry::Working, Entry::Direct } + unreachable(cap) + QList<Entry> { Entry::Direct }
        << QList<Entry> { Entry::Working, Entry::Direct } + unreachable(cap - 2);
}

void TestProxyList::directKeptAfterTheCap()
{
    QFETCH(QList<Entry>, answer);
    QFETCH(QList<Entry>, tried);

    QList<QNetworkProxy> proxies;
    for (const Entry entry : qAsConst(answer)) {
        proxies.append(proxyFor(entry));
    }
    QStringList expected;
    for (const Entry entry : qAsConst(tried)) {
        expected.append(described(entry));
    }
    QStringList routes;
    for (const LumProxyRoute& route : routesFromSystemAnswer(proxies)) {
        routes.append(route.description());
    }
    QCOMPARE(routes, expected);
}

void TestProxyList::directAfterALongListReached()
{
    // Nine proxies that are down, then DIRECT: the panel gets its list straight from the service, as a browser
    // would, after the proxies within the cap.
    const QList<Entry> entries = unreachable(9) + QList<Entry> { Entry::Direct };
    QList<QNetworkProxy> answer;
    for (const Entry entry : qAsConst(entries)) {
        answer.append(proxyFor(entry));
    }
    LumSystemProxy::setQueryForTesting([answer](const QUrl&) { return answer; });

    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), int(ListPage));
    QCOMPARE(m_service.requests().size(), 1);

    const int tried = kMaxProxyRoutes + 1;
    const auto notes = log.matching(QStringLiteral(" could not be reached: "));
    QCOMPARE(notes.size(), kMaxProxyRoutes);
    const QString last = QStringLiteral("LumKnowledge: %1 (%2 of %3) could not be reached: ")
                             .arg(described(Entry::Unreachable))
                             .arg(kMaxProxyRoutes)
                             .arg(tried);
    QVERIFY2(notes.last().text.contains(last), qPrintable(notes.last().text));
    QVERIFY2(notes.last().text.endsWith(QStringLiteral("; next: DIRECT")), qPrintable(notes.last().text));
}

void TestProxyList::applicationEndSaysLookUpLeftBehind()
{
    // The application's end waits for a look-up in flight as long as it waits for workers, 2 s in all, and says in
    // its one line that it left the look-up running.
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QCoreApplication::applicationFilePath(), { QLatin1String(kStuckLookUpHostMode) });
    QVERIFY2(host.waitForFinished(kHostRunBoundMs), "the host did not end within its bound");
    const QString output = QString::fromLocal8Bit(host.readAll());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, qPrintable(output));

    static const QRegularExpression endTime(QStringLiteral("%1 (\\d+) ms").arg(QLatin1String(kLookUpEndTag)));
    const QRegularExpressionMatch match = endTime.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    const qint64 endMs = match.captured(1).toLongLong();
    QVERIFY2(endMs >= ExitWait::kPromisedMs - ExitWait::kEarlyMs && endMs < ExitWait::kPromisedMs + ExitWait::kMarginMs,
        qPrintable(QStringLiteral("the application's end took %1 ms: %2").arg(endMs).arg(output)));
    const QStringList leftBehind = output.split(QLatin1Char('\n')).filter(QLatin1String("as the application ends"));
    QCOMPARE(leftBehind.size(), 1);
    // Under Wine the host's lines end in "\r\n".
    QVERIFY2(leftBehind.first().trimmed().endsWith(
                 QLatin1String("LumKnowledge: panel workers still running as the application "
                               "ends: 0, and a system proxy look-up; their further diagnostic "
                               "lines are dropped")),
        qPrintable(output));
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kStuckLookUpHostMode) == 0) {
        return runHostWithStuckLookUp(argc, argv);
    }
    QApplication app(argc, argv);
    TestProxyList test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_proxylist.moc"
