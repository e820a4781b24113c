#!/usr/bin/env python3
"""Starts knowledge-service stand-ins for test programs that cannot start one themselves: the Windows tests,
which run under Wine while the stand-in stays a Linux process. Listens on 127.0.0.1 only.

A client connects and sends one JSON line, {"certificate": "trusted"|"untrusted"|"wrong_host",
"signing_keys": ["TENANT=HEX", ...], "quiet": true}. The broker makes the certificates, starts a stand-in with
--control and answers {"ok": true, "port": N, "ca_file": "<the PEM file the client is to trust>",
"unrelated_ca_file": "<an authority that signed nothing the stand-in shows>"} or {"ok": false, "error": "..."}.
The paths are this machine's; a client under Wine reaches them below Z:. From then on every line the client
sends goes to that stand-in's stdin and every line it prints comes back, unchanged; closing the connection
stops that stand-in and removes its files.

A first line {"service": "tinyproxy", "settings": "<tinyproxy configuration lines>"} starts Debian's tinyproxy
instead, on a free port of 127.0.0.1 with a log file of its own, and answers {"ok": true, "port": N,
"log_file": "..."}; closing the connection stops it.

A first line {"service": "squid", "scheme": "digest"|"ntlm"|"basic"|"negotiate-digest", "password": "..."} starts
Debian's squid as an authenticating proxy (squid_proxy.py) and answers {"ok": true, "port": N, "log_file": "..."};
closing the connection stops it.

It prints "LISTENING 127.0.0.1 <port>" on stdout once it listens, and serves until SIGTERM or SIGINT."""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import squid_proxy
import standin_certificates

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "lum_knowledge_standin.py")
ONLY_HOST = "127.0.0.1"
# A stand-in says LISTENING within a second; the bound only ends a broken start.
START_TIMEOUT_S = 10
# After the end of its stdin the stand-in leaves within its poll interval.
QUIT_TIMEOUT_S = 2
MAX_REQUEST_BYTES = 64 * 1024
# tinyproxy binds its port within milliseconds; another program may take the free port first, so try a few.
TINYPROXY_ATTEMPTS = 3
POLL_S = 0.01


def send_line(connection, value):
    connection.sendall((json.dumps(value) + "\n").encode())


class Session:
    """One client connection and the stand-in it asked for."""

    def __init__(self, connection, openssl, tinyproxy):
        self.connection = connection
        self.openssl = openssl
        self.tinyproxy = tinyproxy
        self.reader = connection.makefile("rb")
        self.directory = None
        self.process = None

    def run(self):
        try:
            if self.start():
                self.relay()
        except OSError:
            pass
        finally:
            self.close()

    def start(self):
        line = self.reader.readline(MAX_REQUEST_BYTES)
        try:
            request = json.loads(line)
            if not isinstance(request, dict):
                raise ValueError("not an object")
        except ValueError as error:
            send_line(self.connection, {"ok": False, "error": "unreadable request: %s" % error})
            return False
        if request.get("service", "standin") == "tinyproxy":
            return self.start_tinyproxy(request)
        if request.get("service", "standin") == "squid":
            return self.start_squid(request)
        if request.get("service", "standin") != "standin":
            send_line(self.connection, {"ok": False, "error": "unknown service %r" % request.get("service")})
            return False
        keys = request.get("signing_keys", [])
        if not isinstance(keys, list) or not all(isinstance(key, str) for key in keys):
            send_line(self.connection, {"ok": False, "error": "signing_keys must be a list of TENANT=HEX"})
            return False

        self.directory = tempfile.mkdtemp(prefix="lum-standin-")
        try:
            files = standin_certificates.make_certificates(request.get("certificate", "trusted"), self.directory,
                                                           self.openssl)
        except (standin_certificates.CertificateError, OSError) as error:
            send_line(self.connection, {"ok": False, "error": str(error)})
            return False

        arguments = [sys.executable, STANDIN, "--control", "--cert", files["cert"], "--key", files["key"]]
        for key in keys:
            arguments += ["--signing-key", key]
        if request.get("quiet", True):
            arguments.append("--quiet")
        # stderr stays the broker's, so that a stand-in's traceback is seen in the job's log.
        self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        first = self.read_first_line()
        words = first.split()
        if len(words) != 3 or words[0] != b"LISTENING" or words[1] != ONLY_HOST.encode() or not words[2].isdigit():
            send_line(self.connection, {"ok": False, "error": "the stand-in did not say LISTENING: %r" % first})
            return False
        send_line(self.connection, {"ok": True, "port": int(words[2]), "ca_file": files["ca_file"],
                                     "unrelated_ca_file": files["unrelated_ca_file"]})
        return True

    def start_tinyproxy(self, request):
        settings = request.get("settings", "")
        if not isinstance(settings, str) or re.search(r"^\s*(Port|LogFile|PidFile)\b", settings, re.MULTILINE):
            send_line(self.connection, {"ok": False, "error": "settings must be text without Port, LogFile, PidFile"})
            return False
        if not self.tinyproxy:
            send_line(self.connection, {"ok": False, "error": "tinyproxy is not installed"})
            return False
        self.directory = tempfile.mkdtemp(prefix="lum-tinyproxy-")
        log_file = os.path.join(self.directory, "tinyproxy.log")
        config = os.path.join(self.directory, "tinyproxy.conf")
        for _ in range(TINYPROXY_ATTEMPTS):
            port = free_port()
            with open(config, "w", encoding="utf-8") as file:
                file.write('Port %d\nLogFile "%s"\n%s' % (port, log_file, settings))
            self.process = subprocess.Popen([self.tinyproxy, "-d", "-c", config], stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if accepts(port, self.process):
                send_line(self.connection, {"ok": True, "port": port, "log_file": log_file})
                return True
            self.stop_process()
        send_line(self.connection, {"ok": False, "error": "tinyproxy did not accept connections"})
        return False

    def start_squid(self, request):
        scheme, password = request.get("scheme"), request.get("password")
        if not isinstance(scheme, str) or not isinstance(password, str):
            send_line(self.connection, {"ok": False, "error": "scheme and password must be texts"})
            return False
        self.directory = tempfile.mkdtemp(prefix="lum-squid-")
        try:
            self.process, port, log_file = squid_proxy.start(scheme, password, self.directory, openssl=self.openssl)
        except (squid_proxy.SquidError, OSError, subprocess.CalledProcessError) as error:
            send_line(self.connection, {"ok": False, "error": str(error)})
            return False
        send_line(self.connection, {"ok": True, "port": port, "log_file": log_file})
        return True

    def read_first_line(self):
        result = []
        reading = threading.Thread(target=lambda: result.append(self.process.stdout.readline()), daemon=True)
        reading.start()
        reading.join(START_TIMEOUT_S)
        return result[0] if result else b""

    def relay(self):
        if self.process.stdout is None:
            # tinyproxy or squid: nothing to relay; the end of the connection stops it.
            while self.reader.readline():
                pass
            return

        def answers():
            for line in self.process.stdout:
                try:
                    self.connection.sendall(line)
                except OSError:
                    break
            # The stand-in has gone (quit): the client sees the connection close.
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

        threading.Thread(target=answers, daemon=True).start()
        for line in self.reader:
            try:
                self.process.stdin.write(line)
                self.process.stdin.flush()
            except OSError:
                break

    def stop_process(self):
        if self.process.stdin:
            try:
                self.process.stdin.close()
            except OSError:
                pass
        else:
            self.process.terminate()
        try:
            self.process.wait(QUIT_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None

    def close(self):
        if self.process:
            self.stop_process()
        self.reader.close()
        self.connection.close()
        if self.directory:
            shutil.rmtree(self.directory, ignore_errors=True)


def free_port():
    with socket.create_server((ONLY_HOST, 0)) as probe:
        return probe.getsockname()[1]


def accepts(port, process):
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline and process.poll() is None:
        try:
            socket.create_connection((ONLY_HOST, port), timeout=1).close()
            return True
        except OSError:
            time.sleep(POLL_S)
    return False


def main(argv):
    parser = argparse.ArgumentParser(description="Starts stand-ins of the knowledge service for test programs.")
    parser.add_argument("--port", type=int, default=0, help="listening port; 0 picks a free one")
    parser.add_argument("--openssl", default=shutil.which("openssl") or "openssl", help="openssl command line tool")
    parser.add_argument("--tinyproxy", default=shutil.which("tinyproxy", path="/usr/sbin:/usr/bin"),
                        help="tinyproxy, the HTTP proxy of the proxy tests")
    arguments = parser.parse_args(argv)

    stop = threading.Event()
    listener = socket.create_server((ONLY_HOST, arguments.port))
    listener.settimeout(0.2)
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda number, frame: stop.set())
    print("LISTENING %s %d" % (ONLY_HOST, listener.getsockname()[1]), flush=True)
    while not stop.is_set():
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            continue
        connection.settimeout(None)
        threading.Thread(target=Session(connection, arguments.openssl, arguments.tinyproxy).run, daemon=True).start()
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
