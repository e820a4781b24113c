// Test fixture that runs Debian's nginx on 127.0.0.1 as the service's HTTPS front end with a short keep-alive
// time-out, and reads from its access log which connections resumed a TLS session.
#ifndef NGINXSERVICE_H
#define NGINXSERVICE_H

#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

/**
 * One nginx with a configuration of its own: a free port on 127.0.0.1, a certificate made for it by the stand-in's
 * certificate script (the client trusts caFile()), `keepalive_timeout` as given, and a fixed list answer of the
 * service's shape to every request. Its access log names, for every request, the connection that carried it and
 * whether that connection's TLS handshake resumed a session.
 *
 * Where the build found no nginx, or the tests run under Wine (which cannot start a Linux program; the stand-in
 * broker does not run nginx), isAvailable() is false and the tests that need it skip.
 */
class NginxService
{
public:
    explicit NginxService(int keepAliveTimeoutSeconds);
    ~NginxService();
    Q_DISABLE_COPY(NginxService)

    static bool isAvailable();

    bool start(QString* error = nullptr);
    /// https://127.0.0.1:<port>/
    QString baseUrl() const;
    QString caFile() const { return m_caFile; }

    struct Request
    {
        qint64 connection = 0; // nginx's serial number of the connection
        bool resumed = false; // its TLS handshake resumed a session
    };
    /// The requests served so far, oldest first.
    QList<Request> requests() const;

private:
    bool startOnce(QString* error);
    void stop();

    const int m_keepAliveTimeoutSeconds;
    QTemporaryDir m_directory;
    QProcess m_process;
    QString m_caFile;
    QString m_certificate;
    QString m_key;
    QString m_accessLog;
    quint16 m_port = 0;
};

#endif
