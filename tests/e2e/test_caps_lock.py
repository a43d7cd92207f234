"""The Caps Lock warning of the PIN dialogs under a real X server: locked through XKB, seen on screen.

The X server drops a lock when the client that set it disconnects, so the test locks Caps Lock from a
connection of its own that stays open while it looks at the dialog.
"""
import subprocess
import unittest

import harness
from harness import CapsLock, DisplayTestCase, red_pixels, wait_until

VERIFY, SET_PIN, CHANGE_PIN = 9, 10, 14
REQUEST_ID = 930611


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
