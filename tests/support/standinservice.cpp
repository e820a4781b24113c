// Runs the knowledge-service stand-in for a test: certificates from openssl, the server from python3, and one
// JSON line per control command over its stdin and stdout.
#include "standinservice.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtTest/QTest>

#include <algorithm>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kAnswerTimeoutMs = 10000;
constexpr int kOpensslTimeoutMs = 20000;
constexpr int kQuitTimeoutMs = 2000;
constexpr int kKillTimeoutMs = 1000;
constexpr int kCertificateDays = 1;

const char kBaseUrlVariable[] = "LUM_KNOWLEDGE_BASE_URL";
const char kCaFileVariable[] = "LUM_KNOWLEDGE_CA_FILE";

// Set by the test's own environment to see the stand-in's request log on stderr.
const char kLogVariable[] = "LUM_STANDIN_LOG";

QString tenantKey(const char* tenant, const char* key)
{
    return QLatin1String(tenant) + QLatin1Char('=') + QLatin1String(key);
}

QJsonObject failure(const QString& text)
{
    return QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), text } };
}

// Our own configuration, so that the system's openssl.cnf neither adds nor clashes with extensions. CA:TRUE
// lets the certificate be its own trust anchor for clients that insist anchors are authorities.
QByteArray opensslConfig(const QString& commonName, const QString& altNames)
{
    return QByteArrayLiteral("[req]\n"
                             "distinguished_name = dn\n"
                             "prompt = no\n"
                             "x509_extensions = ext\n"
                             "[dn]\n"
                             "CN = ")
        + commonName.toUtf8()
        + QByteArrayLiteral("\n"
                            "[ext]\n"
                            "basicConstraints = critical, CA:TRUE\n"
                            "keyUsage = critical, digitalSignature, keyCertSign\n"
                            "extendedKeyUsage = serverAuth\n"
                            "subjectKeyIdentifier = hash\n"
                            "authorityKeyIdentifier = keyid:always\n"
                            "subjectAltName = ")
        + altNames.toUtf8() + '\n';
}

} // namespace

StandinService::StandinService(Certificate certificate)
    : m_certificate(certificate)
    , m_directory(QDir::tempPath() + QStringLiteral("/lum-standin-XXXXXX"))
{ }

StandinService::~StandinService()
{
    stop();
    // Back to the values from before start(), so that a later test does not reach a server that is gone.
    for (const SavedVariable& variable : qAsConst(m_savedEnvironment)) {
        if (variable.wasSet) {
            qputenv(variable.name, variable.value);
        } else {
            qunsetenv(variable.name);
        }
    }
}

bool StandinService::start(QString* error)
{
    if (m_process.state() != QProcess::NotRunning || m_port != 0) {
        return fail(QStringLiteral("the stand-in has been started already"), error);
    }
    if (!m_directory.isValid()) {
        return fail(QStringLiteral("cannot make a temporary directory: ") + m_directory.errorString(), error);
    }

    const QString localNames = QStringLiteral("IP:127.0.0.1, DNS:localhost");
    Pem server;
    Pem trusted;
    bool made = false;
    switch (m_certificate) {
    case Certificate::Trusted:
        made = makeCertificate(QStringLiteral("server"), QStringLiteral("LumKnowledge stand-in"), localNames, &server);
        trusted = server;
        break;
    case Certificate::Untrusted:
        made = makeCertificate(QStringLiteral("server"), QStringLiteral("LumKnowledge stand-in"), localNames, &server)
            && makeCertificate(
                QStringLiteral("unrelated"), QStringLiteral("LumKnowledge unrelated authority"), localNames, &trusted);
        break;
    case Certificate::WrongHost:
        made = makeCertificate(
            QStringLiteral("server"), QStringLiteral("other.invalid"), QStringLiteral("DNS:other.invalid"), &server);
        trusted = server;
        break;
    }
    if (!made) {
        return fail(m_lastError, error);
    }

    QStringList arguments { QString::fromUtf8(LUM_STANDIN_SCRIPT), QStringLiteral("--control"),
        QStringLiteral("--cert"), server.certificate, QStringLiteral("--key"), server.key,
        QStringLiteral("--signing-key"), tenantKey("CN.NORR.GROUP", LUM_TEST_SIGNING_KEY_CN),
        QStringLiteral("--signing-key"), tenantKey("TH.NORR.GROUP", LUM_TEST_SIGNING_KEY_TH),
        QStringLiteral("--signing-key"), tenantKey("ID.NORR.GROUP", LUM_TEST_SIGNING_KEY_ID) };
    if (!qEnvironmentVariableIsSet(kLogVariable)) {
        arguments.append(QStringLiteral("--quiet"));
    }
    // stderr goes straight to the test's, so that a traceback from the stand-in is seen where the test fails.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(QString::fromUtf8(LUM_PYTHON3_EXECUTABLE), arguments);

    const QDeadlineTimer deadline(kStartTimeoutMs);
    if (!m_process.waitForStarted(int(deadline.remainingTime()))) {
        return fail(
            QStringLiteral("cannot run %1: %2").arg(QString::fromUtf8(LUM_PYTHON3_EXECUTABLE), m_process.errorString()),
            error);
    }
    QByteArray line;
    if (!readLine(&line, deadline)) {
        const QString why = m_process.state() == QProcess::NotRunning
            ? QStringLiteral("it exited with code %1").arg(m_process.exitCode())
            : QStringLiteral("nothing within %1 ms").arg(kStartTimeoutMs);
        stop();
        return fail(QStringLiteral("the stand-in did not say LISTENING: ") + why, error);
    }
    const QList<QByteArray> words = line.trimmed().split(' ');
    bool isNumber = false;
    const uint port = words.size() == 3 ? words.at(2).toUInt(&isNumber) : 0;
    if (words.size() != 3 || words.at(0) != "LISTENING" || words.at(1) != "127.0.0.1" || !isNumber || port == 0
        || port > 65535) {
        stop();
        return fail(QStringLiteral("unexpected first line from the stand-in: ") + QString::fromUtf8(line), error);
    }
    m_port = quint16(port);
    m_caFile = trusted.certificate;
    setEnvironment(kBaseUrlVariable, baseUrl());
    setEnvironment(kCaFileVariable, m_caFile);
    // A proxy of the machine's (on Linux Qt takes http_proxy as the system's) cannot reach our loopback
    // stand-in; the proxy tests name their own.
    if (!qEnvironmentVariableIsSet("no_proxy") && !qEnvironmentVariableIsSet("NO_PROXY")) {
        setEnvironment("no_proxy", QStringLiteral("127.0.0.1"));
    }
    return true;
}

QString StandinService::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
}

QString StandinService::caFile() const
{
    return m_caFile;
}

quint16 StandinService::port() const
{
    return m_port;
}

QJsonObject StandinService::command(const QJsonObject& command)
{
    if (m_process.state() != QProcess::Running) {
        m_lastError = QStringLiteral("the stand-in is not running");
        return failure(m_lastError);
    }
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    QByteArray line;
    if (!m_process.waitForBytesWritten(int(deadline.remainingTime())) && m_process.bytesToWrite() > 0) {
        m_lastError = QStringLiteral("cannot write to the stand-in: ") + m_process.errorString();
    } else if (!readLine(&line, deadline)) {
        m_lastError = m_process.state() == QProcess::Running
            ? QStringLiteral("the stand-in did not answer within %1 ms").arg(kAnswerTimeoutMs)
            : QStringLiteral("the stand-in has exited with code %1").arg(m_process.exitCode());
    } else {
        QJsonParseError parseError;
        const QJsonDocument answer = QJsonDocument::fromJson(line, &parseError);
        if (answer.isObject()) {
            const QJsonObject object = answer.object();
            if (!object.value(QLatin1String("ok")).toBool()) {
                m_lastError = QStringLiteral("the stand-in refused ")
                    + QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact).left(200))
                    + QStringLiteral(": ") + object.value(QLatin1String("error")).toString();
            }
            return object;
        }
        m_lastError = QStringLiteral("unreadable answer from the stand-in: ") + QString::fromUtf8(line);
        return failure(m_lastError);
    }
    // An answer may still come and would then be taken for the next one's; a stopped stand-in cannot mislead.
    stop();
    return failure(m_lastError);
}

bool StandinService::script(const QJsonArray& replies)
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("script") }, { QStringLiteral("replies"), replies } })
        .value(QLatin1String("ok"))
        .toBool();
}

bool StandinService::setArticleCount(int count)
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("set_articles") }, { QStringLiteral("count"), count } })
        .value(QLatin1String("ok"))
        .toBool();
}

QJsonArray StandinService::requests()
{
    const QJsonObject answer = command({ { QStringLiteral("cmd"), QStringLiteral("requests") } });
    if (!answer.value(QLatin1String("ok")).toBool()) {
        // An empty list would read as "nothing was sent"; a stand-in that cannot tell must fail the test.
        QTest::qFail(m_lastError.toUtf8().constData(), __FILE__, __LINE__);
    }
    return answer.value(QLatin1String("requests")).toArray();
}

bool StandinService::clear()
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("clear") } }).value(QLatin1String("ok")).toBool();
}

StandinService::Connections StandinService::connections()
{
    const QJsonObject answer = command({ { QStringLiteral("cmd"), QStringLiteral("connections") } });
    Connections counts;
    if (answer.value(QLatin1String("ok")).toBool()) {
        counts.accepted = answer.value(QLatin1String("accepted")).toInt(-1);
        counts.handshakes = answer.value(QLatin1String("handshakes")).toInt(-1);
        counts.open = answer.value(QLatin1String("open")).toInt(-1);
    }
    return counts;
}

bool StandinService::setIdleTimeout(int ms)
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("set_idle_timeout") }, { QStringLiteral("ms"), ms } })
        .value(QLatin1String("ok"))
        .toBool();
}

int StandinService::connectionId(const QJsonObject& request)
{
    return request.value(QLatin1String("connection")).toInt(-1);
}

QString StandinService::lastError() const
{
    return m_lastError;
}

QString StandinService::md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray StandinService::header(const QJsonObject& request, const QByteArray& name)
{
    const QJsonArray headers = request.value(QLatin1String("headers")).toArray();
    for (const QJsonValue& entry : headers) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() == 2 && pair.at(0).toString().toUtf8().compare(name, Qt::CaseInsensitive) == 0) {
            const QByteArray value = pair.at(1).toString().toUtf8();
            // Sent but empty is not the same as not sent: keep it non-null.
            return value.isNull() ? QByteArray("") : value;
        }
    }
    return QByteArray();
}

bool StandinService::makeCertificate(const QString& name, const QString& commonName, const QString& altNames, Pem* pem)
{
    const QString config = m_directory.filePath(name + QStringLiteral(".cnf"));
    pem->key = m_directory.filePath(name + QStringLiteral("-key.pem"));
    pem->certificate = m_directory.filePath(name + QStringLiteral("-cert.pem"));

    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(opensslConfig(commonName, altNames)) < 0) {
        m_lastError = QStringLiteral("cannot write %1: %2").arg(config, configFile.errorString());
        return false;
    }
    configFile.close();

    return runOpenssl({ QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
               QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-out"),
               pem->key })
        && runOpenssl({ QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-x509"), QStringLiteral("-key"),
            pem->key, QStringLiteral("-out"), pem->certificate, QStringLiteral("-days"),
            QString::number(kCertificateDays), QStringLiteral("-sha256"), QStringLiteral("-config"), config });
}

bool StandinService::runOpenssl(const QStringList& arguments)
{
    const QString program = QString::fromUtf8(LUM_OPENSSL_EXECUTABLE);
    const QString commandLine = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(program, arguments);
    const QDeadlineTimer deadline(kOpensslTimeoutMs);
    if (!openssl.waitForStarted(int(deadline.remainingTime()))) {
        m_lastError = QStringLiteral("cannot run %1: %2").arg(commandLine, openssl.errorString());
        return false;
    }
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(int(deadline.remainingTime()))) {
        openssl.kill();
        openssl.waitForFinished(kKillTimeoutMs);
        m_lastError = QStringLiteral("%1 did not finish within %2 ms").arg(commandLine).arg(kOpensslTimeoutMs);
        return false;
    }
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_lastError = QStringLiteral("%1 failed with exit code %2: %3")
                          .arg(commandLine)
                          .arg(openssl.exitCode())
                          .arg(QString::fromLocal8Bit(openssl.readAll()).trimmed());
        return false;
    }
    return true;
}

bool StandinService::readLine(QByteArray* line, const QDeadlineTimer& deadline)
{
    for (;;) {
        // The test's event loop may have let QProcess read ahead; take what it holds before waiting for more.
        m_pending += m_process.readAllStandardOutput();
        const int end = m_pending.indexOf('\n');
        if (end >= 0) {
            *line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            return true;
        }
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            return false;
        }
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    }
}

bool StandinService::fail(const QString& text, QString* error)
{
    m_lastError = text;
    if (error) {
        *error = text;
    }
    return false;
}

void StandinService::setEnvironment(const char* name, const QString& value)
{
    const bool alreadySaved = std::any_of(m_savedEnvironment.cbegin(), m_savedEnvironment.cend(),
        [name](const SavedVariable& variable) { return qstrcmp(variable.name, name) == 0; });
    if (!alreadySaved) {
        m_savedEnvironment.append({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
    }
    qputenv(name, QFile::encodeName(value));
}

void StandinService::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    if (m_process.state() == QProcess::Running) {
        // quit, and the end of stdin behind it, each make the stand-in leave on its own.
        m_process.write("{\"cmd\":\"quit\"}\n");
        m_process.closeWriteChannel();
    }
    if (!m_process.waitForFinished(kQuitTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kKillTimeoutMs);
    }
}
