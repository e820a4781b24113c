// Test fixture that runs the knowledge-service stand-in (tools/standin) as a child process, or has the stand-in
// broker run it for a test program that cannot (the Windows tests under Wine), and scripts it.
#ifndef STANDINSERVICE_H
#define STANDINSERVICE_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVector>
#include <QtNetwork/QTcpSocket>

class QDeadlineTimer;

/**
 * One stand-in of the knowledge service on 127.0.0.1, with a certificate made for it.
 *
 * start() points the library at it through LUM_KNOWLEDGE_BASE_URL and LUM_KNOWLEDGE_CA_FILE, and keeps a
 * machine's proxy off it with no_proxy=127.0.0.1 where no no_proxy is set; the destructor stops it and gives the
 * variables back the values they had before. The stand-in answers like the real
 * service until a test scripts other replies; every request it receives is recorded before it is answered,
 * so a test that has seen an answer can read the request at once.
 *
 * When LUM_STANDIN_BROKER names a broker (tools/standin/standin_broker.py) as 127.0.0.1:<port>, the broker
 * makes the certificates and runs the stand-in, and the commands go over the connection to it; the rest is the
 * same.
 *
 * Use it from one thread. Nothing here warns: failures are results, with lastError() saying why.
 */
class StandinService
{
public:
    /// Trusted: the client trusts the authority that signed the server's certificate. Untrusted: the client is
    /// told to trust an unrelated authority. WrongHost: a trusted authority signed a certificate whose only name
    /// is other.invalid.
    enum class Certificate
    {
        Trusted,
        Untrusted,
        WrongHost
    };

    explicit StandinService(Certificate certificate = Certificate::Trusted);
    ~StandinService();

    /// Makes the certificates, starts the stand-in, waits for it to listen and sets the environment.
    bool start(QString* error = nullptr);

    /// https://127.0.0.1:<port>/
    QString baseUrl() const;
    /// The PEM file that the client is told to trust.
    QString caFile() const;
    /// A PEM file of an authority that signed nothing this stand-in shows, made at start(). A client told to
    /// trust only it must refuse the server.
    QString unrelatedCaFile() const;
    /// Leaves the client to trust what it would without this stand-in: the system's certificates. Wine accepts
    /// an unknown certificate when no CA file is given, where Windows and Linux refuse it, so under Wine the
    /// client is told to trust unrelatedCaFile() instead.
    void withdrawTrust();
    quint16 port() const;

    /// Sends one control command and returns its answer, or {"ok":false,"error":...} if there is none.
    QJsonObject command(const QJsonObject& command);
    /// Queues replies for the next requests to the endpoint, in order.
    bool script(const QJsonArray& replies);
    /// Serves @p count generated articles ("Article i" / "文章 i") instead of the data file's.
    bool setArticleCount(int count);
    /// Every request received since the start or the last clear(), oldest first. If the stand-in cannot say,
    /// the running test function is failed, so that a lost stand-in never passes for "no requests".
    QJsonArray requests();
    /// Forgets the recorded requests and the replies not yet played, and restarts the connection counts.
    bool clear();

    /// What the stand-in counts of its connections since the start or the last clear(); -1 each when it cannot
    /// say (then lastError() says why).
    struct Connections
    {
        int accepted = -1; // TCP connections
        int handshakes = -1; // TLS handshakes completed: the connections that could carry a request
        int resumed = -1; // of the handshakes, those that resumed an earlier TLS session
        int open = -1; // open now, whenever they were accepted
        int unaskedSent = -1; // answers written unasked onto idle connections (a reply's "unasked")
    };
    Connections connections();
    /// Makes the stand-in close a kept connection after @p ms without a request, as a service's front end does.
    bool setIdleTimeout(int ms);
    /// The stand-in's id of the connection that carried a recorded request.
    static int connectionId(const QJsonObject& request);

    /// Why the last failing call failed.
    QString lastError() const;

    static QString md5Hex(const QByteArray& bytes);
    /// The value of header @p name (matched case-insensitively) in a recorded request; null if it was not sent.
    static QByteArray header(const QJsonObject& request, const QByteArray& name);

private:
    Q_DISABLE_COPY(StandinService)

    struct Certificates
    {
        QString certificate;
        QString key;
        QString caFile;
        QString unrelatedCaFile;
    };

    bool startHere(QString* error);
    bool startThroughBroker(const QByteArray& broker, QString* error);
    bool makeCertificates(const QString& kind, const QString& directory, Certificates* made);
    bool channelOpen() const;
    bool readLine(QByteArray* line, const QDeadlineTimer& deadline);
    bool fail(const QString& text, QString* error = nullptr);
    void setEnvironment(const char* name, const QString& value);
    void stop();

    struct SavedVariable
    {
        const char* name;
        bool wasSet;
        QByteArray value;
    };

    const Certificate m_certificate;
    QTemporaryDir m_directory;
    QProcess m_process;
    QTcpSocket m_broker;
    QIODevice* m_channel = nullptr; // the stand-in's control channel: m_process, or m_broker relaying it
    QByteArray m_pending; // control answers past the last complete line
    QString m_caFile;
    QString m_unrelatedCaFile;
    quint16 m_port = 0;
    QString m_lastError;
    QVector<SavedVariable> m_savedEnvironment;
};

#endif
