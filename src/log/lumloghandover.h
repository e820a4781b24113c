// The panels' diagnostic lines handed to Qt's message logger on the application's thread, whatever thread wrote them.
#ifndef LUMLOGHANDOVER_H
#define LUMLOGHANDOVER_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// A line written on another thread than the application's waits for the application's event loop; a host that
// handles no events for a while (a modal wait of its own, a blocked GUI thread) gets at most this many lines
// afterwards, then one line that says how many were dropped. A request writes two lines at most, each a few KiB.
constexpr int kMaxWaitingLogLines = 256;

/// Sends @p line to Qt's message logger as a message of @p type. On the application's thread it is written at once,
/// after the lines of other threads still waiting; from another thread it is handed to the application's thread
/// and written there, never blocking the caller, so that the host's message handler never runs on a thread of the
/// panel's (a worker that ends after running, say, a regular expression leaves Qt's per-thread state behind, which
/// Qt 6 on MinGW frees wrongly at the thread's end). Before openLogHandover() it is written where it is called;
/// after closeLogHandover() a line of another thread is dropped.
void handOverLogLine(QtMsgType type, const QString& line);

/// Writes the lines of other threads that wait, at once; on the application's thread (the panel's destructor, once
/// its worker has ended, so that the worker's last lines come before the destructor returns).
void drainLogHandover();
/// Makes the application's thread the one that writes the lines; on that thread, with the application object made.
void openLogHandover();
/// Writes what still waits, on the application's thread, as the application ends; from then on lines of other
/// threads are dropped until the next openLogHandover(), since no thread would write them.
void closeLogHandover();

#endif
