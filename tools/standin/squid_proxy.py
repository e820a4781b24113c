#!/usr/bin/env python3
"""Runs Debian's squid on 127.0.0.1 as an office proxy that demands one way of signing in: Digest
(digest_file_auth), NTLM (ntlm_fake_auth, which takes any user), Basic only (basic_ncsa_auth), or Negotiate
(that never succeeds) beside Digest. The user is
office.user with the password given; every request is logged with the Proxy-Authorization header it carried, so
that a test can tell which scheme a client used.

Run by itself it prints "LISTENING 127.0.0.1 <port> <access log>" once squid accepts connections, and stops squid
when its stdin ends; the stand-in broker imports start() for the tests under Wine."""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ONLY_HOST = "127.0.0.1"
USER = "office.user"
REALM = "lum-office"
SCHEMES = ("digest", "ntlm", "basic", "negotiate-digest")
# squid reads its configuration and starts its helpers within a second or two; the bound only ends a broken start.
START_TIMEOUT_S = 20
STOP_TIMEOUT_S = 5
# Another program may take the free port between the probe and squid's bind; try a few.
START_ATTEMPTS = 3
POLL_S = 0.05

HELPERS = {
    "digest": "auth_param digest program /usr/lib/squid/digest_file_auth {passwords}\n"
              "auth_param digest realm " + REALM + "\nauth_param digest children 2 startup=1\n",
    "ntlm": "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\nauth_param ntlm children 2 startup=1\n",
    # A Negotiate that never signs anybody in (as a proxy whose Kerberos the client has no ticket for), offered
    # before Digest.
    "negotiate-digest": "auth_param negotiate program /bin/sh -c 'while read line; do echo BH no kerberos; done'\n"
                        "auth_param negotiate children 2 startup=1\n"
                        "auth_param digest program /usr/lib/squid/digest_file_auth {passwords}\n"
                        "auth_param digest realm " + REALM + "\nauth_param digest children 2 startup=1\n",
    "basic": "auth_param basic program /usr/lib/squid/basic_ncsa_auth {passwords}\n"
             "auth_param basic realm " + REALM + "\nauth_param basic children 2 startup=1\n",
}


class SquidError(Exception):
    pass


def free_port():
    with socket.create_server((ONLY_HOST, 0)) as probe:
        return probe.getsockname()[1]


def password_line(scheme, password, openssl):
    if scheme == "basic":
        hashed = subprocess.run([openssl, "passwd", "-apr1", password], check=True, capture_output=True, text=True)
        return "%s:%s\n" % (USER, hashed.stdout.strip())
    return "%s:%s\n" % (USER, password)


def configuration(scheme, directory, port, passwords):
    lines = [
        "http_port %s:%d" % (ONLY_HOST, port),
        "visible_hostname lum-test-proxy",
        "pid_filename %s/squid.pid" % directory,
        "cache_log %s/cache.log" % directory,
        "logformat lum %rm %ru %>Hs user=%un auth=[%{Proxy-Authorization}>h]",
        "access_log stdio:%s/access.log lum" % directory,
        "cache deny all",
        "cache_mem 1 MB",
        "coredump_dir %s" % directory,
        "netdb_filename none",
        "pinger_enable off",
        "shutdown_lifetime 0 seconds",
    ]
    if os.geteuid() == 0:
        # squid drops root; the user it becomes must write its logs here.
        lines.append("cache_effective_user proxy")
    text = "\n".join(lines) + "\n" + HELPERS[scheme].format(passwords=passwords)
    return text + "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n"


def accepts(port, process, deadline):
    while time.monotonic() < deadline and process.poll() is None:
        try:
            socket.create_connection((ONLY_HOST, port), timeout=1).close()
            return True
        except OSError:
            time.sleep(POLL_S)
    return False


def start(scheme, password, directory, squid="squid", openssl="openssl"):
    """Starts squid in @p directory; returns (process, port, access log path) or raises SquidError."""
    if scheme not in SCHEMES:
        raise SquidError("unknown scheme %r" % scheme)
    if not shutil.which(squid, path="/usr/sbin:/usr/bin"):
        raise SquidError("squid is not installed")
    os.chmod(directory, 0o777)
    passwords = os.path.join(directory, "passwords")
    with open(passwords, "w", encoding="utf-8") as file:
        file.write(password_line(scheme, password, openssl))
    os.chmod(passwords, 0o644)
    config = os.path.join(directory, "squid.conf")
    for _ in range(START_ATTEMPTS):
        port = free_port()
        with open(config, "w", encoding="utf-8") as file:
            file.write(configuration(scheme, directory, port, passwords))
        process = subprocess.Popen([shutil.which(squid, path="/usr/sbin:/usr/bin"), "-N", "-f", config],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if accepts(port, process, time.monotonic() + START_TIMEOUT_S):
            return process, port, os.path.join(directory, "access.log")
        stop(process)
    raise SquidError("squid did not accept connections; see %s/cache.log" % directory)


def stop(process):
    process.terminate()
    try:
        process.wait(STOP_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main(argv):
    parser = argparse.ArgumentParser(description="Runs squid as an authenticating office proxy on 127.0.0.1.")
    parser.add_argument("--scheme", choices=SCHEMES, required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--openssl", default=shutil.which("openssl") or "openssl")
    arguments = parser.parse_args(argv)
    directory = tempfile.mkdtemp(prefix="lum-squid-")
    try:
        process, port, log = start(arguments.scheme, arguments.password, directory, openssl=arguments.openssl)
    except (SquidError, OSError, subprocess.CalledProcessError) as error:
        print("ERROR %s" % error, flush=True)
        shutil.rmtree(directory, ignore_errors=True)
        return 1
    print("LISTENING %s %d %s" % (ONLY_HOST, port, log), flush=True)
    try:
        sys.stdin.read()
    finally:
        stop(process)
        shutil.rmtree(directory, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
