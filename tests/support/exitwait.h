// What the tests of the host's exit compare the application's end with.
#ifndef EXITWAIT_H
#define EXITWAIT_H

#include <QtCore/QtGlobal>

namespace ExitWait {

// What the documents promise a host at its end: the panels' workers and a system proxy look-up waited for 2 s at
// most, in all. Written out rather than taken from the library, so that a changed bound fails the tests.
constexpr qint64 kPromisedMs = 2000;
// What may come on top of the wait on a loaded machine (the panels' destruction, the application's own end); far
// below a second wait.
constexpr qint64 kMarginMs = 1500;
// The wait's own timer may end a little before the host's clock says 2 s.
constexpr qint64 kEarlyMs = 50;

} // namespace ExitWait

#endif
