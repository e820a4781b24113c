// Test fixture that gives this process a hosts file of its own, so that a test name resolves where the test says,
// and can move to another address while the process runs, as a service's name does in its DNS.
#ifndef HOSTSOVERRIDE_H
#define HOSTSOVERRIDE_H

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

/**
 * Linux and root only: start() moves the calling thread into the process's private mount namespace
 * (privatemounts.h) and bind-mounts a file of its own over /etc/hosts; setAddress() rewrites that file in place,
 * and the C library reads it at every lookup. Threads started by the calling thread from then on see it, so start
 * it before the sessions. Elsewhere start() returns false and unavailableReason() says why: callers QSKIP with it.
 * The destructor unmounts it. From one thread.
 */
class HostsOverride
{
public:
    HostsOverride();
    ~HostsOverride();
    Q_DISABLE_COPY(HostsOverride)

    bool start();
    QString unavailableReason() const { return m_reason; }
    /// Makes @p name resolve to @p address (and nothing else) from the next lookup on.
    bool setAddress(const QString& name, const QString& address);

private:
    bool unavailable(const QString& reason);

    QTemporaryDir m_directory;
    QString m_file;
    QString m_reason;
    bool m_mounted = false;
};

#endif
