// Kept connections as the stand-in counts them: one per panel, requests on it as on a fresh one, a connection the
// service closed replaced without a failed answer or a second full handshake, TLS sessions shared between panels,
// connections kept alive and not for ever, one that went quiet left for a new one, and the socket closed with the
// worker.
#include "answerspy.h"
#include "lumknowledge.h"
#include "nginxservice.h"
#include "panelprobe.h"
#include "service/lumknowledgehttp.h"
#include "service/lumknowledgelist.h"
#include "service/lumnamelookupage.h"
#include "service/lumserviceparams_testing.h"
#include "service/lumsession.h"
#include "standinservice.h"
#include "tcprelay.h"
#include "testlog.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtTest/QtTest>

#include <curl/curl.h>

#include <memory>

#ifdef Q_OS_WIN
#include <winsock2.h>

#include <windows.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

constexpr int kAnswerTimeoutMs = 10000;
// The stand-in notices a closed socket within its 0.2 s poll; this only bounds the wait for it.
constexpr int kCloseSeenTimeoutMs = 5000;
// Short enough for a test, long enough that the stand-in never closes a connection between an answer and the
// click that follows it at once.
constexpr int kShortIdleTimeoutMs = 1000;
// The stand-in's idle time-out outside this test.
constexpr int kDefaultIdleTimeoutMs = 30000;
constexpr char kLogTag[] = "(50) [LumKnowledgeHttp::sendbyHttpPost]";
// A Change after the kept connection went quiet shows its page within this: the quiet limit, a new connection
// and the answer, far below the 30 s that the whole time-out cost before.
constexpr int kQuietRecoveryBoundMs = 8000;
// Limits short enough for a test: libcurl counts connection ages in whole seconds.
constexpr int kShortQuietLimitMs = 1000;
constexpr int kSlowerThanQuietLimitMs = 2500;
constexpr int kPastOneSecondMs = 1100;
constexpr int kPastTwoSecondsMs = 2100;
// A real front end's short keep-alive time-out, and a pause after which it has closed the idle connection.
constexpr int kNginxKeepAliveSeconds = 2;
constexpr int kPastNginxKeepAliveMs = 3000;
// A name lookup's age for a test, and a pause past it.
constexpr qint64 kShortLookupAgeMs = 200;
constexpr int kPastShortLookupAgeMs = 300;

int socketOption(curl_socket_t socket, int level, int name)
{
    int value = -1;
#ifdef Q_OS_WIN
    int size = sizeof(value);
    if (getsockopt(socket, level, name, reinterpret_cast<char*>(&value), &size) != 0) {
        return -1;
    }
#else
    socklen_t size = sizeof(value);
    if (getsockopt(socket, level, name, &value, &size) != 0) {
        return -1;
    }
#endif
    return value;
}

QString listUrl(const QString& baseUrl)
{
    return baseUrl + QStringLiteral("rest/v1/knowledgeStore/getListKnowledgeStore");
}

int postOn(LumSession& session, const QString& baseUrl)
{
    QString out;
    return LumKnowledgeHttp::sendbyHttpPost(listUrl(baseUrl),
        knowledgeListBody(1, QStringLiteral("CN.NORR.GROUP"), QStringLiteral("app-7")), out, buildRequestHeaders(), 30,
        &session);
}

/// Which connection carried each recorded request, in order: 1 for the first one's, 2 for the next new one...
QList<int> connectionIds(const QJsonArray& requests)
{
    QList<int> ids;
    for (const QJsonValue& request : requests) {
        ids.append(StandinService::connectionId(request.toObject()));
    }
    const int first = ids.isEmpty() ? 0 : ids.first();
    for (int& id : ids) {
        id -= first - 1;
    }
    return ids;
}

/// Wine's Schannel makes a full handshake every time, whatever the client offers, so the stand-in's counts cannot
/// show a resumed session under Wine (a real Windows resumes with the credential handle libcurl keeps).
bool resumptionShownHere()
{
#ifdef Q_OS_WIN
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
#else
    return true;
#endif
}

/// TLS sessions outlive a test in the process's share, so a test's first connection may resume one already; every
/// later one must.
bool atMostOneFullHandshake(const StandinService::Connections& counts)
{
    return counts.handshakes >= 1 && (counts.resumed >= counts.handshakes - 1 || !resumptionShownHere());
}

enum Page
{
    LoadingPage = 0,
    ListPage = 1,
    EmptyPage = 2,
};

std::unique_ptr<LumKnowledge> makePanel()
{
    return std::make_unique<LumKnowledge>(nullptr, QStringLiteral("en"), QStringLiteral("dev-42"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

/// A recorded request without what must change from one request to the next: its timestamp and signature.
QJsonObject withoutSignature(QJsonObject request)
{
    QJsonArray kept;
    const QJsonArray headers = request.value(QLatin1String("headers")).toArray();
    for (const QJsonValue& header : headers) {
        const QString name = header.toArray().at(0).toString();
        if (name.compare(QLatin1String("X-Timestamp"), Qt::CaseInsensitive) != 0
            && name.compare(QLatin1String("X-SecHashCode"), Qt::CaseInsensitive) != 0) {
            kept.append(header);
        }
    }
    request.insert(QStringLiteral("headers"), kept);
    request.remove(QStringLiteral("connection"));
    return request;
}

/// Clicks Change and waits until the panel has taken the answer.
bool changeCycle(PanelProbe& probe, AnswerSpy& answers)
{
    const int before = answers.count();
    probe.changeButton()->click();
    return QTest::qWaitFor(
        [&] { return answers.count() > before && probe.changeButton()->isEnabled(); }, kAnswerTimeoutMs);
}

} // namespace

class TestConnections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void onePanelOneConnection();
    void panelsKeepTheirOwn();
    void closedByService_data();
    void closedByService();
    void socketClosedWithWorker();
    void laterPanelResumesTheSession();
    void keptAlive();
    void notKeptForEver_data();
    void notKeptForEver();
    void slowAnswer_data();
    void slowAnswer();
    void quietConnectionLeftForANewOne();
    void idleCloseByNginx();
    void nameLookupAgedByTheMonotonicClock();
    void sessionCarriesNothingOver();
    void abortedSessionSendsNothing();
    void panelLimitsHoldTheirValues_data();
    void panelLimitsHoldTheirValues();

private:
    StandinService m_service;
};

void TestConnections::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
}

void TestConnections::init()
{
    QVERIFY(m_service.clear());
    QVERIFY(m_service.setArticleCount(36));
}

void TestConnections::cleanup()
{
    qputenv("LUM_KNOWLEDGE_BASE_URL", m_service.baseUrl().toUtf8());
    QVERIFY(m_service.setIdleTimeout(kDefaultIdleTimeoutMs));
}

void TestConnections::onePanelOneConnection()
{
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    for (int cycle = 1; cycle <= 3; ++cycle) {
        QVERIFY2(changeCycle(probe, answers), qPrintable(QStringLiteral("Change cycle %1").arg(cycle)));
        QCOMPARE(probe.page(), int(ListPage));
    }

    const StandinService::Connections connections = m_service.connections();
    QCOMPARE(connections.accepted, 1);
    QCOMPARE(connections.handshakes, 1);
    const QJsonArray requests = m_service.requests();
    QCOMPARE(requests.size(), 4);
    for (const QJsonValue& request : requests) {
        QCOMPARE(
            StandinService::connectionId(request.toObject()), StandinService::connectionId(requests.at(0).toObject()));
        QVERIFY(request.toObject().value(QLatin1String("signature_valid")).toBool());
    }
    // Pages 1, 2, 3, 1: the fourth asks what the first asked on a fresh connection, with nothing left over from
    // the two between, and signed afresh.
    QCOMPARE(withoutSignature(requests.at(3).toObject()), withoutSignature(requests.at(0).toObject()));
    QVERIFY(StandinService::header(requests.at(3).toObject(), "X-Timestamp")
        != StandinService::header(requests.at(0).toObject(), "X-Timestamp"));
    QVERIFY(StandinService::header(requests.at(3).toObject(), "X-SecHashCode")
        != StandinService::header(requests.at(0).toObject(), "X-SecHashCode"));
    QVERIFY(StandinService::header(requests.at(3).toObject(), "Cookie").isNull());

    // And what an exchange with no session of its own sends on its new connection is the same request again.
    QString out;
    const QJsonObject first = requests.at(0).toObject();
    QCOMPARE(
        LumKnowledgeHttp::sendbyHttpPost(m_service.baseUrl() + first.value(QLatin1String("path")).toString().mid(1),
            first.value(QLatin1String("body")).toString(), out, buildRequestHeaders(), 30),
        1);
    const QJsonArray all = m_service.requests();
    QCOMPARE(all.size(), 5);
    QVERIFY(StandinService::connectionId(all.at(4).toObject()) != StandinService::connectionId(first));
    QCOMPARE(withoutSignature(all.at(4).toObject()), withoutSignature(first));
}

void TestConnections::panelsKeepTheirOwn()
{
    auto first = makePanel();
    auto second = makePanel();
    PanelProbe firstProbe(first.get());
    PanelProbe secondProbe(second.get());
    AnswerSpy firstAnswers(firstProbe.worker());
    AnswerSpy secondAnswers(secondProbe.worker());
    QTRY_VERIFY_WITH_TIMEOUT(
        firstProbe.changeButton()->isEnabled() && secondProbe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    QVERIFY(changeCycle(firstProbe, firstAnswers));
    QVERIFY(changeCycle(secondProbe, secondAnswers));
    QVERIFY(changeCycle(firstProbe, firstAnswers));

    QCOMPARE(m_service.connections().handshakes, 2);
    QMap<int, int> requestsPerConnection;
    const QJsonArray requests = m_service.requests();
    for (const QJsonValue& request : requests) {
        ++requestsPerConnection[StandinService::connectionId(request.toObject())];
    }
    QCOMPARE(requestsPerConnection.size(), 2);
    QCOMPARE(QSet<int>(requestsPerConnection.cbegin(), requestsPerConnection.cend()), (QSet<int> { 2, 3 }));

    // One panel gone closes its own connection only; the other goes on using its own.
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.connections().open, 1, kCloseSeenTimeoutMs);
    QVERIFY(changeCycle(secondProbe, secondAnswers));
    QCOMPARE(secondProbe.page(), int(ListPage));
    QCOMPARE(m_service.connections().handshakes, 2);
}

void TestConnections::closedByService_data()
{
    QTest::addColumn<bool>("idleTimeout");
    QTest::addColumn<QJsonObject>("firstReply");

    const QJsonObject normal { { QStringLiteral("action"), QStringLiteral("normal") } };
    QJsonObject closing = normal;
    closing.insert(QStringLiteral("connection_close"), true);
    QTest::newRow("idle longer than the service keeps a connection") << true << normal;
    QTest::newRow("the answer says Connection: close") << false << closing;
}

void TestConnections::closedByService()
{
    QFETCH(bool, idleTimeout);
    QFETCH(QJsonObject, firstReply);

    if (idleTimeout) {
        QVERIFY(m_service.setIdleTimeout(kShortIdleTimeoutMs));
    }
    QVERIFY(m_service.script({ firstReply }));
    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    // The service has closed its end while the panel sat idle.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.connections().open, 0, kShortIdleTimeoutMs + kCloseSeenTimeoutMs);

    QVERIFY(changeCycle(probe, answers));
    QCOMPARE(probe.page(), int(ListPage));
    QCOMPARE(answers.at(1).at(0).value<QList<MSG_INFO>>().size(), 12);
    // The close retired the connection only: the new one resumed the TLS session instead of a full handshake.
    const StandinService::Connections counts = m_service.connections();
    QCOMPARE(counts.handshakes, 2);
    QVERIFY2(atMostOneFullHandshake(counts), qPrintable(QString::number(counts.resumed)));
    const QJsonArray requests = m_service.requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(StandinService::connectionId(requests.at(1).toObject())
        != StandinService::connectionId(requests.at(0).toObject()));
    // No failed exchange behind the user's back either.
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 2);
    for (const LogCapture::Line& line : lines) {
        QVERIFY2(line.text.endsWith(QStringLiteral("error = No error")), qPrintable(line.text.left(300)));
    }
}

void TestConnections::socketClosedWithWorker()
{
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QCOMPARE(m_service.connections().open, 1);

    panel.reset();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.connections().open, 0, kCloseSeenTimeoutMs);
}

void TestConnections::laterPanelResumesTheSession()
{
    auto first = makePanel();
    PanelProbe firstProbe(first.get());
    QTRY_COMPARE_WITH_TIMEOUT(firstProbe.page(), int(ListPage), kAnswerTimeoutMs);
    auto second = makePanel();
    PanelProbe secondProbe(second.get());
    QTRY_COMPARE_WITH_TIMEOUT(secondProbe.page(), int(ListPage), kAnswerTimeoutMs);

    // A connection each, the second on the first one's TLS session; each request signed on its own.
    const StandinService::Connections counts = m_service.connections();
    QCOMPARE(counts.accepted, 2);
    QCOMPARE(counts.handshakes, 2);
    QVERIFY2(atMostOneFullHandshake(counts), qPrintable(QString::number(counts.resumed)));
    const QJsonArray requests = m_service.requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(StandinService::connectionId(requests.at(0).toObject())
        != StandinService::connectionId(requests.at(1).toObject()));
    for (const QJsonValue& request : requests) {
        QVERIFY(request.toObject().value(QLatin1String("signature_valid")).toBool());
    }

    // The first panel gone, the second goes on alone on its own connection.
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.connections().open, 1, kCloseSeenTimeoutMs);
    AnswerSpy answers(secondProbe.worker());
    QVERIFY(changeCycle(secondProbe, answers));
    QCOMPARE(secondProbe.page(), int(ListPage));
    QCOMPARE(m_service.connections().accepted, 2);
}

void TestConnections::keptAlive()
{
    LumSession session;
    QCOMPARE(postOn(session, m_service.baseUrl()), 1);
    const curl_socket_t socket = session.keptSocket();
    QVERIFY(socket != CURL_SOCKET_BAD);
    // A router that forgets an idle flow hears from it within seconds, and a dead one is found while idle.
    QCOMPARE(socketOption(socket, SOL_SOCKET, SO_KEEPALIVE) != 0, true);
#ifndef Q_OS_WIN
    // Windows gives the idle time and interval to the socket, but has no way to read them back on Windows 7.
    QCOMPARE(socketOption(socket, IPPROTO_TCP, TCP_KEEPIDLE), int(LumConnectionLimits().keepAliveIdleSeconds));
    QCOMPARE(socketOption(socket, IPPROTO_TCP, TCP_KEEPINTVL), int(LumConnectionLimits().keepAliveIntervalSeconds));
#endif
}

void TestConnections::notKeptForEver_data()
{
    QTest::addColumn<long>("maxIdleSeconds");
    QTest::addColumn<long>("maxLifeSeconds");
    // Before each request after the first, how long the session sits idle.
    QTest::addColumn<QList<int>>("pausesMs");
    QTest::addColumn<QList<int>>("connections");

    const LumConnectionLimits defaults;
    QTest::newRow("the panel's limits keep a connection idle for two seconds")
        << defaults.maxIdleSeconds << defaults.maxLifeSeconds << QList<int> { kPastTwoSecondsMs }
        << QList<int> { 1, 1 };
    QTest::newRow("idle past the maximum age")
        << 1L << defaults.maxLifeSeconds << QList<int> { kPastTwoSecondsMs } << QList<int> { 1, 2 };
    QTest::newRow("busy past the lifetime")
        << defaults.maxIdleSeconds << 1L << QList<int> { kPastOneSecondMs, kPastOneSecondMs } << QList<int> { 1, 1, 2 };
}

void TestConnections::notKeptForEver()
{
    QFETCH(long, maxIdleSeconds);
    QFETCH(long, maxLifeSeconds);
    QFETCH(QList<int>, pausesMs);
    QFETCH(QList<int>, connections);

    LumSession session;
    LumConnectionLimits limits;
    limits.maxIdleSeconds = maxIdleSeconds;
    limits.maxLifeSeconds = maxLifeSeconds;
    session.setConnectionLimits(limits);
    QCOMPARE(postOn(session, m_service.baseUrl()), 1);
    for (const int pauseMs : qAsConst(pausesMs)) {
        // The time that passes is what the limits are about.
        QTest::qWait(pauseMs);
        QCOMPARE(postOn(session, m_service.baseUrl()), 1);
    }
    QCOMPARE(connectionIds(m_service.requests()), connections);
    // A new connection resumes the session of the one it replaces.
    QVERIFY(atMostOneFullHandshake(m_service.connections()));
}

void TestConnections::slowAnswer_data()
{
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QList<int>>("connections");

    QTest::newRow("a new connection waits for its answer") << false << QList<int> { 1 };
    QTest::newRow("a kept connection is left for a new one") << true << QList<int> { 1, 1, 2 };
}

void TestConnections::slowAnswer()
{
    QFETCH(bool, kept);
    QFETCH(QList<int>, connections);

    LumSession session;
    LumConnectionLimits limits;
    limits.quietReusedConnectionMs = kShortQuietLimitMs;
    session.setConnectionLimits(limits);
    const QJsonObject normal { { QStringLiteral("action"), QStringLiteral("normal") } };
    QJsonObject slow = normal;
    slow.insert(QStringLiteral("delay_ms"), kSlowerThanQuietLimitMs);
    QVERIFY(m_service.script(kept ? QJsonArray { normal, slow } : QJsonArray { slow }));
    LogCapture log;
    if (kept) {
        QCOMPARE(postOn(session, m_service.baseUrl()), 1);
    }
    QCOMPARE(postOn(session, m_service.baseUrl()), 1);

    QCOMPARE(connectionIds(m_service.requests()), connections);
    const auto lines = log.matching(QLatin1String(kLogTag));
    for (const LogCapture::Line& line : lines) {
        QVERIFY2(line.text.endsWith(QStringLiteral("error = No error")), qPrintable(line.text.left(300)));
    }
    QCOMPARE(log.matching(QStringLiteral("goes once more on a new connection")).size(), kept ? 1 : 0);
    QVERIFY(atMostOneFullHandshake(m_service.connections()));
}

void TestConnections::quietConnectionLeftForANewOne()
{
    TcpRelay relay;
    QVERIFY(relay.start(m_service.port()));
    // Every request of the panel goes through the relay; cleanup() points the library at the stand-in again.
    qputenv("LUM_KNOWLEDGE_BASE_URL", relay.baseUrl().toUtf8());
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());

    // The way to the service forgets the kept connection: nothing of it gets through either way any more.
    relay.freezeOpenConnections();
    LogCapture log;
    probe.changeButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(answers.count() == 2 && probe.changeButton()->isEnabled(), kQuietRecoveryBoundMs);
    QCOMPARE(probe.page(), int(ListPage));
    QCOMPARE(answers.at(1).at(0).value<QList<MSG_INFO>>().size(), 12);

    // The request the relay swallowed never reached the service; the one sent again came on a new connection, with
    // the TLS session resumed.
    QCOMPARE(relay.accepted(), 2);
    QCOMPARE(connectionIds(m_service.requests()), (QList<int> { 1, 2 }));
    QVERIFY(atMostOneFullHandshake(m_service.connections()));
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().text.endsWith(QStringLiteral("error = No error")), qPrintable(lines.first().text));
    QVERIFY(log.matching(QStringLiteral("the knowledge list request failed")).isEmpty());
}

void TestConnections::idleCloseByNginx()
{
    if (!NginxService::isAvailable()) {
        QSKIP("needs Debian's nginx, started by the test (not under Wine)");
    }
    NginxService nginx(kNginxKeepAliveSeconds);
    QString error;
    QVERIFY2(nginx.start(&error), qPrintable(error));
    const QByteArray caFile = qgetenv("LUM_KNOWLEDGE_CA_FILE");
    qputenv("LUM_KNOWLEDGE_CA_FILE", QFile::encodeName(nginx.caFile()));
    LumSession session;
    // Three Changes, each after nginx closed the idle connection of the one before.
    const int first = postOn(session, nginx.baseUrl());
    QTest::qWait(kPastNginxKeepAliveMs);
    const int second = postOn(session, nginx.baseUrl());
    QTest::qWait(kPastNginxKeepAliveMs);
    const int third = postOn(session, nginx.baseUrl());
    qputenv("LUM_KNOWLEDGE_CA_FILE", caFile);
    QCOMPARE(first + second + third, 3);

    // A new connection each time, and one full handshake only: the close retired the connection, not the session.
    // nginx logs a request once it has sent the answer, so the last line may come a moment after it.
    QTRY_COMPARE_WITH_TIMEOUT(nginx.requests().size(), 3, kCloseSeenTimeoutMs);
    const QList<NginxService::Request> requests = nginx.requests();
    QVERIFY(requests.at(0).connection != requests.at(1).connection);
    QVERIFY(requests.at(1).connection != requests.at(2).connection);
    QVERIFY(requests.at(1).resumed);
    QVERIFY(requests.at(2).resumed);
}

void TestConnections::nameLookupAgedByTheMonotonicClock()
{
    const QString url = QStringLiteral("https://Aging.Example.com/rest/v1/knowledgeStore/getListKnowledgeStore");
    const QString other = QStringLiteral("https://aging.example.com:8443/rest/v1/knowledgeStore/getListKnowledgeStore");
    // Young lookups stay, whichever origin; the port makes an origin of its own, as in libcurl's cache.
    QCOMPARE(nameLookupToDrop(url, kShortLookupAgeMs), QByteArray());
    QCOMPARE(nameLookupToDrop(url, kShortLookupAgeMs), QByteArray());
    QCOMPARE(nameLookupToDrop(other, kShortLookupAgeMs), QByteArray());
    QTest::qWait(kPastShortLookupAgeMs);
    // Outlived, it is dropped once, in the form libcurl's CURLOPT_RESOLVE takes, and is young again after that.
    QCOMPARE(nameLookupToDrop(url, kShortLookupAgeMs), QByteArray("-aging.example.com:443"));
    QCOMPARE(nameLookupToDrop(url, kShortLookupAgeMs), QByteArray());
    QCOMPARE(nameLookupToDrop(other, kShortLookupAgeMs), QByteArray("-aging.example.com:8443"));
    // An address is never looked up.
    QCOMPARE(nameLookupToDrop(m_service.baseUrl(), 0), QByteArray());
}

void TestConnections::sessionCarriesNothingOver()
{
    // A first request with more of everything than the second: a header of its own, a longer body.
    const QString url = m_service.baseUrl() + QStringLiteral("rest/v1/knowledgeStore/getListKnowledgeStore");
    const QString longBody = knowledgeListBody(1000, QStringLiteral("CN.NORR.GROUP"), QStringLiteral("app-7"));
    const QString shortBody = knowledgeListBody(1, QStringLiteral("CN.NORR.GROUP"), QStringLiteral("app-7"));
    LumSession session;
    QString out;
    QCOMPARE(LumKnowledgeHttp::sendbyHttpPost(url, longBody, out,
                 buildRequestHeaders() << QStringLiteral("X-Stale: from the first request"), 30, &session),
        1);
    out.clear();
    QCOMPARE(LumKnowledgeHttp::sendbyHttpPost(url, shortBody, out, buildRequestHeaders(), 30, &session), 1);

    const QJsonArray requests = m_service.requests();
    QCOMPARE(requests.size(), 2);
    const QJsonObject second = requests.at(1).toObject();
    QCOMPARE(StandinService::connectionId(second), StandinService::connectionId(requests.at(0).toObject()));
    QVERIFY(!StandinService::header(requests.at(0).toObject(), "X-Stale").isNull());
    QVERIFY(StandinService::header(second, "X-Stale").isNull());
    QCOMPARE(second.value(QLatin1String("body")).toString(), shortBody);
    QCOMPARE(StandinService::header(second, "Content-Length"), QByteArray::number(shortBody.toUtf8().size()));
    QVERIFY(second.value(QLatin1String("signature_valid")).toBool());
    QCOMPARE(m_service.connections().handshakes, 1);
}

void TestConnections::abortedSessionSendsNothing()
{
    const QString url = m_service.baseUrl() + QStringLiteral("rest/v1/knowledgeStore/getListKnowledgeStore");
    const QString body = knowledgeListBody(1, QStringLiteral("CN.NORR.GROUP"), QStringLiteral("app-7"));
    LumSession session;
    QString out;
    QCOMPARE(LumKnowledgeHttp::sendbyHttpPost(url, body, out, buildRequestHeaders(), 30, &session), 1);
    session.abort();

    LogCapture log;
    out = QStringLiteral("unchanged");
    QCOMPARE(LumKnowledgeHttp::sendbyHttpPost(url, body, out, buildRequestHeaders(), 30, &session), 0);
    QCOMPARE(out, QStringLiteral("unchanged"));
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().text.endsWith(QStringLiteral(", error = ")
                 + QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK))
                 + QStringLiteral(" (the panel was closed)")),
        qPrintable(lines.first().text));
    QCOMPARE(m_service.requests().size(), 1);
}

void TestConnections::panelLimitsHoldTheirValues_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint64>("expected");

    // The tests above compare what a socket and a session do with the panel's limits, whatever they are; these
    // rows hold the limits themselves, each at the value its reason gives (lumconnectionlimits.h).
    const LumConnectionLimits panel;
    QTest::newRow("keep-alive probe after 15 s of silence") << qint64(panel.keepAliveIdleSeconds) << qint64(15);
    QTest::newRow("keep-alive probe every 5 s") << qint64(panel.keepAliveIntervalSeconds) << qint64(5);
    QTest::newRow("no reuse after 60 s idle") << qint64(panel.maxIdleSeconds) << qint64(60);
    QTest::newRow("no reuse after 300 s of life") << qint64(panel.maxLifeSeconds) << qint64(300);
    QTest::newRow("a reused connection quiet for 4 s is left") << qint64(panel.quietReusedConnectionMs) << qint64(4000);
    QTest::newRow("a name lookup kept for 60 s") << panel.maxNameLookupAgeMs << qint64(60 * 1000);
}

void TestConnections::panelLimitsHoldTheirValues()
{
    QFETCH(qint64, value);
    QFETCH(qint64, expected);

    QCOMPARE(value, expected);
}

QTEST_MAIN(TestConnections)
#include "tst_connections.moc"
