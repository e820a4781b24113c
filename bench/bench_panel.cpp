// Panel construction (factory call to return), the cost of its parts, and the rebuild of the list when a result
// arrives, for 12, 100 and 1000 records.
#include "benchsupport.h"
#include "env/lumapppaths.h"
#include "env/lumstylesheet.h"
#include "env/lumtranslatorregistry.h"
#include "panelprobe.h"
#include "service/lumknowledgeprivate.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kGrowthWarmPanels = 50;
constexpr int kGrowthEarlierPanels = 500;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double timeOneConstruction()
{
    const auto start = std::chrono::steady_clock::now();
    auto panel = Bench::makePanel();
    const double seconds = secondsSince(start);
    panel.reset();
    Bench::flushEvents();
    return seconds;
}

void BM_PanelConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        state.SetIterationTime(timeOneConstruction());
    }
}

// Meaningful only as the first panel of its process: scripts/bench.sh runs it alone, several times. range(0) == 1:
// a host window with a label and a button has been shown and painted first, as in a host that is up and running,
// so that what the host has paid already (fontconfig, the default font, the style) is not counted.
void BM_PanelConstructionCold(benchmark::State& state)
{
    const bool hostShownFirst = state.range(0) != 0;
    std::unique_ptr<QWidget> host;
    if (hostShownFirst) {
        host = Bench::showHostWindow();
    }
    for (auto _ : state) {
        state.SetIterationTime(timeOneConstruction());
    }
}

// The first panel of a process up to its first paint, in a host that has shown a window: built, shown and drawn
// once. What the factory leaves for the first show (the polish of the pages under the sheet) is counted here, as
// it is in the same row of the bare tree. Meaningful only as the first panel of its process, as above.
void BM_PanelShownCold(benchmark::State& state)
{
    const std::unique_ptr<QWidget> host = Bench::showHostWindow();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto panel = Bench::makePanel();
        panel->show();
        panel->grab();
        state.SetIterationTime(secondsSince(start));
        panel.reset();
        Bench::flushEvents();
    }
}

// Whether a construction gets slower with every panel built before it (each used to install two more translators).
void BM_PanelConstructionGrowth(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> early;
        std::vector<double> late;
        timeOneConstruction();
        for (int i = 0; i < kGrowthWarmPanels; ++i) {
            early.push_back(timeOneConstruction());
        }
        for (int i = kGrowthWarmPanels; i < kGrowthEarlierPanels; ++i) {
            timeOneConstruction();
        }
        for (int i = 0; i < kGrowthWarmPanels; ++i) {
            late.push_back(timeOneConstruction());
        }
        state.SetIterationTime(median(late));
        state.counters["early_median_ms"] = median(early) * 1e3;
        state.counters["after_500_median_ms"] = median(late) * 1e3;
        state.counters["late_to_early"] = median(late) / median(early);
    }
}

// An installed translator makes the application post LanguageChange to each top-level window, which passes it
// down its whole widget tree; this times the construction with what it leaves for the event loop, in a host
// window of range(0) widgets (only the process's first panel installs any).
void BM_ConstructionInHost(benchmark::State& state)
{
    const int hostWidgets = int(state.range(0));
    QWidget host;
    for (int i = 0; i < hostWidgets; ++i) {
        new QWidget(&host);
    }
    host.show();
    Bench::flushEvents();
    std::vector<double> constructing;
    std::vector<double> afterwards;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto panel = Bench::makePanel();
        const double construct = secondsSince(start);
        const auto eventsStart = std::chrono::steady_clock::now();
        Bench::flushEvents();
        const double events = secondsSince(eventsStart);
        state.SetIterationTime(construct + events);
        constructing.push_back(construct);
        afterwards.push_back(events);
        panel.reset();
        Bench::flushEvents();
    }
    state.counters["construct_ms"] = median(constructing) * 1e3;
    state.counters["events_after_ms"] = median(afterwards) * 1e3;
}

enum Part
{
    Translations = 0,
    StyleSheet = 1
};

// The constructor's parts that can be reproduced with the same calls; the widget tree is the remainder.
void BM_ConstructionPart(benchmark::State& state)
{
    const auto part = Part(state.range(0));
    const QString languageDir = appPaths().languageDir();
    const QString skinDir = appPaths().skinDir();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (part == Translations) {
            TranslatorRegistry& registry = translatorRegistry();
            registry.loadTranslator(QStringLiteral("zh"), languageDir + QStringLiteral("/lumknowledge_zh.qm"));
            registry.loadTranslator(QStringLiteral("en"), languageDir + QStringLiteral("/lumknowledge_en.qm"));
            registry.setCurrentLanguage(QStringLiteral("en"));
            state.SetIterationTime(secondsSince(start));
        } else {
            QWidget widget;
            QString styleSheet;
            if (!loadStyleSheet(skinDir, styleSheet)) {
                state.SkipWithError("no style sheet in bin/Resources/skin");
                return;
            }
            widget.setStyleSheet(styleSheet);
            widget.ensurePolished();
            state.SetIterationTime(secondsSince(start));
        }
    }
}

QVariant records(int count)
{
    QList<MSG_INFO> list;
    for (int i = 0; i < count; ++i) {
        // Every third title is too long for the row, so both the plain and the elided path are timed.
        const QString title = i % 3 == 0
            ? QStringLiteral("How to reconnect the label printer after updating its driver, article %1").arg(i)
            : QStringLiteral("Article %1").arg(i);
        list.append({ title, QStringLiteral("https://help.example.com/article/%1?lang=en_US").arg(i) });
    }
    QVariant var;
    var.setValue(list);
    return var;
}

// A shown panel that has had its first answer; one per benchmark run, so that no other benchmark runs beside it.
std::unique_ptr<LumKnowledge> answeredPanel()
{
    auto panel = Bench::makePanel();
    panel->show();
    Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); });
    return panel;
}

enum RebuildMode
{
    // As after a click on Change: the loading page is shown, the list page hidden.
    FromLoadingPage = 0,
    // The same, plus the events the rebuild leaves behind: deletion of the old entries, layout.
    FromLoadingPageWithEvents = 1,
    // With the list page still shown, as no click leaves it; shows what showing costs.
    OnShownListPage = 2,
};

void BM_Rebuild(benchmark::State& state)
{
    const int count = int(state.range(0));
    const auto mode = RebuildMode(state.range(1));
    const bool withEvents = mode == FromLoadingPageWithEvents;
    const std::unique_ptr<LumKnowledge> owner = answeredPanel();
    LumKnowledge* panel = owner.get();
    QStackedWidget* stack = PanelProbe(panel).stack();
    const QString moreUrl = QStringLiteral("https://help.example.com/more");
    for (auto _ : state) {
        stack->setCurrentIndex(mode == OnShownListPage ? 1 : 0);
        // A list of its own each time, as every answer is: the rows already filled with this very list would not
        // be filled again.
        const QVariant var = records(count);
        Bench::flushEvents();
        const auto start = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(panel, "onRunFinished", Q_ARG(QVariant, var), Q_ARG(QString, moreUrl));
        if (withEvents) {
            Bench::flushEvents();
        }
        state.SetIterationTime(secondsSince(start));
        if (!withEvents) {
            Bench::flushEvents();
        }
    }
    state.counters["entries"] = count;
}

} // namespace

BENCHMARK(BM_PanelConstruction)->UseManualTime()->Iterations(20)->Repetitions(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelConstructionCold)
    ->ArgName("host_shown_first")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelShownCold)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelConstructionGrowth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructionInHost)
    ->ArgName("host_widgets")
    ->Arg(0)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructionPart)
    ->ArgName("part")
    ->Arg(Translations)
    ->Arg(StyleSheet)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)
    ->ArgNames({ "entries", "mode" })
    ->ArgsProduct({ { 12, 100, 1000 }, { FromLoadingPage, FromLoadingPageWithEvents, OnShownListPage } })
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);
