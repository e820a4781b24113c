"""The assistive-technology stack that the screen-reader checks run in: Xvfb, a D-Bus session bus, the AT-SPI bus,
Debian's Orca with its speech read from its debug log as it is written, and the host under test, each started and
ended by this module, every wait bounded.

Orca writes its debug log through a Python file object, which is block-buffered for a file or a pipe: its lines
would arrive seconds late. Given a terminal, Python buffers by line, so the log goes to a pseudo-terminal that a
thread here reads. Orca refuses to start while the same user runs another Orca anywhere on the machine; where the
kernel lets us, ours runs in a PID namespace of its own, where it sees no other."""

import os
import re
import select
import shutil
import signal
import subprocess
import threading
import time
import tty

# A marker in the environment of every process this stack starts, and so of everything they start: the sweep at
# the end (and at the next start, after a run that was killed) ends exactly these, found by their ids.
MARKER_VARIABLE = "LUM_SCREENREADER_STACK"

# Xvfb, the buses and the host come up in well under a second on an idle machine; Orca in two or three. The bounds
# are for a loaded CI machine and only end a wedged start.
XVFB_START_S = 15
BUS_START_S = 15
ORCA_START_S = 40
HOST_START_S = 30
STOP_GRACE_S = 3
# Orca's lines with what it says: "SPEECH OUTPUT: 'Open the till push button.'{'established': False}".
SPEECH_LINE = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(?:voice=\w+)?\s*\{.*\}\s*$")
ORCA_READY_LINE = "ORCA: Startup complete"
TIMESTAMP = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - ")
IGNORED_EVENT = re.compile(r"^EVENT MANAGER: Ignoring")
LAYOUT_ONLY = re.compile(r"is deemed to be layout only")
AT_SPI_BUS_LAUNCHER_PATHS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")

PR_SET_PDEATHSIG = 1


class SetupError(Exception):
    """The stack itself did not come up or did not work: nothing can be said of the panel."""


def _die_with_parent():
    # A child that outlives a killed driver would hold a display or an Orca; it ends with the driver instead.
    import ctypes

    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setsid()


def _find_program(name, paths=()):
    for path in paths:
        if os.access(path, os.X_OK):
            return path
    found = shutil.which(name)
    if not found:
        raise SetupError("%s is not installed (scripts/setup-debian.sh installs the screen-reader tests' packages)"
                         % name)
    return found


def _marked_processes(marker):
    """The ids of the processes whose environment carries @p marker, other than this one."""
    needle = ("%s=%s" % (MARKER_VARIABLE, marker)).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if needle in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def sweep(marker, log=print):
    """Ends every process that carries @p marker: left over from a run that was killed, or started by our own
    processes (the buses start services of their own)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = _marked_processes(marker)
        if not pids:
            return
        if sig == signal.SIGKILL:
            log("stack: ending left-over processes %s" % pids)
        for pid in pids:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        deadline = time.monotonic() + STOP_GRACE_S
        while time.monotonic() < deadline and _marked_processes(marker):
            time.sleep(0.05)


class Speech:
    """Orca's debug log as it is written: each line with the moment it was read, and what Orca said among them."""

    def __init__(self, raw_log_path):
        self._entries = []  # (monotonic time, line, what was said or None), behind _condition
        self._condition = threading.Condition()
        self._raw_log = open(raw_log_path, "wb")
        self._ready = False

    def feed_line(self, raw):
        self._raw_log.write(raw + b"\n")
        self._raw_log.flush()
        text = raw.decode("utf-8", "replace")
        match = SPEECH_LINE.search(text)
        with self._condition:
            self._entries.append((time.monotonic(), text, match.group(1) if match else None))
            if ORCA_READY_LINE in text:
                self._ready = True
            self._condition.notify_all()

    def close(self):
        self._raw_log.close()

    def mark(self):
        with self._condition:
            return len(self._entries)

    def since(self, mark):
        """What Orca said from @p mark on."""
        with self._condition:
            return [said for _, _, said in self._entries[mark:] if said is not None]

    def reasons_since(self, mark):
        """Why Orca left things unsaid from @p mark on, as its log gives them: each event it ignored with the reason
        ("object:property-change:accessible-name for [label | ...]: Ignoring event type due to role"), and each
        container it passed over as layout only."""
        reasons = []
        event = None
        with self._condition:
            for _, line, _ in self._entries[mark:]:
                body = TIMESTAMP.sub("", line.strip())
                if body.startswith("EVENT MANAGER: ") and " for [" in body:
                    event = body[len("EVENT MANAGER: "):]
                elif IGNORED_EVENT.search(body) and event:
                    reasons.append("%s: %s" % (event.split(" in [application")[0], body[len("EVENT MANAGER: "):]))
                elif LAYOUT_ONLY.search(body):
                    reasons.append(body[len("INFO: "):] if body.startswith("INFO: ") else body)
        return reasons

    def _last_said(self):
        for moment, _, said in reversed(self._entries):
            if said is not None:
                return moment
        return 0.0

    def wait_ready(self, deadline):
        with self._condition:
            while not self._ready:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._condition.wait(left)
            return True

    def wait_for(self, pattern, mark, deadline):
        """Waits until something said from @p mark on matches @p pattern (compiled); True if it did."""
        with self._condition:
            while True:
                if any(said is not None and pattern.search(said) for _, _, said in self._entries[mark:]):
                    return True
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._condition.wait(left)

    def settle(self, quiet_s, deadline):
        """Waits until Orca has said nothing for @p quiet_s, counted from this call at the earliest (what a key
        makes it say may be on its way), or until @p deadline."""
        start = time.monotonic()
        with self._condition:
            while True:
                now = time.monotonic()
                quiet = now - max(self._last_said(), start)
                if quiet >= quiet_s or now >= deadline:
                    return
                self._condition.wait(min(quiet_s - quiet, deadline - now))


class Stack:
    """Xvfb, the session bus, the AT-SPI bus and Orca in @p work_dir, ended by stop() (also on an error)."""

    def __init__(self, work_dir, log=print, orca_arguments=()):
        self.work_dir = os.path.abspath(work_dir)
        self.orca_arguments = list(orca_arguments)
        self.log = log
        self.marker = self.work_dir
        self._processes = []  # (name, Popen), in the order started
        self._pty = None
        self._reader = None
        self.speech = None
        self.display = None
        self.env = None

    # Start-up, in order

    def start(self):
        sweep(self.marker, self.log)
        if os.path.isdir(self.work_dir):
            shutil.rmtree(self.work_dir)
        for sub in ("home", "runtime", "config", "data", "cache"):
            os.makedirs(os.path.join(self.work_dir, sub), mode=0o700)
        home = os.path.join(self.work_dir, "home")
        # Only what the stack needs, so that nothing of the desktop or the session running the tests leaks in.
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": os.path.join(self.work_dir, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.work_dir, "config"),
            "XDG_DATA_HOME": os.path.join(self.work_dir, "data"),
            "XDG_CACHE_HOME": os.path.join(self.work_dir, "cache"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            MARKER_VARIABLE: self.marker,
        }
        self._start_xvfb()
        self._start_session_bus()
        self._start_accessibility_bus()
        self._start_orca()

    def _spawn(self, name, argv, env=None, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        if "stdout" not in kwargs:
            kwargs["stdout"] = open(os.path.join(self.work_dir, name + ".log"), "wb")
            kwargs["stderr"] = subprocess.STDOUT
        process = subprocess.Popen(argv, env=env or self.env, preexec_fn=_die_with_parent, **kwargs)
        self._processes.append((name, process))
        return process

    def _read_line(self, process, stream, deadline, what):
        """One line from @p stream of @p process, or a SetupError at @p deadline or when the process ends."""
        data = b""
        fd = stream.fileno()
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise SetupError("%s: no answer within the deadline" % what)
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 1)
                if not chunk:
                    raise SetupError("%s: ended without an answer (exit %s)" % (what, process.poll()))
                data += chunk
        return data.decode("utf-8", "replace").strip()

    def _start_xvfb(self):
        xvfb = _find_program("Xvfb")
        reader, writer = os.pipe()
        # -noreset: without it the server resets when its last client leaves, and the root window loses the
        # AT_SPI_BUS property through which Qt 5 finds the accessibility bus. -displayfd picks a free display.
        process = self._spawn("xvfb", [xvfb, "-displayfd", str(writer), "-noreset", "-nolisten", "tcp",
                                       "-screen", "0", "1280x1024x24"], pass_fds=(writer,))
        os.close(writer)
        with os.fdopen(reader, "rb", buffering=0) as stream:
            number = self._read_line(process, stream, time.monotonic() + XVFB_START_S, "Xvfb")
        if not number.isdigit():
            raise SetupError("Xvfb gave no display number: %r" % number)
        self.display = ":" + number
        self.env["DISPLAY"] = self.display
        self.log("stack: Xvfb on display %s" % self.display)

    def _start_session_bus(self):
        dbus_daemon = _find_program("dbus-daemon")
        address = "unix:path=" + os.path.join(self.work_dir, "runtime", "session-bus")
        process = self._spawn("session-bus", [dbus_daemon, "--session", "--nofork", "--nopidfile",
                                              "--address=" + address, "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=open(os.path.join(self.work_dir, "session-bus.log"),
                                                                  "wb"))
        printed = self._read_line(process, process.stdout, time.monotonic() + BUS_START_S, "the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = printed
        self.log("stack: session bus at %s" % printed)

    def _start_accessibility_bus(self):
        launcher = _find_program("at-spi-bus-launcher", AT_SPI_BUS_LAUNCHER_PATHS)
        # Started before any client, as a desktop session starts it: it puts the bus address on the root window and
        # owns org.a11y.Bus on the session bus, the two places Qt looks when it starts.
        self._spawn("at-spi-bus", [launcher, "--launch-immediately"])
        deadline = time.monotonic() + BUS_START_S
        while True:
            address = self._accessibility_bus_address()
            if address:
                break
            if time.monotonic() > deadline:
                raise SetupError("the AT-SPI bus launcher did not publish the bus within %d s" % BUS_START_S)
            time.sleep(0.1)
        self.log("stack: AT-SPI bus at %s" % address)

    def _accessibility_bus_address(self):
        # The launcher's own answer on the session bus, asked through a short-lived dbus-send.
        dbus_send = _find_program("dbus-send")
        try:
            answer = subprocess.run([dbus_send, "--session", "--print-reply=literal", "--reply-timeout=2000",
                                     "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                    env=self.env, capture_output=True, timeout=5)
        except subprocess.TimeoutExpired:
            return None
        text = answer.stdout.decode("utf-8", "replace").strip()
        return text if answer.returncode == 0 and text.startswith("unix:") else None

    def _namespace_prefix(self):
        """unshare's arguments that give Orca a PID namespace of its own, or None where the kernel refuses."""
        unshare = shutil.which("unshare")
        if not unshare:
            return None
        prefix = [unshare]
        if os.geteuid() != 0:
            prefix += ["--user", "--map-current-user"]
        prefix += ["--pid", "--fork", "--mount-proc", "--kill-child"]
        try:
            probe = subprocess.run(prefix + ["true"], capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            return None
        return prefix if probe.returncode == 0 else None

    def _start_orca(self):
        orca = _find_program("orca")
        prefix = self._namespace_prefix()
        if prefix is None:
            others = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True,
                                    text=True).stdout.split()
            if others:
                raise SetupError("another Orca of this user is running (pids %s), and this kernel gives Orca no "
                                 "PID namespace of its own, where it would not see it" % " ".join(others))
            prefix = []
        self.log("stack: Orca %s" % ("in a PID namespace of its own" if prefix else "beside the user's processes"))
        master, slave = os.openpty()
        tty.setraw(slave)
        # The terminal stays open here too: were Orca the only holder, the reader would see its end at each gap.
        self._pty = (master, slave)
        self.speech = Speech(os.path.join(self.work_dir, "orca-debug.log"))
        self._reader = threading.Thread(target=self._read_orca_log, name="orca-log", daemon=True)
        self._reader.start()
        env = dict(self.env)
        # No speech synthesiser: Orca logs what it says before it hands it on, and an auto-started
        # speech-dispatcher would outlive the run.
        env["SPEECHD_CMD"] = "/bin/false"
        self._spawn("orca", prefix + [orca, "--debug-file=" + os.ttyname(slave)] + self.orca_arguments, env=env)
        if not self.speech.wait_ready(time.monotonic() + ORCA_START_S):
            raise SetupError("Orca did not start within %d s; its output: %s"
                             % (ORCA_START_S, self._tail("orca.log")))

    def _read_orca_log(self):
        master = self._pty[0]
        pending = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                self.speech.feed_line(line.rstrip(b"\r"))

    def _tail(self, name, lines=20):
        try:
            with open(os.path.join(self.work_dir, name), "rb") as log_file:
                return b" | ".join(log_file.read().splitlines()[-lines:]).decode("utf-8", "replace")
        except OSError:
            return "(no %s)" % name

    # The host under test

    def start_host(self, argv, extra_env):
        """Starts the host under test on the stack's display with Qt's AT-SPI bridge on; returns its X window id."""
        env = dict(self.env)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            # The bridge joins the bus whether or not the desktop says a screen reader runs.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "no_proxy": "127.0.0.1",
        })
        env.update(extra_env)
        process = self._spawn("host", argv, env=env, stdout=subprocess.PIPE,
                              stderr=open(os.path.join(self.work_dir, "host.log"), "wb"))
        line = self._read_line(process, process.stdout, time.monotonic() + HOST_START_S, "the host")
        if not line.startswith("WINDOW "):
            raise SetupError("the host printed %r instead of its window" % line)
        return line.split()[1]

    def host_ended(self):
        """The host's exit status if it has ended (it should run until the stack stops), else None."""
        for name, process in self._processes:
            if name == "host":
                return process.poll()
        return None

    def host_log(self):
        return self._tail("host.log", 40)

    def xdotool(self, *arguments, timeout=10):
        xdotool = _find_program("xdotool")
        try:
            done = subprocess.run([xdotool] + list(arguments), env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise SetupError("xdotool %s did not end within %d s" % (" ".join(arguments), timeout))
        if done.returncode != 0:
            raise SetupError("xdotool %s failed: %s" % (" ".join(arguments), done.stderr.decode().strip()))

    def key(self, name):
        self.xdotool("key", "--clearmodifiers", name)

    # Shut-down

    def stop(self):
        for name, process in reversed(self._processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except OSError:
                    pass
        deadline = time.monotonic() + STOP_GRACE_S
        for name, process in reversed(self._processes):
            try:
                process.wait(max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except OSError:
                    pass
                process.wait()
        sweep(self.marker, self.log)
        if self._pty:
            # With the last holder of the terminal gone the reader sees its end, and only then is its side closed.
            master, slave = self._pty
            os.close(slave)
            if self._reader:
                self._reader.join(STOP_GRACE_S)
            os.close(master)
            self._pty = None
        if self.speech:
            self.speech.close()
