// The runner of the small Google Benchmark stand-in: registration, the command-line options scripts/bench.sh
// passes (--benchmark_filter, --benchmark_out, --benchmark_out_format=json,
// --benchmark_enable_random_interleaving), repetitions with their median, and the JSON report.
#include "benchmark/benchmark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace benchmark {
namespace {

struct Options
{
    // Searched for anywhere in a run name, so the default "." accepts every benchmark: no run name
    // is empty.
    std::string filter = ".";
    std::string outFile;
    bool interleave = false;
};

// The one set of options in the process: Initialize() fills it and RunSpecifiedBenchmarks() reads
// it.
Options& options()
{
    static Options value;
    return value;
}

// BENCHMARK registers from static initialisers, which run before main() and in no fixed order
// between source files. A static inside the function is built on first use, so the vector exists
// whichever registration comes first.
std::vector<internal::Benchmark*>& registry()
{
    static std::vector<internal::Benchmark*> benchmarks;
    return benchmarks;
}

// One benchmark with one set of arguments, and the runs of its repetitions.
struct Instance
{
    const internal::Benchmark* benchmark = nullptr;
    std::vector<int64_t> args;
    std::string runName;
};

struct Run
{
    // Points into the vector of instances in RunSpecifiedBenchmarks(), which therefore must not
    // grow or move once the first run has been made.
    const Instance* instance = nullptr;
    int repetition = 0;
    double realTime = 0; // in the benchmark's unit, per iteration
    int64_t iterations = 0;
    std::map<std::string, double> counters;
    std::string label;
    bool error = false;
    std::string errorMessage;
};

// Must agree with unitsPerSecond() for each unit: one scales the figure, the other labels it.
// 0.0015 s in kMillisecond becomes 1.5 and is shown as "ms". Both treat an unknown value as
// nanoseconds.
const char* unitName(TimeUnit unit)
{
    switch (unit) {
    case kNanosecond:
        return "ns";
    case kMicrosecond:
        return "us";
    case kMillisecond:
        return "ms";
    case kSecond:
        return "s";
    }
    return "ns";
}

double unitsPerSecond(TimeUnit unit)
{
    switch (unit) {
    case kNanosecond:
        return 1e9;
    case kMicrosecond:
        return 1e6;
    case kMillisecond:
        return 1e3;
    case kSecond:
        return 1;
    }
    return 1e9;
}

// Builds the name that the filter is matched against and the report carries. A function F with the
// argument name "size", the value 8, 5 iterations and 3 repetitions gives
// "F/size:8/iterations:5/repeats:3/manual_time". A value whose name is missing or empty stands
// alone, as in "F/8".
std::string runNameOf(const internal::Benchmark& benchmark, const std::vector<int64_t>& args)
{
    std::ostringstream name;
    name << benchmark.name;
    for (std::size_t i = 0; i < args.size(); ++i) {
        name << '/';
        if (i < benchmark.argNames.size() && !benchmark.argNames[i].empty()) {
            name << benchmark.argNames[i] << ':';
        }
        name << args[i];
    }
    name << "/iterations:" << benchmark.iterations;
    if (benchmark.repetitions > 1) {
        name << "/repeats:" << benchmark.repetitions;
    }
    name << "/manual_time";
    return name.str();
}

Run runOnce(const Instance& instance, int repetition)
{
    const internal::Benchmark& benchmark = *instance.benchmark;
    // A new State for each run, so no time, counter or error carries over from one repetition to
    // the next.
    State state(instance.args, benchmark.iterations);
    benchmark.function(state);
    Run run;
    run.instance = &instance;
    run.repetition = repetition;
    run.iterations = state.completedIterations();
    // The mean over the completed iterations: 0.006 s over 3 iterations in kMillisecond is 0.002 *
    // 1000 = 2. A run that completed none reports 0 instead of dividing by zero.
    run.realTime
        = run.iterations > 0 ? state.manualSeconds() / double(run.iterations) * unitsPerSecond(benchmark.unit) : 0.0;
    run.counters = state.counters;
    run.label = state.label();
    run.error = state.skipped();
    run.errorMessage = state.error();
    return run;
}

// Takes a copy, because sorting would reorder the caller's values. {4, 1, 3} gives 3, and {4, 1,
// 3, 2} gives the mean of the middle two, 2.5.
double medianOf(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up are negative and would pass
        // for control characters in the test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value)
{
    char text[64];
    // 17 significant digits bring back the same double when read. Finite numbers print without the
    // letters n and i, while "nan" and "inf" contain them, which is how they are told apart below.
    std::snprintf(text, sizeof text, "%.17g", value);
    // JSON has no NaN or infinity.
    return std::strpbrk(text, "ni") ? std::string("0") : std::string(text);
}

// Writes one object of the "benchmarks" array. A null @p aggregate marks a single repetition;
// otherwise it is the suffix of the name, as in "_median".
void writeEntry(std::ostream& out, const Run& run, const char* aggregate, bool first)
{
    const Instance& instance = *run.instance;
    // The comma goes in front of every entry but the first, so the array ends without a trailing
    // one.
    out << (first ? "\n" : ",\n") << "    {\n";
    out << "      \"name\": " << jsonString(instance.runName + (aggregate ? std::string("_") + aggregate : ""))
        << ",\n";
    out << "      \"run_name\": " << jsonString(instance.runName) << ",\n";
    out << "      \"run_type\": \"" << (aggregate ? "aggregate" : "iteration") << "\",\n";
    out << "      \"repetitions\": " << instance.benchmark->repetitions << ",\n";
    if (aggregate) {
        out << "      \"aggregate_name\": \"" << aggregate << "\",\n";
    } else {
        out << "      \"repetition_index\": " << run.repetition << ",\n";
    }
    if (run.error) {
        out << "      \"error_occurred\": true,\n";
        out << "      \"error_message\": " << jsonString(run.errorMessage) << ",\n";
    }
    if (!run.label.empty()) {
        out << "      \"label\": " << jsonString(run.label) << ",\n";
    }
    // Counters stand beside the fixed fields in the same object, so a counter needs a name that
    // none of those fields has.
    for (const auto& counter : run.counters) {
        out << "      " << jsonString(counter.first) << ": " << jsonNumber(counter.second) << ",\n";
    }
    out << "      \"iterations\": " << run.iterations << ",\n";
    out << "      \"real_time\": " << jsonNumber(run.realTime) << ",\n";
    // The only field without a comma after it, so it has to stay last.
    out << "      \"time_unit\": \"" << unitName(instance.benchmark->unit) << "\"\n";
    out << "    }";
}

void report(const Run& run)
{
    std::printf(
        "%-70s %12.3f %s", run.instance->runName.c_str(), run.realTime, unitName(run.instance->benchmark->unit));
    for (const auto& counter : run.counters) {
        std::printf(" %s=%g", counter.first.c_str(), counter.second);
    }
    if (run.error) {
        std::printf(" ERROR: %s", run.errorMessage.c_str());
    }
    std::printf("\n");
    // Shows each result as soon as it is there, even when the output goes to a pipe or a file and
    // is buffered.
    std::fflush(stdout);
}

} // namespace

namespace internal {

Benchmark::Benchmark(const char* name_, Function function_)
    : name(name_)
    , function(function_)
{ }

Benchmark* Benchmark::ArgName(const std::string& name_)
{
    argNames = { name_ };
    return this;
}

Benchmark* Benchmark::ArgNames(const std::vector<std::string>& names)
{
    argNames = names;
    return this;
}

// Each call adds one argument set of a single value, so Arg(1) followed by Arg(2) makes two
// instances, not one with two arguments.
Benchmark* Benchmark::Arg(int64_t value)
{
    argSets.push_back({ value });
    return this;
}

// Both ends are included: 1 to 7 with step 3 adds 1, 4 and 7. The step must be positive, as the
// loop ends only once the value has passed @p last.
Benchmark* Benchmark::DenseRange(int64_t first, int64_t last, int step)
{
    for (int64_t value = first; value <= last; value += step) {
        argSets.push_back({ value });
    }
    return this;
}

Benchmark* Benchmark::ArgsProduct(const std::vector<std::vector<int64_t>>& lists)
{
    // Starts from one empty prefix, which each list extends by each of its values: {1, 2} and {5,
    // 6} give {1, 5}, {1, 6}, {2, 5} and {2, 6}. An empty list leaves no prefix and thus adds no
    // set.
    std::vector<std::vector<int64_t>> product { {} };
    for (const std::vector<int64_t>& list : lists) {
        std::vector<std::vector<int64_t>> next;
        for (const std::vector<int64_t>& prefix : product) {
            for (const int64_t value : list) {
                next.push_back(prefix);
                next.back().push_back(value);
            }
        }
        product = std::move(next);
    }
    argSets.insert(argSets.end(), product.begin(), product.end());
    return this;
}

// Changes nothing, since the reported time is the sum given to SetIterationTime() with or without
// this call.
Benchmark* Benchmark::UseManualTime()
{
    return this;
}

Benchmark* Benchmark::Iterations(int64_t count)
{
    iterations = count;
    return this;
}

Benchmark* Benchmark::Repetitions(int count)
{
    repetitions = count;
    return this;
}

Benchmark* Benchmark::Unit(TimeUnit unit_)
{
    unit = unit_;
    return this;
}

// Returns the registered object itself, so setters chained to the BENCHMARK macro change what the
// runner later finds in the registry.
Benchmark* registerBenchmark(const char* name, Benchmark::Function function)
{
    // Kept to the end of the process, as the registrations are static.
    registry().push_back(new Benchmark(name, function));
    return registry().back();
}

} // namespace internal

void Initialize(int* argc, char** argv)
{
    // Arguments that are not recognised move down over the ones taken out; argv[0] stays where it
    // is.
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string argument = argv[i];
        // Gives the text after "name=", or null. The '=' must follow the name directly, so
        // "--benchmark_out" does not match "--benchmark_out_format=json", which has '_' there. The
        // pointer lives only as long as @p argument, so the options copy the text.
        const auto valueOf = [&argument](const char* option) -> const char* {
            const std::size_t length = std::strlen(option);
            return argument.compare(0, length, option) == 0 && argument.size() > length && argument[length] == '='
                ? argument.c_str() + length + 1
                : nullptr;
        };
        if (const char* value = valueOf("--benchmark_filter")) {
            options().filter = value;
        } else if (const char* value = valueOf("--benchmark_out")) {
            options().outFile = value;
        } else if (valueOf("--benchmark_out_format")) {
            // JSON is the only format written.
        } else if (const char* value = valueOf("--benchmark_enable_random_interleaving")) {
            options().interleave = std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
}

// Relies on Initialize() having removed the options it knows: whatever is left beyond argv[0] is
// reported and makes the result true.
bool ReportUnrecognizedArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::fprintf(stderr, "%s: unrecognized command-line flag: %s\n", argv[0], argv[i]);
    }
    return argc > 1;
}

void RunSpecifiedBenchmarks()
{
    // Throws std::regex_error when the pattern is malformed, before any benchmark has run.
    const std::regex filter(options().filter);
    std::vector<Instance> instances;
    for (const internal::Benchmark* benchmark : registry()) {
        std::vector<std::vector<int64_t>> argSets = benchmark->argSets;
        // A benchmark without arguments still runs, as one instance with an empty set.
        if (argSets.empty()) {
            argSets.push_back({});
        }
        for (const std::vector<int64_t>& args : argSets) {
            Instance instance { benchmark, args, runNameOf(*benchmark, args) };
            if (std::regex_search(instance.runName, filter)) {
                instances.push_back(std::move(instance));
            }
        }
    }
    // One turn for each repetition of each instance: the instance's index and the repetition's
    // number.
    std::vector<std::pair<std::size_t, int>> order;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        for (int repetition = 0; repetition < instances[i].benchmark->repetitions; ++repetition) {
            order.emplace_back(i, repetition);
        }
    }
    // Shuffles single turns across all benchmarks, so a slow spell of the machine is spread out
    // instead of hitting all repetitions of one. The seed differs from process to process.
    if (options().interleave) {
        std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device()()));
    }
    // Has the same indexes as the instances, so a result finds its place whatever the order of the
    // turns.
    std::vector<std::vector<Run>> runs(instances.size());
    for (const auto& turn : order) {
        runs[turn.first].push_back(runOnce(instances[turn.first], turn.second));
        report(runs[turn.first].back());
    }

    if (options().outFile.empty()) {
        return;
    }
    std::ofstream out(options().outFile);
    out << "{\n  \"benchmarks\": [";
    bool first = true;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        std::vector<Run>& instanceRuns = runs[i];
        // Undoes the shuffle within an instance, which also makes front() below repetition 0.
        std::sort(instanceRuns.begin(), instanceRuns.end(),
            [](const Run& a, const Run& b) { return a.repetition < b.repetition; });
        std::vector<double> times;
        std::map<std::string, std::vector<double>> counters;
        for (const Run& run : instanceRuns) {
            writeEntry(out, run, nullptr, first);
            first = false;
            // A failed run is still written with its error but stays out of the medians.
            if (!run.error) {
                times.push_back(run.realTime);
                for (const auto& counter : run.counters) {
                    counters[counter.first].push_back(counter.second);
                }
            }
        }
        // As Google Benchmark does: aggregates only over repetitions, and only of the runs that ran to the end.
        if (instances[i].benchmark->repetitions > 1 && !times.empty()) {
            Run median;
            median.instance = &instances[i];
            median.realTime = medianOf(times);
            median.iterations = instanceRuns.front().iterations;
            median.label = instanceRuns.front().label;
            // Each counter has a median of its own, over the runs that set it, so it need not come
            // from the run with the median time.
            for (const auto& counter : counters) {
                median.counters[counter.first] = medianOf(counter.second);
            }
            // Never the first entry: the times come from runs that are already written.
            writeEntry(out, median, "median", false);
        }
    }
    out << "\n  ]\n}\n";
}

void Shutdown() { }

} // namespace benchmark
