"""Every fixed-size window on a screen of scale factor 2: twice as large in device pixels, centred, whole.

Two ways a screen gets that factor: QT_SCALE_FACTOR=2, and a desktop that announces 192 dots per inch
(Xft.dpi, as desktop settings do), which only scales a window when the program enables high-DPI scaling.
"""
import subprocess

import harness
from harness import (CHANNEL, PROMPT_FILE, SCREEN_H, SCREEN_W, TRANSACTION_FILE, DisplayTestCase, ReplyReader,
                     remove_path)

# Mode code, and the window's size in logical pixels as its form gives it.
WINDOWS = (
    ("notice", 0, 317, 183),
    ("verify PIN", 9, 335, 205),
    ("set PIN", 10, 610, 425),
    ("change PIN", 14, 610, 425),
    ("press-OK prompt", 11, 350, 400),
    ("transaction", 13, 557, 471),
    ("key-generation wait", 2057, 429, 140),
)
REQUEST_ID = 7301


class DoubleScaleScreen:
    """Shows every window in turn and checks its place and size on the X server, in device pixels."""

    scale_env = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()

    def setUp(self):
        for path in (CHANNEL, TRANSACTION_FILE, PROMPT_FILE):
            remove_path(path)
            self.addCleanup(remove_path, path)
        reader = ReplyReader(REQUEST_ID)
        self.addCleanup(reader.close)

    def test_every_window_doubles_and_stays_centred_and_whole(self):
        # Qt centres in logical pixels on the screen halved: at most one device pixel off the middle.
        logical_w, logical_h = SCREEN_W // 2, SCREEN_H // 2
        for name, mode, width, height in WINDOWS:
            with self.subTest(window=name):
                program = self.start(mode, REQUEST_ID, env=self.scale_env)
                x, y, w, h = program.geometry()
                program.kill()
                remove_path(CHANNEL)
                self.assertEqual((w, h), (2 * width, 2 * height), "twice the size in device pixels")
                self.assertEqual((x, y), (2 * ((logical_w - width) // 2), 2 * ((logical_h - height) // 2)))
                self.assertLessEqual(abs((SCREEN_W - w) / 2 - x), 1, "centred across")
                self.assertLessEqual(abs((SCREEN_H - h) / 2 - y), 1, "centred down")
                self.assertTrue(0 <= x and x + w <= SCREEN_W and 0 <= y and y + h <= SCREEN_H,
                                "the whole window on the screen")


class ScaleFactorVariable(DoubleScaleScreen, DisplayTestCase):
    scale_env = {"QT_SCALE_FACTOR": "2"}


class DesktopAt192Dpi(DoubleScaleScreen, DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The X resources on the root window, where desktops announce the font resolution.
        subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                        "Xft.dpi:\t192\n"], check=True)
