// Test fixture: a directory on a file system that stopped answering, as a share on a file server that went away:
// whatever looks at a file below it (a stat, an open) waits there until the fixture lets go.
#ifndef STALLEDSHARE_H
#define STALLEDSHARE_H

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

/**
 * A FUSE file system of the test's own that answers the kernel's first request (the handshake) and no other, on
 * Linux and as root only.
 *
 * start() moves the calling thread into a private mount namespace (once per process, see privatemounts.h), so that
 * nothing else on the machine sees the mount; processes that the calling thread starts from then on see it, and are
 * held by it. A call on a path below path() waits in the kernel for an answer that never comes; such a call cannot
 * be interrupted, only ended with its process, and a process whose call was taken up ends only once the share is
 * released. release() (and the destructor) ends the file system: every held call fails at once, and the mount goes.
 *
 * Where the system does not allow it (not Linux, not root, no /dev/fuse, the namespace or the mount refused),
 * start() returns false and unavailableReason() says why: callers QSKIP with it. From one thread.
 */
class StalledShare
{
public:
    StalledShare();
    ~StalledShare();
    Q_DISABLE_COPY(StalledShare)

    bool start();
    QString unavailableReason() const;
    /// The share's root directory; every path below it is held.
    QString path() const;
    /// The names looked up in the share's root so far, in their order: each is a call held there. Reads what is
    /// waiting first.
    QStringList lookedUp();
    /// Ends the file system: the held calls fail, and the share is unmounted.
    void release();

private:
    bool unavailable(const QString& reason);

    QTemporaryDir m_directory;
    QString m_path;
    QString m_reason;
    QStringList m_lookedUp;
    int m_device = -1;
    bool m_mounted = false;
};

#endif
