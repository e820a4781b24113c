// Runs tinyproxy for a test: a generated configuration, a free port, and its log read back to count tunnels.
#include "tinyproxyservice.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 2000;
constexpr int kPollMs = 10;
// Another program may take the free port between our probe and tinyproxy's bind; try a few.
constexpr int kStartAttempts = 3;

const char kLogName[] = "tinyproxy.log";

// A port that was free a moment ago.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

TinyproxyService::TinyproxyService(Mode mode)
    : m_mode(mode)
{ }

TinyproxyService::~TinyproxyService()
{
    stop();
}

bool TinyproxyService::isAvailable()
{
    return qstrlen(LUM_TINYPROXY_EXECUTABLE) > 0;
}

bool TinyproxyService::start(QString* error)
{
    if (!isAvailable()) {
        if (error) {
            *error = QStringLiteral("tinyproxy was not found when the build was configured");
        }
        return false;
    }
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (startOnce(error)) {
            return true;
        }
    }
    return false;
}

bool TinyproxyService::startOnce(QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        stop();
        return false;
    };
    if (!m_directory.isValid()) {
        return fail(QStringLiteral("cannot make a temporary directory: ") + m_directory.errorString());
    }
    m_port = freePort();
    if (m_port == 0) {
        return fail(QStringLiteral("no free port on 127.0.0.1"));
    }
    const QString logFile = m_directory.filePath(QLatin1String(kLogName));
    QFile::remove(logFile);
    // Without User and Group it stays the user that started it (root in a container; it says so in its log).
    QByteArray config = QByteArrayLiteral("Port ") + QByteArray::number(m_port)
        + QByteArrayLiteral("\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Connect\n"
                            "LogFile \"")
        + QFile::encodeName(logFile) + QByteArrayLiteral("\"\n");
    if (m_mode == Mode::RefusesConnect) {
        // Once any ConnectPort is named, a CONNECT to every other port gets 403.
        config += QByteArrayLiteral("ConnectPort 1\n");
    }
    if (m_mode == Mode::WantsCredentials) {
        config += QByteArrayLiteral("BasicAuth ") + kUser + ' ' + kPassword + '\n';
    }
    const QString configFile = m_directory.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        return fail(QStringLiteral("cannot write %1: %2").arg(configFile, file.errorString()));
    }
    file.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(
        QString::fromUtf8(LUM_TINYPROXY_EXECUTABLE), { QStringLiteral("-d"), QStringLiteral("-c"), configFile });
    const QDeadlineTimer deadline(kStartTimeoutMs);
    if (!m_process.waitForStarted(int(deadline.remainingTime()))) {
        return fail(QStringLiteral("cannot run tinyproxy: ") + m_process.errorString());
    }
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            return fail(QStringLiteral("tinyproxy exited: ") + QString::fromLocal8Bit(m_process.readAll()));
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            return true;
        }
        QThread::msleep(kPollMs);
    }
    return fail(QStringLiteral("tinyproxy did not accept connections within %1 ms").arg(kStartTimeoutMs));
}

QString TinyproxyService::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

int TinyproxyService::connectRequests(quint16 targetPort) const
{
    QFile file(m_directory.filePath(QLatin1String(kLogName)));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QString log = QString::fromLocal8Bit(file.readAll());
    const QRegularExpression request(
        QStringLiteral("Request \\(file descriptor \\d+\\): CONNECT 127\\.0\\.0\\.1:%1 ").arg(targetPort));
    int count = 0;
    for (auto match = request.globalMatch(log); match.hasNext(); match.next()) {
        ++count;
    }
    return count;
}

void TinyproxyService::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}
