// Test support: moving the calling thread into a mount namespace of its own, where a test may bind a file of its
// own over a system one (resolv.conf, hosts) without the rest of the machine seeing it, and into a network
// namespace of its own.
#ifndef PRIVATEMOUNTS_H
#define PRIVATEMOUNTS_H

#include <QtCore/QString>

/// Once per process (later calls give the first one's result): the calling thread's mounts become its own, and
/// private, so that a bind mount never propagates to the namespace the rest of the system shares. Threads it starts
/// from then on share them. Linux and root only; false with @p reason saying why elsewhere.
bool enterPrivateMountNamespace(QString* reason);

/// Once per process, as above: the calling thread gets a network namespace of its own with only its loopback
/// interface, up, so that servers a test starts on loopback addresses other than 127.0.0.1 are seen by nothing
/// else on the machine. Linux and root only; false with @p reason saying why elsewhere.
bool enterPrivateNetworkNamespace(QString* reason);

#endif
