// A small stand-in for the part of Google Benchmark's interface that the benchmarks use, for toolchains that have
// no Google Benchmark (the MinGW cross-builds run under Wine). It reads the same command-line options and writes
// the same JSON fields (run_name, run_type, aggregate_name, real_time, the counters), so that scripts/bench.sh
// reads its results as it reads Google Benchmark's. Only manual time is measured: every benchmark here sets its
// iteration time itself.
#ifndef LUM_MINIBENCH_BENCHMARK_H
#define LUM_MINIBENCH_BENCHMARK_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace benchmark {

enum TimeUnit
{
    kNanosecond,
    kMicrosecond,
    kMillisecond,
    kSecond
};

class State
{
public:
    struct Value
    { };
    class Iterator
    {
    public:
        explicit Iterator(State* state)
            : m_state(state)
        { }
        Value operator*() const { return {}; }
        Iterator& operator++()
        {
            ++m_state->m_completed;
            return *this;
        }
        bool operator!=(const Iterator&) const { return m_state && m_state->keepRunning(); }

    private:
        State* m_state;
    };

    State(std::vector<int64_t> ranges, int64_t iterations)
        : m_ranges(std::move(ranges))
        , m_iterations(iterations)
    { }

    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(nullptr); }

    int64_t range(std::size_t index = 0) const { return index < m_ranges.size() ? m_ranges[index] : 0; }
    void SetIterationTime(double seconds) { m_manualSeconds += seconds; }
    void SkipWithError(const char* message)
    {
        m_error = message;
        m_skipped = true;
    }
    void SetLabel(const std::string& label) { m_label = label; }

    std::map<std::string, double> counters;

    // What the runner reads after the benchmark function returned.
    int64_t completedIterations() const { return m_completed; }
    double manualSeconds() const { return m_manualSeconds; }
    bool skipped() const { return m_skipped; }
    const std::string& error() const { return m_error; }
    const std::string& label() const { return m_label; }

private:
    bool keepRunning() const { return !m_skipped && m_completed < m_iterations; }

    std::vector<int64_t> m_ranges;
    int64_t m_iterations;
    int64_t m_completed = 0;
    double m_manualSeconds = 0;
    bool m_skipped = false;
    std::string m_error;
    std::string m_label;
};

namespace internal {

class Benchmark
{
public:
    using Function = void (*)(State&);
    Benchmark(const char* name, Function function);

    Benchmark* ArgName(const std::string& name);
    Benchmark* ArgNames(const std::vector<std::string>& names);
    Benchmark* Arg(int64_t value);
    Benchmark* DenseRange(int64_t first, int64_t last, int step = 1);
    Benchmark* ArgsProduct(const std::vector<std::vector<int64_t>>& lists);
    Benchmark* UseManualTime();
    Benchmark* Iterations(int64_t count);
    Benchmark* Repetitions(int count);
    Benchmark* Unit(TimeUnit unit);

    std::string name;
    Function function;
    std::vector<std::string> argNames;
    std::vector<std::vector<int64_t>> argSets;
    int64_t iterations = 1;
    int repetitions = 1;
    TimeUnit unit = kNanosecond;
};

Benchmark* registerBenchmark(const char* name, Benchmark::Function function);

} // namespace internal

void Initialize(int* argc, char** argv);
bool ReportUnrecognizedArguments(int argc, char** argv);
void RunSpecifiedBenchmarks();
void Shutdown();

template<typename T> inline void DoNotOptimize(const T& value)
{
    asm volatile("" : : "r,m"(value) : "memory");
}

} // namespace benchmark

#define LUM_MINIBENCH_CONCAT2(a, b) a##b
#define LUM_MINIBENCH_CONCAT(a, b) LUM_MINIBENCH_CONCAT2(a, b)
#define BENCHMARK(function)                                                                                            \
    static ::benchmark::internal::Benchmark* LUM_MINIBENCH_CONCAT(lumMinibenchRegistered, __LINE__)                    \
        = ::benchmark::internal::registerBenchmark(#function, function)

#endif
