// Hostile replies and a stalled network: destroying a panel while its worker decodes the worst replies within the
// cap and while it waits in a name lookup that never ends, and the worker's peak memory for each worst reply.
#include "benchsupport.h"
#include "heapcounter.h"
#include "panelprobe.h"
#include "service/lumenvelope.h"
#include "service/lumknowledgelist.h"
#include "service/lumknowledgeprivate.h"
#include "service/lumreplybody.h"
#include "stalledresolver.h"
#include "standinservice.h"
#include "worstreplies.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// A released worker finishes its decode, or leaves the resolver's thread, within a fraction of this.
constexpr int kWorkerEndTimeoutMs = 10000;
constexpr int kLookupTimeoutMs = 5000;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool scriptBody(const QByteArray& body)
{
    return Bench::service().script(QJsonArray { QJsonObject { { QStringLiteral("body"), QString::fromUtf8(body) } } });
}

// What decoding @p reply costs on its own, as the worker does it: the envelope, then the list.
void decodeTimes(const QByteArray& reply, double* envelopeMs, double* listMs)
{
    const auto start = std::chrono::steady_clock::now();
    QString content;
    const int unwrapped = parseHttpResult(QString::fromUtf8(reply), content);
    *envelopeMs = secondsSince(start) * 1000;
    const auto listStart = std::chrono::steady_clock::now();
    QList<MSG_INFO> list;
    int pageCount = 0;
    QString moreUrl;
    if (unwrapped == 1) {
        parseKnowledgeList(content, list, pageCount, moreUrl);
    }
    *listMs = secondsSince(listStart) * 1000;
}

void BM_DestroyMidDecode(benchmark::State& state)
{
    const auto kind = Bench::WorstReply(state.range(0));
    const QByteArray reply = Bench::worstReply(kind);
    int released = 0;
    for (auto _ : state) {
        Bench::flushEvents();
        Bench::service().clear();
        if (!scriptBody(reply)) {
            state.SkipWithError("the stand-in refused the script");
            return;
        }
        const qint64 lineBefore = Bench::lastExchangeLineNs.load();
        auto panel = Bench::makePanel();
        const QPointer<LumKnowledgePrivate> worker = PanelProbe(panel.get()).worker();
        // The worker has the whole reply, has unwrapped the envelope, and goes on into the list decoder at once.
        if (!Bench::spinUntilExchangeLineAfter(lineBefore)) {
            state.SkipWithError("the exchange wrote no line");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        panel.reset();
        state.SetIterationTime(secondsSince(start));
        // Still there: the panel did not wait for it and left it to end by itself.
        released += worker ? 1 : 0;
        if (!Bench::spinUntil([&] { return worker.isNull(); }, kWorkerEndTimeoutMs)) {
            state.SkipWithError("the released worker did not end");
            return;
        }
    }
    double envelopeMs = 0;
    double listMs = 0;
    decodeTimes(reply, &envelopeMs, &listMs);
    state.counters["released"] = released;
    state.counters["envelope_decode_ms"] = envelopeMs;
    state.counters["list_decode_ms"] = listMs;
    state.counters["reply_bytes"] = reply.size();
    state.SetLabel(Bench::worstReplyName(kind).toStdString());
}

void BM_DestroyInStalledLookup(benchmark::State& state)
{
    StalledResolver resolver;
    if (!resolver.start()) {
        state.SkipWithError(resolver.unavailableReason().toStdString().c_str());
        return;
    }
    const QByteArray serviceUrl = qgetenv("LUM_KNOWLEDGE_BASE_URL");
    qputenv("LUM_KNOWLEDGE_BASE_URL", QStringLiteral("https://%1/").arg(StalledResolver::stalledHost()).toUtf8());
    int released = 0;
    for (auto _ : state) {
        Bench::flushEvents();
        const int queriesBefore = resolver.queriesReceived();
        auto panel = Bench::makePanel();
        const QPointer<LumKnowledgePrivate> worker = PanelProbe(panel.get()).worker();
        if (!Bench::spinUntil([&] { return resolver.queriesReceived() > queriesBefore; }, kLookupTimeoutMs)) {
            state.SkipWithError("the worker did not reach its name lookup");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        panel.reset();
        state.SetIterationTime(secondsSince(start));
        released += worker ? 1 : 0;
        if (!Bench::spinUntil([&] { return worker.isNull(); }, kWorkerEndTimeoutMs)) {
            state.SkipWithError("the worker did not end after its panel");
            break;
        }
    }
    qputenv("LUM_KNOWLEDGE_BASE_URL", serviceUrl);
    state.counters["released"] = released;
}

// The kernel's peak resident size of the process, which writing 5 to clear_refs starts again from the current one.
double peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
        }
    }
    return 0;
}

double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
        }
    }
    return 0;
}

bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Run in a process of its own (scripts/bench.sh does): the heap count is the whole process's, and an idle GUI
// thread adds next to nothing to it while the worker takes the reply in and decodes it.
void BM_WorkerPeakMemory(benchmark::State& state)
{
    const auto kind = Bench::WorstReply(state.range(0));
    const QByteArray reply = Bench::worstReply(kind);
    for (auto _ : state) {
        auto panel = Bench::makePanel();
        if (!Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); })) {
            state.SkipWithError("the first page was not answered");
            return;
        }
        Bench::spinFor(LumKnowledgePrivate::kPauseAfterAnswerMs * 3);
        if (!scriptBody(reply)) {
            state.SkipWithError("the stand-in refused the script");
            return;
        }
        Bench::flushEvents();
        const bool residentPeakReset = resetPeakResident();
        const double residentBefore = residentBytes();
        HeapCounter::resetPeak();
        const long long heapBefore = HeapCounter::inUse();
        PanelProbe(panel.get()).changeButton()->click();
        if (!Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); })) {
            state.SkipWithError("the worst reply was not answered");
            return;
        }
        const double heapPeak = double(HeapCounter::peak() - heapBefore);
        state.SetIterationTime(1);
        state.counters["heap_peak_MiB"] = heapPeak / kMiB;
        state.counters["heap_peak_to_cap"] = heapPeak / LumResponseBody::kMaxReplyBytes;
        state.counters["rss_peak_growth_MiB"] = residentPeakReset ? (peakResidentBytes() - residentBefore) / kMiB : -1;
        panel.reset();
        Bench::flushEvents();
    }
    // The largest single part of it: the JSON decoder's tree of the whole reply, which the worker builds twice (the
    // envelope, then the content it serialised again), one after the other.
    HeapCounter::resetPeak();
    const long long heapBefore = HeapCounter::inUse();
    {
        const QJsonDocument document = QJsonDocument::fromJson(reply);
        benchmark::DoNotOptimize(document.isNull());
    }
    state.counters["json_tree_MiB"] = double(HeapCounter::peak() - heapBefore) / kMiB;
    state.counters["reply_bytes"] = reply.size();
    state.SetLabel(Bench::worstReplyName(kind).toStdString());
}

} // namespace

BENCHMARK(BM_DestroyMidDecode)
    ->ArgName("reply")
    ->DenseRange(Bench::NestedToTheBound, Bench::OneLongTitle)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyInStalledLookup)->UseManualTime()->Iterations(1)->Repetitions(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerPeakMemory)
    ->ArgName("reply")
    ->DenseRange(Bench::NestedToTheBound, Bench::OneLongTitle)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);
