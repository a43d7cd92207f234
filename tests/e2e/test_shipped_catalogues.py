"""The catalogues that ship, read by the real program: their texts reach the windows, and a normal run of
any window prints nothing on standard error."""
import os

import harness
from harness import (CHANNEL, PROMPT_FILE, TRANSACTION_FILE, DisplayTestCase, ReplyReader,
                     open_close_channel, remove_path, wait_until, xdotool)

# mode, how the window is ended, its title with the Chinese catalogue, with the English one alone: the
# text it shows as its heading (the whole text where it shows only one)
WINDOWS = [
    (9, "escape", "验证Vexkey密码", "Verify Vexkey password"),
    (10, "cancel", "设置Vexkey密码", "Set Vexkey password"),
    (3, "return", "U Key 提示", "U Key"),
    (6, "return", "U Key 提示", "U Key"),
    (11, "close", "请在Vexkey自带按键上,按OK继续", "Press OK on the Vexkey's own keys to continue"),
    (13, "close", "请核对签名信息", "Please check the signing details"),
    (2057, "close", "正在产生密钥对，请稍等... 请勿移除Vexkey！",
     "Generating a key pair, please wait... Do not remove the Vexkey!"),
]


class ShippedCatalogues(DisplayTestCase):
    def setUp(self):
        harness.install_test_key()
        for path in (CHANNEL, TRANSACTION_FILE, PROMPT_FILE, f"{CHANNEL}_1"):
            remove_path(path)
            self.addCleanup(remove_path, path)
        # A desktop session has a runtime directory; without one Qt warns on every start.
        self.env = {"XDG_RUNTIME_DIR": self.runtime_dir()}

    def install(self, *code_pages):
        for code_page in code_pages:
            self.addCleanup(remove_path, harness.install_catalogue(code_page))

    def run_window(self, mode, ending):
        """Starts the window, ends it as a user or the middleware would; returns (title, stderr)."""
        with open(TRANSACTION_FILE, "wb") as f:
            f.write("收款人:李四\nAmount:100.00black\n".encode())
        reply = ReplyReader(1) if ending in ("escape", "cancel") else None
        if reply:
            self.addCleanup(reply.close)
        program = self.start(mode, env=self.env)
        title = xdotool("getwindowname", program.window())
        if ending == "close":
            writer = open_close_channel()
            self.addCleanup(os.close, writer)
            os.write(writer, b"close")
        elif ending == "cancel":
            program.key("Tab", "Tab", "space")  # new PIN -> confirmation -> Cancel (OK is disabled)
        else:
            program.key("Escape" if ending == "escape" else "Return")
        self.assertEqual(program.wait(), 0)
        if reply:
            wait_until(lambda: reply.read() or reply.received, what="the answer 'close'")
            self.assertEqual(reply.received, b"close")
        return title, program.process.stderr.read().decode(errors="replace")

    def test_every_window_reads_its_texts_and_prints_nothing(self):
        for installed, column in (((2052, 1033), 2), ((1033,), 3)):
            for window in WINDOWS:
                mode, ending = window[0], window[1]
                with self.subTest(catalogues=installed, mode=mode):
                    self.install(*installed)
                    title, stderr = self.run_window(mode, ending)
                    self.assertEqual(title, window[column])
                    self.assertEqual(stderr, "")
                    for code_page in (2052, 1033):
                        remove_path(harness.catalogue_path(code_page))
