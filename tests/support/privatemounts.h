// Test support: moving the calling thread into a mount namespace of its own, where a test may bind a file of its
// own over a system one (resolv.conf, hosts) without the rest of the machine seeing it.
#ifndef PRIVATEMOUNTS_H
#define PRIVATEMOUNTS_H

#include <QtCore/QString>

/// Once per process (later calls give the first one's result): the calling thread's mounts become its own, and
/// private, so that a bind mount never propagates to the namespace the rest of the system shares. Threads it starts
/// from then on share them. Linux and root only; false with @p reason saying why elsewhere.
bool enterPrivateMountNamespace(QString* reason);

#endif
