#!/usr/bin/env python3
"""Check of the stand-in broker and its certificates: for each certificate kind the broker starts a stand-in
whose TLS a client trusting the returned CA file accepts or refuses as the kind says, relays control commands
and answers line for line, refuses a bad request, and stops the stand-in when the connection closes; and it
runs tinyproxy the same way."""

import json
import os
import socket
import ssl
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BROKER = os.path.join(HERE, os.pardir, "tools", "standin", "standin_broker.py")
START_TIMEOUT_S = 10
# Certificates and a stand-in start: a few seconds on a loaded machine.
ANSWER_TIMEOUT_S = 30
# After the connection closes the stand-in leaves within its poll interval; the broker then frees the port.
STOP_TIMEOUT_S = 10
KEY = "CN.NORR.GROUP=00112233445566778899aabbccddeeff"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: %s" % what, flush=True)
    return condition


class Session:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=ANSWER_TIMEOUT_S)
        self.reader = self.socket.makefile("rb")

    def send(self, text):
        self.socket.sendall(text.encode("utf-8") + b"\n")
        line = self.reader.readline()
        return json.loads(line) if line else None

    def close(self):
        self.reader.close()
        self.socket.close()


def tls_accepted(port, ca_file):
    """Whether a client that trusts only @p ca_file completes a TLS handshake with 127.0.0.1:@p port."""
    context = ssl.create_default_context(cafile=ca_file)
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_TIMEOUT_S) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1"):
                return True
    except ssl.SSLCertVerificationError:
        return False


def port_closed(port):
    deadline = time.monotonic() + STOP_TIMEOUT_S
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
        except OSError:
            return True
        time.sleep(0.1)
    return False


def check_kind(broker_port, kind, accepted):
    session = Session(broker_port)
    answer = session.send(json.dumps({"certificate": kind, "signing_keys": [KEY], "quiet": True}))
    if not check(answer and answer.get("ok") and answer.get("port"), "%s: no stand-in: %r" % (kind, answer)):
        session.close()
        return
    port = answer["port"]
    check(tls_accepted(port, answer["ca_file"]) == accepted,
          "%s: a client trusting ca_file is %s" % (kind, "refused" if accepted else "accepted"))
    check(not tls_accepted(port, answer["unrelated_ca_file"]), "%s: unrelated_ca_file is trusted" % kind)

    # Commands and answers pass unchanged, one line each, in order.
    command = json.dumps({"cmd": "set_articles", "count": 3})
    answer = session.send(command)
    check(answer == {"ok": True, "count": 3}, "%s: set_articles answered %r" % (kind, answer))
    answer = session.send(json.dumps({"cmd": "requests"}))
    check(answer == {"ok": True, "requests": []}, "%s: requests answered %r" % (kind, answer))
    answer = session.send(json.dumps({"cmd": "no_such_command"}))
    check(answer and answer.get("ok") is False, "%s: an unknown command was not refused: %r" % (kind, answer))

    session.close()
    check(port_closed(port), "%s: the stand-in still listens after the connection closed" % kind)


def check_tinyproxy(broker_port):
    session = Session(broker_port)
    answer = session.send(json.dumps({"service": "tinyproxy", "settings": "Listen 127.0.0.1\nAllow 127.0.0.1\n"}))
    if not check(answer and answer.get("ok") and answer.get("port"), "tinyproxy: not started: %r" % answer):
        session.close()
        return
    port = answer["port"]
    # A CONNECT through it to a closed port: tinyproxy answers, and logs the request.
    with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_TIMEOUT_S) as client:
        client.sendall(b"CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n")
        check(client.recv(64).startswith(b"HTTP/1."), "tinyproxy: no HTTP answer to CONNECT")
    with open(answer["log_file"], encoding="utf-8", errors="replace") as log:
        check("CONNECT 127.0.0.1:9" in log.read(), "tinyproxy: the CONNECT is not in its log")
    session.close()
    check(port_closed(port), "tinyproxy still listens after the connection closed")


def main():
    broker = subprocess.Popen([sys.executable, BROKER], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    try:
        line = broker.stdout.readline().decode()
        words = line.split()
        if not check(len(words) == 3 and words[:2] == ["LISTENING", "127.0.0.1"], "broker said %r" % line):
            return 1
        broker_port = int(words[2])
        for kind, accepted in (("trusted", True), ("untrusted", False), ("wrong_host", False)):
            check_kind(broker_port, kind, accepted)

        check_tinyproxy(broker_port)

        for request in ("not json", json.dumps({"service": "tinyproxy", "settings": "Port 1\n"}),
                        json.dumps({"service": "ftp"}), json.dumps(["a list"]), json.dumps({"certificate": "forged"}),
                        json.dumps({"signing_keys": "CN.NORR.GROUP=00"})):
            session = Session(broker_port)
            answer = session.send(request)
            check(answer and answer.get("ok") is False and answer.get("error"),
                  "the request %r was not refused: %r" % (request, answer))
            session.close()
    finally:
        broker.terminate()
        try:
            broker.wait(STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            broker.kill()
            broker.wait()
        broker.stdout.close()
    check(broker.returncode == 0, "the broker exited with %r on SIGTERM" % broker.returncode)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
