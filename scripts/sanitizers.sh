#!/usr/bin/env bash
# Builds the library and the whole test suite with AddressSanitizer and UBSan in build-asan/ and runs it; any
# memory error, undefined behaviour or leak fails the run. Usage: scripts/sanitizers.sh [extra cmake arguments]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ASAN_BUILD_DIR:-$source_dir/build-asan}
jobs=$(nproc)
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

"$source_dir/scripts/setup-debian.sh"
# The demo and the screenshot tool are not tested; leaving them out keeps the instrumented build short.
"$source_dir/scripts/configure.sh" "$build_dir" -DBUILD_TESTING=ON -DLUM_BUILD_DEMO=OFF -DLUM_BUILD_TOOLS=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" "$@"
cmake --build "$build_dir" --parallel "$jobs"

# Leak reports need whole stacks to be matched against the suppressions of Qt's own globals, and Qt is built
# without frame pointers, so allocations are unwound the slow way.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:detect_stack_use_after_return=0:strict_string_checks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$source_dir/tests/lsan.supp:print_suppressions=0
cd "$build_dir"
# package_consumer and other_qt_host build host projects with plain flags, which cannot load an instrumented
# library; the plain builds in test.sh run them.
ctest --output-on-failure --parallel "$jobs" --timeout 900 --exclude-regex '^(package_consumer|other_qt_host)$'
