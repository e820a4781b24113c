// The application's end as the panels' workers meet it: the workers their panels handed over are waited for,
// and no worker's line reaches the host's message handler after it.
#ifndef LUMAPPLICATIONEXIT_H
#define LUMAPPLICATIONEXIT_H

class QThread;

namespace LumApplicationExit {

/// Counts a worker made among those not yet ended, and makes the end of the application object ready for the
/// workers, once per application object: the log hand-over opened, the wait at its end registered. GUI thread.
void workerMade();
/// Takes a worker out of the count of those not yet ended: its run() returned, or it is destroyed unstarted.
/// Once per worker made; any thread.
void workerEnded();
/// Has the application's end wait for @p worker, which its panel handed over (2 s at most for all the workers and a
/// system proxy look-up together), and keeps the object to the end of the process should the host's end overtake
/// its deletion. GUI thread.
void waitAtEnd(QThread* worker);

} // namespace LumApplicationExit

#endif
