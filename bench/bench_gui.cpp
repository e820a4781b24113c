// GUI-thread responsiveness: the gaps between ticks of a 1 ms timer on the GUI thread while the panel's worker is
// inside a 1.5 s exchange, beside the same timer with the panel idle and with no panel at all.
#include "benchsupport.h"
#include "panelprobe.h"
#include "service/lumknowledgeprivate.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kTickMs = 1;
constexpr int kSlowExchangeMs = 1500;
constexpr qint64 kGoalGapNs = 2000000;

enum Load
{
    NoPanel = 0,
    IdlePanel = 1,
    DuringExchange = 2
};

void BM_GuiTimerGaps(benchmark::State& state)
{
    const auto load = Load(state.range(0));
    std::unique_ptr<LumKnowledge> panel;
    std::atomic<qint64> answeredNs { 0 };
    // With NoPanel the pointer stays null and `answeredNs` stays 0, so every later use of the
    // panel is guarded by the load.
    if (load != NoPanel) {
        panel = Bench::makePanel();
        panel->show();
        if (!Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); })) {
            state.SkipWithError("the panel's first request was not answered");
            return;
        }
        LumKnowledgePrivate* worker = PanelProbe(panel.get()).worker();
        // A direct connection runs the lambda in the emitting thread, so the time is taken at the
        // emission itself and not when the GUI thread gets round to it. That is why the value is
        // atomic.
        QObject::connect(
            worker, &LumKnowledgePrivate::runFinished, worker,
            [&answeredNs] { answeredNs.store(Bench::nowNs(), std::memory_order_release); }, Qt::DirectConnection);
    }

    // Gaps gather over all iterations for the percentiles, whereas `worst` starts again in each
    // one.
    std::vector<qint64> gaps;
    for (auto _ : state) {
        Bench::flushEvents();
        if (load == DuringExchange
            && !Bench::script(QByteArray("{\"delay_ms\":") + QByteArray::number(kSlowExchangeMs)
                + QByteArray(",\"action\":\"normal\"}"))) {
            state.SkipWithError("the stand-in refused the script");
            return;
        }
        // Cleared before the click, or a time left by an earlier answer would end the loop at its
        // first tick.
        answeredNs.store(0);
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(kTickMs);
        qint64 last = 0;
        qint64 worst = 0;
        const qint64 startNs = Bench::nowNs();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = Bench::nowNs();
            const qint64 answered = answeredNs.load(std::memory_order_acquire);
            // Ticks after the answer belong to the result rebuild, which has a benchmark of its own.
            if (answered != 0 && now >= answered) {
                loop.quit();
                return;
            }
            // Zero means that no tick has come yet: the first one only sets the starting point, so
            // the timer's start-up is not counted as a gap.
            if (last != 0) {
                gaps.push_back(now - last);
                worst = std::max(worst, now - last);
            }
            last = now;
            if (load != DuringExchange && now - startNs >= qint64(kSlowExchangeMs) * 1000000) {
                loop.quit();
            }
        });
        if (load == DuringExchange) {
            PanelProbe(panel.get()).changeButton()->click();
        }
        ticker.start();
        // Ends the loop if no answer comes. The loop is the timer's receiver, so a shot still
        // pending when it is destroyed is dropped.
        QTimer::singleShot(kSlowExchangeMs + Bench::kAnswerTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        ticker.stop();
        if (load == DuringExchange && answeredNs.load() == 0) {
            state.SkipWithError("the slow exchange was not answered");
            return;
        }
        state.SetIterationTime(double(worst) / 1e9);
        if (load == DuringExchange) {
            // The time stamp can precede the panel's own handling of the answer, so let that
            // finish before the next iteration or the panel's destruction.
            Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); });
        }
    }
    // The percentile index, back() and upper_bound() all rely on this order. With 1500 gaps the
    // p99 is index 1485, and a gap of exactly 2 ms is not counted as over the goal.
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) {
        state.counters["p99_gap_ms"] = double(gaps[gaps.size() * 99 / 100]) / 1e6;
        state.counters["max_gap_ms"] = double(gaps.back()) / 1e6;
        state.counters["gaps_over_2ms"] = double(gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), kGoalGapNs));
        state.counters["ticks"] = double(gaps.size());
    }
}

} // namespace

BENCHMARK(BM_GuiTimerGaps)
    ->ArgName("load")
    ->Arg(NoPanel)
    ->Arg(IdlePanel)
    ->Arg(DuringExchange)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(11)
    ->Unit(benchmark::kMillisecond);
