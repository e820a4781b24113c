#!/usr/bin/env python3
"""What a real screen reader says: Debian's Orca, driven with keys through xdotool, against a host window on Xvfb.

  screenreader_check.py --host HOST --work-dir DIR selfcheck
      The set-up proves itself: Orca says the plain buttons' names, on focusing the window and after a Tab.
      Exit 0, or 1 with "SET-UP BROKEN".
  screenreader_check.py --host HOST --work-dir DIR --signing-key T=K ... panel --language en|zh
      The same proof first, then the knowledge panel beside the buttons against the stand-in service: what Orca
      says on entering the panel, for the list's size, on loading, on a new page, on a failure and on an empty
      page, and where the focus is through Change. Exit 0 when every expectation holds, 1 when one does not,
      77 when the set-up is broken (then nothing is said of the panel).

Every step prints what Orca said, line for line, and for an expectation not met the reasons Orca's debug log
gives for what it left unsaid. The whole log is orca-debug.log in the work directory."""

import argparse
import os
import re
import signal
import sys
import time
import traceback
import xml.etree.ElementTree as ElementTree

import atstack
import standinclient

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSLATIONS = os.path.join(HERE, os.pardir, os.pardir, "resources", "language", "lumknowledge_%s.ts")

EXIT_FAILED = 1
EXIT_SETUP_BROKEN = 77

# The host's window and buttons (screenreaderhost.cpp).
HOST_APPLICATION = "screenreaderhost"
FIRST_BUTTON = "Open the till"
SECOND_BUTTON = "Count the drawer"
PAGE_SIZE = 12
# The title that has the focus when Change is clicked: one in the middle, which the new page fills with another.
FOCUSED_ROW_BEFORE_CLICK = 5

# The whole run stays well inside CTest's bound, and under three minutes.
RUN_DEADLINE_S = 150
# Orca speaks a focus change within a few hundred milliseconds of the key; a phrase not heard within this bound
# is not coming. A step's speech has ended once Orca has been quiet this long.
PHRASE_WAIT_S = 4
QUIET_S = 1.0
SETTLE_LIMIT_S = 6
# How long the stand-in holds each answer after Change: long enough to hear the loading state while it lasts.
ANSWER_DELAY_MS = 2500
FIRST_PAGE_WAIT_S = 20
ANSWER_WAIT_S = 15
BRIDGE_WAIT_S = 20
MAX_REASONS_SHOWN = 8


class SetupBroken(Exception):
    pass


class PanelStop(Exception):
    """The panel cannot be driven any further (no first page, say): the remaining steps are not tried."""


def panel_texts(language):
    """The panel's visible texts in @p language, by source text, from the translation files beside the sources."""
    tree = ElementTree.parse(TRANSLATIONS % language)
    texts = {}
    for message in tree.iter("message"):
        source = message.findtext("source")
        translation = message.findtext("translation")
        texts[source] = translation if language != "en" and translation else source
    return texts


def any_of(*texts):
    return re.compile("|".join(re.escape(text) for text in texts))


def page_titles(language, page):
    """The titles that the stand-in serves on @p page (from 1) by default."""
    articles = standinclient.sample_articles()[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]
    return [article["title_zh" if language == "zh" else "title_en"] for article in articles]


def new_page_said(language, page):
    """Something of @p page: its first title, or the panel's message of how many titles it holds (Orca's own "list
    with 12 items", said whenever the focus enters a list, tells nothing of a new page)."""
    count = panel_texts(language)["Articles on this page: %1"].replace("%1", str(PAGE_SIZE))
    return re.compile("%s|%s" % (re.escape(page_titles(language, page)[0]), re.escape(count)))


def expectations(language):
    """What Orca must say at each step, and how often at most: one row per step, in the order they run."""
    texts = panel_texts(language)
    return {
        # The panel's name as the focus enters it, in the panel's language.
        "entering the panel": (any_of(texts["Knowledge Base"]), None),
        # Orca's own words (it runs in English), as for Qt's own QListWidget.
        "list size": (re.compile(r"list with %d items" % PAGE_SIZE, re.IGNORECASE), None),
        "loading": (any_of(texts["Loading, please wait"]), 1),
        "new page": (new_page_said(language, 2), 1),
        "click on Change from a title": (new_page_said(language, 3), 1),
        # A failure shows the empty page: at the least, its text.
        "failure": (any_of(texts["Guide article is lost"]), 1),
        "empty page": (any_of(texts["Guide article is lost"]), 1),
    }


class Report:
    def __init__(self):
        self.failures = []

    def step(self, name, lines):
        print("STEP %s: Orca said:" % name)
        for line in lines:
            print("    %r" % line)
        if not lines:
            print("    (nothing)")
        sys.stdout.flush()

    def expect(self, name, holds, what, reasons=()):
        print("%s %s: %s" % ("PASS" if holds else "FAIL", name, what))
        if not holds:
            self.failures.append(name)
            shown = list(dict.fromkeys(reasons))[:MAX_REASONS_SHOWN]
            for reason in shown:
                print("    Orca's log: %s" % reason)
        sys.stdout.flush()
        return holds


class Accessibility:
    """The host's accessibility tree as a screen reader's client reads it, through pyatspi."""

    def __init__(self, env):
        # pyatspi joins the buses named in the environment when it is first imported.
        os.environ.update(env)
        import pyatspi

        self.pyatspi = pyatspi
        self.app = None

    def wait_for_host(self, button_name, deadline):
        while time.monotonic() < deadline:
            desktop = self.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                try:
                    if app and app.name == HOST_APPLICATION and self.find(lambda o: o.name == button_name, app):
                        self.app = app
                        return True
                except Exception:
                    continue
            time.sleep(0.2)
        return False

    def walk(self, root=None):
        stack = [root or self.app]
        while stack:
            node = stack.pop()
            try:
                yield node
                stack.extend(reversed([node.getChildAtIndex(i) for i in range(node.childCount)]))
            except Exception:
                continue

    def find(self, condition, root=None):
        for node in self.walk(root):
            try:
                if node is not None and condition(node):
                    return node
            except Exception:
                continue
        return None

    def role(self, node):
        return node.getRoleName()

    def has(self, node, state):
        return node.getState().contains(state)

    def focused(self):
        return self.find(lambda o: self.has(o, self.pyatspi.STATE_FOCUSED))

    def describe(self, node):
        if node is None:
            return "nothing"
        try:
            showing = self.has(node, self.pyatspi.STATE_SHOWING)
            return "[%s | %s]%s" % (self.role(node), node.name, "" if showing else " (not showing)")
        except Exception:
            return "(gone)"

    def button(self, name):
        return self.find(lambda o: o.getRole() == self.pyatspi.ROLE_PUSH_BUTTON and o.name == name)

    def link_count(self):
        return sum(1 for o in self.walk() if o is not None and o.getRole() == self.pyatspi.ROLE_LINK
                   and self.has(o, self.pyatspi.STATE_SHOWING))

    def wait(self, condition, deadline):
        while time.monotonic() < deadline:
            try:
                if condition():
                    return True
            except Exception:
                pass
            time.sleep(0.1)
        return False


class Run:
    def __init__(self, arguments):
        self.arguments = arguments
        self.stack = atstack.Stack(arguments.work_dir)
        self.report = Report()
        self.standin = None
        self.a11y = None
        self.window = None

    def say(self, mark, pattern, deadline):
        return self.stack.speech.wait_for(pattern, mark, deadline)

    def settle(self):
        self.stack.speech.settle(QUIET_S, time.monotonic() + SETTLE_LIMIT_S)

    def start_host(self, host_arguments, extra_env):
        self.window = self.stack.start_host([self.arguments.host] + host_arguments, extra_env)
        self.a11y = Accessibility(self.stack.env)
        if not self.a11y.wait_for_host(FIRST_BUTTON, time.monotonic() + BRIDGE_WAIT_S):
            raise SetupBroken("the host never appeared on the AT-SPI bus with its button: Qt's bridge did not join "
                              "the bus. The host's log: %s" % self.stack.host_log())

    def prove_setup(self):
        """Orca says the plain buttons' names, else nothing it says of the panel would mean anything."""
        speech = self.stack.speech
        mark = speech.mark()
        self.stack.xdotool("windowfocus", "--sync", self.window)
        heard = self.say(mark, any_of(FIRST_BUTTON), time.monotonic() + PHRASE_WAIT_S * 3)
        self.settle()
        self.report.step("focusing the host window", speech.since(mark))
        if not heard:
            raise SetupBroken("Orca did not say the name of the focused push button %r" % FIRST_BUTTON)
        mark = speech.mark()
        self.stack.key("Tab")
        heard = self.say(mark, any_of(SECOND_BUTTON), time.monotonic() + PHRASE_WAIT_S * 2)
        self.settle()
        self.report.step("Tab to the second button", speech.since(mark))
        if not heard:
            raise SetupBroken("Orca did not say the name of the push button %r after a Tab" % SECOND_BUTTON)
        print("SET-UP PROVEN: Orca says a plain push button's name, on focus and after a Tab")
        sys.stdout.flush()

    def reasons(self, mark, pattern):
        """Orca's reasons for what it left unsaid: first those about the expected text, then containers it passed
        over as layout."""
        reasons = self.stack.speech.reasons_since(mark)
        about = [reason for reason in reasons if pattern.search(reason)]
        return about + [reason for reason in reasons if "layout only" in reason and reason not in about]

    def step(self, name, expected, mark, deadline):
        """Expects @p expected (pattern, most times) in what Orca said from @p mark on, waiting until @p deadline."""
        pattern, most = expected
        heard = self.say(mark, pattern, deadline)
        self.settle()
        lines = self.stack.speech.since(mark)
        self.report.step(name, lines)
        times = sum(1 for line in lines if pattern.search(line))
        what = "Orca says /%s/" % pattern.pattern
        if most is not None:
            what += " at most %d time(s) (said %d)" % (most, times)
        return self.report.expect(name, heard and (most is None or times <= most), what, self.reasons(mark, pattern))

    def focus_on(self, name):
        focused = self.a11y.focused()
        try:
            return focused is not None and focused.name == name, self.a11y.describe(focused)
        except Exception:
            return False, "(gone)"

    def put_focus_on_change(self, name, change):
        on_change, where = self.focus_on(change)
        if on_change:
            return
        # Not where a user would be: the focus is put back on Change through the accessibility interface, so that the
        # next steps still run.
        print("NOTE %s: the focus is on %s, not on Change; it is put there" % (name, where))
        button = self.a11y.button(change)
        if button is None:
            raise PanelStop("no Change button in the accessibility tree")
        button.queryComponent().grabFocus()
        self.a11y.wait(lambda: self.focus_on(change)[0], time.monotonic() + PHRASE_WAIT_S)
        self.settle()

    def click(self, node):
        """A mouse click in the middle of @p node, where it is on the screen."""
        extents = node.queryComponent().getExtents(self.a11y.pyatspi.DESKTOP_COORDS)
        self.stack.xdotool("mousemove", "--sync", str(extents.x + extents.width // 2),
                           str(extents.y + extents.height // 2), "click", "1")

    def change_page(self, name, expected, reply, texts, focus_after, click=False, also=None):
        """Has the panel change its page with @p reply scripted: Space on Change, or with @p click a mouse click
        on Change wherever the focus is. Checks what Orca says, and where the focus is while the page loads and
        once it has come (on the control named @p focus_after)."""
        change = texts["Change"]
        button = self.a11y.button(change)
        if button is None:
            raise PanelStop("no Change button in the accessibility tree")
        if not click:
            self.put_focus_on_change(name, change)
        requests = self.standin.request_count()
        self.standin.script(reply)
        mark = self.stack.speech.mark()
        pressed = time.monotonic()
        if click:
            self.click(button)
        else:
            self.stack.key("space")
        # While the stand-in holds the answer, the panel is loading: the focus must be somewhere visible and named.
        if not self.a11y.wait(lambda: self.standin.request_count() > requests, pressed + ANSWER_WAIT_S):
            raise PanelStop("%s on Change sent no request" % ("A click" if click else "Space"))
        focused = self.a11y.focused()
        described = self.a11y.describe(focused)
        visible_named = focused is not None and bool(focused.name) and "(not showing)" not in described
        self.report.expect("%s: focus while loading" % name, visible_named,
                           "the focus is on something visible and named (it is on %s)" % described)
        if also:
            self.step(also[0], also[1], mark, pressed + ANSWER_DELAY_MS / 1000.0)
        arrived = self.a11y.wait(lambda: self.a11y.has(button, self.a11y.pyatspi.STATE_SENSITIVE),
                                 pressed + ANSWER_WAIT_S)
        if not arrived:
            raise PanelStop("Change did not come back after the answer")
        self.step(name, expected, mark, time.monotonic() + PHRASE_WAIT_S)
        on_target, where = self.focus_on(focus_after)
        self.report.expect("%s: focus after" % name, on_target,
                           "the focus is on %r (it is on %s)" % (focus_after, where))

    def panel(self):
        language = self.arguments.language
        texts = panel_texts(language)
        expected = expectations(language)
        self.stack.start()
        env = self.stack.env
        self.standin = standinclient.Standin(os.path.join(self.arguments.work_dir, "standin"),
                                             self.arguments.signing_key, env, atstack._die_with_parent)
        self.start_host(["--panel", language], {"LUM_KNOWLEDGE_BASE_URL": self.standin.base_url,
                                                "LUM_KNOWLEDGE_CA_FILE": self.standin.ca_file})
        self.prove_setup()

        speech = self.stack.speech
        if not self.a11y.wait(lambda: self.a11y.link_count() >= PAGE_SIZE, time.monotonic() + FIRST_PAGE_WAIT_S):
            raise PanelStop("the panel showed no first page of %d titles; the host's log: %s"
                            % (PAGE_SIZE, self.stack.host_log()))
        self.settle()

        mark = speech.mark()
        self.stack.key("Tab")
        self.step("entering the panel", expected["entering the panel"], mark, time.monotonic() + PHRASE_WAIT_S)
        print("NOTE the focus is on %s" % self.a11y.describe(self.a11y.focused()))

        mark = speech.mark()
        self.stack.key("Tab")
        self.step("list size", expected["list size"], mark, time.monotonic() + PHRASE_WAIT_S)
        print("NOTE the focus is on %s" % self.a11y.describe(self.a11y.focused()))
        mark = speech.mark()
        self.stack.key("shift+Tab")
        self.settle()
        self.report.step("Shift+Tab back", speech.since(mark))

        change = texts["Change"]
        self.change_page("new page", expected["new page"], {"action": "normal", "delay_ms": ANSWER_DELAY_MS}, texts,
                         change, also=("loading", expected["loading"]))

        # Change clicked while a title in the middle of the list has the focus: the focus goes to the new page's
        # first title, not to the row it was in, which now holds another article.
        mark = speech.mark()
        for _ in range(FOCUSED_ROW_BEFORE_CLICK):
            self.stack.key("Tab")
            self.settle()
        self.report.step("Tab to title %d" % FOCUSED_ROW_BEFORE_CLICK, speech.since(mark))
        print("NOTE the focus is on %s" % self.a11y.describe(self.a11y.focused()))
        self.change_page("click on Change from a title", expected["click on Change from a title"],
                         {"action": "normal", "delay_ms": ANSWER_DELAY_MS}, texts,
                         page_titles(language, 3)[0], click=True)

        self.change_page("failure", expected["failure"], {"body": "Internal Server Error", "status": 500,
                                                          "content_type": "text/plain", "delay_ms": ANSWER_DELAY_MS},
                         texts, change)
        self.change_page("empty page", expected["empty page"], {"envelope": {"pageCount": 1, "seeMoreUrl": "",
                                                                             "list": []},
                                                                "delay_ms": ANSWER_DELAY_MS}, texts, change)
        ended = self.stack.host_ended()
        self.report.expect("host", ended is None, "the host still runs (%s)" % (
            "it does" if ended is None else "it ended with %s; its log: %s" % (ended, self.stack.host_log())))

    def stop(self):
        if self.standin:
            self.standin.stop()
        self.stack.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True, help="the screen-reader host program")
    parser.add_argument("--work-dir", required=True, help="a directory of this run's own, emptied at the start")
    parser.add_argument("--signing-key", action="append", default=[], help="TENANT=HEX for the stand-in")
    modes = parser.add_subparsers(dest="mode", required=True)
    modes.add_parser("selfcheck")
    panel = modes.add_parser("panel")
    panel.add_argument("--language", choices=("en", "zh"), required=True)
    arguments = parser.parse_args()

    def interrupted(signum, frame):
        raise SetupBroken("stopped by signal %d or by the run's deadline of %d s" % (signum, RUN_DEADLINE_S))

    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGALRM, interrupted)
    signal.alarm(RUN_DEADLINE_S)
    run = Run(arguments)
    status = 0
    try:
        if arguments.mode == "selfcheck":
            run.stack.start()
            run.start_host([], {})
            run.prove_setup()
        else:
            run.panel()
            status = EXIT_FAILED if run.report.failures else 0
    except (SetupBroken, atstack.SetupError, standinclient.StandinError) as error:
        print("SET-UP BROKEN: %s" % error)
        status = EXIT_FAILED if arguments.mode == "selfcheck" else EXIT_SETUP_BROKEN
    except PanelStop as error:
        ended = run.stack.host_ended()
        print("FAIL the panel could not be driven further: %s%s" % (
            error, "" if ended is None else " (the host ended with %s)" % ended))
        status = EXIT_FAILED
    except Exception:
        traceback.print_exc()
        print("SET-UP BROKEN: the harness failed (above)")
        status = EXIT_FAILED if arguments.mode == "selfcheck" else EXIT_SETUP_BROKEN
    finally:
        signal.alarm(0)
        run.stop()
    if arguments.mode == "panel":
        failed = run.report.failures
        print("SCREEN READER: %d expectation(s) not met%s" % (len(failed), (": " + ", ".join(failed)) if failed
                                                               else ""))
    sys.stdout.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
