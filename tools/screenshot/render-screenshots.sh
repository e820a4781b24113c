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

# The same self-signed certificate as the demo's: its own trust anchor, made here and never committed.
mkdir -p "$cert_dir"
if [ ! -s "$cert_dir/cert.pem" ] || [ ! -s "$cert_dir/key.pem" ] \
    || ! openssl x509 -in "$cert_dir/cert.pem" -noout -checkend 86400 >/dev/null 2>&1; then
    echo "Making the stand-in's certificate in $cert_dir"
    (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$cert_dir/key.pem" -out "$cert_dir/cert.pem" -days 365 \
        -subj "/CN=Lum knowledge stand-in" \
        -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,digitalSignature,keyCertSign" 2>/dev/null)
    chmod 644 "$cert_dir/cert.pem"
fi

# The panel logs every exchange at debug level; the pictures are what matters here.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"*.debug=false"}
# The tall 2x pictures need a screen at least as tall as they are.
xvfb-run -a -s "-screen 0 1280x1600x24" "$build_dir/bin/lumknowledge-screenshots" \
    --cert "$cert_dir/cert.pem" --key "$cert_dir/key.pem" --output-dir "$source_dir/docs/screenshots" "$@"
