// The delay relay (bench/delay_relay.py) in front of the stand-in, for the far-service benchmarks: started as a
// child process, or, for a benchmark under Wine that cannot start a Linux program, asked of the relay's own
// broker (delay_relay.py --broker) named by LUM_BENCH_RELAY_BROKER=127.0.0.1:<port>.
#ifndef DELAYRELAY_H
#define DELAYRELAY_H

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtNetwork/QTcpSocket>

/// One relay in front of the stand-in, for the life of a benchmark run.
class DelayRelay
{
public:
    ~DelayRelay();

    /// Starts a relay to 127.0.0.1:@p targetPort that adds @p rttMs of round trip; false when none listens.
    bool start(quint16 targetPort, int rttMs);
    QString baseUrl() const;

private:
    bool startProcess(quint16 targetPort, int rttMs);
    bool askBroker(const QByteArray& broker, quint16 targetPort, int rttMs);

    QProcess m_process;
    // The broker's relay lives as long as this connection.
    QTcpSocket m_brokerConnection;
    quint16 m_port = 0;
};

#endif
