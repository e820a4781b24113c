#!/usr/bin/env bash
# Builds the reply-decoder fuzz targets (fuzz/, clang libFuzzer with ASan and UBSan) and runs each for a bounded
# time. Usage: scripts/fuzz.sh [seconds-per-target]   (default 60). Exits non-zero when a target finds a crash.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
jobs=$(nproc)

if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "usage: $0 [seconds-per-target]" >&2
    exit 2
fi

"$source_dir/scripts/setup-debian.sh" clang libclang-rt-14-dev
cmake -S "$source_dir/fuzz" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$jobs"

# Fuzzing runs with leak checks off: they need whole allocation stacks (see tests/lsan.supp), which slow every
# execution tenfold. Every input kept is replayed afterwards with them on.
fuzz_asan=halt_on_error=1:detect_leaks=0:allocator_may_return_null=1
replay_asan=halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$source_dir/tests/lsan.supp

status=0
for target in envelope content; do
    # New inputs go to the first directory, in the build tree; the checked-in seeds are only read.
    work_corpus=$build_dir/corpus/$target
    artifacts=$build_dir/artifacts/$target/
    mkdir -p "$work_corpus" "$artifacts"
    echo "== fuzz_$target for ${seconds}s"
    if ! ASAN_OPTIONS=$fuzz_asan "$build_dir/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$artifacts" -print_final_stats=1 "$work_corpus" \
        "$source_dir/fuzz/corpus/$target"; then
        echo "fuzz_$target found a failure; the input is in $artifacts" >&2
        status=1
        continue
    fi
    echo "== fuzz_$target: replaying $(find "$work_corpus" "$source_dir/fuzz/corpus/$target" -type f | wc -l) inputs with leak checks"
    if ! ASAN_OPTIONS=$replay_asan "$build_dir/fuzz_$target" -runs=0 -artifact_prefix="$artifacts" "$work_corpus" \
        "$source_dir/fuzz/corpus/$target"; then
        echo "fuzz_$target: replaying the corpus found a failure (see above)" >&2
        status=1
    fi
done
exit $status
