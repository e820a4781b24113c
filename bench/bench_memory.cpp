// Memory: resident set and heap per live panel over 20 panels, what stays after they are all destroyed, and
// and what loading the two translators again costs (nothing once the first panel has loaded them).
#include "benchsupport.h"
#include "env/lumapppaths.h"
#include "env/lumtranslatorregistry.h"

#include <QtCore/QFile>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#ifdef Q_OS_WIN
#include "processmemory.h"

#include <malloc.h>
#else
#include <malloc.h>
#include <unistd.h>
#endif

#include <memory>
#include <vector>

namespace {

constexpr int kLivePanels = 20;

struct Usage
{
    double virtualBytes = 0;
    double residentBytes = 0;
    double heapBytes = 0;
    int translationMappings = 0;
};

#ifdef Q_OS_WIN
// Working set for the resident memory, committed private memory for the heap, reserved and committed regions for
// the address space; .qm files are counted among the mapped views.
Usage usage()
{
    const Bench::ProcessMemory memory = Bench::processMemory([](const QString& file) {
        return file.contains(QLatin1String("lumknowledge_")) && file.endsWith(QLatin1String(".qm"));
    });
    Usage result;
    result.residentBytes = memory.workingSetBytes;
    result.virtualBytes = memory.addressSpaceBytes;
    result.heapBytes = memory.privateCommittedBytes;
    result.translationMappings = memory.countedMappings;
    return result;
}

void trimHeap()
{
    _heapmin();
}
#else
Usage usage()
{
    Usage result;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> pages = statm.readAll().split(' ');
        const double pageSize = double(sysconf(_SC_PAGESIZE));
        result.virtualBytes = pages.value(0).toDouble() * pageSize;
        result.residentBytes = pages.value(1).toDouble() * pageSize;
    }
    const struct mallinfo2 heap = mallinfo2();
    result.heapBytes = double(heap.uordblks + heap.hblkhd);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : maps.readAll().split('\n')) {
            result.translationMappings += line.contains("lumknowledge_") && line.endsWith(".qm") ? 1 : 0;
        }
    }
    return result;
}

void trimHeap()
{
    malloc_trim(0);
}
#endif

// Run alone (scripts/bench.sh does), so that no other benchmark's leftovers are counted.
void BM_Memory(benchmark::State& state)
{
    for (auto _ : state) {
        QWidget host;
        {
            // The first panel of a process also loads the style, fonts and plug-ins that every later one shares.
            auto warmUp = Bench::makePanel(&host);
            Bench::spinUntil([&] { return Bench::isAnswered(warmUp.get()); });
        }
        Bench::flushEvents();
        trimHeap();
        const Usage before = usage();

        std::vector<std::unique_ptr<LumKnowledge>> panels;
        for (int i = 0; i < kLivePanels; ++i) {
            panels.push_back(Bench::makePanel(&host));
            Bench::spinUntil([&] { return Bench::isAnswered(panels.back().get()); });
        }
        Bench::flushEvents();
        const Usage live = usage();

        panels.clear();
        Bench::flushEvents();
        trimHeap();
        const Usage after = usage();

        // The translators alone, loaded as a construction loads them.
        const QString languageDir = appPaths().languageDir();
        for (int i = 0; i < kLivePanels; ++i) {
            translatorRegistry().loadTranslator(
                QStringLiteral("zh"), languageDir + QStringLiteral("/lumknowledge_zh.qm"));
            translatorRegistry().loadTranslator(
                QStringLiteral("en"), languageDir + QStringLiteral("/lumknowledge_en.qm"));
        }
        const Usage translators = usage();

        constexpr double kKiB = 1024.0;
        state.SetIterationTime(1);
        state.counters["rss_per_live_panel_KiB"] = (live.residentBytes - before.residentBytes) / kLivePanels / kKiB;
        state.counters["heap_per_live_panel_KiB"] = (live.heapBytes - before.heapBytes) / kLivePanels / kKiB;
        state.counters["vm_per_live_panel_KiB"] = (live.virtualBytes - before.virtualBytes) / kLivePanels / kKiB;
        state.counters["rss_kept_after_all_destroyed_KiB"] = (after.residentBytes - before.residentBytes) / kKiB;
        state.counters["heap_kept_per_destroyed_panel_B"] = (after.heapBytes - before.heapBytes) / kLivePanels;
        state.counters["qm_mappings_kept_per_destroyed_panel"]
            = double(after.translationMappings - before.translationMappings) / kLivePanels;
        state.counters["translators_heap_per_construction_B"] = (translators.heapBytes - after.heapBytes) / kLivePanels;
        state.counters["translators_rss_per_construction_KiB"]
            = (translators.residentBytes - after.residentBytes) / kLivePanels / kKiB;
        state.counters["rss_before_MiB"] = before.residentBytes / kKiB / kKiB;
    }
}

} // namespace

BENCHMARK(BM_Memory)->UseManualTime()->Iterations(1);
