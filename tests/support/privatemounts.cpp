// The private mount and network namespaces of a test process. Linux only.
#include "privatemounts.h"

#ifdef Q_OS_LINUX
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Call it straight after the system call that failed, since any later call may overwrite errno.
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace
#endif

bool enterPrivateMountNamespace(QString* reason)
{
#ifndef Q_OS_LINUX
    *reason = QStringLiteral("it needs Linux's mount namespaces");
    return false;
#else
    static QString failure;
    // The initializer of a static runs once, even when threads race for it, and fills failure,
    // which is therefore declared first. unshare() moves only the calling thread: a thread that
    // was already running stays where it was, even though its own call returns the same result.
    static const bool entered = [] {
        if (unshare(CLONE_NEWNS) != 0) {
            failure = systemError("unshare(CLONE_NEWNS) refused");
            return false;
        }
        // A new namespace copies the propagation type of its mounts, and where "/" is shared, a
        // later bind mount would reach the system's namespace too.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = systemError("making the mounts private (mount --make-rprivate /) refused");
            return false;
        }
        return true;
    }();
    *reason = failure;
    return entered;
#endif
}

bool enterPrivateNetworkNamespace(QString* reason)
{
#ifndef Q_OS_LINUX
    *reason = QStringLiteral("it needs Linux's network namespaces");
    return false;
#else
    static QString failure;
    static const bool entered = [] {
        // Must come before the socket below, because a socket belongs to the network namespace it
        // was created in.
        if (unshare(CLONE_NEWNET) != 0) {
            failure = systemError("unshare(CLONE_NEWNET) refused");
            return false;
        }
        // A new namespace's loopback interface starts down; up, it carries all of 127.0.0.0/8.
        const int control = socket(AF_INET, SOCK_DGRAM, 0);
        if (control < 0) {
            failure = systemError("no socket to bring the loopback interface up");
            return false;
        }
        ifreq request = {};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        // SIOCSIFFLAGS replaces the whole set of flags, so the current ones are read first and the
        // two bits added.
        bool up = ioctl(control, SIOCGIFFLAGS, &request) == 0;
        if (up) {
            request.ifr_flags |= IFF_UP | IFF_RUNNING;
            up = ioctl(control, SIOCSIFFLAGS, &request) == 0;
        }
        if (!up) {
            // Takes errno before close() can change it.
            failure = systemError("bringing the loopback interface up refused");
        }
        ::close(control);
        return up;
    }();
    *reason = failure;
    return entered;
#endif
}
