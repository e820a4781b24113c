// What every request carries to the network whatever its proxy: the CA file by a path in any script, and the
// fixed transport options (HTTP/1.1, revocation best effort), through the real libcurl path.
#include "service/lumknowledgehttp.h"
#include "service/lumserviceparams_testing.h"
#include "service/lumtransportoptions_testing.h"
#include "standinservice.h"
#include "testlog.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr char kLogTag[] = "(50) [LumKnowledgeHttp::sendbyHttpPost]";
constexpr char kCaFileVariable[] = "LUM_KNOWLEDGE_CA_FILE";
const QString kBody
    = QStringLiteral(R"({"categoryCode":"app","pageNum":1,"pageSize":12,"tenantCode":"CN.NORR.GROUP"})");

// The variable as a host sets it: on Windows in UTF-16, which the ANSI code page of the process cannot spell.
void setCaFileVariable(const QString& path)
{
#ifdef Q_OS_WIN
    _wputenv_s(L"LUM_KNOWLEDGE_CA_FILE", reinterpret_cast<const wchar_t*>(path.utf16()));
#else
    qputenv(kCaFileVariable, QFile::encodeName(path));
#endif
}

// The connect bound the documents promise: a service that takes longer to accept a connection fails the request
// after it, however long the request's own time-out.
constexpr qint64 kConnectBoundMs = 10 * 1000;
// What may come on top of the bound on a loaded machine; far below the request's 30 s.
constexpr qint64 kConnectBoundSlackMs = 5000;
// How long a connect to the full listener is given to show that it does not complete.
constexpr int kUnansweredConnectMs = 300;
// More connections than any listen backlog holds (Qt's 50, the system's cap on it aside).
constexpr int kMaxFillers = 512;

// A listening port on 127.0.0.1 whose queue of connections not yet accepted is full: the system drops every further
// connect's SYN, so a connect to it never completes, as to a service behind a firewall that drops packets.
class FullListener
{
public:
    bool start()
    {
        if (!m_server.listen(QHostAddress::LocalHost)) {
            return false;
        }
        m_server.pauseAccepting();
        while (int(m_fillers.size()) < kMaxFillers) {
            auto filler = std::make_unique<QTcpSocket>();
            filler->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
            if (!filler->waitForConnected(kUnansweredConnectMs)) {
                return true;
            }
            m_fillers.push_back(std::move(filler));
        }
        return false;
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

} // namespace

class TestTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void caFileAnyPath_data();
    void caFileAnyPath();
    void caFileKeptAfterItsFirstRead();
    void fixedOptions();
    void connectBoundReached();

private:
    StandinService m_service;
    QString m_url;
};

void TestTransport::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    m_url = m_service.baseUrl() + QStringLiteral("rest/v1/knowledgeStore/getListKnowledgeStore");
    setServiceParams(QStringLiteral("en"), QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
}

void TestTransport::caFileAnyPath_data()
{
    QTest::addColumn<QString>("directory"); // below a temporary directory
    QTest::addColumn<QString>("file"); // empty: the variable names the directory itself
    QTest::addColumn<bool>("copyCa"); // false: no file there
    QTest::addColumn<int>("result");
    // What the diagnostic line says after the error's own text; empty for nothing.
    QTest::addColumn<QString>("note");

    QTest::newRow("plain ASCII") << QStringLiteral("certs") << QStringLiteral("ca.pem") << true << 1 << QString();
    QTest::newRow("Latin letters") << QStringLiteral("Überall") << QStringLiteral("ça.pem") << true << 1 << QString();
    QTest::newRow("CJK, Cyrillic and a character beyond the BMP")
        << QStringLiteral("知识库 Справка") << QStringLiteral("证书 \U0001F510.pem") << true << 1 << QString();
    QTest::newRow("missing") << QStringLiteral("知识库") << QStringLiteral("none.pem") << false << 0
                             << QStringLiteral(" (the CA file of LUM_KNOWLEDGE_CA_FILE is missing: ");
    QTest::newRow("a directory") << QStringLiteral("Überall") << QString() << false << 0
                                 << QStringLiteral(" (the CA file of LUM_KNOWLEDGE_CA_FILE is not a regular file: ");
}

void TestTransport::caFileAnyPath()
{
    QFETCH(QString, directory);
    QFETCH(QString, file);
    QFETCH(bool, copyCa);
    QFETCH(int, result);
    QFETCH(QString, note);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(directory));
    const QString path = QDir(root.filePath(directory)).filePath(file);
    if (copyCa) {
        QVERIFY(QFile::copy(m_service.caFile(), path));
    }
    const QByteArray saved = qgetenv(kCaFileVariable);
    auto restore = qScopeGuard([saved] { qputenv(kCaFileVariable, saved); });
    setCaFileVariable(QDir::toNativeSeparators(file.isEmpty() ? root.filePath(directory) : path));

    LogCapture log;
    QString out;
    const int sent = LumKnowledgeHttp::sendbyHttpPost(m_url, kBody, out, buildRequestHeaders(), 30);
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(sent == result, qPrintable(lines.first().text));
    if (result == 1) {
        QVERIFY2(lines.first().text.endsWith(QStringLiteral("error = No error")), qPrintable(lines.first().text));
    } else {
        // No authority at all, not the system's: the exchange fails as for a broken CA file (OpenSSL's 77,
        // Schannel's 60), and says why. The path itself is in the log's own encoding, which on Windows is the
        // ANSI code page.
        QVERIFY2(!lines.first().text.contains(QStringLiteral("error = No error")), qPrintable(lines.first().text));
        QVERIFY2(lines.first().text.contains(note), qPrintable(lines.first().text));
    }
}

void TestTransport::caFileKeptAfterItsFirstRead()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("later.pem"));
    const QByteArray saved = qgetenv(kCaFileVariable);
    auto restore = qScopeGuard([saved] { qputenv(kCaFileVariable, saved); });
    setCaFileVariable(QDir::toNativeSeparators(path));
    const auto send = [this] {
        QString out;
        return LumKnowledgeHttp::sendbyHttpPost(m_url, kBody, out, buildRequestHeaders(), 30);
    };

    // A file that is not there yet is looked for again by the next request, and used once it is in place.
    LogCapture log;
    QCOMPARE(send(), 0);
    QCOMPARE(log.matching(QStringLiteral("the CA file of LUM_KNOWLEDGE_CA_FILE is missing")).size(), 1);
    QVERIFY(QFile::copy(m_service.caFile(), path));
    QCOMPARE(send(), 1);
    // Read once, its bytes serve the next requests: a request does not touch the file again.
    QVERIFY(QFile::remove(path));
    QCOMPARE(send(), 1);
}

void TestTransport::fixedOptions()
{
    // Wine's Schannel checks no revocation and the stand-in speaks HTTP/1.1 only, so what can be shown there is
    // the options themselves.
    QHash<int, long> options;
    for (const LumCurlOption& entry : transportOptions()) {
        options.insert(int(entry.option), entry.value);
    }
    QCOMPARE(options.value(CURLOPT_HTTP_VERSION, -1), long(CURL_HTTP_VERSION_1_1));
    QCOMPARE(options.value(CURLOPT_SSL_OPTIONS, -1), long(CURLSSLOPT_REVOKE_BEST_EFFORT));
    QCOMPARE(options.value(CURLOPT_PROXY_SSL_OPTIONS, -1), long(CURLSSLOPT_REVOKE_BEST_EFFORT));
}

void TestTransport::connectBoundReached()
{
    // A connect that never completes, with a request time-out three times the bound: the bound ends the exchange.
    FullListener listener;
    QVERIFY2(listener.start(), "no listener whose every connect stays unanswered");
    const QString url
        = QStringLiteral("https://127.0.0.1:%1/rest/v1/knowledgeStore/getListKnowledgeStore").arg(listener.port());
    LogCapture log;
    QString out;
    QElapsedTimer clock;
    clock.start();
    const int sent = LumKnowledgeHttp::sendbyHttpPost(url, kBody, out, buildRequestHeaders(), 30);
    const qint64 elapsedMs = clock.elapsed();
    QCOMPARE(sent, 0);
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    const QString timedOut
        = QStringLiteral("error = ") + QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    QVERIFY2(lines.first().text.endsWith(timedOut), qPrintable(lines.first().text));
    QVERIFY2(elapsedMs >= kConnectBoundMs && elapsedMs < kConnectBoundMs + kConnectBoundSlackMs,
        qPrintable(QStringLiteral("the exchange ended after %1 ms: %2").arg(elapsedMs).arg(lines.first().text)));
}

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
