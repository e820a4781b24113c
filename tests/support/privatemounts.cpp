// The private mount namespace of a test process. Linux only.
#include "privatemounts.h"

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

bool enterPrivateMountNamespace(QString* reason)
{
#ifndef Q_OS_LINUX
    *reason = QStringLiteral("it needs Linux's mount namespaces");
    return false;
#else
    static QString failure;
    static const bool entered = [] {
        const auto systemError = [](const char* what) {
            return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        };
        if (unshare(CLONE_NEWNS) != 0) {
            failure = systemError("unshare(CLONE_NEWNS) refused");
            return false;
        }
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
