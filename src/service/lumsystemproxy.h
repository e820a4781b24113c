// The system's proxy settings, asked on one thread of the process that lives as long as the process: a PAC
// script or an automatic proxy detection that never answers holds no request past its bound.
#ifndef LUMSYSTEMPROXY_H
#define LUMSYSTEMPROXY_H

#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkProxy>

#include <atomic>
#include <functional>

namespace LumSystemProxy {

// Qt reads the user's settings, runs WinHTTP's automatic detection or fetches and runs a PAC script: on a
// working network that takes well under a second, detection a few; beyond this the look-up is stuck, and
// the request fails (the connect limit of 10 s and the request's 30 s still hold around it).
constexpr int kLookupBudgetMs = 5000;
// One answer serves every panel of the process for this long, so that a burst of Changes asks once and a
// laptop that moved between networks is not stuck with the last one's proxy.
constexpr qint64 kMaxAgeMs = 60 * 1000;
// Origins whose answers are kept (one service, a staging one, a few tests); older ones are forgotten first.
constexpr int kMaxOrigins = 8;

struct Answer
{
    bool answered = false; // false: no answer within the bound, or the wait was cut short by an abort
    QList<QNetworkProxy> proxies; // Qt's list, in its order; NoProxy entries stand for DIRECT
};

/// Qt's systemProxyForQuery() for @p url's origin, from the process's cache or asked on the look-up thread.
/// Waits at most @p budgetMs, less once @p aborted is set (abort() calls wakeWaiters()). Any thread.
Answer forUrl(const QUrl& url, int budgetMs, const std::atomic<bool>& aborted);
/// Starts the look-up for @p url's origin unless its answer is kept or asked for already, and returns at once: a
/// request asks before it starts libcurl, so that the two overlap, then waits in forUrl(). Any thread.
void ask(const QUrl& url);
/// At the application's end: drops the questions not yet taken up and waits up to @p ms for the look-up in
/// flight. Qt's look-up can run in a library of the system's (libproxy with Qt 6 on Linux) whose state the end of
/// the process tears down; a look-up still inside it then could crash the host on its way out. True when one is
/// still in flight after the wait. GUI thread.
bool finishLookUpForExit(int ms);
/// Wakes every wait in forUrl(), so that an aborted one returns at once. Any thread.
void wakeWaiters();
/// Forgets every kept answer, so that the next request asks again (the system's settings changed).
void forgetAnswers();

/// What stands in the place of Qt's systemProxyForQuery() on the look-up thread; empty: Qt's own.
using Query = std::function<QList<QNetworkProxy>(const QUrl&)>;

} // namespace LumSystemProxy

#endif
