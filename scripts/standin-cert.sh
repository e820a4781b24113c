#!/usr/bin/env bash
# Makes the stand-in service's certificate in DIR unless a valid one is there: cert.pem (the server's certificate
# for 127.0.0.1 and localhost, then the test authority that signed it) and key.pem. cert.pem is both what the
# stand-in serves and what a client trusts; an authority apart from the server's certificate, and the DNS name
# 127.0.0.1 beside the IP address, are what Schannel (libcurl on Windows) needs. Made on each machine, never
# committed; the authority's key is thrown away, so it signs nothing else.
#   scripts/standin-cert.sh DIR [DAYS]   (default 30 days)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cert_dir=$1
days=${2:-30}
# A certificate that ends within a day is made again, so that a demo started now does not fail half-way.
renew_before_s=86400
mkdir -p "$cert_dir"
if [ -s "$cert_dir/cert.pem" ] && [ -s "$cert_dir/key.pem" ] \
    && openssl x509 -in "$cert_dir/cert.pem" -noout -checkend "$renew_before_s" >/dev/null 2>&1 \
    && openssl x509 -in "$cert_dir/cert.pem" -noout -ext subjectAltName 2>/dev/null | grep -q 'DNS:127\.0\.0\.1'; then
    exit 0
fi
echo "Making the stand-in's certificate in $cert_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source_dir/tools/standin/standin_certificates.py" --kind trusted --dir "$work" --days "$days" >/dev/null
cat "$work/server-cert.pem" "$work/authority.pem" >"$cert_dir/cert.pem"
(umask 077 && cp "$work/server-key.pem" "$cert_dir/key.pem")
chmod 644 "$cert_dir/cert.pem"
