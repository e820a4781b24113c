// A far-away service: the panel's Change cycle and its first page against a bare libcurl POST on a new handle
// and on a kept handle, all through a relay that adds a round trip (bench/delay_relay.py), side by side.
#include "benchsupport.h"
#include "delayrelay.h"
#include "panelprobe.h"
#include "service/lumknowledgelist.h"
#include "service/lumknowledgeprivate.h"
#include "service/lumserviceparams_testing.h"
#include "standinservice.h"

#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 15;
// Longer than the worker's pause after an answer, so that no click waits for it: a user reads the page first.
constexpr int kReadingTimeMs = LumKnowledgePrivate::kPauseAfterAnswerMs + 30;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

enum Side
{
    PanelChange = 0,
    BareNewHandle = 1,
    BareKeptHandle = 2,
    PanelFirstPage = 3,
    // A new handle that resumes the TLS session of an earlier one and skips the name lookup: the floor of a later
    // panel's first page where the session is shared.
    BareNewHandleResumed = 4,
    kSides = 5
};

// range(0): the added round trip in ms. Each round times the sides in turn, their order rotating.
void BM_FarService(benchmark::State& state)
{
    const int rttMs = int(state.range(0));
    DelayRelay relay;
    if (!relay.start(Bench::service().port(), rttMs)) {
        state.SkipWithError("the delay relay did not start");
        return;
    }
    const QByteArray savedBaseUrl = qgetenv("LUM_KNOWLEDGE_BASE_URL");
    qputenv("LUM_KNOWLEDGE_BASE_URL", relay.baseUrl().toUtf8());
    const QByteArray url = (relay.baseUrl() + QLatin1String(Bench::kEndpoint)).toUtf8();
    const QByteArray body = knowledgeListBody(1, QLatin1String(Bench::kTenant), QLatin1String(Bench::kAppId)).toUtf8();
    const QByteArray caFile = qgetenv("LUM_KNOWLEDGE_CA_FILE");

    // Both kept clients have made their connection before the first round, as after a first page.
    CURL* kept = curl_easy_init();
    // Used on this thread only, so without locks.
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    const auto sharedPost = [&] {
        CURL* fresh = curl_easy_init();
        curl_easy_setopt(fresh, CURLOPT_SHARE, share);
        const bool done = Bench::barePost(fresh, url, body, buildRequestHeaders(), caFile);
        curl_easy_cleanup(fresh);
        return done;
    };
    auto panel = Bench::makePanel();
    bool ok = Bench::barePost(kept, url, body, buildRequestHeaders(), caFile)
        && Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); }) && sharedPost();
    QPushButton* change = PanelProbe(panel.get()).changeButton();
    // When the worker hands its answer over, on its own thread: what follows is the queued call and the rows.
    std::atomic<qint64> answeredNs { 0 };
    QObject::connect(
        PanelProbe(panel.get()).worker(), &LumKnowledgePrivate::runFinished, panel.get(),
        [&answeredNs] { answeredNs.store(Bench::nowNs(), std::memory_order_release); }, Qt::DirectConnection);
    const auto lineBefore = [] { return Bench::lastExchangeLineNs.load(std::memory_order_acquire); };

    std::vector<double> taken[kSides];
    std::vector<double> exchangeOnly;
    std::vector<double> answerHandedOver; // click to the worker's answer, less the pause
    std::vector<double> answerShown; // the worker's answer to the page shown with Change enabled
    std::vector<double> toKept;
    for (auto _ : state) {
        for (int round = 0; round < kRounds && ok; ++round) {
            double roundTaken[kSides] = {};
            for (int turn = 0; turn < kSides && ok; ++turn) {
                const auto side = Side((round + turn) % kSides);
                Bench::spinFor(kReadingTimeMs);
                const auto start = std::chrono::steady_clock::now();
                const qint64 startNs = Bench::nowNs();
                switch (side) {
                case PanelChange: {
                    const qint64 before = lineBefore();
                    change->click();
                    ok = Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); });
                    roundTaken[side] = msSince(start) - LumKnowledgePrivate::kPauseBeforeAnswerMs;
                    if (lineBefore() != before) {
                        exchangeOnly.push_back(double(lineBefore() - startNs) / 1e6);
                    }
                    answerShown.push_back(double(Bench::nowNs() - answeredNs.load(std::memory_order_acquire)) / 1e6);
                    answerHandedOver.push_back(double(answeredNs.load(std::memory_order_acquire) - startNs) / 1e6
                        - LumKnowledgePrivate::kPauseBeforeAnswerMs);
                    break;
                }
                case BareNewHandle: {
                    CURL* fresh = curl_easy_init();
                    ok = Bench::barePost(fresh, url, body, buildRequestHeaders(), caFile);
                    curl_easy_cleanup(fresh);
                    roundTaken[side] = msSince(start);
                    break;
                }
                case BareKeptHandle:
                    ok = Bench::barePost(kept, url, body, buildRequestHeaders(), caFile);
                    roundTaken[side] = msSince(start);
                    break;
                case PanelFirstPage: {
                    auto fresh = Bench::makePanel();
                    ok = Bench::spinUntil([&] { return Bench::isAnswered(fresh.get()); });
                    roundTaken[side] = msSince(start) - LumKnowledgePrivate::kPauseBeforeAnswerMs;
                    fresh.reset();
                    Bench::flushEvents();
                    break;
                }
                case BareNewHandleResumed:
                    ok = sharedPost();
                    roundTaken[side] = msSince(start);
                    break;
                case kSides:
                    break;
                }
            }
            for (int side = 0; side < kSides; ++side) {
                taken[side].push_back(roundTaken[side]);
            }
            toKept.push_back(roundTaken[PanelChange] / roundTaken[BareKeptHandle]);
        }
        if (!ok) {
            break;
        }
        state.SetIterationTime(median(taken[PanelChange]) / 1e3);
    }
    panel.reset();
    Bench::flushEvents();
    curl_easy_cleanup(kept);
    curl_share_cleanup(share);
    qputenv("LUM_KNOWLEDGE_BASE_URL", savedBaseUrl);
    if (!ok) {
        state.SkipWithError("an exchange through the relay failed");
        return;
    }
    state.counters["rtt_ms"] = rttMs;
    state.counters["panel_change_ms"] = median(taken[PanelChange]);
    state.counters["panel_exchange_ms"] = median(exchangeOnly);
    state.counters["panel_answer_ms"] = median(answerHandedOver);
    state.counters["answer_shown_ms"] = median(answerShown);
    state.counters["bare_new_ms"] = median(taken[BareNewHandle]);
    state.counters["bare_kept_ms"] = median(taken[BareKeptHandle]);
    state.counters["bare_resumed_ms"] = median(taken[BareNewHandleResumed]);
    state.counters["first_page_ms"] = median(taken[PanelFirstPage]);
    state.counters["change_to_kept"] = median(toKept);
}

// Meaningful only as the first panel of its process: scripts/bench.sh runs it alone, several times. The first
// panel's first page at range(0) ms of round trip beyond the pause, and after it, as its floor, a bare POST on a
// new handle (a full handshake; this process's libcurl and TLS library already started by the panel). A host
// window is up first, as in a host that is running: the process's first widget costs several milliseconds
// (its style, its fonts) that are the host's, not the panel's.
void BM_FarFirstPanel(benchmark::State& state)
{
    const int rttMs = int(state.range(0));
    const std::unique_ptr<QWidget> host = Bench::showHostWindow();
    DelayRelay relay;
    if (!relay.start(Bench::service().port(), rttMs)) {
        state.SkipWithError("the delay relay did not start");
        return;
    }
    qputenv("LUM_KNOWLEDGE_BASE_URL", relay.baseUrl().toUtf8());
    const QByteArray url = (relay.baseUrl() + QLatin1String(Bench::kEndpoint)).toUtf8();
    const QByteArray body = knowledgeListBody(1, QLatin1String(Bench::kTenant), QLatin1String(Bench::kAppId)).toUtf8();
    const QByteArray caFile = qgetenv("LUM_KNOWLEDGE_CA_FILE");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const qint64 startNs = Bench::nowNs();
        auto panel = Bench::makePanel();
        const double constructed = msSince(start);
        if (!Bench::spinUntil([&] { return Bench::isAnswered(panel.get()); })) {
            state.SkipWithError("the first page did not come");
            return;
        }
        const double firstPage = msSince(start) - LumKnowledgePrivate::kPauseBeforeAnswerMs;
        // Where the time went: the construction, and the exchange until its log line (the rest is the pause, the
        // queued answer and the rows).
        state.counters["construction_ms"] = constructed;
        state.counters["exchange_line_ms"]
            = double(Bench::lastExchangeLineNs.load(std::memory_order_acquire) - startNs) / 1e6;
        panel.reset();
        Bench::flushEvents();
        Bench::spinFor(kReadingTimeMs);
        start = std::chrono::steady_clock::now();
        CURL* fresh = curl_easy_init();
        const bool ok = Bench::barePost(fresh, url, body, buildRequestHeaders(), caFile);
        curl_easy_cleanup(fresh);
        const double floor = msSince(start);
        if (!ok) {
            state.SkipWithError("the bare POST through the relay failed");
            return;
        }
        state.SetIterationTime(firstPage / 1e3);
        state.counters["first_page_ms"] = firstPage;
        state.counters["bare_new_ms"] = floor;
    }
}

// The floor of BM_FarFirstPanel: the first bare POST of a process, on a new handle, through the relay at range(0)
// ms, so that it pays what the first panel pays once per process (libcurl's and the TLS library's start-up)
// beside the round trips; with where its time went by libcurl's own clock.
void BM_FarFirstBare(benchmark::State& state)
{
    const int rttMs = int(state.range(0));
    DelayRelay relay;
    if (!relay.start(Bench::service().port(), rttMs)) {
        state.SkipWithError("the delay relay did not start");
        return;
    }
    const QByteArray url = (relay.baseUrl() + QLatin1String(Bench::kEndpoint)).toUtf8();
    const QByteArray body = knowledgeListBody(1, QLatin1String(Bench::kTenant), QLatin1String(Bench::kAppId)).toUtf8();
    const QByteArray caFile = qgetenv("LUM_KNOWLEDGE_CA_FILE");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CURL* fresh = curl_easy_init();
        const bool ok = Bench::barePost(fresh, url, body, buildRequestHeaders(), caFile);
        const double taken = msSince(start);
        curl_off_t connected = 0;
        curl_off_t handshaken = 0;
        curl_off_t firstByte = 0;
        curl_easy_getinfo(fresh, CURLINFO_CONNECT_TIME_T, &connected);
        curl_easy_getinfo(fresh, CURLINFO_APPCONNECT_TIME_T, &handshaken);
        curl_easy_getinfo(fresh, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        curl_easy_cleanup(fresh);
        if (!ok) {
            state.SkipWithError("the bare POST through the relay failed");
            return;
        }
        state.SetIterationTime(taken / 1e3);
        state.counters["bare_first_ms"] = taken;
        state.counters["tcp_ms"] = double(connected) / 1e3;
        state.counters["tls_ms"] = double(handshaken - connected) / 1e3;
        state.counters["request_ms"] = double(firstByte - handshaken) / 1e3;
        state.counters["init_and_end_ms"] = taken - double(firstByte) / 1e3;
    }
}

} // namespace

BENCHMARK(BM_FarFirstBare)->ArgName("rtt_ms")->Arg(40)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarFirstPanel)->ArgName("rtt_ms")->Arg(40)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarService)
    ->ArgName("rtt_ms")
    ->Arg(40)
    ->Arg(150)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
