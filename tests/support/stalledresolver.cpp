// The silent name server: a private mount namespace with a resolv.conf of its own and a UDP socket that never
// answers. Linux only; elsewhere it says it is unavailable.
#include "stalledresolver.h"

#include "privatemounts.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

constexpr char kStalledHost[] = "kb.stalled.test";
constexpr char kSystemResolvConf[] = "/etc/resolv.conf";
// Longer than any test waits for its lookup, and one attempt, so that the stall is one query that lasts.
constexpr char kResolvConf[] = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
constexpr quint16 kNameServerPort = 53;
// Another test program of the suite may hold the port for the few seconds its own stall lasts.
constexpr int kPortWaitMs = 30000;
constexpr unsigned long kPortRetryMs = 50;

#ifdef Q_OS_LINUX
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

#endif

} // namespace

StalledResolver::StalledResolver() = default;

StalledResolver::~StalledResolver()
{
    m_notifier.reset();
#ifdef Q_OS_LINUX
    if (m_mounted) {
        umount2(kSystemResolvConf, MNT_DETACH);
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
#endif
}

QString StalledResolver::stalledHost()
{
    return QLatin1String(kStalledHost);
}

QString StalledResolver::unavailableReason() const
{
    return m_reason;
}

bool StalledResolver::unavailable(const QString& reason)
{
    m_reason = QStringLiteral("no stalled name lookup here: ") + reason;
    return false;
}

bool StalledResolver::start()
{
#ifndef Q_OS_LINUX
    return unavailable(QStringLiteral("it needs Linux's mount namespaces"));
#else
    if (geteuid() != 0) {
        return unavailable(QStringLiteral("it needs root, for a mount namespace and port 53"));
    }
    if (!m_directory.isValid()) {
        return unavailable(QStringLiteral("no temporary directory for the resolv.conf"));
    }
    const QString resolvConf = m_directory.filePath(QStringLiteral("resolv.conf"));
    QFile file(resolvConf);
    if (!file.open(QIODevice::WriteOnly) || file.write(kResolvConf) != qint64(sizeof(kResolvConf) - 1)) {
        return unavailable(QStringLiteral("cannot write %1").arg(resolvConf));
    }
    file.close();

    // The socket first: while nothing listens on the port, a query would be refused at once instead of stalling.
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0) {
        return unavailable(systemError("socket()"));
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kNameServerPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QDeadlineTimer portDeadline(kPortWaitMs);
    while (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EADDRINUSE || portDeadline.hasExpired()) {
            return unavailable(systemError("binding 127.0.0.1:53"));
        }
        QThread::msleep(kPortRetryMs);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drain(); });

    QString reason;
    if (!enterPrivateMountNamespace(&reason)) {
        return unavailable(reason);
    }
    const QByteArray source = QFile::encodeName(resolvConf);
    if (mount(source.constData(), kSystemResolvConf, nullptr, MS_BIND, nullptr) != 0) {
        return unavailable(systemError("bind-mounting the resolv.conf over /etc/resolv.conf"));
    }
    m_mounted = true;
    return true;
#endif
}

int StalledResolver::queriesReceived()
{
    drain();
    return m_queries;
}

void StalledResolver::drain()
{
#ifdef Q_OS_LINUX
    if (m_socket < 0) {
        return;
    }
    // Read and drop: a query that is never answered is the whole point.
    char datagram[512];
    while (::recv(m_socket, datagram, sizeof(datagram), MSG_DONTWAIT) >= 0) {
        ++m_queries;
    }
#endif
}
