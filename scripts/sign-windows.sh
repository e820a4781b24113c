#!/usr/bin/env bash
# Signs Windows binaries in place with Authenticode (Debian's osslsigncode), SHA-256, with the code-signing
# certificate and key of a PKCS#12 file, then verifies each signature.
#   LUM_SIGN_PKCS12=FILE                the certificate and its key (required)
#   LUM_SIGN_PASSWORD_FILE=FILE         the PKCS#12 password, when it has one
#   LUM_SIGN_TIMESTAMP_URL=URL          an RFC 3161 time-stamping service, so the signature outlives the certificate
#   LUM_SIGN_CA_FILE=FILE               the authorities that verify the signature (default: the system's)
#   scripts/sign-windows.sh FILE...
set -euo pipefail
[ -n "${LUM_SIGN_PKCS12:-}" ] || { echo "sign-windows.sh: LUM_SIGN_PKCS12 names no certificate" >&2; exit 2; }
(($#)) || { echo "usage: sign-windows.sh FILE..." >&2; exit 2; }
sign_options=(-pkcs12 "$LUM_SIGN_PKCS12" -h sha256 -n LumKnowledge)
if [ -n "${LUM_SIGN_PASSWORD_FILE:-}" ]; then
    sign_options+=(-readpass "$LUM_SIGN_PASSWORD_FILE")
fi
if [ -n "${LUM_SIGN_TIMESTAMP_URL:-}" ]; then
    sign_options+=(-ts "$LUM_SIGN_TIMESTAMP_URL")
fi
ca_file=${LUM_SIGN_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}
for file in "$@"; do
    osslsigncode sign "${sign_options[@]}" -in "$file" -out "$file.signed" >/dev/null
    mv "$file.signed" "$file"
    if ! osslsigncode verify -CAfile "$ca_file" -in "$file" >"$file.verify" 2>&1; then
        cat "$file.verify" >&2
        rm -f "$file.verify"
        echo "sign-windows.sh: the signature of $file does not verify" >&2
        exit 1
    fi
    rm -f "$file.verify"
done
echo "Signed and verified ${#} files with $LUM_SIGN_PKCS12"
