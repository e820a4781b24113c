// Destruction latency: how long deleting a panel takes with its worker in each of its states.
#include "benchsupport.h"
#include "panelprobe.h"
#include "service/lumknowledgeprivate.h"
#include "standinservice.h"

#include <QtCore/QJsonArray>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

enum WorkerState
{
    IdleWaiting = 0,
    PauseBeforeAnswer = 1,
    PauseAfterAnswer = 2,
    NeverAnsweringExchange = 3,
    DripFedReply = 4,
};

// Long enough that the first pieces have arrived and the worker is reading the reply.
constexpr int kIntoTheReplyMs = 300;
constexpr int kIntoTheExchangeMs = 50;

bool requestReceived()
{
    return Bench::service().requests().size() >= 1;
}

bool spinThenWait(const std::function<bool()>& done, int thenMs)
{
    if (!Bench::spinUntil(done)) {
        return false;
    }
    Bench::spinFor(thenMs);
    return true;
}

// Brings a new panel's worker into @p wanted; false if it did not get there. @p lineBefore is the time of the
// last exchange line before the panel was made.
bool reach(WorkerState wanted, LumKnowledge* panel, const std::atomic<qint64>& answeredNs, qint64 lineBefore)
{
    switch (wanted) {
    case IdleWaiting:
        // Past the answer and the pause after it: waiting for the next request.
        return spinThenWait([&] { return Bench::isAnswered(panel); }, LumKnowledgePrivate::kPauseAfterAnswerMs * 3);
    case PauseBeforeAnswer: {
        // The exchange writes its line and the worker then sleeps before it answers; spin without events.
        return Bench::spinUntilExchangeLineAfter(lineBefore) && answeredNs.load() == 0;
    }
    case PauseAfterAnswer: {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Bench::kAnswerTimeoutMs);
        while (answeredNs.load(std::memory_order_acquire) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
        }
        return true;
    }
    case NeverAnsweringExchange:
    case DripFedReply:
        return spinThenWait(&requestReceived, wanted == DripFedReply ? kIntoTheReplyMs : kIntoTheExchangeMs);
    }
    return false;
}

void BM_DestroyLatency(benchmark::State& state)
{
    const auto wanted = WorkerState(state.range(0));
    for (auto _ : state) {
        Bench::service().clear();
        if (wanted == NeverAnsweringExchange && !Bench::script("{\"action\":\"never\"}")) {
            state.SkipWithError("the stand-in refused the script");
            return;
        }
        if (wanted == DripFedReply && !Bench::script("{\"action\":\"drip\",\"interval_ms\":200}")) {
            state.SkipWithError("the stand-in refused the script");
            return;
        }
        std::atomic<qint64> answeredNs { 0 };
        const qint64 lineBefore = Bench::lastExchangeLineNs.load();
        auto panel = Bench::makePanel();
        LumKnowledgePrivate* worker = PanelProbe(panel.get()).worker();
        QObject::connect(
            worker, &LumKnowledgePrivate::runFinished, worker,
            [&answeredNs] { answeredNs.store(Bench::nowNs(), std::memory_order_release); }, Qt::DirectConnection);
        if (!reach(wanted, panel.get(), answeredNs, lineBefore)) {
            state.SkipWithError("the worker did not reach the state");
            return;
        }
        const qint64 reachedNs = Bench::nowNs();
        const auto start = std::chrono::steady_clock::now();
        panel.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // A pause that had already ended would make this a measurement of another state.
        const qint64 pauseMs = wanted == PauseBeforeAnswer ? LumKnowledgePrivate::kPauseBeforeAnswerMs
                                                           : LumKnowledgePrivate::kPauseAfterAnswerMs;
        if ((wanted == PauseBeforeAnswer || wanted == PauseAfterAnswer)
            && (reachedNs - (wanted == PauseBeforeAnswer ? Bench::lastExchangeLineNs.load() : answeredNs.load()))
                > pauseMs * 1000000) {
            state.SkipWithError("the pause was over before the panel was destroyed");
            return;
        }
        Bench::flushEvents();
    }
}

} // namespace

BENCHMARK(BM_DestroyLatency)
    ->ArgName("state")
    ->DenseRange(IdleWaiting, DripFedReply)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->Unit(benchmark::kMillisecond);
