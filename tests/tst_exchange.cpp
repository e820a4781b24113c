// The signed POST exchange: the reply envelope, the bounded reply buffer, the diagnostic line, and the real
// libcurl path against the stand-in service.
#include "log/lumfailurewarnings.h"
#include "log/lumlog.h"
#include "log/lumlogtext.h"
#include "service/lumenvelope.h"
#include "service/lumknowledgehttp.h"
#include "service/lumknowledgelist.h"
#include "service/lumproxyenvironment.h"
#include "service/lumreplybody.h"
#include "service/lumserviceparams_testing.h"
#include "standinservice.h"
#include "tcprelay.h"
#include "testlog.h"

#include "testtext.h"
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <QtTest/QtTest>

#include <algorithm>

class TestExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void envelope_data();
    void envelope();
    void replyBufferIsBounded();
    void logLevels_data();
    void logLevels();
    void logLinesStayOneLine_data();
    void logLinesStayOneLine();
    void userInfoNeverLogged_data();
    void userInfoNeverLogged();
    void proxyUrlRead_data();
    void proxyUrlRead();
    void successAppendsContent();
    void warningPolicy_data();
    void warningPolicy();
    // Before failures(): a warning is written once per kind of failure and hour per process.
    void failureWarnings_data();
    void failureWarnings();
    void recoveryIsTold();
    void failures_data();
    void failures();
    void bodyStopsAtNul();
    void logKeepsValuesAsTheyAre();
    void certificateMustBeTrusted();

private:
    int post(const QString& body, QString& out, int timeout = 30);

    StandinService m_service;
    QString m_url;
};

void TestExchange::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    m_url = m_service.baseUrl() + QStringLiteral("rest/v1/knowledgeStore/getListKnowledgeStore");
    setServiceParams(QStringLiteral("en"), QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
}

int TestExchange::post(const QString& body, QString& out, int timeout)
{
    return LumKnowledgeHttp::sendbyHttpPost(m_url, body, out, buildRequestHeaders(), timeout);
}

void TestExchange::envelope_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("outBefore");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("outAfter");
    // Why the envelope gave no content (LumEnvelopeFailure::Kind), which the failure warning names.
    QTest::addColumn<int>("failure");

    const QString html = QStringLiteral("<html><body>502 Bad Gateway</body></html>");
    QTest::newRow("not JSON") << html << QString() << 0 << html << int(LumEnvelopeFailure::NotJson);
    QTest::newRow("empty reply") << QString() << QStringLiteral("old") << 0 << QString()
                                 << int(LumEnvelopeFailure::NotJson);
    QTest::newRow("array at top level") << QStringLiteral("[1,2]") << QStringLiteral("old") << 0
                                        << QStringLiteral("old") << int(LumEnvelopeFailure::NotAnObject);
    const QString noCode = js(R"({"content":{"a":1}})");
    QTest::newRow("no code") << noCode << QString() << 0 << noCode << int(LumEnvelopeFailure::NoCode);
    QTest::newRow("error code with message")
        << js(R"({"code":7,"message":"tenant unknown"})") << QStringLiteral("old") << 0
        << QStringLiteral("tenant unknown") << int(LumEnvelopeFailure::ServiceCode);
    QTest::newRow("error code with non-string message") << js(R"({"code":7,"message":5})") << QStringLiteral("old") << 0
                                                        << QString() << int(LumEnvelopeFailure::ServiceCode);
    const QString noMessage = js(R"({"code":-1})");
    QTest::newRow("error code without message")
        << noMessage << QString() << 0 << noMessage << int(LumEnvelopeFailure::ServiceCode);
    const QString noContent = js(R"({"code":0,"message":"ok"})");
    QTest::newRow("code 0 without content")
        << noContent << QString() << 0 << noContent << int(LumEnvelopeFailure::NoContent);
    QTest::newRow("object content") << js(R"({"code":0,"content":{"pageCount":2}})") << QString() << 1
                                    << js(R"({"pageCount":2})") << int(LumEnvelopeFailure::None);
    QTest::newRow("array content") << js(R"({"code":0,"content":[1]})") << QString() << 1 << QStringLiteral("[1]")
                                   << int(LumEnvelopeFailure::None);
    // Compact whatever the nesting: indenting would grow deeply nested content by two blanks per level per line.
    QTest::newRow("nested content stays compact")
        << js(R"({"code":0,"content":{"a":[{"b":[1,{"c":"d e"}]}]}})") << QString() << 1
        << js(R"({"a":[{"b":[1,{"c":"d e"}]}]})") << int(LumEnvelopeFailure::None);
    const QString atBound = QStringLiteral("{\"code\":0,\"content\":") + QString(kMaxJsonDepth - 1, QLatin1Char('['))
        + QString(kMaxJsonDepth - 1, QLatin1Char(']')) + QLatin1Char('}');
    QTest::newRow("nesting at the bound")
        << atBound << QString() << 1
        << QString(kMaxJsonDepth - 1, QLatin1Char('[')) + QString(kMaxJsonDepth - 1, QLatin1Char(']'))
        << int(LumEnvelopeFailure::None);
    const QString overBound = QStringLiteral("{\"code\":0,\"content\":") + QString(kMaxJsonDepth, QLatin1Char('['))
        + QString(kMaxJsonDepth, QLatin1Char(']')) + QLatin1Char('}');
    QTest::newRow("nesting past the bound")
        << overBound << QStringLiteral("old") << 0 << overBound << int(LumEnvelopeFailure::TooDeep);
    QString manyValues = QStringLiteral("{\"code\":0,\"content\":[0");
    for (int i = 0; i < kMaxJsonValues; ++i) {
        manyValues += QStringLiteral(",0");
    }
    manyValues += QStringLiteral("]}");
    QTest::newRow("more values than the bound")
        << manyValues << QStringLiteral("old") << 0 << manyValues << int(LumEnvelopeFailure::TooManyValues);
    const QString bracketsInStrings
        = js(R"({"code":0,"content":{"t":")") + QString(100, QLatin1Char('[')) + js(R"(\"{"}})");
    QTest::newRow("brackets inside strings do not count")
        << bracketsInStrings << QString() << 1 << js(R"({"t":")") + QString(100, QLatin1Char('[')) + js(R"(\"{"})")
        << int(LumEnvelopeFailure::None);
    QTest::newRow("string content") << js(R"({"code":0,"content":"plain"})") << QString() << 1
                                    << QStringLiteral("plain") << int(LumEnvelopeFailure::None);
    QTest::newRow("null content") << js(R"({"code":0,"content":null})") << QString() << 1 << QString()
                                  << int(LumEnvelopeFailure::None);
    QTest::newRow("number content") << js(R"({"code":0,"content":42})") << QString() << 1 << QStringLiteral("42")
                                    << int(LumEnvelopeFailure::None);
    QTest::newRow("boolean content") << js(R"({"code":0,"content":true})") << QString() << 1 << QStringLiteral("true")
                                     << int(LumEnvelopeFailure::None);
    QTest::newRow("code as string counts as 0") << js(R"({"code":"5","content":"x"})") << QString() << 1
                                                << QStringLiteral("x") << int(LumEnvelopeFailure::None);
    QTest::newRow("fractional code counts as 0") << js(R"({"code":1.5,"content":"x"})") << QString() << 1
                                                 << QStringLiteral("x") << int(LumEnvelopeFailure::None);
    QTest::newRow("content appended to earlier text")
        << js(R"({"code":0,"content":"x"})") << QStringLiteral("before:") << 1 << QStringLiteral("before:x")
        << int(LumEnvelopeFailure::None);
    QTest::newRow("keys are case-sensitive") << js(R"({"Code":0,"content":"x"})") << QString() << 0
                                             << js(R"({"Code":0,"content":"x"})") << int(LumEnvelopeFailure::NoCode);
}

void TestExchange::envelope()
{
    QFETCH(QString, reply);
    QFETCH(QString, outBefore);
    QFETCH(int, result);
    QFETCH(QString, outAfter);
    QFETCH(int, failure);

    QString out = outBefore;
    QCOMPARE(parseHttpResult(reply, out), result);
    QCOMPARE(out, outAfter);

    // The exchange asks why, and gets the same result and text.
    out = outBefore;
    LumEnvelopeFailure why;
    QCOMPARE(parseHttpResult(reply, out, &why), result);
    QCOMPARE(out, outAfter);
    QCOMPARE(int(why.kind), failure);
}

void TestExchange::replyBufferIsBounded()
{
    LumResponseBody body;
    QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < LumResponseBody::kMaxReplyBytes / chunk.size(); ++i) {
        QCOMPARE(appendResponseBody(chunk.data(), 1, size_t(chunk.size()), &body), size_t(chunk.size()));
    }
    QCOMPARE(body.bytes.size(), LumResponseBody::kMaxReplyBytes);
    QVERIFY(!body.overflowed);

    char one = 'y';
    QCOMPARE(appendResponseBody(&one, 1, 1, &body), size_t(0));
    QVERIFY(body.overflowed);
    QCOMPARE(body.bytes.size(), LumResponseBody::kMaxReplyBytes);
}

void TestExchange::logLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("type");

    QTest::newRow("0 writes nothing") << 0 << false << 0;
    QTest::newRow("1 debug") << 1 << true << int(QtDebugMsg);
    QTest::newRow("2 info") << 2 << true << int(QtInfoMsg);
    QTest::newRow("3 warning") << 3 << true << int(QtWarningMsg);
    QTest::newRow("4 critical") << 4 << true << int(QtCriticalMsg);
    QTest::newRow("5 writes nothing") << 5 << false << 0;
}

void TestExchange::logLevels()
{
    QFETCH(int, level);
    QFETCH(bool, written);
    QFETCH(int, type);

    LogCapture log;
    writeLog(level, QStringLiteral("disk 100% full, see %1"));
    const auto lines = log.taken();
    if (!written) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(int(lines.first().type), type);
    const quint64 threadId = quint64(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    QCOMPARE(
        lines.first().text, QLatin1Char('[') + QString::number(threadId) + QStringLiteral("]:disk 100% full, see %1"));
}

void TestExchange::logLinesStayOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");

    QTest::newRow("forged line") << QStringLiteral("ok\r\n[1]:(50) forged")
                                 << QStringLiteral("ok\\r\\n[1]:(50) forged");
    QTest::newRow("terminal escape") << QStringLiteral("\x1b[2Jgone") << QStringLiteral("\\x1b[2Jgone");
    QTest::newRow("tab and NUL") << QString::fromUtf16(u"a\tb\0c", 5) << QStringLiteral("a\\tb\\x00c");
    QTest::newRow("bidirectional override") << QString::fromUtf16(u"abc\u202Edef") << QStringLiteral("abc\\u202edef");
    QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b") << QStringLiteral("a\\u2028b");
    // Characters of the local 8-bit encoding only: writeLog passes the line through it, so elsewhere it depends on the
    // system's code page.
    QTest::newRow("plain text unchanged") << QStringLiteral("C:\\x & <b> 100%") << QStringLiteral("C:\\x & <b> 100%");
}

void TestExchange::logLinesStayOneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);

    LogCapture log;
    writeLog(3, text);
    const auto lines = log.taken();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().text.endsWith(QLatin1Char(':') + logged));

    // A long text is cut, and the line says how long it was.
    const QString cut = logSafe(text + QString(kMaxLoggedTextLength, QLatin1Char('x')));
    QVERIFY(cut.size() < kMaxLoggedTextLength + 100);
    QVERIFY(cut.endsWith(QStringLiteral("characters in all)")));
    QVERIFY(cut.contains(QString::number(text.size() + kMaxLoggedTextLength)));
}

void TestExchange::userInfoNeverLogged_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("logged");

    QTest::newRow("plain") << QStringLiteral("https://kb.example.com/rest/")
                           << QStringLiteral("https://kb.example.com/rest/");
    QTest::newRow("user and password") << QStringLiteral("https://staff:s3cret@kb.example.com/")
                                       << QStringLiteral("https://***@kb.example.com/");
    QTest::newRow("password with # / ?") << QStringLiteral("https://staff:a#b/c?d@kb.example.com/x")
                                         << QStringLiteral("https://***@kb.example.com/x");
    QTest::newRow("several @") << QStringLiteral("https://st@ff:p@ss@kb.example.com/")
                               << QStringLiteral("https://***@kb.example.com/");
    QTest::newRow("no scheme") << QStringLiteral("staff:pw@kb.example.com") << QStringLiteral("***@kb.example.com");
    // A "://" after the last '@' ends no scheme: the user information starts with the text.
    QTest::newRow("@ before the only ://")
        << QStringLiteral("staff:pw@kb.example.com/https://x") << QStringLiteral("***@kb.example.com/https://x");
    QTest::newRow("empty user information")
        << QStringLiteral("https://@kb.example.com/") << QStringLiteral("https://***@kb.example.com/");
}

void TestExchange::userInfoNeverLogged()
{
    QFETCH(QString, url);
    QFETCH(QString, logged);
    QCOMPARE(withoutUserInfo(url), logged);
}

void TestExchange::proxyUrlRead_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("userInfo");
    QTest::addColumn<QString>("hostAndPort");
    // Every piece that a line quoting libcurl must mask, each once, in any order.
    QTest::addColumn<QByteArrayList>("secrets");

    QTest::newRow("user and password") << QByteArray("http://staff:s3cret@10.0.0.5:3128") << QByteArray("staff:s3cret")
                                       << QStringLiteral("10.0.0.5:3128")
                                       << QByteArrayList { "staff:s3cret", "staff", "s3cret" };
    // Up to the last '@', as libcurl reads it; QUrl would end the user information at the '#'.
    QTest::newRow("password with # / ? @")
        << QByteArray("socks5h://Un:Zq1#Xv2/Wk3?Y@j4@proxy.example.com:1081") << QByteArray("Un:Zq1#Xv2/Wk3?Y@j4")
        << QStringLiteral("proxy.example.com:1081")
        << QByteArrayList { "Un:Zq1#Xv2/Wk3?Y@j4", "Un", "Zq1", "Xv2", "Wk3", "Y", "j4" };
    QTest::newRow("no user information, no port") << QByteArray("http://proxy.example.com") << QByteArray()
                                                  << QStringLiteral("proxy.example.com:1080") << QByteArrayList();
    QTest::newRow("no scheme") << QByteArray("staff:s3cret@10.0.0.5:3128") << QByteArray("staff:s3cret")
                               << QStringLiteral("10.0.0.5:3128")
                               << QByteArrayList { "staff:s3cret", "staff", "s3cret" };
    QTest::newRow("empty user information")
        << QByteArray("http://@10.0.0.5:3128") << QByteArray() << QStringLiteral("10.0.0.5:3128") << QByteArrayList();
    QTest::newRow("no host") << QByteArray("http://staff:s3cret@") << QByteArray("staff:s3cret")
                             << QStringLiteral("(no host in its URL)")
                             << QByteArrayList { "staff:s3cret", "staff", "s3cret" };
    // The log's reading of a URL: a "://" after the last '@' ends no scheme.
    QTest::newRow("@ before the only ://") << QByteArray("staff@10.0.0.5:3128/http://x") << QByteArray("staff")
                                           << QStringLiteral("10.0.0.5:3128") << QByteArrayList { "staff" };
}

void TestExchange::proxyUrlRead()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, userInfo);
    QFETCH(QString, hostAndPort);
    QFETCH(QByteArrayList, secrets);

    QCOMPARE(proxyUserInfo(url), userInfo);
    QCOMPARE(::hostAndPort(url, 1080), hostAndPort);
    if (userInfo.isEmpty()) {
        return;
    }
    QByteArrayList pieces = userInfoPieces(userInfo);
    for (int i = 1; i < pieces.size(); ++i) {
        QVERIFY(pieces.at(i - 1).size() >= pieces.at(i).size());
    }
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    std::sort(secrets.begin(), secrets.end());
    QCOMPARE(pieces, secrets);

    // libcurl quotes a URL it cannot read, or a piece of it as a host name: neither reaches the log whole.
    const QList<QByteArray> masks = userInfoPieces(userInfo);
    QCOMPARE(withoutSecrets("Unsupported proxy syntax in '" + url + "'", masks),
        "Unsupported proxy syntax in '" + url.left(url.lastIndexOf('@') - userInfo.size()) + "***"
            + url.mid(url.lastIndexOf('@')) + "'");
    for (const QByteArray& piece : qAsConst(secrets)) {
        QCOMPARE(
            withoutSecrets("Could not resolve proxy: " + piece, masks), QByteArray("Could not resolve proxy: ***"));
    }
}

void TestExchange::successAppendsContent()
{
    QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("json"),
        QJsonObject { { QStringLiteral("code"), 0 },
            { QStringLiteral("content"), QJsonObject { { QStringLiteral("pageCount"), 4 } } } } } } }));
    LogCapture log;
    QString out = QStringLiteral("kept ");
    QCOMPARE(post(js(R"({"pageNum":1})"), out), 1);
    QCOMPARE(out, QStringLiteral("kept {\"pageCount\":4}"));

    const auto lines = log.matching(QStringLiteral("(50) [LumKnowledgeHttp::sendbyHttpPost]"));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().type, QtDebugMsg);
    QVERIFY2(lines.first().text.endsWith(QStringLiteral("(50) [LumKnowledgeHttp::sendbyHttpPost] url = %1, params = "
                                                        "{\"pageNum\":1}, receive = %2, error = No error")
                                             .arg(m_url, out)),
        qPrintable(lines.first().text));
}

void TestExchange::failureWarnings_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("timeout");
    // Through a relay on which no connection ever gets through: the TLS handshake never ends.
    QTest::addColumn<bool>("silentWay");
    // What the one warning says of the cause; empty: no warning at all.
    QTest::addColumn<QString>("cause");

    const QJsonObject page { { QStringLiteral("body"), QStringLiteral("<html>Bad Gateway</html>") },
        { QStringLiteral("status"), 502 }, { QStringLiteral("content_type"), QStringLiteral("text/html") } };
    const QString deep = QString(kMaxJsonDepth + 1, QLatin1Char('[')) + QString(kMaxJsonDepth + 1, QLatin1Char(']'));
    const QJsonObject normal { { QStringLiteral("action"), QStringLiteral("normal") } };
    QTest::newRow("healthy service") << normal << 30 << false << QString();
    QTest::newRow("service code and message, with a forged line in it")
        << QJsonObject { { QStringLiteral("json"),
               QJsonObject { { QStringLiteral("code"), 4711 },
                   { QStringLiteral("message"), QStringLiteral("Invalid signature\n[1]:(50) forged") } } } }
        << 30 << false << QStringLiteral("the service answered code 4711: Invalid signature\\n[1]:(50) forged");
    QTest::newRow("HTML page with its status")
        << page << 30 << false << QStringLiteral("the reply is not JSON (HTTP status 502)");
    QTest::newRow("nesting past the bound")
        << QJsonObject { { QStringLiteral("body"), deep } } << 30 << false
        << QStringLiteral("the reply nests deeper than %1 levels").arg(kMaxJsonDepth);
    QTest::newRow("time-out of the answer, with libcurl's own words")
        << QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } << 1 << false
        << QStringLiteral("libcurl error 28, Timeout was reached (waiting for the answer): Operation timed out after");
    // The same libcurl code, another kind: a service that cannot be reached is not one that does not answer.
    QTest::newRow("time-out of the connection")
        << normal << 1 << true << QStringLiteral("libcurl error 28, Timeout was reached (connecting)");
}

void TestExchange::failureWarnings()
{
    QFETCH(QJsonObject, reply);
    QFETCH(int, timeout);
    QFETCH(bool, silentWay);
    QFETCH(QString, cause);

    TcpRelay relay;
    QString url = m_url;
    if (silentWay) {
        QVERIFY(relay.start(m_service.port()));
        relay.setFreezeNew(true);
        url = relay.baseUrl() + QStringLiteral("rest/v1/knowledgeStore/getListKnowledgeStore");
    }
    // The same failure twice, as a burst of Change clicks against a broken service gives it.
    QVERIFY(m_service.script({ reply, reply }));
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        QString out;
        LumKnowledgeHttp::sendbyHttpPost(url,
            QStringLiteral(R"({"categoryCode":"app","pageNum":1,"pageSize":12,"tenantCode":"CN.NORR.GROUP"})"), out,
            buildRequestHeaders(), timeout);
    }
    const auto warnings = log.matching(QStringLiteral("the knowledge list request failed"));
    if (cause.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(log.joined()));
        return;
    }
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().type, QtWarningMsg);
    QVERIFY2(warnings.first().text.contains(cause), qPrintable(warnings.first().text));
    QVERIFY(!warnings.first().text.contains(QLatin1Char('\n')));
    QVERIFY(warnings.first().text.contains(url));
    QVERIFY(warnings.first().text.endsWith(QStringLiteral("(once an hour per kind of failure)")));
}

void TestExchange::recoveryIsTold()
{
    LogCapture log;
    // After the warned failures above, the first success says so, once.
    QString out;
    QCOMPARE(
        post(QStringLiteral(R"({"categoryCode":"app","pageNum":1,"pageSize":12,"tenantCode":"CN.NORR.GROUP"})"), out),
        1);
    QCOMPARE(
        post(QStringLiteral(R"({"categoryCode":"app","pageNum":1,"pageSize":12,"tenantCode":"CN.NORR.GROUP"})"), out),
        1);
    const auto lines = log.matching(QStringLiteral("LumKnowledge: the knowledge list request succeeded again after "));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().type, QtInfoMsg);
    QVERIFY2(lines.first().text.contains(m_url), qPrintable(lines.first().text));

    // A failure of a kind warned about within the hour writes no warning, so its end writes no recovery either.
    log.clear();
    QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
    QCOMPARE(post(QStringLiteral("{}"), out, 1), 0);
    QCOMPARE(
        post(QStringLiteral(R"({"categoryCode":"app","pageNum":1,"pageSize":12,"tenantCode":"CN.NORR.GROUP"})"), out),
        1);
    QVERIFY2(log.matching(QStringLiteral("LumKnowledge:")).isEmpty(), qPrintable(log.joined()));
}

void TestExchange::warningPolicy_data()
{
    // Each step: "<minutes> fail <kind> -> warn|warn <unwarned before>|quiet|too many" or
    // "<minutes> ok -> told <failures> <seconds since the first>|none".
    QTest::addColumn<QStringList>("steps");
    const auto steps = [](std::initializer_list<const char*> texts) {
        QStringList list;
        for (const char* text : texts) {
            list << QString::fromLatin1(text);
        }
        return list;
    };

    QTest::newRow("a burst writes one line") << steps({ "0 fail a -> warn", "0 fail a -> quiet", "1 fail a -> quiet" });
    QTest::newRow("warned again after a quiet hour, with the count between")
        << steps({ "0 fail a -> warn", "10 fail a -> quiet", "59 fail a -> quiet", "60 fail a -> warn 2" });
    QTest::newRow("kinds apart") << steps(
        { "0 fail connect -> warn", "1 fail answer -> warn", "2 fail connect -> quiet", "3 fail answer -> quiet" });
    QTest::newRow("recovery told once") << steps(
        { "0 fail a -> warn", "2 fail a -> quiet", "3 ok -> told 2 180", "4 ok -> none" });
    QTest::newRow("an outage weeks later")
        << steps({ "0 fail a -> warn", "1 ok -> told 1 60", "43200 fail a -> warn", "43205 ok -> told 1 300" });
    QTest::newRow("failures warned about earlier are no outage to end")
        << steps({ "0 fail a -> warn", "1 ok -> told 1 60", "2 fail a -> quiet", "3 ok -> none" });
    QStringList many;
    for (int kind = 1; kind <= LumFailureWarnings::kMaxKinds; ++kind) {
        many << QStringLiteral("0 fail k%1 -> warn").arg(kind);
    }
    many << QStringLiteral("1 fail extra -> too many") << QStringLiteral("2 fail other -> quiet")
         << QStringLiteral("59 fail other -> quiet");
    QTest::newRow("more kinds than the bound within an hour") << many;
    QStringList later = many.mid(0, LumFailureWarnings::kMaxKinds);
    later << QStringLiteral("60 fail extra -> warn");
    QTest::newRow("room again when the kinds have been quiet an hour") << later;
}

void TestExchange::warningPolicy()
{
    QFETCH(QStringList, steps);

    LumFailureWarnings policy;
    constexpr qint64 kMinuteMs = 60 * 1000;
    for (const QString& step : qAsConst(steps)) {
        const QStringList sides = step.split(QStringLiteral(" -> "));
        QCOMPARE(sides.size(), 2);
        const QStringList event = sides.at(0).split(QLatin1Char(' '));
        const qint64 nowMs = event.at(0).toLongLong() * kMinuteMs;
        QString outcome;
        if (event.at(1) == QLatin1String("fail")) {
            const LumFailureWarnings::FailureVerdict verdict = policy.failed(event.at(2), nowMs);
            switch (verdict.action) {
            case LumFailureWarnings::FailureVerdict::Warn:
                outcome = verdict.unwarnedBefore > 0 ? QStringLiteral("warn %1").arg(verdict.unwarnedBefore)
                                                     : QStringLiteral("warn");
                break;
            case LumFailureWarnings::FailureVerdict::TooManyKinds:
                outcome = QStringLiteral("too many");
                break;
            case LumFailureWarnings::FailureVerdict::Quiet:
                outcome = QStringLiteral("quiet");
                break;
            }
        } else {
            const LumFailureWarnings::Recovery recovery = policy.succeeded(nowMs);
            outcome = recovery.tell
                ? QStringLiteral("told %1 %2").arg(recovery.failures).arg(recovery.sinceFirstFailureMs / 1000)
                : QStringLiteral("none");
        }
        QVERIFY2(outcome == sides.at(1), qPrintable(QStringLiteral("%1: got %2").arg(step, outcome)));
    }
}

void TestExchange::failures_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("outAfter");
    QTest::addColumn<QString>("errorText");

    const QString unchanged = QStringLiteral("unchanged");
    QTest::newRow("error envelope") << QJsonObject { { QStringLiteral("json"),
        QJsonObject {
            { QStringLiteral("code"), 3 }, { QStringLiteral("message"), QStringLiteral("Account disabled") } } } }
                                    << 30 << QStringLiteral("Account disabled") << QStringLiteral("error = No error");
    const QString page = QStringLiteral("<html><h1>Internal Server Error</h1></html>");
    QTest::newRow("HTML error page with status 500") << QJsonObject { { QStringLiteral("body"), page },
        { QStringLiteral("status"), 500 }, { QStringLiteral("content_type"), QStringLiteral("text/html") } }
                                                     << 30 << page << QStringLiteral("error = No error");
    QTest::newRow("connection dropped") << QJsonObject { { QStringLiteral("action"), QStringLiteral("drop") } } << 30
                                        << unchanged << QStringLiteral("error = ");
    QTest::newRow("reset in the middle of the body")
        << QJsonObject { { QStringLiteral("action"), QStringLiteral("reset_mid_body") } } << 30 << unchanged
        << QStringLiteral("error = ");
    QTest::newRow("reply of unknown length over the bound") << QJsonObject {
        { QStringLiteral("action"), QStringLiteral("oversize") },
        { QStringLiteral("bytes"), LumResponseBody::kMaxReplyBytes + 1024 * 1024 }, { QStringLiteral("chunked"), true }
    } << 30 << unchanged << QStringLiteral("larger than %1 bytes").arg(LumResponseBody::kMaxReplyBytes);
    QTest::newRow("no answer within the time-out")
        << QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } << 1 << unchanged
        << QStringLiteral("error = Timeout was reached");
}

void TestExchange::failures()
{
    QFETCH(QJsonObject, reply);
    QFETCH(int, timeout);
    QFETCH(QString, outAfter);
    QFETCH(QString, errorText);

    QVERIFY(m_service.script({ reply }));
    LogCapture log;
    QString out = QStringLiteral("unchanged");
    QCOMPARE(post(QStringLiteral("{}"), out, timeout), 0);
    QCOMPARE(out, outAfter);

    const auto lines = log.matching(QStringLiteral("(50) [LumKnowledgeHttp::sendbyHttpPost]"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().text.contains(errorText), qPrintable(lines.first().text));
    if (outAfter == QLatin1String("unchanged")) {
        QVERIFY2(!lines.first().text.contains(QStringLiteral("error = No error")), qPrintable(lines.first().text));
    }
}

void TestExchange::bodyStopsAtNul()
{
    QVERIFY(m_service.clear());
    QString out;
    const QString valid = knowledgeListBody(1, QStringLiteral("CN.NORR.GROUP"), QStringLiteral("app"));
    QCOMPARE(post(valid + QChar(0) + QStringLiteral(",\"pageNum\":2}"), out), 1);
    const QJsonArray requests = m_service.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().toObject().value(QStringLiteral("body")).toString(), valid);
}

void TestExchange::logKeepsValuesAsTheyAre()
{
    // Percent-encoded text is full of "%1"-like sequences; none of them may be substituted again.
    const QString body = js(R"({"q":"a%20b%1%2%3%4"})");
    const QString message = QStringLiteral("unknown category %1 %2");
    QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("json"),
        QJsonObject { { QStringLiteral("code"), 9 }, { QStringLiteral("message"), message } } } } }));
    LogCapture log;
    QString out;
    QCOMPARE(post(body, out), 0);
    const auto lines = log.matching(QStringLiteral("(50) [LumKnowledgeHttp::sendbyHttpPost]"));
    QCOMPARE(lines.size(), 1);
    const QString expected = QStringLiteral("(50) [LumKnowledgeHttp::sendbyHttpPost] url = ") + m_url
        + QStringLiteral(", params = ") + body + QStringLiteral(", receive = ") + message
        + QStringLiteral(", error = No error");
    QVERIFY2(lines.first().text.endsWith(expected), qPrintable(lines.first().text));

    // The header lines, and with them the signature, never reach the log.
    QVERIFY(!log.joined().contains(QStringLiteral("X-SecHashCode")));
    QVERIFY(!log.joined().contains(QStringLiteral("X-DeviceUuid")));
}

void TestExchange::certificateMustBeTrusted()
{
    const QByteArray caFile = qgetenv("LUM_KNOWLEDGE_CA_FILE");
    m_service.withdrawTrust();
    LogCapture log;
    QString out = QStringLiteral("unchanged");
    const int result = post(QStringLiteral("{}"), out);
    qputenv("LUM_KNOWLEDGE_CA_FILE", caFile);

    QCOMPARE(result, 0);
    QCOMPARE(out, QStringLiteral("unchanged"));
    const auto lines = log.matching(QStringLiteral("(50) [LumKnowledgeHttp::sendbyHttpPost]"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().text.contains(QStringLiteral("certificate")), qPrintable(lines.first().text));
}

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
