"""The knowledge-service stand-in (tools/standin) for the screen-reader checks: a certificate made for it, the
stand-in started with its control channel, and the replies it is to give, scripted one command at a time."""

import json
import os
import select
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN_DIR = os.path.join(HERE, os.pardir, os.pardir, "tools", "standin")
STANDIN = os.path.join(STANDIN_DIR, "lum_knowledge_standin.py")
CERTIFICATES = os.path.join(STANDIN_DIR, "standin_certificates.py")
SAMPLE_ARTICLES = os.path.join(STANDIN_DIR, "sample_articles.json")
# Making a certificate and starting the stand-in take well under a second; the bounds only end a wedged start.
CERTIFICATE_TIMEOUT_S = 30
START_TIMEOUT_S = 15
ANSWER_TIMEOUT_S = 10


class StandinError(Exception):
    pass


def sample_articles():
    """The articles that the stand-in serves unless told otherwise, in their order."""
    with open(SAMPLE_ARTICLES, encoding="utf-8") as data:
        return json.load(data)["articles"]


class Standin:
    def __init__(self, work_dir, signing_keys, env, preexec_fn):
        os.makedirs(work_dir, exist_ok=True)
        made = subprocess.run([sys.executable, CERTIFICATES, "--kind", "trusted", "--dir", work_dir],
                              capture_output=True, text=True, timeout=CERTIFICATE_TIMEOUT_S)
        if made.returncode != 0:
            raise StandinError("no certificate for the stand-in: %s" % made.stderr.strip())
        files = json.loads(made.stdout)
        self.ca_file = files["ca_file"]
        arguments = [sys.executable, STANDIN, "--cert", files["cert"], "--key", files["key"], "--control", "--quiet"]
        for key in signing_keys:
            arguments += ["--signing-key", key]
        self._process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=open(os.path.join(work_dir, "standin.log"), "wb"), env=env,
                                         preexec_fn=preexec_fn)
        self._pending = b""
        words = self._line(START_TIMEOUT_S).split()
        if len(words) != 3 or words[0] != "LISTENING":
            raise StandinError("the stand-in did not start: %r" % " ".join(words))
        self.base_url = "https://127.0.0.1:%s/" % words[2]

    def _line(self, timeout_s):
        deadline = time.monotonic() + timeout_s
        fd = self._process.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise StandinError("the stand-in did not answer within %d s" % timeout_s)
            chunk = os.read(fd, 65536)
            if not chunk:
                raise StandinError("the stand-in ended (exit %s)" % self._process.poll())
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode("utf-8")

    def command(self, command):
        self._process.stdin.write((json.dumps(command) + "\n").encode("utf-8"))
        self._process.stdin.flush()
        answer = json.loads(self._line(ANSWER_TIMEOUT_S))
        if not answer.get("ok"):
            raise StandinError("the stand-in refused %s: %s" % (command.get("cmd"), answer.get("error")))
        return answer

    def script(self, *replies):
        self.command({"cmd": "script", "replies": list(replies)})

    def request_count(self):
        return len(self.command({"cmd": "requests"})["requests"])

    def stop(self):
        if self._process.poll() is None:
            self._process.stdin.close()
            try:
                self._process.wait(5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
