// Exchange overhead: sendbyHttpPost() against a bare libcurl easy POST of the same body and headers to the same
// stand-in, with the same certificate file, each on a new handle and so a new TLS session, as the library does.
#include "benchsupport.h"
#include "service/lumknowledgehttp.h"
#include "service/lumknowledgelist.h"
#include "service/lumserviceparams_testing.h"
#include "service/lumsession.h"
#include "standinservice.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

// Times one HTTPS POST through the library, without and with a session passed in, and through
// plain libcurl. BM_Exchange runs a single client per registered argument, while
// BM_ExchangeSideBySide interleaves the three and also reports each library variant's time
// relative to the bare one. Both build signed headers before starting the clock and hand the
// measured span to the framework as manual time. The enum values double as array indexes, so the
// two library variants must stay at 0 and 1 and the bare client at 2.
enum Client
{
    Library = 0,
    LibraryWithAbort = 1,
    BareCurl = 2
};

// The same options that the library sets, on a new handle as the library's one-off exchange has.
bool bareCurlPost(const QByteArray& url, const QByteArray& body, const QStringList& headers, const QByteArray& caFile)
{
    // Creating and freeing the handle fall inside the caller's timed span, so the bare client pays
    // for its setup too. A null handle skips the POST and yields false; curl_easy_cleanup()
    // accepts null.
    CURL* curl = curl_easy_init();
    const bool ok = curl && Bench::barePost(curl, url, body, headers, caFile);
    curl_easy_cleanup(curl);
    return ok;
}

void BM_Exchange(benchmark::State& state)
{
    const auto client = Client(state.range(0));
    const QString url = Bench::service().baseUrl() + QLatin1String(Bench::kEndpoint);
    const QString body = knowledgeListBody(1, QLatin1String(Bench::kTenant), QLatin1String(Bench::kAppId));
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray bodyBytes = body.toUtf8();
    const QByteArray caFile = qgetenv("LUM_KNOWLEDGE_CA_FILE");
    LumSession session;
    for (auto _ : state) {
        // Signed afresh for every request, as the worker does, but outside the timing: both clients send them.
        const QStringList headers = buildRequestHeaders();
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        if (client == BareCurl) {
            ok = bareCurlPost(urlBytes, bodyBytes, headers, caFile);
        } else {
            QString out;
            // Only a return of 1 counts as success. The session pointer is the sole difference
            // between the two library variants.
            ok = LumKnowledgeHttp::sendbyHttpPost(
                     url, body, out, headers, kRequestTimeoutSeconds, client == LibraryWithAbort ? &session : nullptr)
                == 1;
        }
        const auto end = std::chrono::steady_clock::now();
        // One failed exchange ends the run with an error, so a fast failure never enters the
        // timings.
        if (!ok) {
            state.SkipWithError("the exchange failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// The three clients in turn, their order rotating, so that each ratio compares exchanges made moments apart.
void BM_ExchangeSideBySide(benchmark::State& state)
{
    constexpr int kRounds = 150;
    const QString url = Bench::service().baseUrl() + QLatin1String(Bench::kEndpoint);
    const QString body = knowledgeListBody(1, QLatin1String(Bench::kTenant), QLatin1String(Bench::kAppId));
    const QByteArray caFile = qgetenv("LUM_KNOWLEDGE_CA_FILE");
    LumSession session;
    for (auto _ : state) {
        std::vector<double> toBare[2];
        std::vector<double> seconds[3];
        for (int round = 0; round < kRounds; ++round) {
            double taken[3] = {};
            for (int turn = 0; turn < 3; ++turn) {
                // Round 0 runs 0, 1, 2; round 1 runs 1, 2, 0; round 2 runs 2, 0, 1. Over 150
                // rounds each client goes first 50 times.
                const auto client = Client((round + turn) % 3);
                const QStringList headers = buildRequestHeaders();
                const auto start = std::chrono::steady_clock::now();
                bool ok = false;
                if (client == BareCurl) {
                    ok = bareCurlPost(url.toUtf8(), body.toUtf8(), headers, caFile);
                } else {
                    QString out;
                    ok = LumKnowledgeHttp::sendbyHttpPost(url, body, out, headers, kRequestTimeoutSeconds,
                             client == LibraryWithAbort ? &session : nullptr)
                        == 1;
                }
                // Stored by client, not by turn, so the rotation doesn't mix up the columns.
                taken[client] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (!ok) {
                    state.SkipWithError("the exchange failed");
                    return;
                }
            }
            for (int client = 0; client < 3; ++client) {
                seconds[client].push_back(taken[client]);
            }
            // Divided within the round, so a slow spell that hits all three clients largely
            // cancels out.
            toBare[Library].push_back(taken[Library] / taken[BareCurl]);
            toBare[LibraryWithAbort].push_back(taken[LibraryWithAbort] / taken[BareCurl]);
        }
        // Takes a copy because sorting would reorder the caller's samples. With 150 values it
        // returns index 75, the upper of the two middle ones; the vector must not be empty.
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        // The reported time is one typical library exchange, not the 450 made in the iteration.
        state.SetIterationTime(median(seconds[Library]));
        state.counters["library_ms"] = median(seconds[Library]) * 1e3;
        state.counters["with_abort_ms"] = median(seconds[LibraryWithAbort]) * 1e3;
        state.counters["bare_ms"] = median(seconds[BareCurl]) * 1e3;
        // The median of the per-round ratios, which can differ from library_ms divided by bare_ms.
        state.counters["library_to_bare"] = median(toBare[Library]);
        state.counters["with_abort_to_bare"] = median(toBare[LibraryWithAbort]);
    }
}

} // namespace

// One iteration already holds 150 rounds, and a further one would overwrite the counters.
BENCHMARK(BM_ExchangeSideBySide)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
// 20 iterations by 15 repetitions make 300 exchanges per client.
BENCHMARK(BM_Exchange)
    ->ArgName("client")
    ->Arg(Library)
    ->Arg(LibraryWithAbort)
    ->Arg(BareCurl)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(15)
    ->Unit(benchmark::kMillisecond);
