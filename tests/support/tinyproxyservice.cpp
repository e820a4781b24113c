// Runs tinyproxy for a test, or has the stand-in broker run it: a generated configuration, a free port, and its
// log read back to count tunnels.
#include "tinyproxyservice.h"

#include "brokerclient.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

// Gets a tinyproxy running in one of two ways and remembers its port and log file, which url() and
// connectRequests() then use. start() hands the job to a broker if one has an address; otherwise
// it runs the program itself, with a new port on each attempt. Both ways share the text from
// settings(), which holds what the mode asks for. stop() ends whichever of the two is active, and
// runs after a failed local attempt as well as from the destructor.
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 2000;
constexpr int kPollMs = 10;
// Another program may take the free port between our probe and tinyproxy's bind; try a few.
constexpr int kStartAttempts = 3;

const char kLogName[] = "tinyproxy.log";

// Everything of the configuration but the port and the log file, which whoever starts tinyproxy adds.
QByteArray settings(TinyproxyService::Mode mode)
{
    QByteArray text
        = QByteArrayLiteral("Listen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Connect\n");
    if (mode == TinyproxyService::Mode::RefusesConnect) {
        // Once any ConnectPort is named, a CONNECT to every other port gets 403.
        text += QByteArrayLiteral("ConnectPort 1\n");
    }
    if (mode == TinyproxyService::Mode::WantsCredentials) {
        text += QByteArrayLiteral("BasicAuth ") + TinyproxyService::kUser + ' ' + TinyproxyService::kPassword + '\n';
    }
    return text;
}

// A port that was free a moment ago.
quint16 freePort()
{
    QTcpServer probe;
    // The probe closes as the function returns, which frees the port for tinyproxy; 0 means that
    // none could be had.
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
    const QByteArray broker = BrokerClient::address();
    if (!broker.isEmpty()) {
        return startThroughBroker(broker, error);
    }
    // Each attempt picks its port anew, and a failure overwrites the error text, so after three
    // failures the caller reads the reason for the last.
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (startOnce(error)) {
            return true;
        }
    }
    return false;
}

bool TinyproxyService::startOnce(QString* error)
{
    // The text is built before stop() runs, so it still describes the failure itself. Stopping
    // here leaves m_process free for the next attempt.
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
    m_logFile = m_directory.filePath(QLatin1String(kLogName));
    // Attempts share one directory and log name; without this, lines from an earlier attempt would
    // be counted by connectRequests().
    QFile::remove(m_logFile);
    // Without User and Group it stays the user that started it (root in a container; it says so in its log).
    const QByteArray config = QByteArrayLiteral("Port ") + QByteArray::number(m_port)
        + QByteArrayLiteral("\nLogFile \"") + QFile::encodeName(m_logFile) + QByteArrayLiteral("\"\n")
        + settings(m_mode);
    const QString configFile = m_directory.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        return fail(QStringLiteral("cannot write %1: %2").arg(configFile, file.errorString()));
    }
    // Closing flushes the buffered text, which tinyproxy must find complete when it reads the
    // file.
    file.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // With -d tinyproxy stays in the foreground, so m_process is the proxy itself and stop() can
    // end it.
    m_process.start(
        QString::fromUtf8(LUM_TINYPROXY_EXECUTABLE), { QStringLiteral("-d"), QStringLiteral("-c"), configFile });
    // One deadline covers both the launch and the polling: if launching takes 400 ms, 9600 ms
    // remain for the first accepted connection.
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
        // Waits at most a second per try, or less near the end: with 300 ms left it waits 300.
        // This probe sends no CONNECT, so connectRequests() does not count it.
        if (socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            return true;
        }
        // A refused connection fails at once; the pause keeps the loop from spinning.
        QThread::msleep(kPollMs);
    }
    return fail(QStringLiteral("tinyproxy did not accept connections within %1 ms").arg(kStartTimeoutMs));
}

bool TinyproxyService::startThroughBroker(const QByteArray& broker, QString* error)
{
    const QJsonObject request { { QStringLiteral("service"), QStringLiteral("tinyproxy") },
        { QStringLiteral("settings"), QString::fromUtf8(settings(m_mode)) } };
    QJsonObject answer;
    QString why;
    // The broker gets the time of all local attempts together, 3 times 10000 ms. m_broker stays
    // open after this call, because closing it is what ends the broker's tinyproxy.
    if (!BrokerClient::open(m_broker, broker, request, kStartTimeoutMs * kStartAttempts, &answer, &why)) {
        if (error) {
            *error = why;
        }
        return false;
    }
    m_port = quint16(answer.value(QLatin1String("port")).toInt());
    m_logFile = BrokerClient::localPath(answer.value(QLatin1String("log_file")).toString());
    return true;
}

QString TinyproxyService::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

int TinyproxyService::connectRequests(quint16 targetPort) const
{
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QString log = QString::fromLocal8Bit(file.readAll());
    // The space after the port ends the match, so a target of 443 does not count a CONNECT to port
    // 4430.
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
    // The broker stops its tinyproxy when the connection closes.
    if (m_broker.state() != QAbstractSocket::UnconnectedState) {
        m_broker.disconnectFromHost();
        // The socket may already be unconnected after the call above, so the state is checked
        // again before waiting; a close that takes over two seconds is cut off by abort().
        if (m_broker.state() != QAbstractSocket::UnconnectedState && !m_broker.waitForDisconnected(kStopTimeoutMs)) {
            m_broker.abort();
        }
    }
    // Also the way out when the broker ran the proxy, since m_process was then not started.
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Asks first and kills after two seconds, so stopping the process waits about four seconds at
    // worst.
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}
