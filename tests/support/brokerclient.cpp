// Asks the stand-in broker over TCP on 127.0.0.1 to start a program for the test, one JSON line each way.
#include "brokerclient.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

namespace BrokerClient {

namespace {

const char kBrokerVariable[] = "LUM_STANDIN_BROKER";

} // namespace

// Read from the environment at each call. An unset variable and an empty one both give an empty
// array, which callers take as "no broker".
QByteArray address()
{
    return qgetenv(kBrokerVariable);
}

bool open(QTcpSocket& socket, const QByteArray& address, const QJsonObject& request, int timeoutMs, QJsonObject* answer,
    QString* error)
{
    // The message is built before this runs, so socket.errorString() is read before abort() resets
    // the socket. Each failure leaves the socket closed.
    const auto fail = [&](const QString& text) {
        *error = text;
        socket.abort();
        return false;
    };
    const int colon = address.lastIndexOf(':');
    bool isNumber = false;
    const uint port = colon > 0 ? address.mid(colon + 1).toUInt(&isNumber) : 0;
    if (!isNumber || port == 0 || port > 65535 || address.left(colon) != "127.0.0.1") {
        return fail(QStringLiteral("%1 must be 127.0.0.1:<port>, not %2")
                        .arg(QLatin1String(kBrokerVariable), QString::fromUtf8(address)));
    }
    // One budget for connecting and reading: with 5000 ms, a connect that takes 1200 leaves 3800
    // for the answer.
    const QDeadlineTimer deadline(timeoutMs);
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        return fail(QStringLiteral("cannot reach the stand-in broker at %1: %2")
                        .arg(QString::fromUtf8(address), socket.errorString()));
    }
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    while (!socket.canReadLine()) {
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired()
            || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // The answer's last bytes can arrive together with the close of the connection, so a
            // complete line still counts after a failed wait.
            if (socket.canReadLine()) {
                break;
            }
            return fail(QStringLiteral("the stand-in broker did not answer within %1 ms").arg(timeoutMs));
        }
    }
    const QByteArray line = socket.readLine().trimmed();
    *answer = QJsonDocument::fromJson(line).object();
    // A line that is not a JSON object gives an empty object, so it counts as a refusal too, and
    // the error quotes it.
    if (!answer->value(QLatin1String("ok")).toBool()) {
        return fail(QStringLiteral("the stand-in broker refused: ") + QString::fromUtf8(line));
    }
    return true;
}

QString localPath(const QString& brokerPath)
{
#ifdef Q_OS_WIN
    // Wine shows the Linux root as drive Z:.
    return QDir::toNativeSeparators(QStringLiteral("Z:") + brokerPath);
#else
    return brokerPath;
#endif
}

} // namespace BrokerClient
