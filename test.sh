#!/usr/bin/env bash
# One command from a fresh Debian machine to a passing test suite: installs what is missing, builds, tests.
# LUM_QT_MAJOR_VERSION=6 ./test.sh does the same against Qt 6, in a build directory of its own (build-qt6/).
set -euo pipefail
cd "$(dirname "$0")"
qt_major=${LUM_QT_MAJOR_VERSION:-}
case "$qt_major" in
"" | 5) default_build_dir=$PWD/build ;;
6) default_build_dir=$PWD/build-qt6 ;;
*)
    echo "LUM_QT_MAJOR_VERSION must be 5 or 6, not '$qt_major'" >&2
    exit 2
    ;;
esac
build_dir=${BUILD_DIR:-$default_build_dir}

scripts/setup-debian.sh
scripts/configure.sh "$build_dir" -DBUILD_TESTING=ON ${qt_major:+"-DLUM_QT_MAJOR_VERSION=$qt_major"}
cmake --build "$build_dir" --parallel "$(nproc)"
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
