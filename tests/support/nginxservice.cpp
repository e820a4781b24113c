// Runs nginx for a test: certificates, a generated configuration, a free port, and its access log read back.
#include "nginxservice.h"

#include "brokerclient.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

// Bounds the certificate script once and then each launch of nginx. With two stop waits after each
// failed launch, start() can take about 10 + 3 × (10 + 2 + 2) = 52 seconds before it gives up.
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 2000;
constexpr int kPollMs = 10;
// Another program may take the free port between our probe and nginx's bind; try a few.
constexpr int kStartAttempts = 3;

// One page of the service's shape, whatever is asked.
const char kListReply[] = R"({"code":0,"message":"success","content":{"pageCount":1,)"
                          R"("seeMoreUrl":"https://help.example.com/knowledge","list":[{"title":"Article 1",)"
                          R"("urlLink":"https://help.example.com/article/1001"}]}})";

// Listening on port 0 lets the system choose a free port. The probe closes on return, so the port
// is not reserved for nginx; 0 means that none could be had.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

NginxService::NginxService(int keepAliveTimeoutSeconds)
    : m_keepAliveTimeoutSeconds(keepAliveTimeoutSeconds)
{ }

NginxService::~NginxService()
{
    // Runs before the members are destroyed, so nginx has been stopped by the time m_directory
    // removes the files it writes to.
    stop();
}

bool NginxService::isAvailable()
{
    // A broker address means that the tests run where Linux programs cannot be started directly,
    // so an nginx found by the build is of no use there.
    return qstrlen(LUM_NGINX_EXECUTABLE) > 0 && BrokerClient::address().isEmpty();
}

bool NginxService::start(QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (!isAvailable()) {
        return fail(QStringLiteral("nginx was not found when the build was configured, or cannot run here"));
    }
    if (!m_directory.isValid()) {
        return fail(QStringLiteral("cannot make a temporary directory: ") + m_directory.errorString());
    }
    QProcess certificates;
    certificates.start(QString::fromUtf8(LUM_PYTHON3_EXECUTABLE),
        { QString::fromUtf8(LUM_STANDIN_CERTIFICATES_SCRIPT), QStringLiteral("--kind"), QStringLiteral("trusted"),
            QStringLiteral("--dir"), m_directory.path(), QStringLiteral("--openssl"),
            QString::fromUtf8(LUM_OPENSSL_EXECUTABLE) });
    // waitForFinished() is also false when the script could not be started at all; the exit code
    // covers a script that ran and failed.
    if (!certificates.waitForFinished(kStartTimeoutMs) || certificates.exitCode() != 0) {
        return fail(
            QStringLiteral("cannot make certificates: ") + QString::fromLocal8Bit(certificates.readAllStandardError()));
    }
    // The script reports the paths of what it made as one JSON object on standard output. The
    // certificates are made once and serve every attempt below.
    const QJsonObject made = QJsonDocument::fromJson(certificates.readAllStandardOutput().trimmed()).object();
    m_caFile = made.value(QLatin1String("ca_file")).toString();
    m_certificate = made.value(QLatin1String("cert")).toString();
    m_key = made.value(QLatin1String("key")).toString();
    // Each attempt takes a new port and rewrites the configuration. A failed attempt leaves its
    // text in error even if a later one succeeds, so read error only when start() returns false.
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (startOnce(error)) {
            return true;
        }
        // A launch that timed out may have left nginx running, and QProcess does not start a
        // program while its last one still runs.
        stop();
    }
    return false;
}

bool NginxService::startOnce(QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    m_port = freePort();
    if (m_port == 0) {
        return fail(QStringLiteral("no free port on 127.0.0.1"));
    }
    const QByteArray directory = QFile::encodeName(m_directory.path());
    m_accessLog = m_directory.filePath(QStringLiteral("access.log"));
    // One process in the foreground, everything it writes below the temporary directory; as root without a
    // master process it stays the user that started it.
    QByteArray config = "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    config += "pid " + directory + "/nginx.pid;\nerror_log " + directory + "/error.log;\n";
    config += "events { worker_connections 64; }\nhttp {\n";
    // nginx creates these directories when it starts, and its built-in locations may not be
    // writable for the user running the test.
    for (const char* temp : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" }) {
        config += QByteArray(temp) + "_temp_path " + directory + '/' + temp + ";\n";
    }
    // requests() parses exactly these two fields: the connection's serial number, then "r" for a
    // resumed session or "." for a new one. Change both places together.
    config += "log_format handshakes '$connection $ssl_session_reused';\n";
    config += "access_log " + QFile::encodeName(m_accessLog) + " handshakes;\n";
    config += "keepalive_timeout " + QByteArray::number(m_keepAliveTimeoutSeconds) + "s;\n";
    config += "server {\nlisten 127.0.0.1:" + QByteArray::number(m_port) + " ssl;\n";
    // TLS 1.3 beside nginx 1.22's default TLS 1.2: OpenSSL 3 takes the quiet close of an idle TLS 1.2 connection
    // (nginx sends no close_notify on its keep-alive time-out) for a fatal error and no longer resumes that
    // connection's session.
    config += "ssl_protocols TLSv1.2 TLSv1.3;\n";
    config += "ssl_certificate " + QFile::encodeName(m_certificate) + ";\n";
    config += "ssl_certificate_key " + QFile::encodeName(m_key) + ";\n";
    // The reply stands in single quotes in the configuration, so kListReply must hold no single
    // quote, and no dollar sign, which nginx would read as the start of a variable.
    config += "location / {\ndefault_type application/json;\nreturn 200 '" + QByteArray(kListReply) + "';\n}\n}\n}\n";
    const QString configFile = m_directory.filePath(QStringLiteral("nginx.conf"));
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        return fail(QStringLiteral("cannot write %1: %2").arg(configFile, file.errorString()));
    }
    // Flushes QFile's buffer, so that nginx finds the whole configuration on disk when it starts.
    file.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The -e option names the error log that nginx uses before it has read the configuration, so
    // complaints about the configuration itself also land in the test's directory.
    m_process.start(QString::fromUtf8(LUM_NGINX_EXECUTABLE),
        { QStringLiteral("-p"), m_directory.path(), QStringLiteral("-c"), configFile, QStringLiteral("-e"),
            m_directory.filePath(QStringLiteral("error.log")) });
    const QDeadlineTimer deadline(kStartTimeoutMs);
    if (!m_process.waitForStarted(int(deadline.remainingTime()))) {
        return fail(QStringLiteral("cannot run nginx: ") + m_process.errorString());
    }
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            QFile log(m_directory.filePath(QStringLiteral("error.log")));
            log.open(QIODevice::ReadOnly);
            return fail(QStringLiteral("nginx exited: ") + QString::fromLocal8Bit(m_process.readAll() + log.readAll()));
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        // A plain TCP connect is enough to show that the port is open. It sends no request and so
        // adds no line to the access log, but it does use up a connection number: compare the
        // numbers in requests() with each other, not with 1.
        if (socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            return true;
        }
        // A refused connect returns at once, so without this pause the loop would spin until nginx
        // listens.
        QThread::msleep(kPollMs);
    }
    return fail(QStringLiteral("nginx did not accept connections within %1 ms").arg(kStartTimeoutMs));
}

QString NginxService::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
}

// Reads the whole log anew at each call. nginx logs a request as it finishes, so a client may hold
// its answer shortly before the line appears here.
QList<NginxService::Request> NginxService::requests() const
{
    QList<Request> served;
    QFile file(m_accessLog);
    if (!file.open(QIODevice::ReadOnly)) {
        return served;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        // "12 r" becomes connection 12, resumed. The empty piece after the last newline has one
        // field and is skipped.
        if (fields.size() == 2) {
            served.append({ fields.at(0).toLongLong(), fields.at(1) == "r" });
        }
    }
    return served;
}

void NginxService::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Asks nginx to exit and kills it only if it is still there after kStopTimeoutMs.
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}
