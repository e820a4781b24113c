// Signing in to an office proxy (Debian's squid on 127.0.0.1): Digest, NTLM, Basic only, and Negotiate that
// fails beside Digest; a password never goes out in Basic to a proxy that did not offer Basic, and never
// reaches the log; a refusal says what the proxy offered and what was tried.
#include "answerspy.h"
#include "lumknowledge.h"
#include "panelprobe.h"
#include "proxyenvironment.h"
#include "service/lumsystemproxy.h"
#include "squidservice.h"
#include "standinservice.h"
#include "testlog.h"
#include "testpasswords.h"

#include <QtTest/QtTest>

#include <curl/curl.h>

#include <memory>

namespace {

constexpr int kAnswerTimeoutMs = 20000;
constexpr char kLogTag[] = "(50) [LumKnowledgeHttp::sendbyHttpPost]";
constexpr const char* kWrongPassword = TestPasswords::kPasswordWrongForSquid;

enum Page
{
    ListPage = 1,
    EmptyPage = 2,
};

std::unique_ptr<LumKnowledge> makePanel()
{
    return std::make_unique<LumKnowledge>(nullptr, QStringLiteral("en"), QStringLiteral("dev-42"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

#ifndef Q_OS_WIN
bool hasNegotiate()
{
    return curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SPNEGO;
}
#endif

} // namespace

Q_DECLARE_METATYPE(SquidService::Mode)

class TestProxyAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signIn_data();
    void signIn();

private:
    SquidService* squid(SquidService::Mode mode);

    StandinService m_service;
    SquidService m_digest { SquidService::Mode::Digest };
    SquidService m_ntlm { SquidService::Mode::Ntlm };
    SquidService m_basic { SquidService::Mode::BasicOnly };
    SquidService m_negotiate { SquidService::Mode::NegotiateAndDigest };
    // The proxy variables as they were before the test: each test starts without them, and they are put back
    // after it.
    ProxyEnvironmentGuard m_proxyEnvironment;
};

SquidService* TestProxyAuth::squid(SquidService::Mode mode)
{
    switch (mode) {
    case SquidService::Mode::Digest:
        return &m_digest;
    case SquidService::Mode::Ntlm:
        return &m_ntlm;
    case SquidService::Mode::BasicOnly:
        return &m_basic;
    case SquidService::Mode::NegotiateAndDigest:
        return &m_negotiate;
    }
    return nullptr;
}

void TestProxyAuth::initTestCase()
{
    if (!SquidService::isAvailable()) {
        QSKIP("squid was not found when the build was configured (scripts/setup-debian.sh installs it)");
    }
    // No Kerberos ticket, whatever the machine has: Negotiate through GSS-API then fails, as in an office
    // whose domain this computer is not in.
    qputenv("KRB5CCNAME", "FILE:/nonexistent/lum-no-ticket");
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    for (SquidService* proxy : { &m_digest, &m_ntlm, &m_basic, &m_negotiate }) {
        QVERIFY2(proxy->start(&error), qPrintable(error));
    }
}

void TestProxyAuth::init()
{
    ProxyEnvironmentGuard::unsetAll();
    LumSystemProxy::forgetAnswers();
    QVERIFY(m_service.clear());
    QVERIFY(m_service.setArticleCount(36));
}

void TestProxyAuth::cleanup()
{
    m_proxyEnvironment.restore();
}

void TestProxyAuth::signIn_data()
{
    QTest::addColumn<SquidService::Mode>("mode");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("password"); // empty: no user in the proxy's URL
    QTest::addColumn<int>("page");
    // What the exchange's line says after "error = "; {port} is the proxy's, {source} where it was named.
    QTest::addColumn<QString>("error");
    // The scheme of the last CONNECT's Proxy-Authorization, "-" for none.
    QTest::addColumn<QByteArray>("lastScheme");

    const QString ok = QStringLiteral("No error");
    const QString refused
        = QStringLiteral("(the proxy 127.0.0.1:{port} from {source} wants credentials: CONNECT answered 407; ");
    const QString user = QLatin1String(SquidService::kPassword);
    const QString wrong = QLatin1String(kWrongPassword);
    using Mode = SquidService::Mode;

    QTest::newRow("Basic only") << Mode::BasicOnly << QByteArray("https_proxy") << user << int(ListPage) << ok
                                << QByteArray("Basic");
    QTest::newRow("Basic only, wrong password")
        << Mode::BasicOnly << QByteArray("https_proxy") << wrong << int(EmptyPage)
        << refused + QStringLiteral("offered: Basic; tried: Basic; ") << QByteArray("Basic");
    // Signing in as the logged-on user needs a scheme that does not ask for a password.
    QTest::newRow("Basic only, no user in the URL")
        << Mode::BasicOnly << QByteArray("https_proxy") << QString() << int(EmptyPage)
        << refused + QStringLiteral("offered: Basic; tried: none (no user in its URL); ") << QByteArray("-");
#ifndef Q_OS_WIN
    // libcurl's Digest and NTLM on Windows are SSPI's; Wine has no Digest package, and its NTLM needs Samba's
    // ntlm_auth, which the Windows job does not have.
    QTest::newRow("Digest") << Mode::Digest << QByteArray("https_proxy") << user << int(ListPage) << ok
                            << QByteArray("Digest");
    QTest::newRow("Digest, wrong password")
        << Mode::Digest << QByteArray("https_proxy") << wrong << int(EmptyPage)
        << refused + QStringLiteral("offered: Digest; tried: Digest; ") << QByteArray("Digest");
    QTest::newRow("Digest, no user in the URL")
        << Mode::Digest << QByteArray("https_proxy") << QString() << int(EmptyPage)
        << refused + QStringLiteral("offered: Digest; tried: none (no user in its URL); ") << QByteArray("-");
    QTest::newRow("NTLM") << Mode::Ntlm << QByteArray("https_proxy") << user << int(ListPage) << ok
                          << QByteArray("NTLM");
    QTest::newRow("NTLM, no user in the URL: no password to give")
        << Mode::Ntlm << QByteArray("https_proxy") << QString() << int(EmptyPage)
        << refused + QStringLiteral("offered: NTLM; tried: none (no user in its URL); ") << QByteArray("-");
    // Qt reads http_proxy on Linux as the system's setting, with its user and password.
    QTest::newRow("Digest through the system's proxy settings")
        << Mode::Digest << QByteArray("http_proxy") << user << int(ListPage) << ok << QByteArray("Digest");
    if (hasNegotiate()) {
        QTest::newRow("Negotiate fails without a ticket; Digest on the second try")
            << Mode::NegotiateAndDigest << QByteArray("https_proxy") << user << int(ListPage) << ok
            << QByteArray("Digest");
    }
#endif
}

void TestProxyAuth::signIn()
{
    QFETCH(SquidService::Mode, mode);
    QFETCH(QByteArray, variable);
    QFETCH(QString, password);
    QFETCH(int, page);
    QFETCH(QString, error);
    QFETCH(QByteArray, lastScheme);

    SquidService* proxy = squid(mode);
    const int linesBefore = proxy->connectLines(m_service.port()).size();
    const QString proxyUrl
        = password.isEmpty() ? proxy->url() : proxy->url(QLatin1String(SquidService::kUser), password);
    qputenv(variable.constData(), proxyUrl.toUtf8());

    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), page);

    const QString source
        = variable == "http_proxy" ? QStringLiteral("the system's proxy settings") : QString::fromLatin1(variable);
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    const QString expected = QString(error)
                                 .replace(QLatin1String("{port}"), QString::number(proxy->port()))
                                 .replace(QLatin1String("{source}"), source);
    QVERIFY2(page == ListPage ? lines.first().text.endsWith(QStringLiteral("error = ") + expected)
                              : lines.first().text.contains(
                                  QStringLiteral("error = Failure when receiving data from the peer ") + expected),
        qPrintable(lines.first().text));
    for (const QString& secret : { QLatin1String(SquidService::kPassword), QLatin1String(kWrongPassword) }) {
        QVERIFY2(!log.joined().contains(secret), qPrintable(log.joined()));
    }
    QCOMPARE(m_service.requests().size(), page == ListPage ? 1 : 0);

    // squid writes a request's log line as it ends: a tunnel's when the panel closes its kept connection, after
    // the lines of the refused tries before it.
    panel.reset();
    const QByteArray lastAuth = QByteArray("auth=[") + lastScheme + (lastScheme == "-" ? "]" : " ");
    QByteArrayList connects;
    const auto logged = [&] {
        connects = proxy->connectLines(m_service.port()).mid(linesBefore);
        return (connects.size() >= 2 || (password.isEmpty() && connects.size() >= 1))
            && connects.last().contains(lastAuth);
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(), kAnswerTimeoutMs);
    // The first CONNECT carries nothing: it asks which schemes the proxy offers.
    QVERIFY2(connects.first().endsWith("auth=[-]"), connects.first().constData());
    const QByteArray last = connects.last();
    QVERIFY2(last.contains(lastAuth), last.constData());
    if (mode != SquidService::Mode::BasicOnly) {
        QVERIFY2(!connects.join('\n').contains("auth=[Basic"), connects.join('\n').constData());
    }
    if (mode == SquidService::Mode::NegotiateAndDigest) {
        QVERIFY2(!log.matching(QStringLiteral("refused Negotiate (CONNECT answered 407); next: Digest")).isEmpty(),
            qPrintable(log.joined()));
    }
}

QTEST_MAIN(TestProxyAuth)
#include "tst_proxyauth.moc"
