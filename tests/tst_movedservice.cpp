// A service whose name moves to another address is followed: the kept connection is not kept for ever, and the
// name is looked up afresh once its cached lookup has aged on the monotonic clock, whatever libcurl's wall-clock
// age of it says.
#include "hostsoverride.h"
#include "privatemounts.h"
#include "service/lumknowledgehttp.h"
#include "service/lumknowledgelist.h"
#include "service/lumserviceparams_testing.h"
#include "service/lumsession.h"
#include "standinservice.h"
#include "tcprelay.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

namespace {

// The name in the stand-ins' certificates that the test's hosts file moves.
constexpr char kMovingHost[] = "kb.moving.test";
constexpr char kFirstAddress[] = "127.0.0.1";
// Where the name moves to: another loopback address, in the test's own network namespace, on which a relay carries
// the same port to the second stand-in.
constexpr char kSecondAddress[] = "127.0.0.2";
// Limits short enough for a test: libcurl counts a connection's lifetime in whole seconds, and the lookup's age
// lies within it.
constexpr long kShortLifeSeconds = 1;
constexpr qint64 kShortLookupAgeMs = 1000;
constexpr int kPastTheLimitsMs = 2100;

} // namespace

class TestMovedService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void followedWithinTheLimits();

private:
    // Before the stand-ins, so that everything this thread starts sees the test's hosts file.
    HostsOverride m_hosts;
    StandinService m_first;
    StandinService m_second;
    QTemporaryFile m_bothAuthorities;
};

void TestMovedService::initTestCase()
{
    if (!m_hosts.start()) {
        QSKIP(qPrintable(m_hosts.unavailableReason()));
    }
    // Before the stand-ins too: they, the relay on the second loopback address and the client all live in a
    // network of the test's own, which nothing else on the machine sees.
    QString reason;
    if (!enterPrivateNetworkNamespace(&reason)) {
        QSKIP(qPrintable(reason));
    }
    QString error;
    QVERIFY2(m_first.start(&error), qPrintable(error));
    QVERIFY2(m_second.start(&error), qPrintable(error));
    // Each stand-in has an authority of its own; the client trusts both.
    QVERIFY(m_bothAuthorities.open());
    for (const QString& caFile : { m_first.caFile(), m_second.caFile() }) {
        QFile file(caFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_bothAuthorities.write(file.readAll());
    }
    m_bothAuthorities.close();
    qputenv("LUM_KNOWLEDGE_CA_FILE", QFile::encodeName(m_bothAuthorities.fileName()));
    setServiceParams(QStringLiteral("en"), QStringLiteral("dev-42"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

void TestMovedService::followedWithinTheLimits()
{
    // The second stand-in, reached at the second address on the first one's port.
    TcpRelay relay;
    QVERIFY(relay.start(m_second.port(), QHostAddress(QLatin1String(kSecondAddress)), m_first.port()));
    QVERIFY(m_hosts.setAddress(QLatin1String(kMovingHost), QLatin1String(kFirstAddress)));
    const QString url = QStringLiteral("https://%1:%2/rest/v1/knowledgeStore/getListKnowledgeStore")
                            .arg(QLatin1String(kMovingHost))
                            .arg(m_first.port());
    LumSession session;
    LumConnectionLimits limits;
    limits.maxLifeSeconds = kShortLifeSeconds;
    limits.maxNameLookupAgeMs = kShortLookupAgeMs;
    session.setConnectionLimits(limits);
    const auto post = [&] {
        QString out;
        return LumKnowledgeHttp::sendbyHttpPost(url,
            knowledgeListBody(1, QStringLiteral("CN.NORR.GROUP"), QStringLiteral("app-7")), out, buildRequestHeaders(),
            30, &session);
    };

    QCOMPARE(post(), 1);
    QVERIFY(m_hosts.setAddress(QLatin1String(kMovingHost), QLatin1String(kSecondAddress)));
    // At once, the kept connection still carries the request to where the name led.
    QCOMPARE(post(), 1);
    QCOMPARE(m_first.requests().size(), 2);
    QCOMPARE(m_second.requests().size(), 0);

    // Past the connection's lifetime and the lookup's age, the name is looked up again and leads elsewhere. libcurl's
    // own age of the lookup (60 s by the wall clock) would still have sent it to the first address.
    QTest::qWait(kPastTheLimitsMs);
    QCOMPARE(post(), 1);
    QCOMPARE(m_first.requests().size(), 2);
    QCOMPARE(m_second.requests().size(), 1);
    QCOMPARE(relay.accepted(), 1);
    QVERIFY(m_second.requests().at(0).toObject().value(QLatin1String("signature_valid")).toBool());
}

QTEST_MAIN(TestMovedService)
#include "tst_movedservice.moc"
