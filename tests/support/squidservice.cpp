// Runs squid for a test through tools/standin/squid_proxy.py, or has the stand-in broker run it.
#include "squidservice.h"

#include "brokerclient.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>

namespace {

// squid starts its helpers before it accepts connections: a second or two, more on a loaded machine.
constexpr int kStartTimeoutMs = 60000;
// This bound applies to each wait in stop() separately, so a script that ignores the end of its
// stdin can take 5 s before the kill and up to 5 s after it.
constexpr int kStopTimeoutMs = 5000;

// The same word goes to the script as --scheme and to the broker as "scheme", so both routes ask
// for the same proxy. The empty string is reached only by a value outside the four modes.
const char* schemeName(SquidService::Mode mode)
{
    switch (mode) {
    case SquidService::Mode::Digest:
        return "digest";
    case SquidService::Mode::Ntlm:
        return "ntlm";
    case SquidService::Mode::BasicOnly:
        return "basic";
    case SquidService::Mode::NegotiateAndDigest:
        return "negotiate-digest";
    }
    return "";
}

} // namespace

SquidService::SquidService(Mode mode)
    : m_mode(mode)
{ }

SquidService::~SquidService()
{
    stop();
}

bool SquidService::isAvailable()
{
    return qstrlen(LUM_SQUID_EXECUTABLE) > 0;
}

// Takes one of two routes: a broker address wins, otherwise the script runs as a child process.
// Both end with m_port and m_logFile filled in, which url() and connectLines() depend on.
bool SquidService::start(QString* error)
{
    // The failure paths below go through here, so none leaves a process or connection behind. The
    // caller builds the text first, which lets it read the script's stderr before stop() ends the
    // process.
    const auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        stop();
        return false;
    };
    if (!isAvailable()) {
        return fail(QStringLiteral("squid was not found when the build was configured"));
    }
    const QByteArray broker = BrokerClient::address();
    if (!broker.isEmpty()) {
        const QJsonObject request { { QStringLiteral("service"), QStringLiteral("squid") },
            { QStringLiteral("scheme"), QLatin1String(schemeName(m_mode)) },
            { QStringLiteral("password"), QLatin1String(kPassword) } };
        QJsonObject answer;
        QString why;
        if (!BrokerClient::open(m_broker, broker, request, kStartTimeoutMs, &answer, &why)) {
            return fail(why);
        }
        m_port = quint16(answer.value(QLatin1String("port")).toInt());
        m_logFile = BrokerClient::localPath(answer.value(QLatin1String("log_file")).toString());
        return true;
    }
    m_process.start(QString::fromUtf8(LUM_PYTHON3_EXECUTABLE),
        { QString::fromUtf8(LUM_SQUID_SCRIPT), QStringLiteral("--scheme"), QLatin1String(schemeName(m_mode)),
            QStringLiteral("--password"), QLatin1String(kPassword) });
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Output may arrive in pieces, so the loop waits for a whole line, not just for some bytes. A
    // line already buffered is taken even if the process has exited since.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            return fail(QStringLiteral("squid_proxy.py did not say LISTENING: ")
                + QString::fromLocal8Bit(m_process.readAllStandardError()));
        }
        // Waiting at most a second at a time brings the loop back to check the process state and
        // the deadline, which covers the whole start.
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
    if (words.size() != 4 || words.at(0) != "LISTENING" || words.at(1) != "127.0.0.1") {
        return fail(QStringLiteral("squid_proxy.py said: ") + QString::fromUtf8(words.join(' ')));
    }
    m_port = quint16(words.at(2).toUInt());
    m_logFile = QFile::decodeName(words.at(3));
    return true;
}

QString SquidService::url(const QString& user, const QString& password) const
{
    const QString userInfo = user.isEmpty() ? QString() : user + QLatin1Char(':') + password + QLatin1Char('@');
    return QStringLiteral("http://") + userInfo + QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

// Reads the log afresh at each call, so later requests show up in later calls. A log that cannot
// be opened gives the same empty list as one with no match.
QByteArrayList SquidService::connectLines(quint16 targetPort) const
{
    QFile file(m_logFile);
    QByteArrayList lines;
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    // The space at the end closes the port number: without it, port 80 would also match lines for
    // port 8080.
    const QByteArray prefix = "CONNECT 127.0.0.1:" + QByteArray::number(targetPort) + ' ';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            lines.append(line);
        }
    }
    return lines;
}

// Called by the destructor and by a failed start(), so it has to cope with either route, or
// neither, having been begun.
void SquidService::stop()
{
    if (m_broker.state() != QAbstractSocket::UnconnectedState) {
        m_broker.disconnectFromHost();
        // disconnectFromHost() can finish at once when nothing is left to send, and waiting on an
        // unconnected socket is an error, hence the second look at the state.
        if (m_broker.state() != QAbstractSocket::UnconnectedState && !m_broker.waitForDisconnected(kStopTimeoutMs)) {
            m_broker.abort();
        }
    }
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // The end of its stdin stops squid and removes its files.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}
