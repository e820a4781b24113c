// Test fixture that runs Debian's squid on 127.0.0.1 as an office proxy that wants one way of signing in.
#ifndef SQUIDSERVICE_H
#define SQUIDSERVICE_H

#include "testpasswords.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtNetwork/QTcpSocket>

/**
 * One squid (tools/standin/squid_proxy.py) on a free port of 127.0.0.1 that lets a CONNECT through only for
 * kUser with kPassword, signed in by the scheme of its Mode: Digest, NTLM (any password, squid's fake helper),
 * Basic only, or Negotiate beside Digest (a Negotiate that never succeeds, as without a Kerberos ticket). Its
 * access log shows each request with the Proxy-Authorization header it carried.
 *
 * Where the build found no squid, isAvailable() is false and the tests that need it skip. When
 * LUM_STANDIN_BROKER names a stand-in broker, the broker runs squid (for the tests under Wine).
 */
class SquidService
{
public:
    enum class Mode
    {
        Digest,
        Ntlm,
        BasicOnly,
        NegotiateAndDigest,
    };
    static constexpr char kUser[] = "office.user";
    static constexpr const char* kPassword = TestPasswords::kPasswordSquid;

    explicit SquidService(Mode mode);
    ~SquidService();
    Q_DISABLE_COPY(SquidService)

    static bool isAvailable();

    bool start(QString* error = nullptr);
    quint16 port() const { return m_port; }
    /// http://[user:password@]127.0.0.1:<port>
    QString url(const QString& user = QString(), const QString& password = QString()) const;
    /// The access log's lines for CONNECT requests to 127.0.0.1:@p targetPort: "CONNECT <target> <status>
    /// user=<name> auth=[<Proxy-Authorization or ->]".
    QByteArrayList connectLines(quint16 targetPort) const;

private:
    void stop();

    const Mode m_mode;
    QProcess m_process;
    QTcpSocket m_broker; // open while the broker runs our squid
    QString m_logFile;
    quint16 m_port = 0;
};

#endif
