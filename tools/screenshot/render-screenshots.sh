#!/usr/bin/env bash
# Renders the panel's screenshots into docs/screenshots: builds the tool if needed, makes the stand-in's
# certificate, and runs the tool under a virtual X server so that Chinese glyphs come from a real CJK font.
# Extra arguments go to lumknowledge-screenshots (e.g. --output-dir DIR).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cd "$source_dir"
build_dir=${BUILD_DIR:-$source_dir/build}
cert_dir=$build_dir/demo-certs

scripts/setup-debian.sh xvfb xauth fonts-noto-core fonts-noto-cjk
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    scripts/configure.sh "$build_dir"
fi
cmake --build "$build_dir" --target lumknowledge-screenshots --parallel "$(nproc)"

# The same certificate as the demo's.
"$source_dir/scripts/standin-cert.sh" "$cert_dir"

# The panel logs every exchange at debug level; the pictures are what matters here.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"*.debug=false"}
# The tall 2x pictures need a screen at least as tall as they are.
xvfb-run -a -s "-screen 0 1280x1600x24" "$build_dir/bin/lumknowledge-screenshots" \
    --cert "$cert_dir/cert.pem" --key "$cert_dir/key.pem" --output-dir "$source_dir/docs/screenshots" "$@"
