// Test fixture that runs Debian's tinyproxy on 127.0.0.1 as the HTTP CONNECT proxy of an office network.
#ifndef TINYPROXYSERVICE_H
#define TINYPROXYSERVICE_H

#include "testpasswords.h"

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>

/**
 * One tinyproxy with a configuration of its own: a free port on 127.0.0.1, clients from 127.0.0.1 only, and
 * either every CONNECT port allowed (Tunnel), none but port 1 (RefusesConnect, which answers 403 to any
 * service), or every port for a client that gives kUser and kPassword (WantsCredentials, 407 without them).
 * Nothing of the environment is changed; the test names the proxy where it wants it.
 *
 * Where the build found no tinyproxy, isAvailable() is false and the tests that need it skip. When
 * LUM_STANDIN_BROKER names a stand-in broker, the broker runs tinyproxy (for the tests under Wine).
 */
class TinyproxyService
{
public:
    enum class Mode
    {
        Tunnel,
        RefusesConnect,
        WantsCredentials
    };
    static constexpr char kUser[] = "office.user";
    static constexpr const char* kPassword = TestPasswords::kPasswordTinyproxy;

    explicit TinyproxyService(Mode mode = Mode::Tunnel);
    ~TinyproxyService();
    Q_DISABLE_COPY(TinyproxyService)

    static bool isAvailable();

    /// Writes the configuration, starts tinyproxy and waits until it accepts connections.
    bool start(QString* error = nullptr);
    quint16 port() const { return m_port; }
    /// http://127.0.0.1:<port>
    QString url() const;
    /// How many CONNECT requests to 127.0.0.1:@p targetPort tinyproxy has logged since its start.
    int connectRequests(quint16 targetPort) const;

private:
    bool startOnce(QString* error);
    bool startThroughBroker(const QByteArray& broker, QString* error);
    void stop();

    const Mode m_mode;
    QTemporaryDir m_directory;
    QProcess m_process;
    QTcpSocket m_broker; // open while the broker runs our tinyproxy
    QString m_logFile;
    quint16 m_port = 0;
};

#endif
