// Test fixture that makes this process's name lookups stall: its resolver asks a name server on 127.0.0.1 that
// reads every query and never answers, as a broken network's DNS does.
#ifndef STALLEDRESOLVER_H
#define STALLEDRESOLVER_H

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

class QSocketNotifier;

/**
 * A silent name server for the calling process, on Linux and as root only.
 *
 * start() moves the calling thread into a private mount namespace (once per process; its mounts are made private
 * first, so nothing reaches the rest of the system), bind-mounts a resolv.conf of its own over /etc/resolv.conf
 * that names 127.0.0.1 with a 30-second timeout and one attempt, and binds a UDP socket on 127.0.0.1:53 that
 * reads the queries and never answers. A lookup of stalledHost() (in no hosts file) then waits 30 s in
 * getaddrinfo(), which is where libcurl's threaded resolver waits. Threads started by the calling thread from then
 * on see the stall; threads that were already running keep the system's resolver, so start it before the panels.
 *
 * Where the system does not allow it (not Linux, not root, the namespace or the mount refused, port 53 taken for
 * longer than a test waits), start() returns false and unavailableReason() says why: callers QSKIP with it.
 * The destructor unmounts the resolv.conf and closes the socket. One at a time per process; from one thread.
 */
class StalledResolver
{
public:
    StalledResolver();
    ~StalledResolver();
    Q_DISABLE_COPY(StalledResolver)

    bool start();
    QString unavailableReason() const;

    /// A name that no hosts file knows, so that looking it up asks the silent name server.
    static QString stalledHost();
    /// The queries the name server has read so far; a lookup under way has sent at least one. Reads what is
    /// waiting first, so it counts also where no event loop ran.
    int queriesReceived();

private:
    void drain();
    bool unavailable(const QString& reason);

    QTemporaryDir m_directory;
    QString m_reason;
    int m_socket = -1;
    bool m_mounted = false;
    int m_queries = 0;
    std::unique_ptr<QSocketNotifier> m_notifier; // reads the queries as they come while an event loop runs
};

#endif
