"""A desktop session as users run one, for the end-to-end tests of what screen readers get.

An X server (harness.Display), a window manager (openbox), a D-Bus session bus whose accessibility bus
(at-spi2-core's launcher and registry, started by D-Bus activation) is switched on as a screen reader
switches it on (org.a11y.Status.IsEnabled), and an AT-SPI client (pyatspi) in the test process.

pyatspi finds the buses through the environment, so it is imported only once the session runs; every
call that waits also runs the client's main loop, which delivers the recorded events.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

TOOLS = ("Xvfb", "dbus-daemon", "dbus-send", "openbox", "xprop", "xdotool")

# Loaded by the screen reader from its preferences directory: no synthesizer (its speech module still
# hands every utterance to its "speech" log), and that log written to the transcript, one utterance a
# line (a line break in an utterance is a pause: a blank).
ORCA_CUSTOMIZATIONS = """\
import logging
import os

from orca import settings

settings.speechServerFactory = ""
settings.speechFactoryModules = []
settings.enableBraille = False
settings.enableSound = False

class _OneLine(logging.Formatter):
    def format(self, record):
        return super().format(record).replace("\\n", " ")


_transcript = logging.FileHandler(os.environ["TOKENPROMPT_SPEECH_TRANSCRIPT"], encoding="utf-8")
_transcript.setFormatter(_OneLine("%(message)s"))
logging.getLogger("speech").addHandler(_transcript)
"""
SPOKEN = re.compile(r"^SPEECH OUTPUT: '(.*)'(?: voice=\w+)?$")


# What Qt's accessibility bridge writes on a program's standard error when the screen reader answers key
# events late or out of turn, which depends on the machine's load (the keys still arrive): whole lines,
# the first exactly, the second followed by the bus's error. Nothing else is taken for the bridge's, so
# that every line of the program's own still shows.
BRIDGE_NOTES = ("QSpiApplication::notifyKeyboardListenerCallback with no queued key called",)
BRIDGE_NOTE_STARTS = ("QSpiApplication::keyEventError ",)


def bridge_note(line):
    """Whether a line of a program's standard error is a note of Qt's accessibility bridge."""
    return line in BRIDGE_NOTES or line.startswith(BRIDGE_NOTE_STARTS)


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


class DesktopSession:
    """Starts in this order: X server, session bus, accessibility on, window manager; stops the reverse."""

    def __init__(self, launcher_sees_display=True):
        """launcher_sees_display: whether the accessibility bus launcher gets DISPLAY, so that it also
        publishes the bus address on the X root window (as in a session whose bus knows the display)."""
        self.launcher_sees_display = launcher_sees_display
        self.display = None
        self.bus = None
        self.window_manager = None
        self.atspi = None
        self.runtime_dir = None

    def start(self):
        absent = missing_tools()
        if absent:
            raise unittest.SkipTest("not installed: " + " ".join(absent))
        self.display = harness.Display().start()
        self._start_session_bus()
        # What a screen reader does when it starts: the launcher starts the accessibility bus.
        self.dbus_send("org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                       "variant:boolean:true")
        self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
        harness.wait_until(self._window_manager_ready, 15, what="the window manager")
        return self

    def _start_session_bus(self):
        # The session's own runtime directory: without one the accessibility bus would listen at a path
        # in $HOME named after the display number, which every session on :0 shares.
        self.runtime_dir = tempfile.mkdtemp(prefix="tokenprompt-session-")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        if not self.launcher_sees_display:
            env.pop("DISPLAY", None)
        read_end, write_end = os.pipe()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_end}"],
            pass_fds=(write_end,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            address = pipe.readline().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)

    def dbus_send(self, method, *args):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        method, *args], check=True, stdout=subprocess.DEVNULL, timeout=30)

    def _window_manager_ready(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        return "window id" in out

    def client(self):
        """The AT-SPI client of this session (pyatspi), made on first use."""
        if self.atspi is None:
            self.atspi = AtspiClient()
        return self.atspi

    def stop(self):
        if self.atspi:
            self.atspi.close()
        for process in (self.window_manager, self.bus):
            if process and process.poll() is None:
                process.terminate()
                process.wait(timeout=10)
        if self.display:
            self.display.stop()
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
        os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)


def in_private_namespaces():
    """True when this process is the first of a PID namespace of its own, as CTest starts the screen
    reader's test: there with mount and network namespaces of its own and a fresh /tmp (see
    tests/e2e/CMakeLists.txt). X and D-Bus listen on abstract sockets, which a network namespace shares,
    and the screen reader refuses to start beside another of the same account that it can see."""
    return os.getpid() == 1


class ScreenReader:
    """The screen reader of the desktop (Orca), started in the session with a home of its own; what it
    speaks is read back from its transcript, one utterance a line."""

    def __init__(self):
        self.process = None
        self.home = None
        self.transcript_path = None

    def start(self, timeout=60.0):
        if shutil.which("orca") is None:
            raise unittest.SkipTest("not installed: orca")
        self.home = tempfile.mkdtemp(prefix="tokenprompt-screen-reader-")
        prefs = os.path.join(self.home, "orca")
        os.makedirs(prefs)
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as f:
            f.write(ORCA_CUSTOMIZATIONS)
        self.transcript_path = os.path.join(self.home, "transcript")
        open(self.transcript_path, "w").close()
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   TOKENPROMPT_SPEECH_TRANSCRIPT=self.transcript_path, LANG="C.UTF-8", LANGUAGE="")
        debug = os.environ.get("TOKENPROMPT_ORCA_DEBUG_FILE")  # Orca's own account of every event
        self.process = subprocess.Popen(["orca", "-u", prefs, *(["--debug-file", debug] if debug else [])], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        # Its first words say that it listens.
        harness.wait_until(lambda: self._running() and self.utterances(), timeout, interval=0.2,
                           what="the screen reader's first words")
        return self

    def _running(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the screen reader ended with status {self.process.returncode}")
        return True

    def utterances(self):
        """Everything spoken so far, in order."""
        with open(self.transcript_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        return [m.group(1) for m in map(SPOKEN.match, lines) if m]

    def mark(self):
        return len(self.utterances())

    def since(self, mark):
        return self.utterances()[mark:]

    def settle(self, mark, quiet=1.0, timeout=20.0, may_be_silent=False, until=()):
        """What was spoken since mark, once every text of until has been spoken and then nothing more
        for quiet seconds; when may_be_silent, nothing at all for twice that long also counts as done.
        On a busy machine the screen reader pauses between utterances, so waiting for what must come
        is surer than waiting for silence."""
        start = changed = time.monotonic()
        spoken = []
        while True:
            self._running()
            now = time.monotonic()
            heard = self.since(mark)
            complete = all(text in " ".join(heard) for text in until)
            if heard != spoken:
                spoken, changed = heard, now
            elif spoken and complete and now - changed >= quiet:
                return spoken
            elif not spoken and may_be_silent and now - start >= 2 * quiet:
                return []
            if now - start > timeout:
                raise AssertionError(f"the screen reader did not say {list(until)} within {timeout}s; "
                                     f"said {spoken}")
            time.sleep(0.1)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)


class Event:
    """One event as the client received it; the source's role and name are read on arrival."""

    def __init__(self, event):
        self.type = event.type
        self.detail1 = event.detail1
        self.detail2 = event.detail2
        self.data = event.any_data if isinstance(event.any_data, (str, int, bool)) else None
        try:
            self.role = event.source.getRoleName()
            self.name = event.source.name
            self.description = event.source.description
            self.pid = event.source.get_process_id()
        except Exception:  # the source may be gone already
            self.role = self.name = self.description = None
            self.pid = None

    def strings(self):
        return [s for s in (self.type, self.data, self.name, self.description) if isinstance(s, str)]

    def __repr__(self):
        return f"<{self.type} {self.role!r} {self.name!r} {self.detail1},{self.detail2} {self.data!r}>"


class AtspiClient:
    """What a screen reader does: listens to every kind of event and reads the tree."""

    EVENTS = ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed",
              "object:property-change", "object:state-changed", "object:children-changed",
              "object:announcement", "object:text-attributes-changed", "object:visible-data-changed",
              "focus:", "window:")

    def __init__(self):
        try:
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import GLib
            import pyatspi
        except (ImportError, ValueError) as error:
            raise unittest.SkipTest(f"pyatspi is not available: {error}")
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []
        pyatspi.Registry.registerEventListener(self._record, *self.EVENTS)

    def _record(self, event):
        self.events.append(Event(event))

    def close(self):
        try:
            self.pyatspi.Registry.deregisterEventListener(self._record, *self.EVENTS)
        except Exception:  # the bus is gone already
            pass

    def pump(self, seconds=0.0):
        """Runs the client's main loop for the given time (at least once)."""
        deadline = time.monotonic() + seconds
        while True:
            while self.context.pending():
                self.context.iteration(False)
            if time.monotonic() >= deadline:
                return
            time.sleep(0.02)

    def wait_until(self, predicate, timeout=10.0, what="condition"):
        def pumped():
            self.pump()
            return predicate()
        return harness.wait_until(pumped, timeout, what=what)

    def application(self, pid):
        """The application object of process pid in the accessibility tree, or None."""
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    def window(self, pid, timeout=15.0):
        """The program's one top-level window, once it has joined the tree."""
        def find():
            app = self.application(pid)
            if app is None or app.childCount == 0:
                return None
            return app.getChildAtIndex(0)
        return self.wait_until(find, timeout, what=f"process {pid} in the accessibility tree")

    def events_of(self, pid, kind=""):
        return [e for e in self.events if e.pid == pid and e.type.startswith(kind)]


def tree(accessible, depth=0):
    """(depth, role name, name, description, object) of the object and all its descendants, in order."""
    rows = [(depth, accessible.getRoleName(), accessible.name, accessible.description, accessible)]
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            rows.extend(tree(child, depth + 1))
    return rows


def showing(rows, pyatspi):
    """The rows of objects a screen reader presents: those that are showing."""
    return [row for row in rows if row[4].getState().contains(pyatspi.STATE_SHOWING)]


def text_of(accessible):
    """Everything the text interface hands out: whole text, text at each offset, selections, caret."""
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return []
    count = text.characterCount
    found = [text.getText(0, -1), str(count), str(text.caretOffset)]
    for offset in range(count + 1):
        found.append(text.getText(offset, offset + 1))
        for boundary in (0, 2, 4, 6):
            found.append(text.getTextAtOffset(offset, boundary)[0])
        found.append(chr(text.getCharacterAtOffset(offset)) if offset < count else "")
    for index in range(text.getNSelections()):
        start, end = text.getSelection(index)
        found.append(text.getText(start, end))
    return found
