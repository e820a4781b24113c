// The test side of the stand-in broker (tools/standin/standin_broker.py), which runs the Linux programs that a
// test under Wine cannot start: the stand-in service and tinyproxy.
#ifndef BROKERCLIENT_H
#define BROKERCLIENT_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

class QTcpSocket;

namespace BrokerClient {

/// The broker's address from LUM_STANDIN_BROKER; empty when the test starts its programs itself.
QByteArray address();

/// Connects @p socket to the broker at @p address, sends @p request and reads the one-line answer into
/// @p answer. False, with @p error saying why, when that fails or the broker answers {"ok": false}. The
/// connection stays open: closing it stops what the broker started for it.
bool open(QTcpSocket& socket, const QByteArray& address, const QJsonObject& request, int timeoutMs, QJsonObject* answer,
    QString* error);

/// A path the broker named (a Linux path) as this process sees it: below Z: under Wine.
QString localPath(const QString& brokerPath);

} // namespace BrokerClient

#endif
