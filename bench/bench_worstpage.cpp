// GUI-thread responsiveness at the page bounds: the worst gap between ticks of a 1 ms timer while the worst page
// (kMaxArticles entries, titles of kMaxTitleLength characters) arrives and is shown, and while its titles are
// hovered one after another, each tool tip shown.
#include "benchsupport.h"
#include "panelprobe.h"
#include "service/lumknowledgeprivate.h"
#include "standinservice.h"
#include "worstreplies.h"

#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtGui/QHelpEvent>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kTickMs = 1;
// After the answer: the rebuild, the events it leaves and the paint of the shown page all fall within this.
constexpr int kAfterShownMs = 300;
// One title hovered after another, as fast as a pointer sweeps down the list.
constexpr int kHoverIntervalMs = 20;

enum Mode
{
    PageShown = 0,
    TitlesHovered = 1
};

bool scriptWorstPage()
{
    return Bench::service().script(
        QJsonArray { QJsonObject { { QStringLiteral("body"), QString::fromUtf8(Bench::worstPageReply()) } } });
}

// Clicks Change for the worst page and waits until it is shown.
bool showWorstPage(LumKnowledge* panel)
{
    if (!scriptWorstPage()) {
        return false;
    }
    PanelProbe(panel).changeButton()->click();
    return Bench::spinUntil([&] { return Bench::isAnswered(panel); })
        && PanelProbe(panel).list()->count() == kMaxArticles;
}

// The tool tip event Qt sends to a widget that the pointer rests on.
void hover(QListWidget* list, int row, QPushButton* button)
{
    list->scrollToItem(list->item(row));
    const QPoint position = button->rect().center();
    QHelpEvent event(QEvent::ToolTip, position, button->mapToGlobal(position));
    QCoreApplication::sendEvent(button, &event);
}

void BM_WorstPageGaps(benchmark::State& state)
{
    const auto mode = Mode(state.range(0));
    auto panel = Bench::makePanel();
    panel->show();
    if (!Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); })) {
        state.SkipWithError("the first page was not answered");
        return;
    }
    const PanelProbe probe(panel.get());
    int tipsShown = 0;
    int tipsMismatched = 0;
    for (auto _ : state) {
        Bench::flushEvents();
        Bench::spinFor(LumKnowledgePrivate::kPauseAfterAnswerMs * 2);
        if (mode == TitlesHovered && !showWorstPage(panel.get())) {
            state.SkipWithError("the worst page was not shown");
            return;
        }
        if (mode == PageShown && !scriptWorstPage()) {
            state.SkipWithError("the stand-in refused the script");
            return;
        }
        Bench::flushEvents();

        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(kTickMs);
        qint64 last = 0;
        qint64 worst = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = Bench::nowNs();
            if (last != 0) {
                worst = std::max(worst, now - last);
            }
            last = now;
        });
        QTimer driver;
        int row = 0;
        if (mode == PageShown) {
            // Answered: the page is rebuilt and shown; the ticks go on a while after it for its events and paint.
            QObject::connect(&driver, &QTimer::timeout, [&] {
                if (Bench::isAnswered(panel.get())) {
                    driver.stop();
                    QTimer::singleShot(kAfterShownMs, &loop, &QEventLoop::quit);
                }
            });
            driver.start(kTickMs);
            probe.changeButton()->click();
        } else {
            QObject::connect(&driver, &QTimer::timeout, [&] {
                if (row == probe.list()->count()) {
                    driver.stop();
                    QToolTip::hideText();
                    QTimer::singleShot(kAfterShownMs, &loop, &QEventLoop::quit);
                    return;
                }
                QPushButton* button = probe.entryButton(row);
                hover(probe.list(), row, button);
                tipsShown += QToolTip::isVisible() ? 1 : 0;
                tipsMismatched += QToolTip::text() == button->toolTip() ? 0 : 1;
                ++row;
            });
            driver.start(kHoverIntervalMs);
        }
        ticker.start();
        QTimer::singleShot(Bench::kAnswerTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        ticker.stop();
        if (mode == PageShown && probe.list()->count() != kMaxArticles) {
            state.SkipWithError("the worst page was not shown");
            return;
        }
        state.SetIterationTime(double(worst) / 1e9);
    }
    if (mode == TitlesHovered) {
        state.counters["tool_tips_shown"] = tipsShown;
        state.counters["tool_tips_not_the_title"] = tipsMismatched;
    }
}

} // namespace

BENCHMARK(BM_WorstPageGaps)
    ->ArgName("mode")
    ->Arg(PageShown)
    ->Arg(TitlesHovered)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);
