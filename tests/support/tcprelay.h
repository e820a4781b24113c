// Test fixture: a TCP relay on 127.0.0.1 in front of the stand-in, which can go silent on the connections it carries,
// as a router or NAT that forgot a flow, or a frozen middlebox, does.
#ifndef TCPRELAY_H
#define TCPRELAY_H

#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>

#include <atomic>
#include <memory>

class RelayWorker;

/**
 * Accepts connections on a free port of 127.0.0.1 (or where start() says) and carries each to 127.0.0.1:<target>, both
 * ways, on a thread of its own (so that a test may block in an exchange that goes through it).
 *
 * freezeOpenConnections() makes every connection open now go silent: the relay keeps its sockets open and
 * throws away what arrives on them, so the client's packets are taken and nothing ever answers. Connections made
 * later pass, unless setFreezeNew(true) makes them silent as well (a way to the service that is gone altogether:
 * the TCP connection stands, the TLS handshake never completes). Use it from one thread.
 */
class TcpRelay
{
public:
    TcpRelay();
    ~TcpRelay();
    Q_DISABLE_COPY(TcpRelay)

    /// Starts listening on @p address (a loopback address) and @p port, a free one by default; false when that
    /// could not be had.
    bool start(
        quint16 targetPort, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    quint16 port() const { return m_port; }
    /// https://127.0.0.1:<port>/, the stand-in's base URL through the relay.
    QString baseUrl() const;

    void freezeOpenConnections();
    void setFreezeNew(bool freeze);
    /// Connections accepted since start().
    int accepted() const;

private:
    QThread m_thread;
    RelayWorker* m_worker = nullptr; // lives in m_thread; deleted there as it ends
    quint16 m_port = 0;
};

#endif
