// What the benchmarks share: the one stand-in service of the run, the exchange-line hook, and waits that keep
// the GUI thread's event loop turning.
#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include "lumknowledge.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>

class StandinService;

namespace Bench {

constexpr int kAnswerTimeoutMs = 10000;
constexpr char kTenant[] = "CN.NORR.GROUP";
constexpr char kAppId[] = "app-7";
constexpr char kEndpoint[] = "rest/v1/knowledgeStore/getListKnowledgeStore";

/// Starts the stand-in and hooks the message handler; call once, after the QApplication exists.
bool setUp(QString* error);
void tearDown();
StandinService& service();

/// Monotonic nanoseconds at which the last exchange wrote its diagnostic line; 0 before any.
extern std::atomic<qint64> lastExchangeLineNs;
qint64 nowNs();
/// Busy until an exchange has written its line after the one of @p before, without running events; false after
/// kAnswerTimeoutMs. A worker's lines wait for the GUI thread, so the wait writes them itself as they come.
bool spinUntilExchangeLineAfter(qint64 before);

/// Processes events until @p done or @p timeoutMs passed; the value of done() at the end.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = kAnswerTimeoutMs);
/// Processes events for @p ms.
void spinFor(int ms);
/// Runs posted events, deferred deletions included, so that one measurement's leftovers do not reach the next.
void flushEvents();

void keepWidget(std::unique_ptr<QWidget> widget);
/// Keeps @p widget until tearDown(), which runs while the QApplication still exists.
template<typename Widget> Widget* keepUntilTearDown(std::unique_ptr<Widget> widget)
{
    Widget* kept = widget.get();
    keepWidget(std::unique_ptr<QWidget>(widget.release()));
    return kept;
}

/// A host window with a label and a button, shown and painted, as in a host that is up and running: what such a
/// host has paid already (fontconfig, the default font, the style) is then not counted. The first panel and the
/// first bare tree of a process are measured after the same window.
std::unique_ptr<QWidget> showHostWindow();

/// A panel made through the factory, as a host makes it.
std::unique_ptr<LumKnowledge> makePanel(QWidget* parent = nullptr);
/// True once the panel's Change button is enabled again, i.e. its last request has been answered.
bool isAnswered(LumKnowledge* panel);
/**
 * What a host that calls libcurl itself would do: one POST of @p body with @p headers on @p curl, with the
 * options the library sets and nothing of its own; true on status 200 with a reply. The caller decides whether
 * the handle is new each time or kept.
 */
bool barePost(
    CURL* curl, const QByteArray& url, const QByteArray& body, const QStringList& headers, const QByteArray& caFile);
/// Scripts one stand-in reply; false (with the reason in the benchmark's error) when the stand-in refused it.
bool script(const QByteArray& replyJson);

} // namespace Bench

#endif
