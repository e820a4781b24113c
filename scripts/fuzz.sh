#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang libFuzzer with ASan and UBSan): the reply envelope, the content decoder,
# the whole path from reply bytes to the panel's rows and log line, and the translation file check with QTranslator's
# look-ups behind it, and runs each for a bounded time with bounds
# on memory and time that make a blow-up a failure. Usage: scripts/fuzz.sh [seconds-per-target]   (default 60).
# Exits non-zero when a target finds a crash, a leak, a timeout or an out-of-memory.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
jobs=${JOBS:-$(nproc)}

if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "usage: $0 [seconds-per-target]" >&2
    exit 2
fi

"$source_dir/scripts/setup-debian.sh" clang libclang-rt-14-dev
cmake -S "$source_dir/fuzz" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$jobs"

# The bounds follow from the library's caps on a reply (src/service/lumreplybody.h, src/service/lumenvelope.h): at
# most LumResponseBody::kMaxReplyBytes (1 MiB) of it, nesting at most kMaxJsonDepth levels.
reply_cap_bytes=1048576
# Every target takes what a reply can hold, up to the cap: the envelope and the whole path take whole replies, and
# the content decoder gets a reply's content, which can be nearly as long. A translation file has a cap of the
# same size (LumResourceFile::kMaxTranslationBytes, src/env/lumresourcefile.h).
max_len=$reply_cap_bytes
# One allocation above 16 times the cap is a blow-up: decoding the worst reply within the cap allocates at most
# 8 MiB at once (one element table of the decoder for 1 MiB of tiny list entries), and the indented content that
# the bound stops grew 2000-fold.
malloc_limit_mb=16
# The whole process: Qt, fontconfig, libFuzzer and ASan idle at about 70 MB, and the worst reply within the cap
# (1 MiB of arrays nested to the bound) takes the process to about 180 MB under ASan's bookkeeping, with its
# quarantine kept to 16 MiB (below); a reply that costs the decoders several times that is a blow-up.
rss_limit_mb=512
# Seconds for one input: the worst reply within the cap (1 MiB of arrays nested to the bound, or of tiny list
# entries) takes about 2 s under ASan and UBSan (a release build about 0.2 s, bench/README.md); five times that
# allows for a slower machine.
timeout_seconds=10
# Replaying unwinds the whole stack on every allocation (for the leak report), which made the same reply take 77 s.
replay_timeout_seconds=120

# Fuzzing runs with leak checks off: they need whole allocation stacks (see tests/lsan.supp), which slow every
# execution tenfold. Every input kept is replayed afterwards with them on. ASan's quarantine of freed memory is
# kept small, so that the process's resident size follows what the target holds.
fuzz_asan=halt_on_error=1:detect_leaks=0:allocator_may_return_null=1:quarantine_size_mb=16
replay_asan=halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:allocator_may_return_null=1:quarantine_size_mb=16
bounds=(-rss_limit_mb=$rss_limit_mb -malloc_limit_mb=$malloc_limit_mb)
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$source_dir/tests/lsan.supp

status=0
for target in envelope content page translation; do
    # New inputs go to the first directory, in the build tree; the checked-in seeds are only read.
    work_corpus=$build_dir/corpus/$target
    artifacts=$build_dir/artifacts/$target/
    mkdir -p "$work_corpus" "$artifacts"
    echo "== fuzz_$target for ${seconds}s"
    if ! ASAN_OPTIONS=$fuzz_asan "$build_dir/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout="$timeout_seconds" "${bounds[@]}" -artifact_prefix="$artifacts" -print_final_stats=1 \
        "$work_corpus" "$source_dir/fuzz/corpus/$target"; then
        echo "fuzz_$target found a failure; the input is in $artifacts" >&2
        status=1
        continue
    fi
    echo "== fuzz_$target: replaying $(find "$work_corpus" "$source_dir/fuzz/corpus/$target" -type f | wc -l) inputs with leak checks"
    if ! ASAN_OPTIONS=$replay_asan "$build_dir/fuzz_$target" -runs=0 -timeout="$replay_timeout_seconds" \
        "${bounds[@]}" -artifact_prefix="$artifacts" "$work_corpus" "$source_dir/fuzz/corpus/$target"; then
        echo "fuzz_$target: replaying the corpus found a failure (see above)" >&2
        status=1
    fi
done
exit $status
