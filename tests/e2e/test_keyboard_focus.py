"""A window manager that gives new windows no focus, and another application that keeps (or takes back)
the keyboard focus while a PIN dialog opens: the PIN still comes to the dialog and to the middleware, and the other
application sees none of its keys."""
import ctypes
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import DisplayTestCase, ReplyReader, decipher, wait_until, xdotool

REQUEST_ID = 930419
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>no</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>2</number></desktops>
</openbox_config>
"""
GRAB_SUCCESS, ALREADY_GRABBED = 0, 1
# What the user types into a chat as the dialog appears: lower-case letters and blanks, none of which the
# PINs below hold; long enough to go on for seconds after the dialog holds the keyboard.
CHAT = " ".join(["abcdefghij"] * 25)
# Between the chat and the PIN: a person who sees a PIN dialog stops typing first (the dialog's rule takes
# 250 ms of no key as that pause).
PAUSE_S = 0.3

# Mode, the fields' texts (Tab between them), the answer's plaintext.
DIALOGS = (
    (9, ("Vr1fy.Pin",), b"Vr1fy.Pin"),
    (10, ("N3w.Pin.x", "N3w.Pin.x"), b"N3w.Pin.x"),
    (14, ("0ld.Pin.7", "N3w.Pin.x", "N3w.Pin.x"), b"0ld.Pin.7+N3w.Pin.x"),
)


class KeyboardProbe:
    """Asks the X server whether another client holds the keyboard, by trying to grab it for a moment."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
        self.x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.display:
            raise AssertionError("cannot open the test display")

    def grab(self):
        """Grabs the keyboard; True when this connection now holds it."""
        root = self.x11.XDefaultRootWindow(self.display)
        status = self.x11.XGrabKeyboard(self.display, root, 0, 1, 1, 0)
        self.x11.XSync(self.display, 0)
        if status not in (GRAB_SUCCESS, ALREADY_GRABBED):
            raise AssertionError(f"XGrabKeyboard returned {status}")
        return status == GRAB_SUCCESS

    def release(self):
        self.x11.XUngrabKeyboard(self.display, 0)
        self.x11.XSync(self.display, 0)

    def held_elsewhere(self):
        if self.grab():
            self.release()
            return False
        return True

    def close(self):
        self.x11.XCloseDisplay(self.display)


class KeyboardFocus(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for tool in ("openbox", "xev", "stdbuf"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"not installed: {tool}")
        harness.install_test_key()
        cls.config = tempfile.mkdtemp(prefix="tokenprompt-e2e-openbox-")
        rc = os.path.join(cls.config, "rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        cls.window_manager = subprocess.Popen(["openbox", "--sm-disable", "--config-file", rc],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout, 15,
            what="the window manager")

    @classmethod
    def tearDownClass(cls):
        cls.window_manager.terminate()
        cls.window_manager.wait(timeout=10)
        shutil.rmtree(cls.config, ignore_errors=True)
        super().tearDownClass()

    def other_application(self, name):
        """xev, holding the keyboard focus and logging every key it gets; returns its log's path."""
        log = os.path.join(self.scratch_dir(), "keys.log")
        with open(log, "w") as out:
            process = subprocess.Popen(["stdbuf", "-oL", "xev", "-event", "keyboard", "-name", name],
                                       stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (process.terminate(), process.wait(timeout=10)))
        window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", f"^{name}$", check=False), 15,
                            what="the other application's window").split()[0]
        self.take_focus(window)
        # It has the keyboard: a key pressed now is in its log.
        xdotool("key", "x")
        wait_until(lambda: self.key_presses(log), 10, what="the other application's first key")
        return window, log

    @staticmethod
    def type_fields(fields):
        for index, text in enumerate(fields):
            if index:
                xdotool("key", "Tab")
            xdotool("type", "--delay", "30", text)

    @staticmethod
    def take_focus(window):
        xdotool("windowfocus", "--sync", window)

    @staticmethod
    def key_presses(log):
        with open(log) as f:
            return f.read().count("KeyPress event")

    def test_pin_goes_to_the_dialog_not_to_the_focused_application(self):
        probe = KeyboardProbe()
        self.addCleanup(probe.close)
        for mode, fields, plaintext in DIALOGS:
            with self.subTest(mode=mode):
                other, log = self.other_application(f"other-app-{mode}")
                before = self.key_presses(log)
                reader = ReplyReader(REQUEST_ID)
                self.addCleanup(reader.close)
                program = self.start(mode, REQUEST_ID)
                program.window()
                # Where the window manager grants the activation anyway, the other application takes
                # the focus back, as one does that the user clicks into just then.
                self.take_focus(other)
                wait_until(probe.held_elsewhere, 10, what="the dialog to hold the keyboard")
                for index, text in enumerate(fields):
                    if index:
                        xdotool("key", "Tab")
                    xdotool("type", "--delay", "30", text)
                xdotool("key", "Return")
                self.assertEqual(program.wait(), 0)
                self.assertEqual(decipher(reader.read()).rstrip(b"\0"), plaintext)
                self.assertEqual(self.key_presses(log), before, "the other application got keys")
                reader.close()

    def test_the_dialog_holds_the_keyboard_again_once_mapped_again(self):
        # The X server drops a grab when its window is unmapped: on another desktop, minimised, or
        # withdrawn and mapped again by another client.
        probe = KeyboardProbe()
        self.addCleanup(probe.close)
        hide_and_show = {
            "desktop switch": (("set_desktop", "1"), ("set_desktop", "0")),
            "unmap and map": (("windowunmap", "--sync", "{window}"), ("windowmap", "--sync", "{window}")),
            "minimise and restore": (("windowminimize", "--sync", "{window}"), ("windowmap", "--sync", "{window}")),
        }
        for name, steps in hide_and_show.items():
            with self.subTest(name):
                other, log = self.other_application(f"other-app-{name.replace(' ', '-')}")
                before = self.key_presses(log)
                reader = ReplyReader(REQUEST_ID)
                self.addCleanup(reader.close)
                program = self.start(9, REQUEST_ID)
                window = program.window()
                wait_until(probe.held_elsewhere, 10, what="the dialog to hold the keyboard")
                for hide_step, show_step in (steps,) * 2:
                    xdotool(*(arg.format(window=window) for arg in hide_step))
                    wait_until(lambda: not program.visible_windows(), 10, what="the dialog to be unmapped")
                    xdotool(*(arg.format(window=window) for arg in show_step))
                    wait_until(program.visible_windows, 10, what="the dialog to be mapped again")
                    wait_until(probe.held_elsewhere, 10, what="the dialog to hold the keyboard again")
                    # Mapped again, it waits for a person's reaction as when it first showed.
                    harness.react()
                # The other application sets the focus to itself; the keys still come to the dialog.
                self.take_focus(other)
                xdotool("type", "--delay", "30", "SECRET12")
                xdotool("key", "Return")
                self.assertEqual(program.wait(), 0)
                self.assertEqual(decipher(reader.read()).rstrip(b"\0"), b"SECRET12")
                self.assertEqual(self.key_presses(log), before, "the other application got keys")
                reader.close()

    def test_a_dialog_mapped_again_while_another_client_holds_the_keyboard_says_so(self):
        probe = KeyboardProbe()
        self.addCleanup(probe.close)
        reader = ReplyReader(REQUEST_ID)
        self.addCleanup(reader.close)
        program = self.start(9, REQUEST_ID)
        window = program.window()
        wait_until(probe.held_elsewhere, 10, what="the dialog to hold the keyboard")
        xdotool("set_desktop", "1")
        wait_until(lambda: not program.visible_windows(), 10, what="the dialog to be unmapped")
        self.assertTrue(probe.grab())
        self.addCleanup(probe.release)
        xdotool("set_desktop", "0")
        wait_until(lambda: len(harness.red_pixels(window)) > 20, 10, what="the dialog to say it has no keyboard")
        probe.release()
        wait_until(probe.held_elsewhere, 10, what="the dialog to hold the keyboard again")
        wait_until(lambda: not harness.red_pixels(window), 10, what="the hint to go")
        xdotool("type", "--delay", "30", "Vr1fy.Pin")
        xdotool("key", "Return")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(decipher(reader.read()).rstrip(b"\0"), b"Vr1fy.Pin")

    def test_typing_for_another_application_as_the_dialog_appears_never_reaches_the_answer(self):
        probe = KeyboardProbe()
        self.addCleanup(probe.close)
        for mode, fields, plaintext in DIALOGS:
            with self.subTest(mode=mode):
                other, log = self.other_application(f"chat-{mode}")
                before = self.key_presses(log)
                reader = ReplyReader(REQUEST_ID)
                self.addCleanup(reader.close)
                chat = subprocess.Popen(["xdotool", "type", "--delay", "30", CHAT])
                self.addCleanup(lambda: (chat.poll() is None and chat.kill(), chat.wait()))
                wait_until(lambda: self.key_presses(log) >= before + 5, 10, what="the chat to be typed into")
                program = self.start(mode, REQUEST_ID)
                wait_until(probe.held_elsewhere, 30, what="the dialog to hold the keyboard")
                self.assertIsNone(chat.poll(), "the chat's typing ended before the dialog held the keyboard")
                window = program.window()
                self.assertEqual(chat.wait(timeout=60), 0)
                # The rest of the chat came to the dialog, which set it aside and says so.
                wait_until(lambda: len(harness.red_pixels(window)) > 20, 10, what="the set-aside hint")
                time.sleep(PAUSE_S)
                got = self.key_presses(log) - before
                self.assertLess(got, len(CHAT), "the other application got the whole chat")
                # The chat's last keys cannot be told from a quick PIN's first ones: an entry typed after
                # keys were set aside is never sent. OK says so and empties the fields.
                self.type_fields(fields)
                xdotool("key", "Return")
                notice = wait_until(lambda: [w for w in program.visible_windows() if w != window], 30,
                                    what="the notice that keys were set aside")[0]
                self.assertEqual(reader.read(), b"", "an entry typed after keys were set aside was sent")
                # Return dismisses it, whichever window the other application gave the focus to.
                xdotool("key", "Return")
                wait_until(lambda: program.visible_windows() == [window], 30, what="the notice to close")
                self.assertNotIn(notice, program.visible_windows())
                # Typed again, the PIN goes in whole and is sent.
                self.type_fields(fields)
                xdotool("key", "Return")
                self.assertEqual(program.wait(), 0)
                self.assertEqual(decipher(reader.read()).rstrip(b"\0"), plaintext)
                self.assertEqual(self.key_presses(log) - before, got,
                                 "the other application got keys while the dialog held the keyboard")
                reader.close()

    def test_the_launchers_startup_notification_ends_when_the_dialog_shows(self):
        # Startup notification: the "remove" message for the id the launcher passed, to the root window,
        # ends the launch feedback. (Qt sends it; it puts no _NET_STARTUP_ID on the window.)
        log = os.path.join(self.scratch_dir(), "root.log")
        with open(log, "w") as out:
            root = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "property"], stdout=out,
                                    stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (root.terminate(), root.wait(timeout=10)))
        def logged(what):
            with open(log) as f:
                return what in f.read()
        # A property change on the root that xev reports once it listens.
        wait_until(lambda: subprocess.run(["xprop", "-root", "-f", "_TP_PROBE", "8s", "-set", "_TP_PROBE", "1"])
                   and logged("_TP_PROBE"), 10, what="xev on the root window")
        self.assertFalse(logged("_NET_STARTUP_INFO"))
        program = self.start(9, REQUEST_ID, env={"DESKTOP_STARTUP_ID": "middleware-4711-host_TIME0"})
        program.window()
        wait_until(lambda: logged("_NET_STARTUP_INFO_BEGIN"), 10, what="the startup notification's remove message")
        program.key("Escape")
        self.assertEqual(program.wait(), 0)

    def test_a_dialog_that_cannot_hold_the_keyboard_says_so_until_it_can(self):
        # Another client (a menu, a screen lock, another prompt) holds the keyboard as the dialog opens.
        probe = KeyboardProbe()
        self.addCleanup(probe.close)
        self.assertTrue(probe.grab())
        self.addCleanup(probe.release)
        reader = ReplyReader(REQUEST_ID)
        self.addCleanup(reader.close)
        program = self.start(9, REQUEST_ID)
        window = program.window()
        wait_until(lambda: len(harness.red_pixels(window)) > 20, 10, what="the dialog to say it has no keyboard")
        xdotool("type", "--delay", "30", "lost.keys")
        probe.release()
        # The dialog claims it again on its own, and takes the hint back.
        wait_until(probe.held_elsewhere, 10, what="the dialog to hold the keyboard")
        wait_until(lambda: not harness.red_pixels(window), 10, what="the hint to go")
        # The field has the focus again: the PIN goes in, alone.
        xdotool("type", "--delay", "30", "Vr1fy.Pin")
        xdotool("key", "Return")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(decipher(reader.read()).rstrip(b"\0"), b"Vr1fy.Pin")


if __name__ == "__main__":
    unittest.main()
