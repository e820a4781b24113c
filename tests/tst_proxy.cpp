// The panel behind an HTTP proxy (tinyproxy on 127.0.0.1): the environment's proxy and the system's, no_proxy,
// a proxy that refuses or is not there, and the service's certificate still checked through the tunnel.
#include "answerspy.h"
#include "lumknowledge.h"
#include "panelprobe.h"
#include "proxyenvironment.h"
#include "service/lumsystemproxy.h"
#include "standinservice.h"
#include "testlog.h"
#include "testpasswords.h"
#include "tinyproxyservice.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <curl/curl.h>

#include <memory>

namespace {

constexpr int kAnswerTimeoutMs = 10000;
// Picks the request's diagnostic line out of everything captured; throughProxy() expects exactly
// one per answer.
constexpr char kLogTag[] = "(50) [LumKnowledgeHttp::sendbyHttpPost]";

// The values are compared with the page index the probe reports, so they have to follow the order
// of the panel's pages.
enum Page
{
    LoadingPage = 0,
    ListPage = 1,
    EmptyPage = 2,
};

enum class Server
{
    Trusted,
    Untrusted,
    WrongHost
};

// The first three values each have a running proxy behind them. The last two have none, and
// throughProxy() then watches the tunnel proxy just to see that it gets no request.
enum class Proxy
{
    Tunnel,
    Refusing,
    WantsCredentials,
    Unreachable,
    // A URL that libcurl cannot read, with a user and a password in it.
    Malformed
};

// The panel has no parent, so the unique_ptr is its sole owner and destroys it when the row ends.
std::unique_ptr<LumKnowledge> makePanel()
{
    return std::make_unique<LumKnowledge>(nullptr, QStringLiteral("en"), QStringLiteral("dev-42"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

// "<scheme>://<user>:<password>@<rest>", a URL with user information as the rows write them.
QString urlWith(const char* scheme, const char* user, const char* password, const char* rest)
{
    // The parts are joined as they are, without percent-encoding, so a '/', '?' or '#' in a
    // password reaches the variable raw.
    return QLatin1String(scheme) + QLatin1String("://") + QLatin1String(user) + QLatin1Char(':')
        + QLatin1String(password) + QLatin1Char('@') + QLatin1String(rest);
}

// Taking the text from the linked libcurl keeps these parts of the expected lines in step with its
// wording.
QString curlError(CURLcode code)
{
    return QString::fromUtf8(curl_easy_strerror(code));
}

} // namespace

// QTest::addColumn() and QFETCH need the enums as metatypes. The macro has to stand at global
// scope, outside the unnamed namespace, and before the first use.
Q_DECLARE_METATYPE(Proxy)
Q_DECLARE_METATYPE(Server)

class TestProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void throughProxy_data();
    void throughProxy();
    void credentialsNeverLogged_data();
    void credentialsNeverLogged();

private:
    // Started once in initTestCase() and used by all rows; init() resets the three services, but
    // not the proxies below.
    StandinService m_trusted;
    StandinService m_untrusted { StandinService::Certificate::Untrusted };
    StandinService m_wrongHost { StandinService::Certificate::WrongHost };
    TinyproxyService m_tunnel;
    TinyproxyService m_refusing { TinyproxyService::Mode::RefusesConnect };
    TinyproxyService m_authenticating { TinyproxyService::Mode::WantsCredentials };
    // Filled in by initTestCase() and used as a proxy port where the connection has to fail.
    quint16 m_unreachablePort = 0;
    // The proxy variables as they were before the test: each test starts without them, and they are put back
    // after it.
    ProxyEnvironmentGuard m_proxyEnvironment;
};

void TestProxy::initTestCase()
{
    // A skip in initTestCase() skips the whole test class, so the rows never run without a proxy.
    if (!TinyproxyService::isAvailable()) {
        QSKIP("tinyproxy was not found when the build was configured (scripts/setup-debian.sh installs it)");
    }
    QString error;
    QVERIFY2(m_untrusted.start(&error), qPrintable(error));
    QVERIFY2(m_wrongHost.start(&error), qPrintable(error));
    QVERIFY2(m_trusted.start(&error), qPrintable(error));
    QVERIFY2(m_tunnel.start(&error), qPrintable(error));
    QVERIFY2(m_refusing.start(&error), qPrintable(error));
    QVERIFY2(m_authenticating.start(&error), qPrintable(error));
    // A port that nothing listens on any more.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes it when this function returns,
    // and from then on connections to it are refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_unreachablePort = probe.serverPort();
}

void TestProxy::init()
{
    ProxyEnvironmentGuard::unsetAll();
    // The system's answer is kept for the process; each row changes the settings it gives.
    LumSystemProxy::forgetAnswers();
    QVERIFY(m_trusted.clear());
    QVERIFY(m_untrusted.clear());
    QVERIFY(m_wrongHost.clear());
    // Only the trusted service needs articles, because no row expects the list page from the other
    // two.
    QVERIFY(m_trusted.setArticleCount(36));
}

void TestProxy::cleanup()
{
    // Qt Test calls this after each data row, also after a failed one, so a proxy variable set by
    // a row does not outlive it.
    m_proxyEnvironment.restore();
}

void TestProxy::throughProxy_data()
{
    QTest::addColumn<Proxy>("proxy");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("noProxy");
    // Whether the proxy URL carries the user and password that the authenticating proxy wants.
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<Server>("server");
    // True when the proxy is to receive a CONNECT for the service, even one that it turns down:
    // the 403 and 407 rows have true as well.
    QTest::addColumn<bool>("tunnelled");
    QTest::addColumn<int>("page");
    // What the diagnostic line says after "error = "; {port} is the proxy's port, {source} where it was named.
    QTest::addColumn<QString>("error");

    // The diagnostic line is written for successful requests too, with this text as its error.
    const QString noError = curlError(CURLE_OK);
    // A failure that came through the tunnel names the proxy that opened it.
    const QString throughTunnel = curlError(CURLE_PEER_FAILED_VERIFICATION)
        + QStringLiteral(" (through the tunnel of the proxy 127.0.0.1:{port} from {source}, which answered CONNECT "
                         "with 200; ");
    QTest::newRow("https_proxy") << Proxy::Tunnel << QByteArray("https_proxy") << QByteArray() << true
                                 << Server::Trusted << true << int(ListPage) << noError;
    QTest::newRow("HTTPS_PROXY") << Proxy::Tunnel << QByteArray("HTTPS_PROXY") << QByteArray() << true
                                 << Server::Trusted << true << int(ListPage) << noError;
    // all_proxy names no scheme; it applies here because the row leaves https_proxy unset.
    QTest::newRow("all_proxy") << Proxy::Tunnel << QByteArray("all_proxy") << QByteArray() << true << Server::Trusted
                               << true << int(ListPage) << noError;
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // libcurl takes http_proxy for http:// URLs only; Qt's system query on Linux takes it for every URL, so only
    // the system-proxy path can send the service's requests through it.
    QTest::newRow("system proxy: Qt's answer where the environment names none for HTTPS")
        << Proxy::Tunnel << QByteArray("http_proxy") << QByteArray() << true << Server::Trusted << true << int(ListPage)
        << noError;
#endif
    QTest::newRow("no_proxy names the service: straight there")
        << Proxy::Tunnel << QByteArray("https_proxy") << QByteArray("127.0.0.1") << true << Server::Trusted << false
        << int(ListPage) << noError;
    // A failure past a bypassed proxy is the service's own; the line must not blame the proxy.
    QTest::newRow("no_proxy names the service's subnet; its certificate is untrusted")
        << Proxy::Tunnel << QByteArray("https_proxy") << QByteArray("10.0.0.0/8 127.0.0.0/8") << true
        << Server::Untrusted << false << int(EmptyPage) << curlError(CURLE_PEER_FAILED_VERIFICATION);
    // A lone * exempts every host from the proxy.
    QTest::newRow("no_proxy is *; the service's certificate is untrusted")
        << Proxy::Tunnel << QByteArray("https_proxy") << QByteArray("*") << true << Server::Untrusted << false
        << int(EmptyPage) << curlError(CURLE_PEER_FAILED_VERIFICATION);
    QTest::newRow("no_proxy names other hosts only")
        << Proxy::Tunnel << QByteArray("https_proxy") << QByteArray(".example.com,localhost, 10.1.2.3") << true
        << Server::Trusted << true << int(ListPage) << noError;
    // The proxy opens the tunnel with 200, but TLS runs end to end inside it, so the service's
    // certificate is still checked and the request is never sent.
    QTest::newRow("untrusted service certificate through the tunnel")
        << Proxy::Tunnel << QByteArray("https_proxy") << QByteArray() << true << Server::Untrusted << true
        << int(EmptyPage) << throughTunnel;
    QTest::newRow("service certificate for another host name through the tunnel")
        << Proxy::Tunnel << QByteArray("https_proxy") << QByteArray() << true << Server::WrongHost << true
        << int(EmptyPage) << throughTunnel;
    // libcurl reports a refused CONNECT as a receive error whatever the status, the same code as
    // in the 407 row below. Only the text in brackets tells the two apart.
    QTest::newRow("proxy refuses the tunnel with 403") << Proxy::Refusing << QByteArray("https_proxy") << QByteArray()
                                                       << true << Server::Trusted << true << int(EmptyPage)
                                                       << curlError(CURLE_RECV_ERROR)
            + QStringLiteral(" (the proxy 127.0.0.1:{port} from {source} refused the tunnel: CONNECT answered 403; "
                             "CONNECT tunnel failed, response 403)");
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    QTest::newRow("system proxy refuses the tunnel") << Proxy::Refusing << QByteArray("http_proxy") << QByteArray()
                                                     << true << Server::Trusted << true << int(EmptyPage)
                                                     << curlError(CURLE_RECV_ERROR)
            + QStringLiteral(" (the proxy 127.0.0.1:{port} from {source} refused the tunnel: CONNECT answered 403; "
                             "CONNECT tunnel failed, response 403)");
#endif
    QTest::newRow("proxy wants credentials, https_proxy gives them")
        << Proxy::WantsCredentials << QByteArray("https_proxy") << QByteArray() << true << Server::Trusted << true
        << int(ListPage) << noError;
    // With no user in the URL there is nothing to answer the 407 with, so this row expects a
    // single CONNECT and "tried: none".
    QTest::newRow("proxy wants credentials, https_proxy gives none")
        << Proxy::WantsCredentials << QByteArray("https_proxy") << QByteArray() << false << Server::Trusted << true
        << int(EmptyPage)
        << curlError(CURLE_RECV_ERROR)
            + QStringLiteral(" (the proxy 127.0.0.1:{port} from {source} wants credentials: CONNECT answered 407; "
                             "offered: Basic; tried: none (no user in its URL); CONNECT tunnel failed, response 407)");
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    QTest::newRow("system proxy wants credentials, Qt's answer gives them")
        << Proxy::WantsCredentials << QByteArray("http_proxy") << QByteArray() << true << Server::Trusted << true
        << int(ListPage) << noError;
#endif
    // The variable ends right after the '@', so there is no host to connect to and no proxy sees
    // anything. The expected text has the user information replaced by ***.
    QTest::newRow("https_proxy malformed, with a password in it")
        << Proxy::Malformed << QByteArray("https_proxy") << QByteArray() << true << Server::Trusted << false
        << int(EmptyPage)
        << curlError(CURLE_COULDNT_RESOLVE_PROXY)
            + QStringLiteral(
                " (the proxy (no host in its URL) from {source} failed: Unsupported proxy syntax in 'http://***@'");
    // {port} stands here twice, and both places are filled in by the one replace() in
    // throughProxy(). No CONNECT is counted because the connection itself fails.
    QTest::newRow("proxy not there") << Proxy::Unreachable << QByteArray("https_proxy") << QByteArray() << true
                                     << Server::Trusted << false << int(EmptyPage)
                                     << curlError(CURLE_COULDNT_CONNECT)
            + QStringLiteral(
                " (the proxy 127.0.0.1:{port} from {source} failed: Failed to connect to 127.0.0.1 port {port}");
}

void TestProxy::throughProxy()
{
    QFETCH(Proxy, proxy);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, credentials);
    QFETCH(Server, server);
    QFETCH(bool, tunnelled);
    QFETCH(int, page);
    QFETCH(QString, error);

    StandinService& service = server == Server::Untrusted ? m_untrusted
        : server == Server::WrongHost                     ? m_wrongHost
                                                          : m_trusted;
    // Base URL and CA file have to come from the same service and be in place before makePanel(),
    // since the first request goes out without a click.
    qputenv("LUM_KNOWLEDGE_BASE_URL", service.baseUrl().toUtf8());
    qputenv("LUM_KNOWLEDGE_CA_FILE", QFile::encodeName(service.caFile()));
    // Unreachable and Malformed fall through to the tunnel proxy, whose count then has to stay
    // unchanged.
    TinyproxyService* proxyService = proxy == Proxy::Refusing ? &m_refusing
        : proxy == Proxy::WantsCredentials                    ? &m_authenticating
                                                              : &m_tunnel;
    const quint16 proxyPort = proxy == Proxy::Unreachable ? m_unreachablePort : proxyService->port();
    // The proxies keep counting across rows, so only the difference from this value belongs to the
    // current row.
    const int connectsBefore = proxyService->connectRequests(service.port());
    // With a user and a password, as an office proxy may want; only the authenticating proxy asks for them.
    const QString userInfo = credentials ? QStringLiteral("%1:%2@").arg(
                                 QLatin1String(TinyproxyService::kUser), QLatin1String(TinyproxyService::kPassword))
                                         : QString();
    const QString hostAndPort = proxy == Proxy::Malformed ? QString() : QStringLiteral("127.0.0.1:%1").arg(proxyPort);
    qputenv(variable.constData(), (QStringLiteral("http://") + userInfo + hostAndPort).toUtf8());
    // Without a value the variable stays unset rather than being set to an empty string.
    if (!noProxy.isEmpty()) {
        qputenv("no_proxy", noProxy);
    }

    // The capture has to begin before the panel exists, or the line of its first request could be
    // missed.
    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    // The spy's count and the button's state are separate signs of the answer; the page is read
    // only once both are there.
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), page);

    // http_proxy reaches the panel through Qt's system query, so the line names the system's
    // settings and not the variable.
    const QString source
        = variable == "http_proxy" ? QStringLiteral("the system's proxy settings") : QString::fromLatin1(variable);
    // replace() changes the string in place, so it works on a copy of the row's text.
    const QString expected = QStringLiteral(", error = ")
        + QString(error)
              .replace(QLatin1String("{port}"), QString::number(proxyPort))
              .replace(QLatin1String("{source}"), source);
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    // In these rows the expected text may stop before the end of the line, where more detail from
    // libcurl can follow. In the others it has to be the end, so a success with a remark about the
    // proxy behind it would fail.
    if (proxy == Proxy::Unreachable || proxy == Proxy::Malformed || server != Server::Trusted) {
        QVERIFY2(lines.first().text.contains(expected), qPrintable(lines.first().text));
    } else {
        QVERIFY2(lines.first().text.endsWith(expected), qPrintable(lines.first().text));
    }
    // Searches all captured output, not just the diagnostic line, and in every row.
    QVERIFY2(!log.joined().contains(QLatin1String(TinyproxyService::kPassword)), qPrintable(log.joined()));
    // A refused tunnel or a failed certificate check ends before any HTTP request is sent, so the
    // service records a request only where the list appears.
    const bool reachesService = page == ListPage;
    QCOMPARE(service.requests().size(), reachesService ? 1 : 0);
    // With credentials, the first CONNECT goes without them, to learn which schemes the proxy offers.
    const int connects = !tunnelled ? 0 : proxy == Proxy::WantsCredentials && credentials ? 2 : 1;
    // The authenticating proxy gives 2 with credentials and 1 without. Bypassed, unreachable and
    // malformed proxies give 0, and the remaining rows 1.
    QCOMPARE(proxyService->connectRequests(service.port()) - connectsBefore, connects);

    if (reachesService) {
        // The next Change goes through the tunnel that the first one opened.
        probe.changeButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, kAnswerTimeoutMs);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
        QCOMPARE(probe.page(), int(ListPage));
        // One handshake after two requests shows that the connection was kept. A new one would
        // raise this count, and the CONNECT count too where a tunnel is used.
        QCOMPARE(service.connections().handshakes, 1);
        QCOMPARE(proxyService->connectRequests(service.port()) - connectsBefore, connects);
    }
}

void TestProxy::credentialsNeverLogged_data()
{
    QTest::addColumn<QByteArray>("variable");
    // %1 is the port of a proxy that is not there, %2 the stand-in's; the user name and the password pieces are
    // made to be found in any text.
    QTest::addColumn<QString>("value");

    using namespace TestPasswords;
    // Each row sets one of these variables; init() has already unset the proxy ones, so the base
    // URL rows run without a proxy from the environment.
    const QByteArray httpsProxy("https_proxy");
    const QByteArray httpProxy("http_proxy");
    const QByteArray baseUrl("LUM_KNOWLEDGE_BASE_URL");
    // In a URL a raw '/', '?' or '#' ends the part that holds the user information, so a parser
    // may place the '@' and the rest of the password in the path, query or fragment. Masking has
    // to cover that reading as well.
    QTest::newRow("https_proxy, password with # / ?")
        << httpsProxy << urlWith("http", "Uname7", kPasswordInUrlWithHashSlashQuery, "127.0.0.1:%1");
    QTest::newRow("https_proxy, password with /")
        << httpsProxy << urlWith("http", "Uname7", kPasswordInUrlWithSlash, "127.0.0.1:%1");
    QTest::newRow("all_proxy, socks5h, password with ?")
        << QByteArray("all_proxy") << urlWith("socks5h", "Uname7", kPasswordInUrlWithQuery, "127.0.0.1:%1");
    QTest::newRow("Qt's answer from http_proxy, password with # /")
        << httpProxy << urlWith("http", "Uname7", kPasswordInUrlWithHashSlash, "127.0.0.1:%1");
    // Here the split falls inside the user name, leaving "ame7" on its own after the slash; the
    // test looks for that piece separately.
    QTest::newRow("Qt's answer from http_proxy, user name with /")
        << httpProxy << urlWith("http", "Un/ame7", kPasswordInUrl, "127.0.0.1:%1");
    QTest::newRow("base URL with a user and a password")
        << baseUrl << urlWith("https", "Uname7", kPasswordInUrl, "127.0.0.1:%2/");
    // Not HTTPS, so refused, and quoted in its warning: without its user information.
    QTest::newRow("refused base URL with a user and a password")
        << baseUrl << urlWith("http", "Uname7", kPasswordInUrl, "127.0.0.1:%2/");
}

void TestProxy::credentialsNeverLogged()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, value);

    const QByteArray baseUrl = qgetenv("LUM_KNOWLEDGE_BASE_URL");
    // The proxy guard does not put this variable back, so it is done here. The scope guard also
    // runs when a failed check returns early.
    auto restore = qScopeGuard([baseUrl] { qputenv("LUM_KNOWLEDGE_BASE_URL", baseUrl); });
    // Each value holds just one of the two markers, so one of these calls changes nothing.
    value.replace(QLatin1String("%1"), QString::number(m_unreachablePort));
    value.replace(QLatin1String("%2"), QString::number(m_trusted.port()));
    qputenv(variable.constData(), value.toUtf8());

    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    // Change is enabled again after success and failure alike, which suits rows that do not say
    // which page they expect.
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    // Guards against a hollow pass: with nothing logged, the search for secrets below would find
    // nothing either.
    QVERIFY(!log.matching(QLatin1String(kLogTag)).isEmpty());
    const QString logged = log.joined();
    // Pieces are listed beside whole names because a value cut at a separator can leak in part.
    // "ame7" is contained in both user names, so it catches either of them even when the start is
    // missing.
    const QStringList secrets
        = QStringList { QStringLiteral("Uname7"), QStringLiteral("Un/ame7"), QStringLiteral("ame7") }
        + TestPasswords::urlPasswordPieces();
    for (const QString& secret : secrets) {
        QVERIFY2(!logged.contains(secret), qPrintable(logged));
    }
}

QTEST_MAIN(TestProxy)
#include "tst_proxy.moc"
