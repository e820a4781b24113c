// The test's own /etc/hosts, bind-mounted in a private mount namespace. Linux only.
#include "hostsoverride.h"

#include "privatemounts.h"

#include <QtCore/QFile>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {
constexpr char kSystemHosts[] = "/etc/hosts";
// What every hosts file holds, so that nothing else of the process loses its own names.
constexpr char kLocalNames[] = "127.0.0.1 localhost\n::1 localhost\n";
} // namespace

HostsOverride::HostsOverride() = default;

HostsOverride::~HostsOverride()
{
#ifdef Q_OS_LINUX
    if (m_mounted) {
        umount2(kSystemHosts, MNT_DETACH);
    }
#endif
}

bool HostsOverride::unavailable(const QString& reason)
{
    m_reason = QStringLiteral("no hosts file of the test's own here: ") + reason;
    return false;
}

bool HostsOverride::start()
{
#ifndef Q_OS_LINUX
    return unavailable(QStringLiteral("it needs Linux's mount namespaces"));
#else
    if (geteuid() != 0) {
        return unavailable(QStringLiteral("it needs root, for a mount namespace"));
    }
    if (!m_directory.isValid()) {
        return unavailable(QStringLiteral("no temporary directory for the hosts file"));
    }
    m_file = m_directory.filePath(QStringLiteral("hosts"));
    QFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(kLocalNames) != qint64(sizeof(kLocalNames) - 1)) {
        return unavailable(QStringLiteral("cannot write %1").arg(m_file));
    }
    file.close();
    QString reason;
    if (!enterPrivateMountNamespace(&reason)) {
        return unavailable(reason);
    }
    if (mount(QFile::encodeName(m_file).constData(), kSystemHosts, nullptr, MS_BIND, nullptr) != 0) {
        return unavailable(QStringLiteral("bind-mounting the hosts file over /etc/hosts: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    m_mounted = true;
    return true;
#endif
}

bool HostsOverride::setAddress(const QString& name, const QString& address)
{
    // In place: the bind mount shows this file's inode, so it must not be replaced by a new one.
    QFile file(m_file);
    const QByteArray text = kLocalNames + address.toLatin1() + ' ' + name.toLatin1() + '\n';
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
