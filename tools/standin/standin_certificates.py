#!/usr/bin/env python3
"""Certificates for the knowledge-service stand-in: a test authority and a server certificate it signed, made
with the openssl command line tool. Used by the tests' fixture and by the stand-in broker.

Kinds: "trusted" (the client is given the authority that signed the server's certificate), "untrusted" (the
client is given another authority, which signed nothing the server shows) and "wrong_host" (a trusted
authority, but a server certificate whose only name is other.invalid).

Schannel (libcurl on Windows) matches a numeric host such as 127.0.0.1 only against DNS names, so the local
names carry DNS:127.0.0.1 beside IP:127.0.0.1; and it wants a real authority with a certificate it signed, not
a self-signed server certificate.

Command line: standin_certificates.py --kind KIND --dir DIR [--days N] [--openssl PATH] prints one JSON line
{"cert": ..., "key": ..., "ca_file": ..., "unrelated_ca_file": ...} with the absolute paths of the files
it made in DIR; the last is an authority that signed nothing the server shows, for every kind."""

import argparse
import json
import os
import secrets
import subprocess
import sys

KINDS = ("trusted", "untrusted", "wrong_host")
# kb.moving.test: a name that a test's own hosts file points at one stand-in and then at another.
LOCAL_NAMES = "IP:127.0.0.1, DNS:127.0.0.1, DNS:localhost, DNS:kb.moving.test"
OTHER_HOST_NAMES = "DNS:other.invalid"
# The tests make their certificates afresh each run; a kit's demo certificate is made with --days for longer.
CERTIFICATE_DAYS = 1
OPENSSL_TIMEOUT_S = 20

AUTHORITY_CONFIG = """[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
CN = {common_name}
[ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
"""

SERVER_CONFIG = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = {common_name}
[ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
subjectAltName = {alt_names}
"""


class CertificateError(Exception):
    pass


def run_openssl(openssl, arguments):
    try:
        completed = subprocess.run([openssl] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=OPENSSL_TIMEOUT_S, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise CertificateError("cannot run %s %s: %s" % (openssl, " ".join(arguments), error)) from error
    if completed.returncode != 0:
        raise CertificateError("%s %s failed with exit code %d: %s" % (
            openssl, " ".join(arguments), completed.returncode, completed.stdout.decode(errors="replace").strip()))


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def new_key(openssl, path):
    run_openssl(openssl, ["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", path])


def new_signing_key(openssl, path):
    # RSA, not ECDSA: Wine's certificate-chain check rejects a valid ECDSA certificate signature now and then
    # (CERT_TRUST_IS_NOT_SIGNATURE_VALID for about one authority in fifty), which fails every exchange with that
    # stand-in. An RSA signature has no such case.
    run_openssl(openssl, ["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path])


def make_authority(openssl, directory, name, common_name, days):
    key = os.path.join(directory, name + "-key.pem")
    certificate = os.path.join(directory, name + ".pem")
    config = os.path.join(directory, name + ".cnf")
    write_text(config, AUTHORITY_CONFIG.format(common_name=common_name))
    new_signing_key(openssl, key)
    run_openssl(openssl, ["req", "-new", "-x509", "-key", key, "-out", certificate, "-days", str(days),
                          "-sha256", "-config", config])
    return certificate, key


def make_server(openssl, directory, authority, common_name, alt_names, days):
    key = os.path.join(directory, "server-key.pem")
    request = os.path.join(directory, "server.csr")
    certificate = os.path.join(directory, "server-cert.pem")
    config = os.path.join(directory, "server.cnf")
    write_text(config, SERVER_CONFIG.format(common_name=common_name, alt_names=alt_names))
    new_key(openssl, key)
    run_openssl(openssl, ["req", "-new", "-key", key, "-out", request, "-config", config])
    authority_certificate, authority_key = authority
    run_openssl(openssl, ["x509", "-req", "-in", request, "-CA", authority_certificate, "-CAkey", authority_key,
                          "-set_serial", "0x" + secrets.token_hex(16), "-days", str(days), "-sha256",
                          "-extfile", config, "-extensions", "ext", "-out", certificate])
    return certificate, key


def make_certificates(kind, directory, openssl="openssl", days=CERTIFICATE_DAYS):
    """Makes the files of @p kind in @p directory; returns {"cert", "key", "ca_file", "unrelated_ca_file"}."""
    if kind not in KINDS:
        raise CertificateError("unknown certificate kind %r, expected one of %s" % (kind, ", ".join(KINDS)))
    directory = os.path.abspath(directory)
    os.makedirs(directory, exist_ok=True)
    authority = make_authority(openssl, directory, "authority", "LumKnowledge test authority", days)
    if kind == "wrong_host":
        certificate, key = make_server(openssl, directory, authority, "other.invalid", OTHER_HOST_NAMES, days)
    else:
        certificate, key = make_server(openssl, directory, authority, "LumKnowledge stand-in", LOCAL_NAMES, days)
    unrelated = make_authority(openssl, directory, "unrelated", "LumKnowledge unrelated authority", days)[0]
    trusted = unrelated if kind == "untrusted" else authority[0]
    return {"cert": certificate, "key": key, "ca_file": trusted, "unrelated_ca_file": unrelated}


def main(argv):
    parser = argparse.ArgumentParser(description="Makes the stand-in's certificates.")
    parser.add_argument("--kind", choices=KINDS, required=True)
    parser.add_argument("--dir", required=True, help="directory for the files")
    parser.add_argument("--openssl", default="openssl", help="the openssl command line tool")
    parser.add_argument("--days", type=int, default=CERTIFICATE_DAYS, help="days the certificates are valid")
    arguments = parser.parse_args(argv)
    if arguments.days < 1:
        parser.error("--days must be 1 or more")
    try:
        files = make_certificates(arguments.kind, arguments.dir, arguments.openssl, arguments.days)
    except (CertificateError, OSError) as error:
        print(str(error), file=sys.stderr)
        return 1
    print(json.dumps(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
