// The share that stopped answering: a FUSE file system whose daemon reads the kernel's requests and answers only
// the handshake. Linux only; elsewhere it says it is unavailable.
#include "stalledshare.h"

#include "privatemounts.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#endif

namespace {

#ifdef Q_OS_LINUX
// The kernel refuses a read of its requests into a buffer shorter than a request with a write of kMaxWrite bytes.
constexpr uint32_t kMaxWrite = 4096;
constexpr size_t kRequestBufferBytes = 64 * 1024;

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
#endif

} // namespace

StalledShare::StalledShare() = default;

StalledShare::~StalledShare()
{
    release();
}

QString StalledShare::unavailableReason() const
{
    return m_reason;
}

QString StalledShare::path() const
{
    return m_path;
}

bool StalledShare::unavailable(const QString& reason)
{
    m_reason = QStringLiteral("no stalled share here: ") + reason;
    release();
    return false;
}

bool StalledShare::start()
{
#ifndef Q_OS_LINUX
    return unavailable(QStringLiteral("it needs Linux's FUSE"));
#else
    QString reason;
    if (!enterPrivateMountNamespace(&reason)) {
        return unavailable(reason);
    }
    if (!m_directory.isValid()) {
        return unavailable(QStringLiteral("no temporary directory"));
    }
    m_path = m_directory.filePath(QStringLiteral("share"));
    if (!QDir().mkpath(m_path)) {
        return unavailable(QStringLiteral("no mount point"));
    }
    m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (m_device < 0) {
        return unavailable(systemError("opening /dev/fuse failed"));
    }
    const QByteArray options = QByteArrayLiteral("fd=") + QByteArray::number(m_device)
        + QByteArrayLiteral(",rootmode=40000,user_id=0,group_id=0");
    if (::mount("lumstalled", QFile::encodeName(m_path).constData(), "fuse", MS_NOSUID | MS_NODEV | MS_NOEXEC,
            options.constData())
        != 0) {
        return unavailable(systemError("mounting a FUSE file system refused"));
    }
    m_mounted = true;

    // The handshake, which the kernel sends as the mount is made; without its answer every call would wait before
    // it is even sent, where lookedUp() could not see it.
    std::vector<char> buffer(kRequestBufferBytes);
    const ssize_t length = ::read(m_device, buffer.data(), buffer.size());
    fuse_in_header request;
    if (length < ssize_t(sizeof request + sizeof(fuse_init_in))) {
        return unavailable(systemError("no handshake from the kernel"));
    }
    std::memcpy(&request, buffer.data(), sizeof request);
    fuse_init_in init;
    std::memcpy(&init, buffer.data() + sizeof request, sizeof init);
    if (request.opcode != FUSE_INIT || init.major != FUSE_KERNEL_VERSION) {
        return unavailable(QStringLiteral("an unexpected first request from the kernel (%1, version %2)")
                               .arg(request.opcode)
                               .arg(init.major));
    }
    struct
    {
        fuse_out_header header;
        fuse_init_out init;
    } reply = {};
    reply.header.len = sizeof reply;
    reply.header.unique = request.unique;
    reply.init.major = FUSE_KERNEL_VERSION;
    reply.init.minor = FUSE_KERNEL_MINOR_VERSION;
    reply.init.max_readahead = init.max_readahead;
    // Without it the kernel sends one look-up in a directory at a time: each held caller would hold the next.
    reply.init.flags = init.flags & FUSE_PARALLEL_DIROPS;
    reply.init.max_write = kMaxWrite;
    reply.init.time_gran = 1;
    if (::write(m_device, &reply, sizeof reply) != ssize_t(sizeof reply)) {
        return unavailable(systemError("the handshake's answer refused"));
    }
    const int flags = ::fcntl(m_device, F_GETFL);
    if (flags < 0 || ::fcntl(m_device, F_SETFL, flags | O_NONBLOCK) != 0) {
        return unavailable(systemError("no reading without waiting"));
    }
    return true;
#endif
}

QStringList StalledShare::lookedUp()
{
#ifdef Q_OS_LINUX
    std::vector<char> buffer(kRequestBufferBytes);
    while (m_device >= 0) {
        const ssize_t length = ::read(m_device, buffer.data(), buffer.size());
        if (length < ssize_t(sizeof(fuse_in_header))) {
            break;
        }
        fuse_in_header request;
        std::memcpy(&request, buffer.data(), sizeof request);
        // Taken up and never answered: the caller waits for good. A look-up's name follows its header.
        if (request.opcode == FUSE_LOOKUP && request.nodeid == FUSE_ROOT_ID) {
            const char* name = buffer.data() + sizeof request;
            m_lookedUp.append(
                QFile::decodeName(QByteArray(name, int(qstrnlen(name, size_t(length) - sizeof request)))));
        }
    }
#endif
    return m_lookedUp;
}

void StalledShare::release()
{
#ifdef Q_OS_LINUX
    // Closing the device ends the connection, which fails every call waiting for it.
    if (m_device >= 0) {
        ::close(m_device);
        m_device = -1;
    }
    if (m_mounted) {
        umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        m_mounted = false;
    }
#endif
}
