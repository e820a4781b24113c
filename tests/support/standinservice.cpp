// Runs the knowledge-service stand-in for a test: certificates from openssl, the server from python3, and one
// JSON line per control command over its stdin and stdout, or over the connection to the stand-in broker.
#include "standinservice.h"

#include "brokerclient.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtTest/QTest>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kAnswerTimeoutMs = 10000;
// On the broker route this is added to kStartTimeoutMs, because one answer there covers both
// making the certificates and starting the server: 40 s together.
constexpr int kCertificatesTimeoutMs = 30000;
constexpr int kQuitTimeoutMs = 2000;
constexpr int kKillTimeoutMs = 1000;

// The saved environment keeps pointers to these names, not copies, so they need static storage.
const char kBaseUrlVariable[] = "LUM_KNOWLEDGE_BASE_URL";
const char kCaFileVariable[] = "LUM_KNOWLEDGE_CA_FILE";

// Set by the test's own environment to see the stand-in's request log on stderr.
const char kLogVariable[] = "LUM_STANDIN_LOG";

QString tenantKey(const char* tenant, const char* key)
{
    return QLatin1String(tenant) + QLatin1Char('=') + QLatin1String(key);
}

QStringList signingKeys()
{
    return { tenantKey("CN.NORR.GROUP", LUM_TEST_SIGNING_KEY_CN), tenantKey("TH.NORR.GROUP", LUM_TEST_SIGNING_KEY_TH),
        tenantKey("ID.NORR.GROUP", LUM_TEST_SIGNING_KEY_ID) };
}

// These words are shared by the certificate script's --kind option and the broker's "certificate"
// field. Trusted leaves the switch and takes the final return.
QString kindName(StandinService::Certificate certificate)
{
    switch (certificate) {
    case StandinService::Certificate::Untrusted:
        return QStringLiteral("untrusted");
    case StandinService::Certificate::WrongHost:
        return QStringLiteral("wrong_host");
    case StandinService::Certificate::Trusted:
        break;
    }
    return QStringLiteral("trusted");
}

QJsonObject failure(const QString& text)
{
    return QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), text } };
}

// Wine's ntdll exports wine_get_version and the one in Windows does not, so finding the symbol is
// enough; it is never called.
bool runningUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

} // namespace

StandinService::StandinService(Certificate certificate)
    : m_certificate(certificate)
    , m_directory(QDir::tempPath() + QStringLiteral("/lum-standin-XXXXXX"))
{ }

// The server is stopped before the variables are restored. The temporary directory with the
// certificates goes later, when the members are destroyed.
StandinService::~StandinService()
{
    stop();
    // Back to the values from before start(), so that a later test does not reach a server that is gone.
    for (const SavedVariable& variable : qAsConst(m_savedEnvironment)) {
        // An empty variable and an unset one differ, so wasSet decides between writing the old
        // value back and removing the name.
        if (variable.wasSet) {
            qputenv(variable.name, variable.value);
        } else {
            qunsetenv(variable.name);
        }
    }
}

// The environment is changed only once a server is listening, so a failed start() leaves the
// variables as they were.
bool StandinService::start(QString* error)
{
    if (m_channel || m_port != 0) {
        return fail(QStringLiteral("the stand-in has been started already"), error);
    }
    const QByteArray broker = BrokerClient::address();
    if (!(broker.isEmpty() ? startHere(error) : startThroughBroker(broker, error))) {
        return false;
    }
    setEnvironment(kBaseUrlVariable, baseUrl());
    setEnvironment(kCaFileVariable, m_caFile);
    // A proxy of the machine's (on Linux Qt takes http_proxy as the system's) cannot reach our loopback
    // stand-in; the proxy tests name their own.
    if (!qEnvironmentVariableIsSet("no_proxy") && !qEnvironmentVariableIsSet("NO_PROXY")) {
        setEnvironment("no_proxy", QStringLiteral("127.0.0.1"));
    }
    return true;
}

bool StandinService::startHere(QString* error)
{
    if (!m_directory.isValid()) {
        return fail(QStringLiteral("cannot make a temporary directory: ") + m_directory.errorString(), error);
    }
    Certificates made;
    if (!makeCertificates(kindName(m_certificate), m_directory.path(), &made)) {
        return fail(m_lastError, error);
    }

    QStringList arguments { QString::fromUtf8(LUM_STANDIN_SCRIPT), QStringLiteral("--control"),
        QStringLiteral("--cert"), made.certificate, QStringLiteral("--key"), made.key };
    for (const QString& key : signingKeys()) {
        arguments << QStringLiteral("--signing-key") << key;
    }
    if (!qEnvironmentVariableIsSet(kLogVariable)) {
        arguments.append(QStringLiteral("--quiet"));
    }
    // stderr goes straight to the test's, so that a traceback from the stand-in is seen where the test fails.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(QString::fromUtf8(LUM_PYTHON3_EXECUTABLE), arguments);
    // readLine() and stop() work through m_channel, so it must be set before the wait for the
    // first line. It is cleared again if the program cannot be run.
    m_channel = &m_process;

    // One deadline covers both launching python3 and reading its first line, so a slow launch
    // leaves less time for the line.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    if (!m_process.waitForStarted(int(deadline.remainingTime()))) {
        m_channel = nullptr;
        return fail(
            QStringLiteral("cannot run %1: %2").arg(QString::fromUtf8(LUM_PYTHON3_EXECUTABLE), m_process.errorString()),
            error);
    }
    QByteArray line;
    if (!readLine(&line, deadline)) {
        const QString why = m_process.state() == QProcess::NotRunning
            ? QStringLiteral("it exited with code %1").arg(m_process.exitCode())
            : QStringLiteral("nothing within %1 ms").arg(kStartTimeoutMs);
        stop();
        return fail(QStringLiteral("the stand-in did not say LISTENING: ") + why, error);
    }
    const QList<QByteArray> words = line.trimmed().split(' ');
    bool isNumber = false;
    const uint port = words.size() == 3 ? words.at(2).toUInt(&isNumber) : 0;
    if (words.size() != 3 || words.at(0) != "LISTENING" || words.at(1) != "127.0.0.1" || !isNumber || port == 0
        || port > 65535) {
        stop();
        return fail(QStringLiteral("unexpected first line from the stand-in: ") + QString::fromUtf8(line), error);
    }
    m_port = quint16(port);
    m_caFile = made.caFile;
    m_unrelatedCaFile = made.unrelatedCaFile;
    return true;
}

bool StandinService::startThroughBroker(const QByteArray& broker, QString* error)
{
    const QJsonObject request { { QStringLiteral("certificate"), kindName(m_certificate) },
        { QStringLiteral("signing_keys"), QJsonArray::fromStringList(signingKeys()) },
        { QStringLiteral("quiet"), !qEnvironmentVariableIsSet(kLogVariable) } };
    QJsonObject answer;
    QString why;
    if (!BrokerClient::open(m_broker, broker, request, kCertificatesTimeoutMs + kStartTimeoutMs, &answer, &why)) {
        return fail(why, error);
    }
    m_channel = &m_broker;
    // toInt() gives 0 for a missing or non-numeric port, so the range check catches those answers
    // too.
    const int port = answer.value(QLatin1String("port")).toInt();
    if (port <= 0 || port > 65535) {
        stop();
        return fail(QStringLiteral("the stand-in broker named no port: ")
                + QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)),
            error);
    }
    m_port = quint16(port);
    m_caFile = BrokerClient::localPath(answer.value(QLatin1String("ca_file")).toString());
    m_unrelatedCaFile = BrokerClient::localPath(answer.value(QLatin1String("unrelated_ca_file")).toString());
    return true;
}

QString StandinService::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
}

QString StandinService::caFile() const
{
    return m_caFile;
}

QString StandinService::unrelatedCaFile() const
{
    return m_unrelatedCaFile;
}

// Call it after start(), which has saved the CA variable's earlier value. The unset branch saves
// nothing itself and relies on that for the destructor to restore it.
void StandinService::withdrawTrust()
{
    if (runningUnderWine()) {
        setEnvironment(kCaFileVariable, m_unrelatedCaFile);
    } else {
        qunsetenv(kCaFileVariable);
    }
}

quint16 StandinService::port() const
{
    return m_port;
}

QJsonObject StandinService::command(const QJsonObject& command)
{
    if (!channelOpen()) {
        m_lastError = QStringLiteral("the stand-in is not running");
        return failure(m_lastError);
    }
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    // Compact JSON has no line breaks, and those inside strings are escaped, so the added newline
    // is the only one and marks the end of the command.
    m_channel->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    QByteArray line;
    // waitForBytesWritten() also returns false when there was nothing left to write, so this
    // counts as a failure only while bytes are still queued.
    if (!m_channel->waitForBytesWritten(int(deadline.remainingTime())) && m_channel->bytesToWrite() > 0) {
        m_lastError = QStringLiteral("cannot write to the stand-in: ") + m_channel->errorString();
    } else if (!readLine(&line, deadline)) {
        // The channel's state tells the cases apart: still open means a timeout; otherwise the
        // child has exited or the broker has hung up.
        m_lastError = channelOpen()   ? QStringLiteral("the stand-in did not answer within %1 ms").arg(kAnswerTimeoutMs)
            : m_channel == &m_process ? QStringLiteral("the stand-in has exited with code %1").arg(m_process.exitCode())
                                      : QStringLiteral("the stand-in broker closed the connection");
    } else {
        QJsonParseError parseError;
        const QJsonDocument answer = QJsonDocument::fromJson(line, &parseError);
        if (answer.isObject()) {
            const QJsonObject object = answer.object();
            if (!object.value(QLatin1String("ok")).toBool()) {
                m_lastError = QStringLiteral("the stand-in refused ")
                    + QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact).left(200))
                    + QStringLiteral(": ") + object.value(QLatin1String("error")).toString();
            }
            return object;
        }
        // A whole line was consumed here, so the next answer still belongs to the next command and
        // the channel can stay open.
        m_lastError = QStringLiteral("unreadable answer from the stand-in: ") + QString::fromUtf8(line);
        return failure(m_lastError);
    }
    // An answer may still come and would then be taken for the next one's; a stopped stand-in cannot mislead.
    stop();
    return failure(m_lastError);
}

bool StandinService::script(const QJsonArray& replies)
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("script") }, { QStringLiteral("replies"), replies } })
        .value(QLatin1String("ok"))
        .toBool();
}

bool StandinService::setArticleCount(int count)
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("set_articles") }, { QStringLiteral("count"), count } })
        .value(QLatin1String("ok"))
        .toBool();
}

// qFail() records the failure but does not leave the test function, so the caller still gets an
// empty array and runs on.
QJsonArray StandinService::requests()
{
    const QJsonObject answer = command({ { QStringLiteral("cmd"), QStringLiteral("requests") } });
    if (!answer.value(QLatin1String("ok")).toBool()) {
        // An empty list would read as "nothing was sent"; a stand-in that cannot tell must fail the test.
        QTest::qFail(m_lastError.toUtf8().constData(), __FILE__, __LINE__);
    }
    return answer.value(QLatin1String("requests")).toArray();
}

bool StandinService::clear()
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("clear") } }).value(QLatin1String("ok")).toBool();
}

StandinService::Connections StandinService::connections()
{
    const QJsonObject answer = command({ { QStringLiteral("cmd"), QStringLiteral("connections") } });
    Connections counts;
    if (answer.value(QLatin1String("ok")).toBool()) {
        counts.accepted = answer.value(QLatin1String("accepted")).toInt(-1);
        counts.handshakes = answer.value(QLatin1String("handshakes")).toInt(-1);
        counts.resumed = answer.value(QLatin1String("resumed")).toInt(-1);
        counts.open = answer.value(QLatin1String("open")).toInt(-1);
        counts.unaskedSent = answer.value(QLatin1String("unasked_sent")).toInt(-1);
    }
    return counts;
}

bool StandinService::setIdleTimeout(int ms)
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("set_idle_timeout") }, { QStringLiteral("ms"), ms } })
        .value(QLatin1String("ok"))
        .toBool();
}

int StandinService::connectionId(const QJsonObject& request)
{
    return request.value(QLatin1String("connection")).toInt(-1);
}

QString StandinService::lastError() const
{
    return m_lastError;
}

QString StandinService::md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Headers are recorded as [name, value] pairs in a list, which can hold a name twice; the first
// match wins. Callers tell "not sent" from "sent empty" with isNull().
QByteArray StandinService::header(const QJsonObject& request, const QByteArray& name)
{
    const QJsonArray headers = request.value(QLatin1String("headers")).toArray();
    for (const QJsonValue& entry : headers) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() == 2 && pair.at(0).toString().toUtf8().compare(name, Qt::CaseInsensitive) == 0) {
            const QByteArray value = pair.at(1).toString().toUtf8();
            // Sent but empty is not the same as not sent: keep it non-null.
            return value.isNull() ? QByteArray("") : value;
        }
    }
    return QByteArray();
}

// Runs the certificate script to its end and reads four file paths from the JSON on its stdout. It
// returns false with m_lastError set if any step fails or any path is missing.
bool StandinService::makeCertificates(const QString& kind, const QString& directory, Certificates* made)
{
    const QString program = QString::fromUtf8(LUM_PYTHON3_EXECUTABLE);
    const QStringList arguments { QString::fromUtf8(LUM_STANDIN_CERTIFICATES_SCRIPT), QStringLiteral("--kind"), kind,
        QStringLiteral("--dir"), directory, QStringLiteral("--openssl"), QString::fromUtf8(LUM_OPENSSL_EXECUTABLE) };
    const QString commandLine = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    QProcess maker;
    maker.start(program, arguments);
    const QDeadlineTimer deadline(kCertificatesTimeoutMs);
    if (!maker.waitForStarted(int(deadline.remainingTime()))) {
        m_lastError = QStringLiteral("cannot run %1: %2").arg(commandLine, maker.errorString());
        return false;
    }
    // With stdin closed, a child that tries to read input gets its end at once instead of waiting
    // until the deadline.
    maker.closeWriteChannel();
    if (!maker.waitForFinished(int(deadline.remainingTime()))) {
        maker.kill();
        // The wait after the kill lets the process be reaped before the local QProcess is
        // destroyed.
        maker.waitForFinished(kKillTimeoutMs);
        m_lastError = QStringLiteral("%1 did not finish within %2 ms").arg(commandLine).arg(kCertificatesTimeoutMs);
        return false;
    }
    const QByteArray output = maker.readAllStandardOutput();
    // The status is checked as well as the code, because the exit code means nothing after a
    // crash.
    if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0) {
        m_lastError = QStringLiteral("%1 failed with exit code %2: %3")
                          .arg(commandLine)
                          .arg(maker.exitCode())
                          .arg(QString::fromLocal8Bit(maker.readAllStandardError()).trimmed());
        return false;
    }
    // Output that is not a JSON object becomes an empty object here, so the four paths are empty
    // and the check below reports the raw output.
    const QJsonObject files = QJsonDocument::fromJson(output).object();
    made->certificate = files.value(QLatin1String("cert")).toString();
    made->key = files.value(QLatin1String("key")).toString();
    made->caFile = files.value(QLatin1String("ca_file")).toString();
    made->unrelatedCaFile = files.value(QLatin1String("unrelated_ca_file")).toString();
    if (made->certificate.isEmpty() || made->key.isEmpty() || made->caFile.isEmpty()
        || made->unrelatedCaFile.isEmpty()) {
        m_lastError = QStringLiteral("unexpected output from %1: %2").arg(commandLine, QString::fromUtf8(output));
        return false;
    }
    return true;
}

// Before a start m_channel is null and matches neither device, so the result is false. A process
// that is still starting does not count as open either.
bool StandinService::channelOpen() const
{
    if (m_channel == &m_process) {
        return m_process.state() == QProcess::Running;
    }
    return m_channel == &m_broker && m_broker.state() == QAbstractSocket::ConnectedState;
}

// Moves whatever has arrived into m_pending and cuts off the first line without its newline. If
// "A\nB" has come in, the line is "A" and "B" stays for the next call.
bool StandinService::readLine(QByteArray* line, const QDeadlineTimer& deadline)
{
    for (;;) {
        // The test's event loop may have let QProcess read ahead; take what it holds before waiting for more.
        m_pending += m_channel->readAll();
        const int end = m_pending.indexOf('\n');
        if (end >= 0) {
            *line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            return true;
        }
        // Checked only after looking for a line, so an answer that arrived just before the channel
        // closed is still returned.
        if (!channelOpen() || deadline.hasExpired()) {
            return false;
        }
        // The result is not needed: after data, a timeout or a closed channel the loop reads again
        // and decides for itself.
        m_channel->waitForReadyRead(int(deadline.remainingTime()));
    }
}

bool StandinService::fail(const QString& text, QString* error)
{
    m_lastError = text;
    if (error) {
        *error = text;
    }
    return false;
}

// Keeps the value from before the first change only. Under Wine withdrawTrust() sets the CA
// variable a second time, and saving again would make the destructor restore this fixture's own
// path.
void StandinService::setEnvironment(const char* name, const QString& value)
{
    const bool alreadySaved = std::any_of(m_savedEnvironment.cbegin(), m_savedEnvironment.cend(),
        [name](const SavedVariable& variable) { return qstrcmp(variable.name, name) == 0; });
    if (!alreadySaved) {
        m_savedEnvironment.append({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
    }
    qputenv(name, QFile::encodeName(value));
}

// May run several times, after a failure and again from the destructor. m_channel keeps its value,
// so channelOpen() turns false through the device's state.
void StandinService::stop()
{
    if (m_channel == &m_broker) {
        // The broker stops the stand-in when the connection closes.
        if (m_broker.state() == QAbstractSocket::ConnectedState) {
            m_broker.write("{\"cmd\":\"quit\"}\n");
            // This closes the connection only after the queued quit line has been written; abort()
            // below would drop it.
            m_broker.disconnectFromHost();
        }
        if (m_broker.state() != QAbstractSocket::UnconnectedState && !m_broker.waitForDisconnected(kQuitTimeoutMs)) {
            m_broker.abort();
        }
        return;
    }
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    if (m_process.state() == QProcess::Running) {
        // quit, and the end of stdin behind it, each make the stand-in leave on its own.
        m_process.write("{\"cmd\":\"quit\"}\n");
        m_process.closeWriteChannel();
    }
    if (!m_process.waitForFinished(kQuitTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kKillTimeoutMs);
    }
}
