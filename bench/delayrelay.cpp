// Starting the delay relay, or asking its broker for one.
#include "delayrelay.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QList>

namespace {

// Obtains a relay in one of two ways and turns its announced port into a URL. start() chooses by
// the environment variable: unset or empty runs a child process, otherwise the broker is asked.
// Both paths block until a line arrives, and listeningPort() turns it into m_port. baseUrl() is
// therefore useful only after start() has returned true.
constexpr int kRelayStartTimeoutMs = 10000;
constexpr int kRelayStopTimeoutMs = 2000;
constexpr char kBrokerVariable[] = "LUM_BENCH_RELAY_BROKER";

// The relay's port from its "LISTENING 127.0.0.1 <port>" line; 0 for anything else.
quint16 listeningPort(const QByteArray& line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    return words.size() == 3 && words.at(0) == "LISTENING" ? quint16(words.at(2).toUInt()) : 0;
}

} // namespace

DelayRelay::~DelayRelay()
{
    m_brokerConnection.abort();
    if (m_process.state() != QProcess::NotRunning) {
        // End of input on its stdin is the child's cue to finish; it is killed only if it is still
        // running after 2000 ms.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kRelayStopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(kRelayStopTimeoutMs);
        }
    }
}

bool DelayRelay::start(quint16 targetPort, int rttMs)
{
    const QByteArray broker = qgetenv(kBrokerVariable);
    return broker.isEmpty() ? startProcess(targetPort, rttMs) : askBroker(broker, targetPort, rttMs);
}

QString DelayRelay::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
}

bool DelayRelay::startProcess(quint16 targetPort, int rttMs)
{
    // Errors go to the terminal, which leaves stdout for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QString::fromUtf8(LUM_PYTHON3_EXECUTABLE),
        { QString::fromUtf8(LUM_DELAY_RELAY_SCRIPT), QStringLiteral("--target-port"), QString::number(targetPort),
            QStringLiteral("--rtt-ms"), QString::number(rttMs) });
    const QDeadlineTimer deadline(kRelayStartTimeoutMs);
    QByteArray line;
    // The line may come in pieces, so they are gathered up to the newline. A child that fails to
    // start or exits early ends the loop before the deadline.
    while (!line.contains('\n') && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(int(deadline.remainingTime()));
        line += m_process.readAllStandardOutput();
    }
    m_port = listeningPort(line);
    return m_port != 0;
}

bool DelayRelay::askBroker(const QByteArray& broker, quint16 targetPort, int rttMs)
{
    const int colon = broker.lastIndexOf(':');
    // One deadline covers both connecting and the reply, so a slow connection leaves less time for
    // the line.
    const QDeadlineTimer deadline(kRelayStartTimeoutMs);
    m_brokerConnection.connectToHost(QString::fromLatin1(broker.left(colon)), quint16(broker.mid(colon + 1).toUInt()));
    if (colon < 0 || !m_brokerConnection.waitForConnected(int(deadline.remainingTime()))) {
        return false;
    }
    // For port 8443 and 50 ms this sends "8443 50" and a newline. The data is buffered and goes
    // out during the wait below, without an event loop.
    m_brokerConnection.write(QByteArray::number(targetPort) + ' ' + QByteArray::number(rttMs) + '\n');
    QByteArray line;
    while (!line.contains('\n') && !deadline.hasExpired()
        && m_brokerConnection.state() == QAbstractSocket::ConnectedState) {
        m_brokerConnection.waitForReadyRead(int(deadline.remainingTime()));
        line += m_brokerConnection.readAll();
    }
    m_port = listeningPort(line);
    return m_port != 0;
}
