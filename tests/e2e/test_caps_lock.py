"""The Caps Lock warning of the PIN dialogs under a real X server: locked through XKB, seen on screen.

The X server drops a lock when the client that set it disconnects, so the test locks Caps Lock from a
connection of its own that stays open while it looks at the dialog.
"""
import ctypes
import os
import subprocess
import unittest

import harness
from harness import DisplayTestCase, wait_until

VERIFY, SET_PIN, CHANGE_PIN = 9, 10, 14
REQUEST_ID = 930611
XKB_USE_CORE_KBD = 0x0100
LOCK_MASK = 1 << 1


class CapsLock:
    """Caps Lock of the test display, held through this object's own X connection."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XkbLockModifiers.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.display:
            raise AssertionError("cannot open the test display")

    def set(self, locked):
        self.x11.XkbLockModifiers(self.display, XKB_USE_CORE_KBD, LOCK_MASK, LOCK_MASK if locked else 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.set(False)
            self.x11.XCloseDisplay(self.display)
            self.display = None


def red_pixels(window):
    """The positions of the window's red pixels (the warning's text is red, antialiased to pink)."""
    shot = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=20, check=True).stdout
    # Binary PPM: "P6", width, height, maximum value, each followed by one blank, then RGB bytes.
    fields = shot.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"unexpected screenshot format {fields[:4]!r}")
    pixels = fields[4]
    return {i for i in range(0, len(pixels) - 2, 3)
            if pixels[i] - max(pixels[i + 1], pixels[i + 2]) > 60}


class CapsLockWarning(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()
        for tool in ("import", "xdotool"):
            if subprocess.run(["which", tool], stdout=subprocess.DEVNULL).returncode != 0:
                raise unittest.SkipTest(f"{tool} is not installed")

    def caps_lock(self):
        lock = CapsLock()
        self.addCleanup(lock.close)
        return lock

    def assert_warning(self, program, shown, before):
        """Waits until the window shows (or no longer shows) red that it did not show before."""
        window = program.window()
        what = "the Caps Lock warning " + ("shown" if shown else "gone")
        wait_until(lambda: (len(red_pixels(window) - before) > 20) == shown, timeout=10, what=what)

    def check_dialog(self, mode, leave_field):
        program = self.start(mode, REQUEST_ID)
        program.focus()
        # Red that the dialog has anyway (the set/change dialog's rule under its heading).
        before = red_pixels(program.window())
        lock = self.caps_lock()

        # The state is read again on the next key in the PIN field.
        lock.set(True)
        program.key("Shift_L")
        self.assert_warning(program, True, before)

        lock.set(False)
        program.key("Shift_L")
        self.assert_warning(program, False, before)

        # Locked again, then the focus leaves the PIN fields: gone although Caps Lock stays on.
        lock.set(True)
        program.key("Shift_L")
        self.assert_warning(program, True, before)
        program.key(*leave_field)
        self.assert_warning(program, False, before)

    def test_verify_dialog(self):
        # OK is disabled, so Tab goes from the PIN field to Cancel.
        self.check_dialog(VERIFY, ["Tab"])

    def test_set_dialog(self):
        # New PIN, confirmation, then Cancel (OK is disabled).
        self.check_dialog(SET_PIN, ["Tab", "Tab"])

    def test_change_dialog(self):
        self.check_dialog(CHANGE_PIN, ["Tab", "Tab", "Tab"])


if __name__ == "__main__":
    unittest.main()
