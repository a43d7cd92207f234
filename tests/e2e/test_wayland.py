"""Every kind of window on a Wayland compositor (weston), with the program's own Qt Wayland client.

Weston nested in the private Xvfb with its x11 backend has a seat whose keyboard is the X server's, so
xdotool's XTEST key events reach the program through the compositor as a user's would. Weston's
headless backend has no seat at all, the case that crashed Qt 6 while painting a focused PIN field.

The program runs with WAYLAND_DEBUG=1: its side of the protocol, read from its standard error, tells
when its window has the keyboard focus and what it asked of the compositor's text-input protocol.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import CapsLock, Display, Program, ReplyReader, decipher, red_pixels, wait_until, write_close

SOCKET = "tokenprompt-wayland"
# What a client sends on the compositor's text-input protocol when it hands a field to an input method:
# activating it, telling it the field's text, opening the on-screen keyboard.
TEXT_INPUT_REQUESTS = re.compile(rb"-> zwp_text_input_v\d@\d+\.(activate|enable|set_surrounding_text|"
                                 rb"show_input_panel)")
# A line of WAYLAND_DEBUG's trace: a timestamp in brackets.
PROTOCOL_LINE = re.compile(r"^\[\s*\d+\.\d+\]")


class Weston:
    """A weston of its own, with a private XDG_RUNTIME_DIR (0700) that is removed when it stops."""

    def __init__(self, backend, *options):
        if shutil.which("weston") is None:
            raise unittest.SkipTest("weston is not installed")
        self.runtime_dir = tempfile.mkdtemp(prefix="tokenprompt-xdg-")
        os.chmod(self.runtime_dir, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        self.log = os.path.join(self.runtime_dir, "weston.log")
        self.process = subprocess.Popen(
            ["weston", f"--backend={backend}", f"--socket={SOCKET}", "--idle-time=0", f"--log={self.log}",
             *options], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = os.path.join(self.runtime_dir, SOCKET)
        wait_until(lambda: os.path.exists(socket) or self.process.poll() is not None, 15, what="weston's socket")
        if self.process.poll() is not None:
            raise AssertionError(f"weston ended with status {self.process.returncode}")

    def client_env(self):
        # In a sanitizer build, leaks that libwayland and the sanitizer runtime leave at exit are
        # suppressed by library name (tests/lsan.supp), which needs whole allocation stacks: the fast
        # unwinder stops at the first library built without frame pointers and names a wrong caller.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "fast_unwind_on_malloc=0"]))
        return {"XDG_RUNTIME_DIR": self.runtime_dir, "WAYLAND_DISPLAY": SOCKET, "QT_QPA_PLATFORM": "wayland",
                "WAYLAND_DEBUG": "1", "ASAN_OPTIONS": asan}

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


class WaylandProgram(Program):
    """The program as a Wayland client; its protocol log goes to a file instead of a pipe."""

    def __init__(self, weston, mode, request_id):
        self.log_file = tempfile.TemporaryFile()
        full_env = dict(os.environ, **weston.client_env())
        self.args = [harness.BIN, str(request_id), str(mode), "x"]
        self.process = subprocess.Popen(self.args, env=full_env, stdout=subprocess.DEVNULL,
                                        stderr=self.log_file)
        self._window = None

    def protocol(self):
        self.log_file.seek(0)
        return self.log_file.read()

    def wait_for_keyboard_focus(self, timeout=60.0):
        """Waits until the compositor gives the program's window the keyboard."""
        def focused():
            if self.process.poll() is not None:
                raise AssertionError(f"program ended with status {self.process.returncode}: "
                                     f"{self.protocol()[-2000:]!r}")
            return re.search(rb"wl_keyboard@\d+\.enter\(", self.protocol())
        wait_until(focused, timeout, what="keyboard focus on the program's window")
        harness.react()

    def wait_for_window(self, timeout=60.0):
        """Waits until the program has a mapped toplevel window with a buffer attached."""
        def mapped():
            if self.process.poll() is not None:
                raise AssertionError(f"program ended with status {self.process.returncode}")
            log = self.protocol()
            return b"xdg_toplevel" in log and re.search(rb"-> wl_surface@\d+\.attach", log)
        wait_until(mapped, timeout, what="the program's window")

    def wait(self, timeout=60.0):
        """Like Program.wait; a status other than 0 or a timeout carries what the program said."""
        try:
            status = super().wait(timeout)
        except AssertionError as error:
            raise AssertionError(f"{error}\n{self.diagnostics()}") from None
        if status != 0:
            print(f"program ended with status {status}\n{self.diagnostics()}")
        return status

    def diagnostics(self):
        """Qt's own messages, and the last of the protocol, from the program's standard error."""
        lines = self.protocol().decode(errors="replace").splitlines()
        messages = [line for line in lines if not PROTOCOL_LINE.match(line)]
        return "\n".join(["messages:", *messages[-20:], "protocol:", *lines[-40:]])

    def kill(self):
        super().kill()
        self.log_file.close()


class WestonTestCase(harness.ExplainedTestCase):
    weston = None

    def start(self, mode, request_id=1):
        program = WaylandProgram(self.weston, mode, request_id)
        self.addCleanup(program.kill)
        return program


class NestedWeston(WestonTestCase):
    """Weston in the private Xvfb: a seat, real key events through XTEST."""

    @classmethod
    def setUpClass(cls):
        harness.install_test_key()
        cls.display = Display().start()
        try:
            cls.weston = Weston("x11-backend.so", "--use-pixman", "--width=1024", "--height=768")
        except BaseException:
            cls.display.stop()
            raise
        # Weston's output is the one X window, at the top left; with no window manager the X keyboard
        # focus follows the pointer, so the pointer rests inside it.
        harness.xdotool("mousemove", "512", "384")

    @classmethod
    def tearDownClass(cls):
        cls.weston.stop()
        cls.display.stop()

    def keys(self, *names):
        for name in names:
            harness.xdotool("key", "--delay", "30", name)

    def type(self, text):
        harness.xdotool("type", "--delay", "40", text)

    def test_verify_pin_is_typed_and_answered_without_an_input_method(self):
        request_id = 930711
        with ReplyReader(request_id) as reader:
            program = self.start(9, request_id)
            program.wait_for_keyboard_focus()
            self.type("wl2468")
            self.keys("Return")
            self.assertEqual(program.wait(), 0)
            self.assertEqual(decipher(reader.read()).rstrip(b"\0"), b"wl2468")
        self.assertIsNone(TEXT_INPUT_REQUESTS.search(program.protocol()),
                          "the PIN field was handed to the compositor's input method")

    def test_notice_box_ends_on_return(self):
        program = self.start(1)
        program.wait_for_keyboard_focus()
        self.keys("Return")
        self.assertEqual(program.wait(), 0)

    def test_status_view_ends_on_close(self):
        program = self.start(2057)
        program.wait_for_window()
        self.assertTrue(program.stays_alive(0.5))
        write_close()
        self.assertEqual(program.wait(), 0)

    def test_caps_lock_warning_from_the_compositors_modifiers(self):
        program = self.start(9, 930712)
        program.wait_for_keyboard_focus()
        self.type("a")
        # Its press and release have reached the program before the picture to compare with is taken.
        wait_until(lambda: len(re.findall(rb"wl_keyboard@\d+\.key\(", program.protocol())) >= 2,
                   what="the typed key at the program")
        before = red_pixels("root")
        shown = lambda: len(red_pixels("root") - before) > 20
        # Unlocked again at the end, whatever happens: the display is shared by the class.
        self.addCleanup(lambda: CapsLock().close())
        # The real Caps Lock key: the compositor, not the X server, tells the program its new state.
        self.keys("Caps_Lock")
        wait_until(shown, 10, what="the Caps Lock warning shown")
        self.keys("Caps_Lock")
        wait_until(lambda: not shown(), 10, what="the Caps Lock warning gone")
        self.keys("Escape")
        self.assertEqual(program.wait(), 0)


class SeatlessWeston(WestonTestCase):
    """Weston's headless backend: no seat, no keyboard, nothing ever has the focus."""

    @classmethod
    def setUpClass(cls):
        harness.install_test_key()
        cls.weston = Weston("headless-backend.so")

    @classmethod
    def tearDownClass(cls):
        cls.weston.stop()

    def test_every_kind_of_window_stays_up(self):
        # The file chooser starts in $HOME: an empty one of the test's own.
        home = tempfile.mkdtemp(prefix="tokenprompt-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        self.addCleanup(os.environ.__setitem__, "HOME", os.environ.get("HOME", "/"))
        os.environ["HOME"] = home
        for mode in (9, 10, 14, 1, 2057, 2058):
            with self.subTest(mode=mode):
                program = self.start(mode)
                program.wait_for_window()
                # Painting the focused field is what crashed: a few frames after the first.
                self.assertTrue(program.stays_alive(1.0), f"mode {mode} ended with {program.process.returncode}")
                program.kill()
                harness.remove_path(harness.CHANNEL)


if __name__ == "__main__":
    unittest.main()
