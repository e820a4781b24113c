// Misbehaving servers: each fault ends in one result, one diagnostic line and one answer to the panel, and a
// panel closed while a fault is under way stops its worker without cancelling the thread.
#include "answerspy.h"
#include "log/lumlogtext.h"
#include "lumknowledge.h"
#include "panel/lumlistitem.h"
#include "panelprobe.h"
#include "proxyenvironment.h"
#include "service/lumenvelope.h"
#include "service/lumknowledgehttp.h"
#include "service/lumknowledgelist.h"
#include "service/lumknowledgeprivate.h"
#include "service/lumreplybody.h"
#include "service/lumserviceparams_testing.h"
#include "standinservice.h"
#include "testlog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kAnswerTimeoutMs = 10000;
// The panel's own exchange time-out, plus the same margin as every other answer.
constexpr int kTimedOutAnswerTimeoutMs = kRequestTimeoutSeconds * 1000 + kAnswerTimeoutMs;
constexpr int kShortExchangeTimeoutSeconds = 1;
// Far beyond the short time-out, far below the 30 s default: only a time-out that is not enforced exceeds it.
constexpr qint64 kShortExchangeBoundMs = 10000;
constexpr int kOverBoundBytes = LumResponseBody::kMaxReplyBytes + 1024 * 1024;
constexpr int kDeepNesting = 100000;
// Below the nesting limit of Qt's JSON parser, far above the exchange's own.
constexpr int kParseableNesting = 1000;
constexpr char kEndpoint[] = "rest/v1/knowledgeStore/getListKnowledgeStore";
constexpr char kLogTag[] = "(50) [LumKnowledgeHttp::sendbyHttpPost]";
// The child process of hostEndsRightAfterDestroy() and what its message handler writes for each exchange line.
constexpr char kHostEndsMode[] = "--host-ends-right-after-destroy";
constexpr char kHandledMarker[] = "HANDLED";
constexpr char kOffGuiMarker[] = "OFF THE GUI THREAD";

enum class Server
{
    Trusted,
    Untrusted,
    WrongHost
};

enum Page
{
    LoadingPage = 0,
    ListPage = 1,
    EmptyPage = 2,
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QJsonObject action(const char* name)
{
    return QJsonObject { { QStringLiteral("action"), QString::fromLatin1(name) } };
}

QJsonObject rawBody(const QString& body, int status = 200, const char* contentType = "application/json")
{
    return QJsonObject { { QStringLiteral("body"), body }, { QStringLiteral("status"), status },
        { QStringLiteral("content_type"), QString::fromLatin1(contentType) } };
}

QJsonObject threeArticles()
{
    QJsonArray list;
    for (int i = 1; i <= 3; ++i) {
        list.append(QJsonObject { { QStringLiteral("title"), QStringLiteral("Dripped %1").arg(i) },
            { QStringLiteral("urlLink"), QStringLiteral("https://help.example.com/d/%1").arg(i) } });
    }
    return QJsonObject { { QStringLiteral("pageCount"), 1 }, { QStringLiteral("list"), list },
        { QStringLiteral("seeMoreUrl"), QStringLiteral("https://help.example.com/more") } };
}

// What the exchange appends to out for content it has read: Qt's compact form.
QString serialised(const QByteArray& json)
{
    return QString::fromUtf8(QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact));
}

QString curlError(CURLcode code)
{
    return QString::fromUtf8(curl_easy_strerror(code));
}

std::unique_ptr<LumKnowledge> makePanel()
{
    return std::make_unique<LumKnowledge>(nullptr, QStringLiteral("en"), QStringLiteral("dev-42"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

/// A TCP listener on 127.0.0.1 that takes connections and never sends a byte, so a client waits in its TLS
/// handshake for a server hello that never comes.
class SilentListener
{
public:
    SilentListener() = default;
    Q_DISABLE_COPY(SilentListener)

    bool listen() { return m_server.listen(QHostAddress(QHostAddress::LocalHost)); }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_server.serverPort()); }
    /// True once a client has connected; the connection is kept open and unanswered.
    bool accepted()
    {
        m_server.waitForNewConnection(0);
        while (QTcpSocket* connection = m_server.nextPendingConnection()) {
            m_connections.append(connection);
        }
        return !m_connections.isEmpty();
    }

private:
    QTcpServer m_server;
    QVector<QTcpSocket*> m_connections; // owned by m_server
};

/// How long the GUI thread went without running its event loop while it watched: a frozen host shows as a gap.
class GuiTicker
{
public:
    GuiTicker()
    {
        m_timer.setInterval(kTickMs);
        QObject::connect(
            &m_timer, &QTimer::timeout, [this] { m_longestGapMs = qMax(m_longestGapMs, m_sinceTick.restart()); });
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 longestGapMs() const { return qMax(m_longestGapMs, m_sinceTick.elapsed()); }

private:
    static constexpr int kTickMs = 5;
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGapMs = 0;
};

// A frozen host is frozen for seconds; a loaded test machine still runs its event loop many times a second.
constexpr qint64 kMaxGuiGapMs = 1000;
// Destroying a panel took seconds when its worker was stuck; now it does not wait for it.
constexpr qint64 kPromptDestroyMs = 500;

QJsonObject articlesEnvelope(int count, const QString& title)
{
    QString list;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            list += QLatin1Char(',');
        }
        list += QStringLiteral("{\"title\":\"%1\",\"urlLink\":\"u\"}").arg(title);
    }
    return rawBody(QStringLiteral("{\"code\":0,\"content\":{\"pageCount\":1,\"list\":[%1]}}").arg(list));
}

QJsonObject withUnasked(QJsonObject reply, int status, const QString& body, bool close, int afterMs = 50)
{
    reply.insert(QStringLiteral("unasked"),
        QJsonObject { { QStringLiteral("after_ms"), afterMs }, { QStringLiteral("status"), status },
            { QStringLiteral("body"), body }, { QStringLiteral("connection_close"), close } });
    return reply;
}

} // namespace

Q_DECLARE_METATYPE(Server)

class TestFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void exchange_data();
    void exchange();
    void panelAnswersOnce_data();
    void panelAnswersOnce();
    void destroyDuringFault_data();
    void destroyDuringFault();
    void decodersSurvive_data();
    void decodersSurvive();
    void hostileService_data();
    void hostileService();
    void hostHandlerNeverHoldsWorker();
    void hostEndsRightAfterDestroy();

private:
    /// One row per server behaviour, shared by the exchange and the panel tables.
    void addFaultColumnsAndRows();
    StandinService& service(Server server);
    /// Points the library at @p server: its base URL and the certificate it is to trust.
    void use(Server server);

    StandinService m_trusted;
    StandinService m_untrusted { StandinService::Certificate::Untrusted };
    StandinService m_wrongHost { StandinService::Certificate::WrongHost };
};

void TestFaults::initTestCase()
{
    QString error;
    QVERIFY2(m_untrusted.start(&error), qPrintable(error));
    QVERIFY2(m_wrongHost.start(&error), qPrintable(error));
    QVERIFY2(m_trusted.start(&error), qPrintable(error));
}

void TestFaults::init()
{
    for (StandinService* server : { &m_trusted, &m_untrusted, &m_wrongHost }) {
        QVERIFY2(server->clear(), qPrintable(server->lastError()));
    }
    QVERIFY(m_trusted.setArticleCount(36));
    use(Server::Trusted);
}

StandinService& TestFaults::service(Server server)
{
    switch (server) {
    case Server::Untrusted:
        return m_untrusted;
    case Server::WrongHost:
        return m_wrongHost;
    case Server::Trusted:
        break;
    }
    return m_trusted;
}

void TestFaults::use(Server server)
{
    StandinService& chosen = service(server);
    qputenv("LUM_KNOWLEDGE_BASE_URL", chosen.baseUrl().toUtf8());
    qputenv("LUM_KNOWLEDGE_CA_FILE", QFile::encodeName(chosen.caFile()));
}

void TestFaults::addFaultColumnsAndRows()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QJsonObject>("reply");
    // The exchange's time-out when it is called directly; the panel always uses its own.
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("result");
    // What out holds afterwards when it held "unchanged" before.
    QTest::addColumn<QString>("outAfter");
    // The diagnostic line's text after "error = ".
    QTest::addColumn<QString>("error");
    // Requests that reach the server: none when the client refuses its certificate.
    QTest::addColumn<int>("requestsSeen");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("entries");

    const int normal = kRequestTimeoutSeconds;
    const QString unchanged = QStringLiteral("unchanged");
    const QString noError = curlError(CURLE_OK);
    const QString overBound = curlError(CURLE_WRITE_ERROR)
        + QStringLiteral(" (the reply is larger than %1 bytes)").arg(LumResponseBody::kMaxReplyBytes);
    const int empty = EmptyPage;

    QTest::newRow("never answers") << Server::Trusted << action("never") << kShortExchangeTimeoutSeconds << 0
                                   << unchanged << curlError(CURLE_OPERATION_TIMEDOUT) << 1 << empty << 0;
    QTest::newRow("accepts and resets in the middle of the body")
        << Server::Trusted << action("reset_mid_body") << normal << 0 << unchanged << curlError(CURLE_RECV_ERROR) << 1
        << empty << 0;

    QJsonObject drip = action("drip");
    drip.insert(QStringLiteral("interval_ms"), 30);
    drip.insert(QStringLiteral("chunk"), 16);
    drip.insert(QStringLiteral("envelope"), threeArticles());
    const QByteArray dripContent = QJsonDocument(threeArticles()).toJson(QJsonDocument::Compact);
    QTest::newRow("drip-feeds the body in 16-byte pieces")
        << Server::Trusted << drip << normal << 1 << unchanged + serialised(dripContent) << noError << 1
        << int(ListPage) << 3;

    QJsonObject sized = action("oversize");
    sized.insert(QStringLiteral("bytes"), kOverBoundBytes);
    sized.insert(QStringLiteral("chunked"), false);
    QTest::newRow("reply over the bound with Content-Length")
        << Server::Trusted << sized << normal << 0 << unchanged << overBound << 1 << empty << 0;
    QJsonObject chunked = sized;
    chunked.insert(QStringLiteral("chunked"), true);
    QTest::newRow("reply over the bound, chunked without Content-Length")
        << Server::Trusted << chunked << normal << 0 << unchanged << overBound << 1 << empty << 0;

    const QString tooDeep = noError + QStringLiteral(" (the reply nests deeper than %1 levels)").arg(kMaxJsonDepth);
    const QString deepArrays(kDeepNesting, QLatin1Char('['));
    QTest::newRow("100000 nested arrays")
        << Server::Trusted << rawBody(deepArrays) << normal << 0 << deepArrays << tooDeep << 1 << empty << 0;
    QString deepObjects = QStringLiteral("{\"code\":0,\"content\":");
    for (int i = 0; i < kDeepNesting; ++i) {
        deepObjects += QStringLiteral("{\"a\":");
    }
    QTest::newRow("content of 100000 nested objects")
        << Server::Trusted << rawBody(deepObjects) << normal << 0 << deepObjects << tooDeep << 1 << empty << 0;
    // Within Qt's parser's limit: indented, it grew to gigabytes in the worker.
    const QString nested = QStringLiteral("{\"code\":0,\"content\":") + QString(kParseableNesting, QLatin1Char('['))
        + QString(kParseableNesting, QLatin1Char(']')) + QLatin1Char('}');
    QTest::newRow("content of 1000 nested arrays, within the parser's limit")
        << Server::Trusted << rawBody(nested) << normal << 0 << nested << tooDeep << 1 << empty << 0;

    const QString truncated = text("{\"code\":0,\"message\":\"success\",\"content\":{\"pageCount\":3,\"list\":"
                                   "[{\"title\":\"Arti");
    QTest::newRow("truncated JSON") << Server::Trusted << rawBody(truncated) << normal << 0 << truncated << noError << 1
                                    << empty << 0;
    const QString page
        = QStringLiteral("<html><head><title>500</title></head><body>Internal Server Error</body></html>");
    QTest::newRow("HTML error page with status 500")
        << Server::Trusted << rawBody(page, 500, "text/html") << normal << 0 << page << noError << 1 << empty << 0;

    // Followed, either would reach the stand-in a second time; not followed, the empty 3xx body is the reply.
    for (int status : { 302, 307 }) {
        QJsonObject redirect = action("redirect");
        redirect.insert(QStringLiteral("status"), status);
        redirect.insert(QStringLiteral("location"), QString(m_trusted.baseUrl() + QLatin1String(kEndpoint)));
        QTest::addRow("redirect %d to the endpoint itself, not followed", status)
            << Server::Trusted << redirect << normal << 0 << QString() << noError << 1 << empty << 0;
    }

    // Qt 5.15's parser never frees the earlier of two arrays under one key; the result is the later one.
    const QString duplicate = text("{\"code\":0,\"content\":{\"pageCount\":1,\"list\":[{\"title\":\"Earlier\","
                                   "\"urlLink\":\"https://help.example.com/e\"}],\"list\":[{\"title\":\"Later\","
                                   "\"urlLink\":\"https://help.example.com/l\"}]}}");
    const QByteArray later
        = "{\"pageCount\":1,\"list\":[{\"title\":\"Later\",\"urlLink\":\"https://help.example.com/l\"}]}";
    QTest::newRow("duplicate list key") << Server::Trusted << rawBody(duplicate) << normal << 1
                                        << unchanged + serialised(later) << noError << 1 << int(ListPage) << 1;

    QTest::newRow("certificate the client does not trust")
        << Server::Untrusted << action("normal") << normal << 0 << unchanged
        << curlError(CURLE_PEER_FAILED_VERIFICATION) << 0 << empty << 0;
    QTest::newRow("certificate for another host name")
        << Server::WrongHost << action("normal") << normal << 0 << unchanged
        << curlError(CURLE_PEER_FAILED_VERIFICATION) << 0 << empty << 0;
}

void TestFaults::exchange_data()
{
    addFaultColumnsAndRows();
}

void TestFaults::exchange()
{
    QFETCH(Server, server);
    QFETCH(QJsonObject, reply);
    QFETCH(int, timeout);
    QFETCH(int, result);
    QFETCH(QString, outAfter);
    QFETCH(QString, error);
    QFETCH(int, requestsSeen);

    StandinService& standin = service(server);
    QVERIFY2(standin.script({ reply }), qPrintable(standin.lastError()));
    use(server);
    const QString url = standin.baseUrl() + QLatin1String(kEndpoint);
    const QString body = knowledgeListBody(1, QStringLiteral("CN.NORR.GROUP"), QStringLiteral("app-7"));
    setServiceParams(QStringLiteral("en"), QStringLiteral("dev-42"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("zhang.san"), QStringLiteral("app-7"));

    LogCapture log;
    QString out = QStringLiteral("unchanged");
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(LumKnowledgeHttp::sendbyHttpPost(url, body, out, buildRequestHeaders(), timeout), result);
    if (timeout == kShortExchangeTimeoutSeconds) {
        QVERIFY2(elapsed.elapsed() < kShortExchangeBoundMs, qPrintable(QString::number(elapsed.elapsed())));
    }
    QCOMPARE(out, outAfter);

    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().type, QtDebugMsg);
    const QString expected = QLatin1String(kLogTag) + QStringLiteral(" url = ") + url + QStringLiteral(", params = ")
        + body + QStringLiteral(", receive = ") + logSafe(out) + QStringLiteral(", error = ") + error;
    // The line is long for the nested rows; show where it parts from the expected one, not all of it.
    QVERIFY2(lines.first().text.endsWith(expected), qPrintable(lines.first().text.left(400)));
    QCOMPARE(standin.requests().size(), requestsSeen);
}

void TestFaults::panelAnswersOnce_data()
{
    addFaultColumnsAndRows();
}

void TestFaults::panelAnswersOnce()
{
    QFETCH(Server, server);
    QFETCH(QJsonObject, reply);
    QFETCH(QString, error);
    QFETCH(int, requestsSeen);
    QFETCH(int, page);
    QFETCH(int, entries);

    StandinService& standin = service(server);
    QVERIFY2(standin.script({ reply }), qPrintable(standin.lastError()));
    use(server);

    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());
    const bool timesOut = error == curlError(CURLE_OPERATION_TIMEDOUT);
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), timesOut ? kTimedOutAnswerTimeoutMs : kAnswerTimeoutMs);

    // The panel's answer and the spy's are two queued events; the panel, connected first, may get its own first.
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answers.first().at(0).value<QList<MSG_INFO>>().size(), entries);
    QCOMPARE(probe.page(), page);
    if (page == ListPage) {
        QCOMPARE(probe.list()->count(), entries);
    }
    // One request, one exchange, one line: nothing was retried behind the panel's back.
    QCOMPARE(standin.requests().size(), requestsSeen);
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(
        lines.first().text.endsWith(QStringLiteral(", error = ") + error), qPrintable(lines.first().text.left(400)));

    // The panel stays usable: the next click is served by a healthy service.
    use(Server::Trusted);
    probe.changeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), int(ListPage));
}

void TestFaults::destroyDuringFault_data()
{
    QTest::addColumn<QJsonArray>("replies");
    QTest::addColumn<bool>("silentHandshake");
    // The silent listener stands for the proxy that https_proxy names, not for the service.
    QTest::addColumn<bool>("silentProxy");

    const QString page = QStringLiteral("<html><body>Service Unavailable</body></html>");
    QJsonObject drip = action("drip");
    drip.insert(QStringLiteral("interval_ms"), 500);
    QJsonObject delayed = action("normal");
    delayed.insert(QStringLiteral("delay_ms"), 20000);
    QJsonObject redirect = action("redirect");
    redirect.insert(QStringLiteral("location"), m_trusted.baseUrl());

    // The slow cases of tst_worker, each in the panel's second exchange, after a failure of another kind.
    QTest::newRow("never answering, after a reset mid-body")
        << QJsonArray { action("reset_mid_body"), action("never") } << false << false;
    QTest::newRow("drip-fed, after an HTML error page")
        << QJsonArray { rawBody(page, 503, "text/html"), drip } << false << false;
    QTest::newRow("delayed by 20 s, after a redirect") << QJsonArray { redirect, delayed } << false << false;
    QTest::newRow("in a TLS handshake the server never answers") << QJsonArray() << true << false;
    QTest::newRow("in a CONNECT the proxy never answers") << QJsonArray() << true << true;
}

void TestFaults::destroyDuringFault()
{
    QFETCH(QJsonArray, replies);
    QFETCH(bool, silentHandshake);
    QFETCH(bool, silentProxy);

    SilentListener listener;
    if (silentHandshake) {
        QVERIFY(listener.listen());
        if (!silentProxy) {
            qputenv("LUM_KNOWLEDGE_BASE_URL", listener.baseUrl().toUtf8());
        }
    } else {
        QVERIFY2(m_trusted.script(replies), qPrintable(m_trusted.lastError()));
    }

    // The stand-in fixture keeps proxies off 127.0.0.1 with no_proxy; this row wants one there.
    const ProxyEnvironmentGuard proxyEnvironment;
    if (silentProxy) {
        qunsetenv("no_proxy");
        qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(QUrl(listener.baseUrl()).port()).toUtf8());
    }

    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    QPointer<LumKnowledgePrivate> worker = probe.worker();
    AnswerSpy answers(worker.data());
    QSignalSpy finished(worker.data(), &QThread::finished);
    const int failuresFirst = silentHandshake ? 0 : replies.size() - 1;
    if (silentHandshake) {
        QTRY_VERIFY_WITH_TIMEOUT(listener.accepted(), kAnswerTimeoutMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), failuresFirst, kAnswerTimeoutMs);
        QTRY_VERIFY(probe.changeButton()->isEnabled());
        QCOMPARE(probe.page(), int(EmptyPage));
        probe.changeButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_trusted.requests().size(), replies.size(), kAnswerTimeoutMs);
    }

    panel.reset();
    QTRY_VERIFY(worker.isNull());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(answers.count(), failuresFirst);
    // The worker ended by itself: the destructor never had to fall back on cancelling the thread.
    QVERIFY2(log.matching(QStringLiteral("terminat")).isEmpty(), qPrintable(log.joined().left(2000)));
    // Every exchange wrote its line, and the cut one says why it was cut.
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), failuresFirst + 1);
    QVERIFY2(lines.last().text.endsWith(QStringLiteral(" (the panel was closed)")), qPrintable(lines.last().text));
}

void TestFaults::decodersSurvive_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("envelopeResult");
    QTest::addColumn<bool>("listResult");
    QTest::addColumn<int>("records");

    // Found by fuzz/fuzz_content: Qt 5.15 leaks the earlier of two arrays under one key, and keeps the later.
    QTest::newRow("fuzz: two list keys holding arrays")
        << text("{\"code\":0,\"content\":{\"pageCount\":5,\"list\":[{\"title\":\"Rne\",\"uk\":\"httx/1/helTwo\"},"
                "{\"title\":\"Three\",\"urra\":1}],\"list\":[{\"title\":\"Rne\",\"urlLink\":\"httx/1/helTwo\"}]}}")
        << 1 << true << 1;
    QTest::newRow("fuzz: two content keys holding objects")
        << text("{\"code\":0,\"content\":{\"pageCount\":1},\"content\":{\"pageCount\":2,\"list\":[]}}") << 1 << false
        << 0;
    QTest::newRow("lone surrogate escape in a title")
        << text("{\"code\":0,\"content\":{\"pageCount\":1,\"list\":[{\"title\":\"\\ud800\",\"urlLink\":\"u\"}]}}") << 1
        << true << 1;
    QTest::newRow("invalid UTF-8 bytes") << QString::fromUtf8("{\"code\":0,\"content\":\"\xff\xfe\"}") << 1 << false
                                         << 0;
    QTest::newRow("NUL inside a string") << text("{\"code\":0,\"content\":\"a\\u0000b\"}") << 1 << false << 0;
    QTest::newRow("huge number as code") << text("{\"code\":1e400,\"content\":\"x\"}") << 0 << false << 0;
    QTest::newRow("huge pageCount") << text(
        "{\"code\":0,\"content\":{\"pageCount\":1e308,\"list\":[{\"title\":\"T\",\"urlLink\":\"u\"}]}}")
                                    << 1 << true << 1;
}

void TestFaults::decodersSurvive()
{
    QFETCH(QString, reply);
    QFETCH(int, envelopeResult);
    QFETCH(bool, listResult);
    QFETCH(int, records);

    QString content;
    QCOMPARE(parseHttpResult(reply, content), envelopeResult);
    QList<MSG_INFO> list;
    int pageCount = -7;
    QString moreUrl;
    QCOMPARE(parseKnowledgeList(content, list, pageCount, moreUrl), listResult);
    QCOMPARE(list.size(), records);
}

void TestFaults::hostileService_data()
{
    QTest::addColumn<QJsonArray>("replies");
    // Whether the first reply leaves an answer nobody asked for on the idle connection, to wait for before Change.
    QTest::addColumn<bool>("unasked");
    // The page and entries after the first answer, then after one Change (-1: no Change).
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<int>("firstEntries");
    QTest::addColumn<int>("secondPage");
    QTest::addColumn<int>("secondEntries");
    // Requests the stand-in sees for both answers: a 408 on a kept connection is sent once more.
    QTest::addColumn<int>("requestsSeen");

    const int list = ListPage;
    const int empty = EmptyPage;
    const int normal = kPageSize;

    // Far under the reply cap, within Qt's parser's own limit: indented, this content grew to gigabytes.
    QString nested = QStringLiteral("{\"code\":0,\"content\":{\"pageCount\":1,\"list\":[{\"title\":\"t\",\"urlLink\":"
                                    "\"u\"}],\"x\":");
    nested += QString(1000, QLatin1Char('[')) + QString(1000, QLatin1Char(']')) + QStringLiteral("}}");
    QTest::newRow("content nested 1000 levels deep")
        << QJsonArray { rawBody(nested) } << false << empty << 0 << list << normal << 2;
    // One widget per entry overflowed the host's stack at tens of thousands; so many are refused before decoding,
    // and of a list that passes, the first kMaxArticles are shown.
    QTest::newRow("30000 entries") << QJsonArray { articlesEnvelope(30000, QStringLiteral("a")) } << false << empty << 0
                                   << list << normal << 2;
    QTest::newRow("1000 entries") << QJsonArray { articlesEnvelope(1000, QStringLiteral("a")) } << false << list
                                  << kMaxArticles << list << normal << 2;
    QTest::newRow("a title of 900000 characters")
        << QJsonArray { articlesEnvelope(1, QString(900000, QLatin1Char('W'))) } << false << list << 1 << list << normal
        << 2;
    const QString stray = QStringLiteral(
        "{\"code\":0,\"content\":{\"pageCount\":1,\"list\":[{\"title\":\"Stray\",\"urlLink\":\"u\"}]}}");
    QTest::newRow("an answer nobody asked for on the idle connection")
        << QJsonArray { withUnasked(action("normal"), 200, stray, false) } << true << list << normal << list << normal
        << 2;
    // In the same burst as the answer: a TLS library that decrypts ahead holds it where no poll of the socket sees it.
    QTest::newRow("an answer nobody asked for, glued to the answer")
        << QJsonArray { withUnasked(action("normal"), 200, stray, false, 0) } << true << list << normal << list
        << normal << 2;
    // A reply larger than libcurl's read buffer is read to its declared end in pieces: the stray that follows it
    // is then left in the TLS layer's buffer rather than taken as excess of the last read.
    QTest::newRow("an answer nobody asked for, glued to a large answer")
        << QJsonArray { withUnasked(articlesEnvelope(normal, QString(4000, QLatin1Char('L'))), 200, stray, false, 0) }
        << true << list << normal << list << normal << 2;
    QTest::newRow("408 and close on the idle connection")
        << QJsonArray { withUnasked(action("normal"), 408, QStringLiteral("Request Timeout"), true) } << true << list
        << normal << list << normal << 2;
    QJsonObject timedOut = rawBody(QStringLiteral("Request Timeout"), 408, "text/plain");
    timedOut.insert(QStringLiteral("connection_close"), true);
    QTest::newRow("408 to a request on the kept connection")
        << QJsonArray { action("normal"), timedOut } << false << list << normal << list << normal << 3;
    QTest::newRow("408 on a new connection") << QJsonArray { timedOut } << false << empty << 0 << list << normal << 2;
}

void TestFaults::hostileService()
{
    QFETCH(QJsonArray, replies);
    QFETCH(bool, unasked);
    QFETCH(int, firstPage);
    QFETCH(int, firstEntries);
    QFETCH(int, secondPage);
    QFETCH(int, secondEntries);
    QFETCH(int, requestsSeen);

    QVERIFY2(m_trusted.script(replies), qPrintable(m_trusted.lastError()));
    GuiTicker ticker;
    LogCapture log;
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    AnswerSpy answers(probe.worker());

    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), firstPage);
    if (firstPage == ListPage) {
        QCOMPARE(probe.list()->count(), firstEntries);
        // Whole rows; past a full page only as many as the panel has room for, the rest scrolled to.
        const int rowsShown = probe.list()->height() / LumListItem::kHeight;
        QCOMPARE(probe.list()->height(), LumListItem::kHeight * rowsShown);
        if (firstEntries <= 12) {
            QCOMPARE(rowsShown, firstEntries);
        } else {
            QVERIFY(rowsShown >= 12 && rowsShown <= firstEntries);
            // The header, the list, More and the bottom margin within the panel.
            QVERIFY(28 + probe.list()->height() + 10 + 20 + 24 <= panel->height());
        }
        for (int row = 0; row < firstEntries; ++row) {
            QVERIFY(probe.entryButton(row)->toolTip().size() < kMaxTitleLength + 100);
        }
    }

    if (unasked) {
        QTRY_COMPARE_WITH_TIMEOUT(m_trusted.connections().unaskedSent, 1, kAnswerTimeoutMs);
    }
    probe.changeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.page(), secondPage);
#if defined(Q_OS_WIN) && !defined(LUM_CURL_DROPS_UNREAD_INPUT)
    QEXPECT_FAIL("an answer nobody asked for, glued to a large answer",
        "this libcurl's Schannel keeps the bytes behind an answer where no poll of the socket sees them, and reuses "
        "the connection; a libcurl built with scripts/patches/curl-schannel-unread-input.patch closes it",
        Abort);
#endif
    QCOMPARE(probe.list()->count(), secondEntries);
    for (int row = 0; row < secondEntries; ++row) {
        // Never the answer that was meant for no request.
        QVERIFY(probe.entryButton(row)->text() != QLatin1String("Stray"));
    }
    QCOMPARE(m_trusted.requests().size(), requestsSeen);
    // A request that never reached the service is no failure of the service's.
    if (firstPage == ListPage) {
        QVERIFY2(log.matching(QStringLiteral("the knowledge list request failed")).isEmpty(), qPrintable(log.joined()));
    }
    // Every line is one line, and none quotes a reply whole.
    for (const LogCapture::Line& line : log.taken()) {
        QVERIFY(!line.text.contains(QLatin1Char('\n')));
        QVERIFY2(line.text.size() < 4 * kMaxLoggedTextLength, qPrintable(line.text.left(200)));
    }

    QElapsedTimer destroying;
    destroying.start();
    panel.reset();
    QVERIFY2(destroying.elapsed() < kPromptDestroyMs, qPrintable(QString::number(destroying.elapsed())));
    QVERIFY2(ticker.longestGapMs() < kMaxGuiGapMs, qPrintable(QString::number(ticker.longestGapMs())));
}

void TestFaults::hostHandlerNeverHoldsWorker()
{
    // The host's message handler is the host's own code: one that holds whatever thread calls it, as a handler that
    // waits for a busy log file would, is only ever called on the GUI thread, so it never holds the worker, and the
    // panel goes at once with its worker ended, never left running.
    static QSemaphore enteredElsewhere;
    static QAtomicInt exchangeLines;
    static QThread* guiThread = nullptr;
    guiThread = QThread::currentThread();
    exchangeLines.storeRelease(0);
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
              if (QThread::currentThread() != guiThread) {
                  enteredElsewhere.release();
                  // Bounded, so that a worker it holds is seen, not a test that never ends.
                  QSemaphore().tryAcquire(1, kAnswerTimeoutMs);
              } else if (text.contains(QLatin1String(kLogTag))) {
                  exchangeLines.ref();
              }
          });
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    QVERIFY(m_trusted.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("normal") } },
        QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
    auto panel = makePanel();
    PanelProbe probe(panel.get());
    QPointer<LumKnowledgePrivate> worker = probe.worker();
    QTRY_COMPARE_WITH_TIMEOUT(exchangeLines.loadAcquire(), 1, kAnswerTimeoutMs);
    QTRY_VERIFY(probe.changeButton()->isEnabled());
    probe.changeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_trusted.requests().size(), 2, kAnswerTimeoutMs);

    QElapsedTimer destroying;
    destroying.start();
    panel.reset();
    QVERIFY2(destroying.elapsed() < kPromptDestroyMs, qPrintable(QString::number(destroying.elapsed())));
    // Ended within the destructor, not handed over; the line of its cut exchange was written before it returned.
    QVERIFY(worker.isNull());
    QCOMPARE(exchangeLines.loadAcquire(), 2);
    QCOMPARE(enteredElsewhere.available(), 0);
}

void TestFaults::hostEndsRightAfterDestroy()
{
    // A host that quits right after destroying a panel inside its exchange: the worker's last line reaches the
    // host's message handler on the GUI thread before the process ends, which ends cleanly.
    QVERIFY(m_trusted.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("normal") } },
        QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString go = dir.filePath(QStringLiteral("inside the exchange"));
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QCoreApplication::applicationFilePath(), { QLatin1String(kHostEndsMode), go });
    QTRY_COMPARE_WITH_TIMEOUT(m_trusted.requests().size(), 2, kAnswerTimeoutMs);
    QFile signal(go);
    QVERIFY(signal.open(QIODevice::WriteOnly));
    signal.close();
    QVERIFY(host.waitForFinished(kAnswerTimeoutMs));
    const QByteArray output = host.readAll();
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, output.constData());
    QVERIFY2(output.contains(kHandledMarker), output.constData());
    QVERIFY2(output.contains("(the panel was closed)"), output.constData());
    QVERIFY2(!output.contains(kOffGuiMarker), output.constData());
}

// The host of hostEndsRightAfterDestroy(), run as a child process.
int runHostThatEndsAtOnce(int argc, char** argv)
{
    QApplication app(argc, argv);
    static QThread* guiThread = QThread::currentThread();
    static QAtomicInt exchangeLines;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QLatin1String(kLogTag))) {
            return;
        }
        exchangeLines.ref();
        std::fprintf(stderr, "%s %s: %s\n", kHandledMarker,
            QThread::currentThread() == guiThread ? "on the GUI thread" : kOffGuiMarker, qPrintable(text));
        std::fflush(stderr);
    });
    auto panel = makePanel();
    QPushButton* change = PanelProbe(panel.get()).changeButton();
    if (!QTest::qWaitFor([&] { return change->isEnabled(); }, kAnswerTimeoutMs)) {
        return 3;
    }
    change->click();
    // The test says when the worker is inside the exchange that is never answered.
    const QString go = QString::fromLocal8Bit(argv[2]);
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(go); }, kAnswerTimeoutMs)) {
        return 4;
    }
    panel.reset();
    return exchangeLines.loadAcquire() == 2 ? 0 : 5;
}

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], kHostEndsMode) == 0) {
        return runHostThatEndsAtOnce(argc, argv);
    }
    QApplication app(argc, argv);
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_faults.moc"
