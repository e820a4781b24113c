#!/usr/bin/env python3
"""Stand-in of the knowledge service for the panel's tests and the demo: an HTTPS server on 127.0.0.1 that
answers article-list requests as the real service does and, with --control, can be scripted over stdin."""

import argparse
import hashlib
import http
import http.server
import json
import os
import re
import select
import signal
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import traceback
import urllib.parse
from collections import deque

try:
    import fcntl
    import termios
except ImportError:  # not on POSIX: the reset is then sent without waiting for the body to leave
    fcntl = termios = None

ENDPOINT_PATH = "/rest/v1/knowledgeStore/getListKnowledgeStore"
ONLY_HOST = "127.0.0.1"
APP_CODE = "lum_plugin_knowledge"
OS_NAME = "windows"
LANGUAGES = ("zh_CN", "en_US")
HELP_SITE = "https://help.example.com"
DEFAULT_DATA_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample_articles.json")

CODE_SUCCESS = 0
CODE_INVALID_SIGNATURE = 1001
CODE_INVALID_REQUEST = 1002

JSON_CONTENT_TYPE = "application/json; charset=utf-8"
TEXT_CONTENT_TYPE = "text/plain; charset=utf-8"

TIMESTAMP_DIGITS = 13
MAX_REQUEST_BODY_BYTES = 1024 * 1024
HANDSHAKE_TIMEOUT_S = 10
# An idle keep-alive connection is closed after this, as a real service's front end does; --idle-timeout-ms and
# the set_idle_timeout command change it.
DEFAULT_IDLE_TIMEOUT_MS = 30000
POLL_INTERVAL_S = 0.2
STREAM_PIECE_BYTES = 64 * 1024
RESET_DECLARED_LENGTH = 1000
RESET_SENT_BYTES = 100
SEND_DRAIN_TIMEOUT_S = 1
SEND_DRAIN_POLL_S = 0.005
DEFAULT_DRIP_INTERVAL_MS = 200
DEFAULT_DRIP_CHUNK_BYTES = 16
DEFAULT_REDIRECT_STATUS = 302
FILLER_HEAD = b'{"code":0,"content":"'
FILLER_TAIL = b'"}'

ACTIONS = ("drop", "reset_mid_body", "drip", "oversize", "never", "redirect", "normal")
PAYLOAD_KEYS = ("json", "body", "envelope")
REPLY_KEYS = frozenset(PAYLOAD_KEYS + ("action", "delay_ms", "status", "content_type", "interval_ms", "chunk",
                                      "bytes", "chunked", "location", "connection_close", "unasked"))
UNASKED_KEYS = frozenset(("after_ms", "status", "body", "connection_close"))


def write_fd(fd, text):
    """Writes straight to a descriptor: buffered sys.stdout/sys.stderr can abort the interpreter at exit
    when a daemon thread still holds their lock."""
    data = text.encode("utf-8")
    while data:
        try:
            written = os.write(fd, data)
        except InterruptedError:
            continue
        data = data[written:]


class Log:
    """Request log on stderr; stdout carries only the LISTENING line and the control answers."""

    quiet = False
    _lock = threading.Lock()

    @classmethod
    def info(cls, text):
        if not cls.quiet:
            cls.always(text)

    @classmethod
    def always(cls, text):
        with cls._lock:
            try:
                write_fd(2, "standin: %s\n" % text)
            except OSError:
                pass


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def is_number(value):
    return (isinstance(value, (int, float))) and not isinstance(value, bool)


def compact_json(value, ascii_only=False):
    return json.dumps(value, ensure_ascii=ascii_only, separators=(",", ":"))


def check_articles(articles):
    """Returns the articles as a list of plain dicts, or raises ValueError saying what is wrong."""
    if not isinstance(articles, list):
        raise ValueError("articles must be a list")
    checked = []
    for index, article in enumerate(articles):
        if not isinstance(article, dict):
            raise ValueError("article %d is not an object" % index)
        for key in ("id", "title_zh", "title_en"):
            if not isinstance(article.get(key), str):
                raise ValueError("article %d needs a string %s" % (index, key))
        checked.append({"id": article["id"], "title_zh": article["title_zh"], "title_en": article["title_en"]})
    return checked


def generated_articles(count):
    return [{"id": str(1000 + i), "title_zh": "文章 %d" % i, "title_en": "Article %d" % i}
            for i in range(1, count + 1)]


def load_articles(path):
    with open(path, encoding="utf-8") as data_file:
        document = json.load(data_file)
    if not isinstance(document, dict):
        raise ValueError("the data file must hold an object with an articles list")
    return check_articles(document.get("articles"))


def check_reply(reply):
    """Raises ValueError if a scripted reply cannot be played, so that a test hears of it at once."""
    if not isinstance(reply, dict):
        raise ValueError("a reply must be an object")
    unknown = sorted(set(reply) - REPLY_KEYS)
    if unknown:
        raise ValueError("unknown reply field(s): %s" % ", ".join(unknown))
    payloads = [key for key in PAYLOAD_KEYS if key in reply]
    action = reply.get("action")
    if len(payloads) > 1:
        raise ValueError("a reply takes only one of json, body and envelope")
    if action is None and not payloads:
        raise ValueError("a reply needs one of json, body, envelope or action")
    if action is not None and action not in ACTIONS:
        raise ValueError("unknown action %r" % (action,))
    if payloads and action not in (None, "drip"):
        raise ValueError("action %s takes no json, body or envelope" % action)
    if "delay_ms" in reply and not (is_number(reply["delay_ms"]) and reply["delay_ms"] >= 0):
        raise ValueError("delay_ms must be a number of at least 0")
    if "status" in reply and not (is_int(reply["status"]) and 100 <= reply["status"] <= 599):
        raise ValueError("status must be an HTTP status code")
    if "body" in reply and not isinstance(reply["body"], str):
        raise ValueError("body must be a string")
    if "content_type" in reply and not isinstance(reply["content_type"], str):
        raise ValueError("content_type must be a string")
    if "envelope" in reply and not isinstance(reply["envelope"], dict):
        raise ValueError("envelope must be an object")
    if "connection_close" in reply and not isinstance(reply["connection_close"], bool):
        raise ValueError("connection_close must be true or false")
    if "unasked" in reply:
        unasked = reply["unasked"]
        if not isinstance(unasked, dict) or set(unasked) - UNASKED_KEYS:
            raise ValueError("unasked is an object of %s" % ", ".join(sorted(UNASKED_KEYS)))
        if not (is_number(unasked.get("after_ms", 0)) and unasked.get("after_ms", 0) >= 0):
            raise ValueError("unasked after_ms must be a number of at least 0")
        if not (is_int(unasked.get("status", 200)) and 100 <= unasked.get("status", 200) <= 599):
            raise ValueError("unasked status must be an HTTP status code")
        if not isinstance(unasked.get("body", ""), str):
            raise ValueError("unasked body must be a string")
        if action not in (None, "normal"):
            raise ValueError("unasked follows a reply that keeps the connection")
    if action == "drip":
        if "interval_ms" in reply and not (is_number(reply["interval_ms"]) and reply["interval_ms"] >= 0):
            raise ValueError("interval_ms must be a number of at least 0")
        if "chunk" in reply and not (is_int(reply["chunk"]) and reply["chunk"] >= 1):
            raise ValueError("chunk must be a byte count of at least 1")
    if action == "oversize":
        if not (is_int(reply.get("bytes")) and reply["bytes"] >= 1):
            raise ValueError("oversize needs bytes, a count of at least 1")
        if "chunked" in reply and not isinstance(reply["chunked"], bool):
            raise ValueError("chunked must be true or false")
    if action == "redirect":
        if not isinstance(reply.get("location"), str):
            raise ValueError("redirect needs a location")
        if "status" in reply and not 300 <= reply["status"] <= 399:
            raise ValueError("a redirect status must be 3xx")


def filler_piece(total, start, end):
    """Bytes start..end of a reply of total bytes that looks like JSON: {"code":0,"content":"xxx...x"}."""
    piece = bytearray(b"x" * (end - start))
    head = FILLER_HEAD[:total]
    for index in range(start, min(end, len(head))):
        piece[index - start] = head[index]
    tail_start = total - len(FILLER_TAIL) if total >= len(FILLER_HEAD) + len(FILLER_TAIL) else total
    for index in range(max(start, tail_start), end):
        piece[index - start] = FILLER_TAIL[index - tail_start]
    return bytes(piece)


class StandinState:
    """What the handler threads and the control reader share. Everything mutable is guarded by lock;
    stop is an Event, safe on its own; signing keys and the clock-skew bound never change after start."""

    def __init__(self, articles, signing_keys, max_clock_skew_ms, idle_timeout_ms):
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.signing_keys = signing_keys
        self.max_clock_skew_ms = max_clock_skew_ms
        self.data_articles = articles
        self.articles = list(articles)  # guarded by lock
        self.replies = deque()  # guarded by lock
        self.requests = []  # guarded by lock
        self.idle_timeout_ms = idle_timeout_ms  # guarded by lock
        # TCP connections accepted and TLS handshakes completed since the start or the last clear; the
        # connections open now; the id of the last connection (ids are never reused). All guarded by lock.
        self.accepted = 0
        self.handshakes = 0
        # Of the handshakes, those that resumed an earlier TLS session (abbreviated, without the certificate).
        self.resumed = 0
        self.open = 0
        self.last_connection_id = 0
        # Answers written unasked onto idle connections (the "unasked" field of a reply). Guarded by lock.
        self.unasked_sent = 0

    def connection_accepted(self):
        with self.lock:
            self.accepted += 1
            self.open += 1

    def handshake_completed(self, resumed):
        """Returns the new connection's id."""
        with self.lock:
            self.handshakes += 1
            if resumed:
                self.resumed += 1
            self.last_connection_id += 1
            return self.last_connection_id

    def connection_closed(self):
        with self.lock:
            self.open -= 1

    def idle_timeout_s(self):
        with self.lock:
            return self.idle_timeout_ms / 1000

    def record(self, entry, consume_reply):
        """Records a request and takes the scripted reply meant for it in one step, so that a test that saw
        the reply always finds the request recorded."""
        with self.lock:
            self.requests.append(entry)
            reply = self.replies.popleft() if consume_reply and self.replies else None
            return reply, list(self.articles)


def header_value(headers, name):
    """First value of a header (raw bytes), matched case-insensitively; None if absent."""
    wanted = name.lower()
    for header_name, value in headers:
        if header_name.lower() == wanted:
            return value
    return None


def expected_signature(headers, signing_keys):
    def text(name):
        return header_value(headers, name) or b""

    tenant = text("X-TenantCode").decode("utf-8", "replace")
    key = signing_keys.get(tenant, "")
    material = (text("X-DeviceUuid") + text("X-thirdAppId") + text("X-erp") + key.encode("utf-8")
                + text("X-Timestamp"))
    return hashlib.md5(material, usedforsecurity=False).hexdigest()


def check_headers(headers, max_clock_skew_ms):
    """Returns what is wrong with the request headers, or None."""
    timestamp = header_value(headers, "X-Timestamp")
    if timestamp is None:
        return "X-Timestamp is missing"
    if not re.fullmatch(rb"[0-9]{%d}" % TIMESTAMP_DIGITS, timestamp):
        return "X-Timestamp must be %d decimal digits (milliseconds since the epoch)" % TIMESTAMP_DIGITS
    if max_clock_skew_ms > 0 and abs(time.time() * 1000 - int(timestamp)) > max_clock_skew_ms:
        return "X-Timestamp is too far from the server clock"
    if header_value(headers, "X-OS") != OS_NAME.encode():
        return "X-OS must be windows"
    if header_value(headers, "X-AppCode") != APP_CODE.encode():
        return "X-AppCode must be lum_plugin_knowledge"
    language = header_value(headers, "X-Language")
    if language is None or language.decode("latin-1") not in LANGUAGES:
        return "X-Language must be zh_CN or en_US"
    content_type = header_value(headers, "Content-Type") or b""
    if content_type.split(b";")[0].strip().lower() != b"application/json":
        return "Content-Type must be application/json"
    return None


def check_body(body, headers):
    """Returns (parsed body, None) or (None, what is wrong)."""
    try:
        document = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None, "body is not a JSON object"
    if not isinstance(document, dict):
        return None, "body is not a JSON object"
    for key in ("pageNum", "pageSize"):
        if not (is_int(document.get(key)) and document[key] >= 1):
            return None, "%s must be an integer of at least 1" % key
    for key, header in (("tenantCode", "X-TenantCode"), ("categoryCode", "X-thirdAppId")):
        value = document.get(key)
        if not isinstance(value, str):
            return None, "%s is missing" % key
        if value.encode("utf-8") != (header_value(headers, header) or b""):
            return None, "%s must equal the %s header" % (key, header)
    return document, None


def normal_reply(headers, body, signature_valid, articles, max_clock_skew_ms):
    """The JSON answer of the real service to one request."""
    problem = check_headers(headers, max_clock_skew_ms)
    if problem:
        return {"code": CODE_INVALID_REQUEST, "message": problem}
    if not signature_valid:
        return {"code": CODE_INVALID_SIGNATURE, "message": "Invalid signature"}
    document, problem = check_body(body, headers)
    if problem:
        return {"code": CODE_INVALID_REQUEST, "message": problem}
    language = header_value(headers, "X-Language").decode("latin-1")
    title_key = "title_zh" if language == "zh_CN" else "title_en"
    page_num, page_size = document["pageNum"], document["pageSize"]
    page = articles[(page_num - 1) * page_size:page_num * page_size]
    quoted_language = urllib.parse.quote(language, safe="")
    query = urllib.parse.urlencode({"category": document["categoryCode"], "lang": language})
    return {
        "code": CODE_SUCCESS,
        "message": "success",
        "content": {
            "pageCount": (len(articles) + page_size - 1) // page_size,
            "seeMoreUrl": "%s/knowledge?%s" % (HELP_SITE, query),
            "list": [{"title": article[title_key],
                      "urlLink": "%s/article/%s?lang=%s" % (HELP_SITE, urllib.parse.quote(article["id"], safe=""),
                                                           quoted_language)}
                     for article in page],
        },
    }


class KnowledgeHandler(http.server.BaseHTTPRequestHandler):
    """Serves one connection, HTTP/1.1 with keep-alive: request after request until the client closes, a reply
    closes, or the connection has been idle for the idle time-out."""

    protocol_version = "HTTP/1.1"
    server_version = "LumKnowledgeStandin/1.0"

    def __init__(self, request, client_address, server, connection_id):
        # Set before the base class's constructor, which serves the whole connection.
        self.connection_id = connection_id
        self.timeout = server.state.idle_timeout_s()
        super().__init__(request, client_address, server)

    def handle_one_request(self):
        # The wait for the next request is the idle time; a changed time-out reaches kept connections too.
        self.connection.settimeout(self.server.state.idle_timeout_s())
        super().handle_one_request()

    def version_string(self):
        return self.server_version

    def log_message(self, message_format, *args):
        Log.info("%s - %s" % (self.address_string(), message_format % args))

    def do_POST(self):
        self.serve()

    do_GET = do_PUT = do_DELETE = do_PATCH = do_POST

    def serve(self):
        state = self.server.state
        body = self.read_body()
        if body is None:
            return
        headers = [(name, str(value).encode("latin-1", "replace")) for name, value in self.headers.items()]
        signature_valid = header_value(headers, "X-SecHashCode") == \
            expected_signature(headers, state.signing_keys).encode("ascii")
        path = urllib.parse.urlsplit(self.path).path
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[name, value.decode("utf-8", "replace")] for name, value in headers],
            "body": body.decode("utf-8", "replace"),
            "signature_valid": signature_valid,
            "connection": self.connection_id,
        }
        at_endpoint = path == ENDPOINT_PATH
        reply, articles = state.record(entry, consume_reply=at_endpoint)
        if not at_endpoint:
            self.send_json(404, {"code": 404, "message": "Not found"})
            return
        if reply is None:
            reply = {"action": "normal"}
        delay_ms = reply.get("delay_ms", 0)
        if delay_ms and state.stop.wait(delay_ms / 1000):
            self.close_connection = True
            return

        def default_reply():
            if self.command != "POST":
                return 405, {"code": 405, "message": "Method not allowed"}
            return 200, normal_reply(headers, body, signature_valid, articles, state.max_clock_skew_ms)

        self.play(reply, default_reply)

    def play(self, reply, default_reply):
        action = reply.get("action")
        self.close_after_reply = reply.get("connection_close", False)
        if action == "drop":
            self.close_connection = True
        elif action == "reset_mid_body":
            self.reset_mid_body(compact_json(default_reply()[1]).encode("utf-8"))
        elif action == "drip":
            status, content_type, data = self.payload(reply, default_reply)
            self.drip(status, content_type, data, reply.get("interval_ms", DEFAULT_DRIP_INTERVAL_MS),
                      reply.get("chunk", DEFAULT_DRIP_CHUNK_BYTES))
        elif action == "oversize":
            self.oversize(reply["bytes"], reply.get("chunked", False))
        elif action == "never":
            self.never()
        elif action == "redirect":
            self.send_response(reply.get("status", DEFAULT_REDIRECT_STATUS))
            self.send_header("Location", reply["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            status, content_type, data = self.payload(reply, default_reply)
            self.send_bytes(status, content_type, data)
            if "unasked" in reply:
                self.send_unasked(reply["unasked"])
        if self.close_after_reply:
            self.close_connection = True

    def send_unasked(self, unasked):
        """Writes an answer that no request asked for onto the connection once it has been idle for after_ms, as
        a front end does that answers an idle kept connection with 408 and closes it."""
        self.wfile.flush()
        if self.server.state.stop.wait(unasked.get("after_ms", 0) / 1000):
            return
        data = unasked.get("body", "").encode("utf-8")
        status = unasked.get("status", 200)
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n" % (
            status, http.HTTPStatus(status).phrase if status in http.HTTPStatus._value2member_map_ else "Status",
            JSON_CONTENT_TYPE, len(data))
        if unasked.get("connection_close", False):
            head += "Connection: close\r\n"
            self.close_connection = True
        self.wfile.write(head.encode("ascii") + b"\r\n" + data)
        self.wfile.flush()
        with self.server.state.lock:
            self.server.state.unasked_sent += 1

    @staticmethod
    def payload(reply, default_reply):
        """(status, content type, body bytes) of a json/body/envelope reply, or of the normal answer."""
        status = reply.get("status", 200)
        if "body" in reply:
            return status, reply.get("content_type", TEXT_CONTENT_TYPE), reply["body"].encode("utf-8")
        if "envelope" in reply:
            value = {"code": CODE_SUCCESS, "message": "success", "content": reply["envelope"]}
        elif "json" in reply:
            value = reply["json"]
        else:
            default_status, value = default_reply()
            status = reply.get("status", default_status)
        return status, reply.get("content_type", JSON_CONTENT_TYPE), compact_json(value).encode("utf-8")

    def read_body(self):
        """The request body, or None after an error answer."""
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            return self.read_chunked_body()
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if length < 0:
            self.send_json(400, {"code": 400, "message": "Bad Content-Length"})
            return None
        if length > MAX_REQUEST_BODY_BYTES:
            self.send_json(413, {"code": 413, "message": "Request body too large"})
            return None
        return self.rfile.read(length)

    def read_chunked_body(self):
        body = bytearray()
        while True:
            size_line = self.rfile.readline(1024).split(b";")[0].strip()
            try:
                size = int(size_line, 16)
            except ValueError:
                self.send_json(400, {"code": 400, "message": "Bad chunk"})
                return None
            if size == 0:
                while self.rfile.readline(1024).strip():
                    pass
                return bytes(body)
            if len(body) + size > MAX_REQUEST_BODY_BYTES:
                self.send_json(413, {"code": 413, "message": "Request body too large"})
                return None
            body += self.rfile.read(size)
            self.rfile.readline(1024)

    def send_json(self, status, value):
        self.send_bytes(status, JSON_CONTENT_TYPE, compact_json(value).encode("utf-8"))

    def send_bytes(self, status, content_type, data):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        if getattr(self, "close_after_reply", False):
            # send_header notes it and ends the connection after this reply.
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def reset_mid_body(self, data):
        self.send_response(200)
        self.send_header("Content-Type", JSON_CONTENT_TYPE)
        self.send_header("Content-Length", str(RESET_DECLARED_LENGTH))
        self.end_headers()
        self.wfile.write(data[:RESET_SENT_BYTES].ljust(RESET_SENT_BYTES))
        self.abort_with_reset()

    def abort_with_reset(self):
        self.close_connection = True
        # A close with linger 0 throws away whatever the kernel has not sent yet, so let the part of the body
        # that the client must see leave first.
        wait_until_sent(self.connection, self.server.state.stop)
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        # The socket is only really closed, and the RST only sent, once the request reader lets go of it.
        self.rfile.close()
        self.connection.close()

    def drip(self, status, content_type, data, interval_ms, chunk):
        self.close_connection = True
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for offset in range(0, len(data), chunk):
            if offset and self.server.state.stop.wait(interval_ms / 1000):
                return
            self.wfile.write(data[offset:offset + chunk])

    def oversize(self, total, chunked):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", JSON_CONTENT_TYPE)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(total))
        self.end_headers()
        try:
            for start in range(0, total, STREAM_PIECE_BYTES):
                if self.server.state.stop.is_set():
                    return
                piece = filler_piece(total, start, min(total, start + STREAM_PIECE_BYTES))
                if chunked:
                    piece = b"%x\r\n%s\r\n" % (len(piece), piece)
                self.wfile.write(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            Log.info("client hung up during an oversize reply")

    def never(self):
        """Holds the connection without answering until the client goes away or the server stops."""
        self.close_connection = True
        connection = self.connection
        while not self.server.state.stop.is_set():
            try:
                readable, _, _ = select.select([connection], [], [], POLL_INTERVAL_S)
                if readable and not connection.recv(4096):
                    return
            except ssl.SSLWantReadError:
                continue
            except (OSError, ValueError):
                return


def wait_until_sent(connection, stop):
    """Waits (boundedly) until the peer has acknowledged everything written to a TCP socket."""
    if termios is None or not hasattr(termios, "TIOCOUTQ"):
        return
    deadline = time.monotonic() + SEND_DRAIN_TIMEOUT_S
    while time.monotonic() < deadline and not stop.is_set():
        try:
            unsent = struct.unpack("i", fcntl.ioctl(connection.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]
        except OSError:
            return
        if unsent == 0:
            return
        time.sleep(SEND_DRAIN_POLL_S)


class StandinServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context, state):
        self.ssl_context = context
        self.state = state
        super().__init__(address, KnowledgeHandler)

    def server_bind(self):
        # HTTPServer would look up the host's name, which can stall on a machine without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def finish_request(self, request, client_address):
        # TLS is set up here, on the connection's own thread: a client that rejects the certificate, or a
        # slow handshake, then costs only this connection.
        self.state.connection_accepted()
        try:
            try:
                # Each write leaves at once: a dripped piece is its own segment, and nothing waits on a delayed
                # ACK.
                request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                request.settimeout(HANDSHAKE_TIMEOUT_S)
                connection = self.ssl_context.wrap_socket(request, server_side=True)
            except (OSError, ValueError) as error:
                Log.info("TLS handshake with %s:%d failed: %s" % (client_address[0], client_address[1], error))
                request.close()
                return
            connection_id = self.state.handshake_completed(connection.session_reused)
            try:
                self.RequestHandlerClass(connection, client_address, self, connection_id)
            except OSError as error:
                Log.info("connection from %s:%d ended: %s" % (client_address[0], client_address[1], error))
            finally:
                try:
                    connection.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                connection.close()
        finally:
            self.state.connection_closed()

    def handle_error(self, request, client_address):
        Log.always("error while serving %s:%d\n%s" % (client_address[0], client_address[1],
                                                      traceback.format_exc()))


class Controller:
    """Reads one JSON command per stdin line and answers each with one JSON line on stdout."""

    def __init__(self, state, out):
        self.state = state
        self.out = out

    def run(self):
        pending = b""
        while not self.state.stop.is_set():
            try:
                data = os.read(0, 65536)
            except InterruptedError:
                continue
            except OSError:
                data = b""
            if not data:
                # The test that started us has gone; nobody is left to stop us.
                self.state.stop.set()
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                answer, quit_now = self.execute(line)
                self.out(compact_json(answer, ascii_only=True))
                if quit_now:
                    self.state.stop.set()
                    return

    def execute(self, line):
        try:
            command = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            return {"ok": False, "error": "not a JSON line: %s" % error}, False
        if not isinstance(command, dict) or not isinstance(command.get("cmd"), str):
            return {"ok": False, "error": "a command is an object with a cmd string"}, False
        name = command["cmd"]
        handler = getattr(self, "cmd_" + name, None)
        if handler is None:
            return {"ok": False, "error": "unknown command %r" % name}, False
        try:
            return handler(command), name == "quit"
        except ValueError as error:
            return {"ok": False, "error": str(error)}, False

    def cmd_script(self, command):
        replies = command.get("replies")
        if not isinstance(replies, list):
            raise ValueError("script needs a replies list")
        for index, reply in enumerate(replies):
            try:
                check_reply(reply)
            except ValueError as error:
                raise ValueError("reply %d: %s" % (index, error)) from None
        with self.state.lock:
            self.state.replies.extend(replies)
            queued = len(self.state.replies)
        return {"ok": True, "queued": queued}

    def cmd_set_articles(self, command):
        if "count" in command:
            count = command["count"]
            if not (is_int(count) and count >= 0):
                raise ValueError("count must be an integer of at least 0")
            articles = generated_articles(count)
        elif "articles" in command:
            articles = check_articles(command["articles"])
        else:
            raise ValueError("set_articles needs count or articles")
        with self.state.lock:
            self.state.articles = articles
        return {"ok": True, "count": len(articles)}

    def cmd_reset_articles(self, command):
        with self.state.lock:
            self.state.articles = list(self.state.data_articles)
            count = len(self.state.articles)
        return {"ok": True, "count": count}

    def cmd_requests(self, command):
        with self.state.lock:
            recorded = list(self.state.requests)
        return {"ok": True, "requests": recorded}

    def cmd_clear(self, command):
        with self.state.lock:
            self.state.requests.clear()
            self.state.replies.clear()
            self.state.accepted = 0
            self.state.handshakes = 0
            self.state.resumed = 0
            self.state.unasked_sent = 0
        return {"ok": True}

    def cmd_connections(self, command):
        with self.state.lock:
            return {"ok": True, "accepted": self.state.accepted, "handshakes": self.state.handshakes,
                    "resumed": self.state.resumed, "open": self.state.open,
                    "unasked_sent": self.state.unasked_sent}

    def cmd_set_idle_timeout(self, command):
        idle_ms = command.get("ms")
        if not (is_number(idle_ms) and idle_ms > 0):
            raise ValueError("set_idle_timeout needs ms, a number above 0")
        with self.state.lock:
            self.state.idle_timeout_ms = idle_ms
        return {"ok": True, "ms": idle_ms}

    def cmd_quit(self, command):
        return {"ok": True}


def parse_signing_key(text):
    tenant, separator, key = text.partition("=")
    if not separator or not tenant:
        raise argparse.ArgumentTypeError("expected TENANT=HEX, got %r" % text)
    if not re.fullmatch(r"[0-9a-fA-F]*", key):
        raise argparse.ArgumentTypeError("the key of %s is not hexadecimal" % tenant)
    return tenant, key


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="HTTPS stand-in of the knowledge service, on 127.0.0.1 only.")
    parser.add_argument("--host", default=ONLY_HOST, help="listening address; only 127.0.0.1 is allowed")
    parser.add_argument("--port", type=int, default=0, help="listening port; 0 picks a free one")
    parser.add_argument("--cert", required=True, help="PEM file with the server certificate")
    parser.add_argument("--key", required=True, help="PEM file with the server's private key")
    parser.add_argument("--signing-key", type=parse_signing_key, action="append", default=[],
                        metavar="TENANT=HEX", help="signing key of a tenant; repeatable")
    parser.add_argument("--data", default=DEFAULT_DATA_FILE, help="JSON file with the articles")
    parser.add_argument("--control", action="store_true", help="read JSON commands from stdin")
    parser.add_argument("--max-clock-skew-ms", type=int, default=0,
                        help="reject timestamps further than this from the server clock; 0 turns it off")
    parser.add_argument("--idle-timeout-ms", type=int, default=DEFAULT_IDLE_TIMEOUT_MS,
                        help="close a keep-alive connection after this long without a request")
    parser.add_argument("--quiet", action="store_true", help="log nothing but internal errors")
    arguments = parser.parse_args(argv)
    if arguments.host != ONLY_HOST:
        parser.error("--host must be %s: the stand-in never listens beyond this machine" % ONLY_HOST)
    if not 0 <= arguments.port <= 65535:
        parser.error("--port must be between 0 and 65535")
    if arguments.max_clock_skew_ms < 0:
        parser.error("--max-clock-skew-ms must not be negative")
    if arguments.idle_timeout_ms <= 0:
        parser.error("--idle-timeout-ms must be above 0")
    return arguments


def main(argv):
    arguments = parse_arguments(argv)
    Log.quiet = arguments.quiet
    try:
        articles = load_articles(arguments.data)
    except (OSError, ValueError) as error:
        Log.always("cannot read %s: %s" % (arguments.data, error))
        return 2
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    try:
        context.load_cert_chain(arguments.cert, arguments.key)
    except (OSError, ssl.SSLError) as error:
        Log.always("cannot load the certificate or key: %s" % error)
        return 2

    state = StandinState(articles, dict(arguments.signing_key), arguments.max_clock_skew_ms,
                         arguments.idle_timeout_ms)
    try:
        server = StandinServer((ONLY_HOST, arguments.port), context, state)
    except OSError as error:
        Log.always("cannot listen on %s:%d: %s" % (ONLY_HOST, arguments.port, error))
        return 2

    out_lock = threading.Lock()

    def out(line):
        with out_lock:
            try:
                write_fd(1, line + "\n")
            except OSError:
                state.stop.set()

    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda number, frame: state.stop.set())

    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": POLL_INTERVAL_S},
                               daemon=True)
    serving.start()
    out("LISTENING %s %d" % (ONLY_HOST, server.server_port))
    Log.info("serving %d articles on https://%s:%d/" % (len(articles), ONLY_HOST, server.server_port))
    if arguments.control:
        threading.Thread(target=Controller(state, out).run, daemon=True).start()

    while not state.stop.wait(POLL_INTERVAL_S):
        pass
    server.shutdown()
    server.server_close()
    Log.info("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
