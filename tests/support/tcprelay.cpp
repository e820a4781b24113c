// The relay's sockets, served on its own thread.
#include "tcprelay.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <memory>

// Accepts TCP connections and pairs each with an outgoing one to a port on localhost, copying
// bytes both ways as they arrive. TcpRelay moves the worker to its own thread and calls the slots
// there with blocking queued calls, so sockets and pairs are touched on that thread only, while
// the two atomics are shared with the caller's thread. A frozen pair goes on reading but drops the
// bytes. The calls that freeze or count use the worker that start() makes, so start() comes first.
class RelayWorker : public QObject
{
    Q_OBJECT

public:
    std::atomic<int> accepted { 0 };
    std::atomic<bool> freezeNew { false };

public Q_SLOTS:
    quint16 listen(quint16 targetPort, const QString& address, quint16 port)
    {
        m_target = targetPort;
        // Made here and not in a constructor, since this slot already runs on the relay thread and
        // the server must belong to it.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &RelayWorker::take);
        return m_server->listen(QHostAddress(address), port) ? m_server->serverPort() : 0;
    }

    void freezeOpen()
    {
        for (const std::shared_ptr<Pair>& pair : qAsConst(m_pairs)) {
            pair->frozen = true;
        }
    }

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> service;
        bool frozen = false;
    };

    void take()
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            ++accepted;
            const auto pair = std::make_shared<Pair>();
            pair->client = client;
            // Read once per connection: clearing freezeNew later does not thaw a pair that began
            // frozen.
            pair->frozen = freezeNew.load();
            auto* service = new QTcpSocket(this);
            pair->service = service;
            client->setParent(this);
            m_pairs.append(pair);
            const auto carry = [pair](QTcpSocket* from, QTcpSocket* to) {
                if (!from) {
                    return;
                }
                if (pair->frozen) {
                    from->readAll(); // taken, and never answered
                    return;
                }
                // Held until the other side stands.
                if (to && to->state() == QAbstractSocket::ConnectedState) {
                    // While the other side is not connected, nothing is read and the bytes wait in
                    // the socket's own buffer.
                    to->write(from->readAll());
                }
            };
            connect(client, &QTcpSocket::readyRead, this, [=] { carry(pair->client, pair->service); });
            connect(service, &QTcpSocket::readyRead, this, [=] { carry(pair->service, pair->client); });
            // What the client sent before the service's side stood goes on once it does.
            connect(service, &QTcpSocket::connected, this, [=] { carry(pair->client, pair->service); });
            const auto end = [this, pair] {
                // Disconnecting one side can bring this handler back for the other; only the call
                // that still finds the pair in the list closes the sockets.
                if (!m_pairs.removeOne(pair)) {
                    return;
                }
                if (pair->client) {
                    pair->client->disconnectFromHost();
                    pair->client->deleteLater();
                }
                if (pair->service) {
                    pair->service->disconnectFromHost();
                    pair->service->deleteLater();
                }
            };
            connect(client, &QTcpSocket::disconnected, this, end);
            connect(service, &QTcpSocket::disconnected, this, end);
            service->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    QTcpServer* m_server = nullptr;
    quint16 m_target = 0;
    QList<std::shared_ptr<Pair>> m_pairs; // relay thread only
};

TcpRelay::TcpRelay()
{
    m_thread.setObjectName(QStringLiteral("tcp relay"));
}

TcpRelay::~TcpRelay()
{
    m_thread.quit();
    m_thread.wait();
}

bool TcpRelay::start(quint16 targetPort, const QHostAddress& address, quint16 port)
{
    m_worker = new RelayWorker;
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // Blocks until the slot has run, so m_port is set before the next line reads it. Called from
    // the relay thread itself, this would deadlock.
    QMetaObject::invokeMethod(m_worker, "listen", Qt::BlockingQueuedConnection, Q_RETURN_ARG(quint16, m_port),
        Q_ARG(quint16, targetPort), Q_ARG(QString, address.toString()), Q_ARG(quint16, port));
    return m_port != 0;
}

QString TcpRelay::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
}

void TcpRelay::freezeOpenConnections()
{
    // On return all pairs in the list are frozen, so a request sent afterwards on one of them is
    // swallowed.
    QMetaObject::invokeMethod(m_worker, "freezeOpen", Qt::BlockingQueuedConnection);
}

void TcpRelay::setFreezeNew(bool freeze)
{
    m_worker->freezeNew.store(freeze);
}

int TcpRelay::accepted() const
{
    return m_worker->accepted.load();
}

#include "tcprelay.moc"
