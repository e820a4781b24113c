#!/usr/bin/env python3
"""Self-check of the knowledge-service stand-in: runs it with a fresh certificate and checks its answers, its
request record and each scripted action over TLS connections that trust that certificate explicitly."""

import hashlib
import http.client
import json
import math
import os
import selectors
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, os.pardir, "tools", "standin", "lum_knowledge_standin.py")
DATA_FILE = os.path.join(HERE, os.pardir, "tools", "standin", "sample_articles.json")
ENDPOINT = "/rest/v1/knowledgeStore/getListKnowledgeStore"
CN_TENANT = "CN.NORR.GROUP"
TH_TENANT = "TH.NORR.GROUP"
CN_KEY = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
STARTUP_TIMEOUT_S = 10
ANSWER_TIMEOUT_S = 10
EXIT_TIMEOUT_S = 5
OPENSSL_TIMEOUT_S = 20

OPENSSL_CONFIG = """[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
CN = LumKnowledge stand-in self-check
[ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature, keyCertSign
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
subjectAltName = IP:127.0.0.1, DNS:localhost
"""

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: %s" % what, flush=True)
    return condition


def make_certificate(directory):
    config = os.path.join(directory, "openssl.cnf")
    key = os.path.join(directory, "key.pem")
    cert = os.path.join(directory, "cert.pem")
    with open(config, "w", encoding="ascii") as config_file:
        config_file.write(OPENSSL_CONFIG)
    for arguments in (["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", key],
                      ["req", "-new", "-x509", "-key", key, "-out", cert, "-days", "1", "-sha256",
                       "-config", config]):
        subprocess.run(["openssl"] + arguments, check=True, capture_output=True, timeout=OPENSSL_TIMEOUT_S)
    return cert, key


class Standin:
    """One running stand-in, read line by line with a bound on every wait."""

    def __init__(self, arguments, control=True):
        self.process = subprocess.Popen([sys.executable, STANDIN] + arguments + (["--control"] if control else []),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ)
        self.pending = b""
        self.port = None

    def read_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not self.selector.select(remaining):
                return None
            data = os.read(self.process.stdout.fileno(), 65536)
            if not data:
                return None
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode("utf-8")

    def wait_listening(self):
        line = self.read_line(STARTUP_TIMEOUT_S)
        parts = (line or "").split(" ")
        if len(parts) == 3 and parts[0] == "LISTENING" and parts[1] == "127.0.0.1" and parts[2].isdigit():
            self.port = int(parts[2])
        return line

    def command(self, command):
        self.process.stdin.write(json.dumps(command).encode("utf-8") + b"\n")
        self.process.stdin.flush()
        line = self.read_line(ANSWER_TIMEOUT_S)
        return json.loads(line) if line is not None else {"ok": False, "error": "no answer"}

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.selector.close()
        self.process.stdout.close()
        if not self.process.stdin.closed:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass


def signed_headers(device="PC-7781", app="app1", erp="zhang.wei", tenant=CN_TENANT, key=CN_KEY,
                   language="zh_CN", timestamp=None, skip=()):
    """The library's headers in its order; an empty value is left out, as libcurl does."""
    timestamp = timestamp if timestamp is not None else str(int(time.time() * 1000))
    signature = hashlib.md5((device + app + erp + key + timestamp).encode("utf-8")).hexdigest()
    headers = [("Content-Type", "application/json"), ("X-DeviceUuid", device), ("X-Timestamp", timestamp),
               ("X-TenantCode", tenant), ("X-OS", "windows"), ("X-Language", language), ("X-thirdAppId", app),
               ("X-AppCode", "lum_plugin_knowledge"), ("X-erp", erp), ("X-SecHashCode", signature)]
    return [(name, value) for name, value in headers if value != "" and name not in skip]


def page_body(page_num=1, page_size=12, app="app1", tenant=CN_TENANT):
    return json.dumps({"categoryCode": app, "pageNum": page_num, "pageSize": page_size, "tenantCode": tenant},
                      separators=(",", ":"))


class Client:
    def __init__(self, port, cafile):
        self.port = port
        self.context = ssl.create_default_context(cafile=cafile)

    def open(self, timeout=ANSWER_TIMEOUT_S, context=None):
        return http.client.HTTPSConnection("127.0.0.1", self.port, context=context or self.context, timeout=timeout)

    def send(self, connection, headers, body, path=ENDPOINT, method="POST"):
        data = body.encode("utf-8")
        connection.putrequest(method, path, skip_accept_encoding=True)
        for name, value in headers:
            connection.putheader(name, value.encode("utf-8"))
        connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)

    def post(self, headers, body, path=ENDPOINT, timeout=ANSWER_TIMEOUT_S):
        """(status, response headers, body bytes, seconds taken) of one request on a new connection."""
        started = time.monotonic()
        connection = self.open(timeout)
        try:
            self.send(connection, headers, body, path)
            response = connection.getresponse()
            data = response.read()
            return response.status, response.headers, data, time.monotonic() - started
        finally:
            connection.close()

    def post_json(self, headers, body, path=ENDPOINT):
        status, response_headers, data, _ = self.post(headers, body, path)
        return status, response_headers, json.loads(data.decode("utf-8"))


def request_bytes(headers, body, path=ENDPOINT):
    data = body.encode("utf-8")
    lines = ["POST %s HTTP/1.1" % path, "Host: 127.0.0.1"] + ["%s: %s" % header for header in headers]
    return ("\r\n".join(lines + ["Content-Length: %d" % len(data), "", ""])).encode("utf-8") + data


def raw_exchange(port, context, request):
    """One request over TLS driven by hand on a plain socket, so that a TCP reset shows as such rather than as
    an end of file: returns (what was received, "reset" | "eof" | "close_notify" | "timeout")."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname="127.0.0.1")
    received = b""
    handshaken = False
    with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_TIMEOUT_S) as raw:
        while True:
            try:
                if not handshaken:
                    tls.do_handshake()
                    handshaken = True
                if request:
                    tls.write(request)
                    request = b""
                while True:
                    received += tls.read(65536)
            except ssl.SSLWantReadError:
                pass
            except ssl.SSLZeroReturnError:
                return received, "close_notify"
            try:
                raw.sendall(outgoing.read())
            except (ConnectionResetError, BrokenPipeError):
                return received, "reset"
            try:
                data = raw.recv(65536)
            except ConnectionResetError:
                return received, "reset"
            except TimeoutError:
                return received, "timeout"
            if not data:
                return received, "eof"
            incoming.write(data)


def check_normal_service(standin, client, articles):
    status, headers, reply = client.post_json(signed_headers(), page_body(1, 12))
    check(status == 200, "a signed request answers HTTP 200")
    check(headers.get("Content-Type") == "application/json; charset=utf-8", "the reply is UTF-8 JSON")
    content = reply.get("content", {})
    check(reply.get("code") == 0 and reply.get("message") == "success", "a signed request succeeds: %s" % reply)
    check(content.get("pageCount") == math.ceil(len(articles) / 12), "pageCount covers every article")
    check([item["title"] for item in content.get("list", [])] == [a["title_zh"] for a in articles[:12]],
          "page 1 in Chinese lists the first twelve Chinese titles")
    check(content.get("list", [{}])[0].get("urlLink") == "https://help.example.com/article/%s?lang=zh_CN"
          % articles[0]["id"], "an article links to its own page in the request's language")
    check(content.get("seeMoreUrl") == "https://help.example.com/knowledge?category=app1&lang=zh_CN",
          "seeMoreUrl names the category and the language")

    last_page = math.ceil(len(articles) / 12)
    _, _, reply = client.post_json(signed_headers(language="en_US"), page_body(last_page, 12))
    check([item["title"] for item in reply["content"]["list"]]
          == [a["title_en"] for a in articles[(last_page - 1) * 12:]], "the last page in English holds the rest")
    _, _, reply = client.post_json(signed_headers(), page_body(last_page + 1, 12))
    check(reply["code"] == 0 and reply["content"]["list"] == [] and reply["content"]["pageCount"] == last_page,
          "a page beyond the last is empty and keeps pageCount")

    _, _, reply = client.post_json(signed_headers(key="ffffffffffffffffffffffffffffffff"), page_body())
    check(reply == {"code": 1001, "message": "Invalid signature"}, "a wrong key is an invalid signature")
    _, _, reply = client.post_json(signed_headers(erp="", tenant=TH_TENANT, key=""), page_body(tenant=TH_TENANT))
    check(reply["code"] == 0, "a missing X-erp counts as empty and an empty configured key signs with nothing")
    _, _, reply = client.post_json(signed_headers(tenant="XX.OTHER", key=""), page_body(tenant="XX.OTHER"))
    check(reply["code"] == 0, "an unknown tenant signs with the empty key")
    _, _, reply = client.post_json(signed_headers(tenant="XX.OTHER", key=CN_KEY), page_body(tenant="XX.OTHER"))
    check(reply["code"] == 1001, "an unknown tenant does not borrow another tenant's key")
    lower = [(name.lower(), value) for name, value in signed_headers()]
    _, _, reply = client.post_json(lower, page_body())
    check(reply["code"] == 0, "header names are matched case-insensitively")

    status, _, reply = client.post_json(signed_headers(), page_body(), path="/rest/v1/other")
    check(status == 404 and reply == {"code": 404, "message": "Not found"}, "another path is 404 with an envelope")


def check_validation(client):
    stale = signed_headers()
    bad_headers = {
        "no timestamp": signed_headers(skip=("X-Timestamp",)),
        "timestamp in seconds": signed_headers(timestamp="1700000000"),
        "timestamp not digits": signed_headers(timestamp="17000000000x0"),
        "other OS": [(n, "linux" if n == "X-OS" else v) for n, v in stale],
        "other app code": [(n, "other" if n == "X-AppCode" else v) for n, v in stale],
        "other language": signed_headers(language="fr_FR"),
        "form content type": [(n, "application/x-www-form-urlencoded" if n == "Content-Type" else v)
                              for n, v in stale],
    }
    for name, headers in bad_headers.items():
        _, _, reply = client.post_json(headers, page_body())
        check(reply.get("code") == 1002 and reply.get("message"), "%s is rejected with 1002: %s" % (name, reply))
    bad_bodies = {
        "body not JSON": "pageNum=1",
        "body an array": "[1]",
        "page 0": page_body(0, 12),
        "page size 0": page_body(1, 0),
        "page size as text": '{"categoryCode":"app1","pageNum":1,"pageSize":"12","tenantCode":"CN.NORR.GROUP"}',
        "page as float": '{"categoryCode":"app1","pageNum":1.0,"pageSize":12,"tenantCode":"CN.NORR.GROUP"}',
        "tenant differs from header": page_body(tenant=TH_TENANT),
        "category differs from header": page_body(app="app2"),
        "category missing": '{"pageNum":1,"pageSize":12,"tenantCode":"CN.NORR.GROUP"}',
    }
    for name, body in bad_bodies.items():
        _, _, reply = client.post_json(signed_headers(), body)
        check(reply.get("code") == 1002 and reply.get("message"), "%s is rejected with 1002: %s" % (name, reply))


def check_record(standin, client):
    scripted(standin, [{"json": 1}])
    check(standin.command({"cmd": "clear"}) == {"ok": True}, "clear answers ok")
    check(standin.command({"cmd": "requests"}) == {"ok": True, "requests": []}, "clear forgets the requests")
    good = signed_headers(device="设备-1")
    reply = json.loads(client.post(good, page_body())[2])
    check(isinstance(reply, dict) and reply.get("code") == 0, "clear forgets the scripted replies")
    client.post(signed_headers(key="00000000000000000000000000000000"), page_body(2, 5))
    answer = standin.command({"cmd": "requests"})
    recorded = answer.get("requests", [])
    if not check(answer.get("ok") and len(recorded) == 2, "both requests are recorded: %s" % answer):
        return
    first, second = recorded
    check(first["method"] == "POST" and first["path"] == ENDPOINT, "the method and path are recorded")
    names = [name for name, _ in first["headers"]]
    check(names == ["Host"] + [name for name, _ in good] + ["Content-Length"],
          "headers are recorded in wire order: %s" % names)
    check(["X-DeviceUuid", "设备-1"] in first["headers"], "a UTF-8 header value is recorded as text")
    check(first["body"] == page_body() and second["body"] == page_body(2, 5), "the raw bodies are recorded")
    check(first["signature_valid"] is True and second["signature_valid"] is False, "signature_valid tells them apart")


def scripted(standin, replies):
    answer = standin.command({"cmd": "script", "replies": replies})
    check(answer.get("ok") is True, "the script is accepted: %s" % answer)


def check_scripted_replies(standin, client, port):
    body = page_body()
    scripted(standin, [{"json": {"code": 7, "message": "later"}, "status": 503}])
    status, _, reply = client.post_json(signed_headers(), body)
    check(status == 503 and reply == {"code": 7, "message": "later"}, "json sends that value with its status")

    scripted(standin, [{"body": "<html>oops</html>", "status": 500, "content_type": "text/html"}])
    status, headers, data, _ = client.post(signed_headers(), body)
    check(status == 500 and data == b"<html>oops</html>" and headers.get("Content-Type") == "text/html",
          "body sends raw text with its status and type")

    envelope = {"pageCount": 3, "list": [{"title": "T", "urlLink": "https://help.example.com/a"}],
                "seeMoreUrl": "https://help.example.com/more"}
    scripted(standin, [{"envelope": envelope}])
    _, _, reply = client.post_json(signed_headers(), body)
    check(reply == {"code": 0, "message": "success", "content": envelope}, "envelope wraps the content")

    scripted(standin, [{"json": 1}, {"json": 2}])
    client.post(signed_headers(), body, path="/elsewhere")
    first = client.post_json(signed_headers(), body)[2]
    second = client.post_json(signed_headers(), body)[2]
    third = client.post_json(signed_headers(), body)[2]
    check((first, second, third.get("code")) == (1, 2, 0),
          "replies are played in order, only at the endpoint, then the normal answer returns")

    scripted(standin, [{"action": "drop"}])
    received, ending = raw_exchange(port, client.context, request_bytes(signed_headers(), body))
    # A close with the request's last bytes still unread reaches the client as a reset: no answer either way.
    check(received == b"" and ending in ("eof", "reset"),
          "drop closes without an answer (%r, %s)" % (received, ending))

    scripted(standin, [{"action": "reset_mid_body"}])
    received, ending = raw_exchange(port, client.context, request_bytes(signed_headers(), body))
    head, _, partial = received.partition(b"\r\n\r\n")
    check(head.startswith(b"HTTP/1.1 200") and b"\r\nContent-Length: 1000" in head and len(partial) == 100
          and ending == "reset", "reset_mid_body promises 1000 bytes, sends 100, then resets (%r, %d bytes, %s)"
          % (head, len(partial), ending))

    scripted(standin, [{"action": "drip", "interval_ms": 30, "chunk": 200}])
    status, _, data, seconds = client.post(signed_headers(), body)
    pieces = math.ceil(len(data) / 200)
    check(status == 200 and json.loads(data)["code"] == 0, "drip delivers the normal reply whole")
    check(pieces >= 3 and seconds >= (pieces - 1) * 0.03 * 0.9, "drip spaces out %d pieces (%.3f s)"
          % (pieces, seconds))

    total = 300000
    scripted(standin, [{"action": "oversize", "bytes": total, "chunked": False},
                       {"action": "oversize", "bytes": total, "chunked": True}])
    status, headers, data, _ = client.post(signed_headers(), body)
    check(headers.get("Content-Length") == str(total) and len(data) == total, "oversize sends exactly its size")
    check(data.startswith(b'{"code":0,"content":"xxx') and json.loads(data)["code"] == 0,
          "oversize filler looks like the service's JSON")
    status, headers, data, _ = client.post(signed_headers(), body)
    check(headers.get("Transfer-Encoding") == "chunked" and headers.get("Content-Length") is None
          and len(data) == total, "chunked oversize streams the same size without a length")

    scripted(standin, [{"action": "oversize", "bytes": 64 * 1024 * 1024, "chunked": True}])
    connection = client.open()
    try:
        client.send(connection, signed_headers(), body)
        response = connection.getresponse()
        check(len(response.read(100000)) == 100000, "a huge oversize reply streams")
    finally:
        connection.close()

    standin.command({"cmd": "clear"})
    scripted(standin, [{"action": "never"}])
    started = time.monotonic()
    try:
        client.post(signed_headers(), body, timeout=1)
        check(False, "never sends no answer")
    except TimeoutError:
        check(time.monotonic() - started >= 0.9, "never holds the connection until the client gives up")
    check(len(standin.command({"cmd": "requests"})["requests"]) == 1, "a request that gets no answer is recorded")

    location = "https://127.0.0.1:%d/elsewhere" % port
    scripted(standin, [{"action": "redirect", "location": location}])
    status, headers, _, _ = client.post(signed_headers(), body)
    check(status == 302 and headers.get("Location") == location, "redirect answers 302 with the location")

    scripted(standin, [{"action": "normal", "delay_ms": 300}])
    status, _, data, seconds = client.post(signed_headers(), body)
    check(json.loads(data)["code"] == 0 and seconds >= 0.3, "normal after delay_ms answers as usual, later")

    for name, reply in (("unknown action", {"action": "explode"}), ("two payloads", {"json": 1, "body": "x"}),
                        ("nothing to send", {"delay_ms": 5}), ("oversize without size", {"action": "oversize"})):
        answer = standin.command({"cmd": "script", "replies": [{"json": 1}, reply]})
        check(answer.get("ok") is False and answer.get("error"), "a script with %s is refused" % name)
    check(client.post_json(signed_headers(), body)[2]["code"] == 0, "a refused script queues nothing")


def check_articles(standin, client, articles):
    check(standin.command({"cmd": "set_articles", "count": 5}) == {"ok": True, "count": 5}, "set_articles count")
    _, _, reply = client.post_json(signed_headers(), page_body(3, 2))
    check(reply["content"]["pageCount"] == 3 and [i["title"] for i in reply["content"]["list"]] == ["文章 5"]
          and reply["content"]["list"][0]["urlLink"].startswith("https://help.example.com/article/1005?"),
          "generated articles page with the request's page size")
    standin.command({"cmd": "set_articles", "count": 0})
    _, _, reply = client.post_json(signed_headers(), page_body())
    check(reply["code"] == 0 and reply["content"]["pageCount"] == 0 and reply["content"]["list"] == [],
          "no articles give pageCount 0")
    own = [{"id": "x1", "title_zh": "自定", "title_en": "Own"}]
    check(standin.command({"cmd": "set_articles", "articles": own})["ok"], "set_articles with a list")
    _, _, reply = client.post_json(signed_headers(language="en_US"), page_body())
    check([i["title"] for i in reply["content"]["list"]] == ["Own"], "explicit articles are served")
    check(standin.command({"cmd": "set_articles", "articles": [{"id": 1}]})["ok"] is False,
          "malformed articles are refused")
    check(standin.command({"cmd": "reset_articles"}) == {"ok": True, "count": len(articles)}, "reset_articles")
    _, _, reply = client.post_json(signed_headers(), page_body(1, 100))
    check(len(reply["content"]["list"]) == len(articles), "reset_articles brings the data file back")


def wait_for_no_open_connection(standin, bound_s=5.0):
    """The stand-in counts a connection as open until it has read the close, which on a loaded machine can come
    after the next check has started: the earlier checks' connections are waited for first."""
    deadline = time.monotonic() + bound_s
    while standin.command({"cmd": "connections"}).get("open") != 0 and time.monotonic() < deadline:
        time.sleep(0.02)


def check_keep_alive(standin, client):
    """Requests share a connection until a reply or the idle time-out closes it; the counts say so."""
    wait_for_no_open_connection(standin)
    check(standin.command({"cmd": "clear"}) == {"ok": True}, "clear answers ok")
    connection = client.open()
    try:
        for _ in range(3):
            client.send(connection, signed_headers(), page_body())
            response = connection.getresponse()
            response.read()
            check(response.status == 200 and not response.will_close, "a normal answer keeps the connection")
        counts = standin.command({"cmd": "connections"})
        check(counts.get("accepted") == 1 and counts.get("handshakes") == 1 and counts.get("open") == 1,
              "three requests on one connection are counted as one: %r" % counts)
        ids = [request["connection"] for request in standin.command({"cmd": "requests"})["requests"]]
        check(len(ids) == 3 and len(set(ids)) == 1, "the requests record the connection that carried them")

        scripted(standin, [{"action": "normal", "connection_close": True}])
        client.send(connection, signed_headers(), page_body())
        response = connection.getresponse()
        response.read()
        check(response.getheader("Connection") == "close" and response.will_close,
              "connection_close sends Connection: close")
    finally:
        connection.close()

    check(standin.command({"cmd": "set_idle_timeout", "ms": 300}).get("ok") is True, "set_idle_timeout answers ok")
    check(standin.command({"cmd": "set_idle_timeout", "ms": 0}).get("ok") is False, "an idle time-out of 0 is refused")
    idle = client.open()
    try:
        client.send(idle, signed_headers(), page_body())
        idle.getresponse().read()
        idle.sock.settimeout(ANSWER_TIMEOUT_S)
        started = time.monotonic()
        try:
            closed = idle.sock.recv(1) == b""
        except socket.timeout:
            closed = False
        except (OSError, ssl.SSLError):
            closed = True  # an end without close_notify is a close as well
        check(closed and time.monotonic() - started < ANSWER_TIMEOUT_S / 2,
              "an idle connection is closed after the idle time-out")
    finally:
        idle.close()
        standin.command({"cmd": "set_idle_timeout", "ms": 30000})
    check(standin.command({"cmd": "clear"}) == {"ok": True}, "clear answers ok")
    counts = standin.command({"cmd": "connections"})
    check(counts.get("accepted") == 0 and counts.get("handshakes") == 0, "clear counts connections from 0 again")


def check_bad_commands(standin):
    standin.process.stdin.write(b"this is not json\n")
    standin.process.stdin.flush()
    line = standin.read_line(ANSWER_TIMEOUT_S)
    check(line is not None and json.loads(line).get("ok") is False, "a line that is not JSON is refused")
    check(standin.command({"cmd": "fly"}).get("ok") is False, "an unknown command is refused")


def main():
    directory = tempfile.mkdtemp(prefix="lum-standin-check-")
    standins = []
    try:
        cert, key = make_certificate(directory)
        with open(DATA_FILE, encoding="utf-8") as data_file:
            articles = json.load(data_file)["articles"]
        standin = Standin(["--cert", cert, "--key", key, "--quiet", "--signing-key", "%s=%s" % (CN_TENANT, CN_KEY),
                           "--signing-key", "%s=" % TH_TENANT])
        standins.append(standin)
        line = standin.wait_listening()
        if not check(standin.port, "the stand-in says LISTENING 127.0.0.1 <port>, got %r" % line):
            return 1
        client = Client(standin.port, cert)

        check_normal_service(standin, client, articles)
        check_validation(client)
        check_record(standin, client)
        check_scripted_replies(standin, client, standin.port)
        check_articles(standin, client, articles)
        check_keep_alive(standin, client)
        check_bad_commands(standin)

        untrusting = ssl.create_default_context()
        try:
            client.open(context=untrusting).connect()
            check(False, "a client that does not trust the certificate is refused")
        except ssl.SSLCertVerificationError:
            pass
        check(client.post_json(signed_headers(), page_body())[2]["code"] == 0,
              "the server goes on after a client rejected its certificate")

        waiting = client.open()
        scripted(standin, [{"action": "never"}])
        client.send(waiting, signed_headers(), page_body())
        check(standin.command({"cmd": "quit"}) == {"ok": True}, "quit answers ok")
        try:
            check(standin.process.wait(EXIT_TIMEOUT_S) == 0, "quit exits with 0")
        except subprocess.TimeoutExpired:
            check(False, "quit exits even while a connection waits for an answer")
        waiting.close()

        eof = Standin(["--cert", cert, "--key", key, "--quiet"])
        standins.append(eof)
        check(eof.wait_listening() and eof.port, "a second stand-in starts")
        eof.process.stdin.close()
        try:
            check(eof.process.wait(EXIT_TIMEOUT_S) == 0, "the end of stdin stops the stand-in cleanly")
        except subprocess.TimeoutExpired:
            check(False, "the end of stdin stops the stand-in")

        strict = Standin(["--cert", cert, "--key", key, "--quiet", "--max-clock-skew-ms", "60000"], control=False)
        standins.append(strict)
        check(strict.wait_listening() and strict.port, "a stand-in without control starts")
        strict_client = Client(strict.port, cert)
        _, _, reply = strict_client.post_json(signed_headers(timestamp="1700000000000", key=""), page_body())
        check(reply.get("code") == 1002, "an old timestamp is refused when the clock skew is bounded")
        _, _, reply = strict_client.post_json(signed_headers(key=""), page_body())
        check(reply.get("code") == 0, "a current timestamp passes the clock-skew bound")
        strict.process.send_signal(signal.SIGTERM)
        try:
            check(strict.process.wait(EXIT_TIMEOUT_S) == 0, "SIGTERM stops the stand-in cleanly")
        except subprocess.TimeoutExpired:
            check(False, "SIGTERM stops the stand-in")

        wide = subprocess.run([sys.executable, STANDIN, "--cert", cert, "--key", key, "--host", "0.0.0.0"],
                              capture_output=True, timeout=STARTUP_TIMEOUT_S, stdin=subprocess.DEVNULL)
        check(wide.returncode != 0 and b"LISTENING" not in wide.stdout, "any host but 127.0.0.1 is refused")
    except Exception as error:  # noqa: BLE001 - any surprise is a failed check, reported with its cause
        traceback.print_exc()
        check(False, "unexpected %s: %s" % (type(error).__name__, error))
    finally:
        for standin in standins:
            standin.stop()
        shutil.rmtree(directory, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("stand-in self-check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
