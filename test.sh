#!/usr/bin/env bash
# One command from a fresh Debian machine to a passing test suite: installs what is missing, builds, tests.
set -euo pipefail
cd "$(dirname "$0")"
build_dir=${BUILD_DIR:-$PWD/build}

scripts/setup-debian.sh
scripts/configure.sh "$build_dir" -DBUILD_TESTING=ON
cmake --build "$build_dir" --parallel "$(nproc)"
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
