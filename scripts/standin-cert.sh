#!/usr/bin/env bash
# Makes the stand-in service's certificate in DIR (cert.pem, key.pem) unless a valid one is there: self-signed,
# its own trust anchor, for 127.0.0.1 and localhost. It is made on each machine and never committed.
set -euo pipefail
cert_dir=$1
mkdir -p "$cert_dir"
if [ -s "$cert_dir/cert.pem" ] && [ -s "$cert_dir/key.pem" ] \
    && openssl x509 -in "$cert_dir/cert.pem" -noout -checkend 86400 >/dev/null 2>&1; then
    exit 0
fi
echo "Making the stand-in's certificate in $cert_dir"
(umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$cert_dir/key.pem" -out "$cert_dir/cert.pem" -days 365 \
    -subj "/CN=Lum knowledge stand-in" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,digitalSignature,keyCertSign" 2>/dev/null)
chmod 644 "$cert_dir/cert.pem"
