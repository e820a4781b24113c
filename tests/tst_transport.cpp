// What every request carries to the network whatever its proxy: the CA file by a path in any script, and the
// fixed transport options (HTTP/1.1, revocation best effort), through the real libcurl path.
#include "service/lumcabundle.h"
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

#include <atomic>
#include <cstdlib>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <memory>
#include <thread>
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
    void caFileErrorIsItsOwn_data();
    void caFileErrorIsItsOwn();
    void caFileCaughtMidRewriteIsNotKept();
    void caFileReadWhileRewritten();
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

namespace {

// A bundle of this many copies of the stand-in's authority (about 75 KB), read this many times while it is
// rewritten, within this bound, which only ends a run on a machine too slow to read that often.
constexpr int kRewrittenBundleCopies = 64;
constexpr int kRewriteReads = 2000;
constexpr qint64 kRewriteReadsBoundMs = 20000;

// What libcurl says when the CA file gives it no authority at all. With OpenSSL that is the CA file's own error, not
// the one of a peer that the system's authorities do not know (CURLE_PEER_FAILED_VERIFICATION), so a request that
// fell back to the system's authorities shows here. Schannel gives the peer's error for both (its detail, in the
// hourly warning only, tells its own chain check from the system's), so there the code only is held.
QString caFileError()
{
    const char* tls = curl_version_info(CURLVERSION_NOW)->ssl_version;
    const bool schannel = tls && QByteArray(tls).contains("Schannel");
    return QString::fromUtf8(curl_easy_strerror(schannel ? CURLE_PEER_FAILED_VERIFICATION : CURLE_SSL_CACERT_BADFILE));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where a writer that has written @p pem's first part stands: inside the body of its first certificate.
int insideFirstCertificate(const QByteArray& pem)
{
    static const QByteArray begin("-----BEGIN CERTIFICATE-----");
    const int body = pem.indexOf(begin) + begin.size();
    return body + (pem.indexOf("-----END CERTIFICATE-----", body) - body) / 2;
}

} // namespace

void TestTransport::caFileErrorIsItsOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");

    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("missing");
    QTest::newRow("a directory") << QStringLiteral("directory") << QStringLiteral("not a regular file");
#ifdef Q_OS_UNIX
    // Opened without blocking: no writer ever comes, and the worker does not wait for one.
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("not a regular file");
#endif
    QTest::newRow("empty") << QStringLiteral("empty") << QStringLiteral("empty");
    QTest::newRow("cut inside its certificate")
        << QStringLiteral("cut") << QStringLiteral("cut short inside a certificate");
}

void TestTransport::caFileErrorIsItsOwn()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("ca.pem"));
    const QByteArray pem = fileBytes(m_service.caFile());
    QVERIFY(!pem.isEmpty());
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("ca.pem")));
#ifdef Q_OS_UNIX
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    } else if (kind != QLatin1String("missing")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = kind == QLatin1String("cut") ? pem.left(insideFirstCertificate(pem)) : QByteArray();
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    const QByteArray saved = qgetenv(kCaFileVariable);
    auto restore = qScopeGuard([saved] { qputenv(kCaFileVariable, saved); });
    setCaFileVariable(QDir::toNativeSeparators(path));

    LogCapture log;
    QString out;
    QCOMPARE(LumKnowledgeHttp::sendbyHttpPost(m_url, kBody, out, buildRequestHeaders(), 30), 0);
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    const QString expected
        = QStringLiteral("error = %1 (the CA file of LUM_KNOWLEDGE_CA_FILE is %2: ").arg(caFileError(), problem);
    QVERIFY2(lines.first().text.contains(expected), qPrintable(lines.first().text));
}

void TestTransport::caFileCaughtMidRewriteIsNotKept()
{
    // A writer between its two writes: the first part of the file is all there is for now.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("rewritten.pem"));
    const QByteArray pem = fileBytes(m_service.caFile());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(pem.left(insideFirstCertificate(pem))), qint64(insideFirstCertificate(pem)));
    QVERIFY(file.flush());
    const QByteArray saved = qgetenv(kCaFileVariable);
    auto restore = qScopeGuard([saved] { qputenv(kCaFileVariable, saved); });
    setCaFileVariable(QDir::toNativeSeparators(path));
    const auto send = [this] {
        QString out;
        return LumKnowledgeHttp::sendbyHttpPost(m_url, kBody, out, buildRequestHeaders(), 30);
    };

    LogCapture log;
    QCOMPARE(send(), 0);
    const auto lines = log.matching(QLatin1String(kLogTag));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().text.contains(
                 QStringLiteral("the CA file of LUM_KNOWLEDGE_CA_FILE is cut short inside a certificate: ")
                 + QDir::toNativeSeparators(path)),
        qPrintable(lines.first().text));
    // The writer done, the next request reads the whole file: the part read before was not kept.
    QCOMPARE(file.write(pem.mid(insideFirstCertificate(pem))), qint64(pem.size() - insideFirstCertificate(pem)));
    file.close();
    QCOMPARE(send(), 1);
}

void TestTransport::caFileReadWhileRewritten()
{
    // A bundle of many authorities, rewritten in place again and again in two writes each, as an update would.
    const QByteArray one = fileBytes(m_service.caFile());
    QByteArray pem;
    for (int copy = 0; copy < kRewrittenBundleCopies; ++copy) {
        pem += one;
    }
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("bundle.pem"));
    // The same file by two names: every read below is a read of the file, none the bytes kept from the one before.
    const QStringList names { QDir::toNativeSeparators(path),
        QDir::toNativeSeparators(root.path() + QStringLiteral("/./bundle.pem")) };
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(pem), qint64(pem.size()));
    }
    const QByteArray saved = qgetenv(kCaFileVariable);
    auto restore = qScopeGuard([saved] { qputenv(kCaFileVariable, saved); });

    std::atomic<bool> stop { false };
    std::atomic<int> rewrites { 0 };
    std::thread writer([&] {
        const int cut = insideFirstCertificate(pem) + pem.size() / 2;
        while (!stop.load()) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                return;
            }
            file.write(pem.left(cut));
            file.flush();
            file.write(pem.mid(cut));
            file.close();
            ++rewrites;
        }
    });
    auto join = qScopeGuard([&] {
        stop = true;
        writer.join();
    });

    int accepted = 0;
    int refused = 0;
    QElapsedTimer clock;
    clock.start();
    for (int read = 0; (read < kRewriteReads || refused == 0) && !clock.hasExpired(kRewriteReadsBoundMs); ++read) {
        setCaFileVariable(names.at(read % 2));
        const LumCaBundle bundle = caBundleFromEnvironment();
        if (!bundle.problem.isEmpty()) {
            QVERIFY(bundle.pem.isEmpty());
            ++refused;
            continue;
        }
        ++accepted;
        QVERIFY2(bundle.pem == pem,
            qPrintable(QStringLiteral("read %1 of %2 bytes as a whole file").arg(bundle.pem.size()).arg(pem.size())));
    }
    join.dismiss();
    stop = true;
    writer.join();
    QVERIFY(rewrites.load() > 0);
    // The reads met the writer, or they showed nothing.
    QVERIFY2(refused > 0, qPrintable(QStringLiteral("%1 reads, all whole").arg(accepted)));

    // The writer done, the next read gives the whole file.
    setCaFileVariable(names.at(0));
    const LumCaBundle bundle = caBundleFromEnvironment();
    QCOMPARE(bundle.problem, QString());
    QVERIFY(bundle.pem == pem);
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
