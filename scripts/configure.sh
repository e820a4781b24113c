#!/usr/bin/env bash
# Configures a build directory with the settings that tests and the demo use.
# The signing keys here are test keys for the bundled stand-in service, never a real tenant's.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}
shift || true
cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUM_SIGNING_KEY_CN=5f2b9c0e8d7a41b3a6c4e1f09d8b7a63 \
    -DLUM_SIGNING_KEY_TH=a1c3e5f7092b4d6f8e0a2c4e6f8b0d1e \
    -DLUM_SIGNING_KEY_ID=7e6d5c4b3a291807f6e5d4c3b2a19080 \
    "$@"
