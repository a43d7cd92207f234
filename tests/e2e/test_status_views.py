"""The status views as the middleware sees them: centred windows that only "close" on the close channel ends."""
import os
import time

from harness import (CHANNEL, PROMPT_FILE, TRANSACTION_FILE, DisplayTestCase, centred, open_close_channel,
                     remove_path, send_close_request, unread, wait_until, xdotool)


class StatusViews(DisplayTestCase):
    def setUp(self):
        for path in (CHANNEL, TRANSACTION_FILE, PROMPT_FILE):
            remove_path(path)
            self.addCleanup(remove_path, path)

    def assert_runs_until_close(self, program, width, height):
        self.assertEqual(program.geometry(), (*centred(width, height), width, height))

        program.key("Escape")
        writer = open_close_channel()
        self.addCleanup(os.close, writer)
        os.write(writer, b"close\n")
        wait_until(lambda: unread(writer) == 0, what="the listener to read 'close\\n'")
        self.assertTrue(program.stays_alive(0.5), "'close' with a line feed must not end the view")
        self.assertTrue(program.visible_windows(), "Escape must not close the view")

        os.write(writer, b"close")
        written = time.monotonic()
        self.assertEqual(program.wait(), 0)
        self.assertLess(time.monotonic() - written, 2.0)
        self.assertFalse(os.path.lexists(CHANNEL), "the listener removes the close channel")

    def test_transaction_confirmation_mode_13(self):
        with open(TRANSACTION_FILE, "wb") as f:
            f.write("收款人:李四\nAmount:100.00black\n".encode())
        program = self.start(13)
        self.assertEqual(xdotool("getwindowname", program.window()), "请核对签名信息")
        self.assert_runs_until_close(program, 557, 471)
        with open(TRANSACTION_FILE, "rb") as f:
            self.assertEqual(f.read(), "收款人:李四\nAmount:100.00black\n".encode(), "the view only reads the file")

    def test_press_ok_prompt_mode_11_consumes_the_prompt_file(self):
        with open(PROMPT_FILE, "wb") as f:
            f.write("请在令牌上按OK".encode())
        program = self.start(11)
        program.window()
        self.assertEqual(os.stat(PROMPT_FILE).st_size, 0, "the prompt empties its file")
        self.assert_runs_until_close(program, 350, 400)

    def test_key_generation_wait_mode_2057(self):
        program = self.start(2057)
        self.assert_runs_until_close(program, 429, 140)

    def test_window_manager_close_request_is_ignored(self):
        # The same request ends a notice box: it does reach a dialog.
        notice = self.start(15)
        send_close_request(notice.window())
        self.assertEqual(notice.wait(), 0)

        for mode in (11, 13, 2057):
            with self.subTest(mode=mode):
                program = self.start(mode)
                send_close_request(program.window())
                self.assertTrue(program.stays_alive(1.0), "a close request must not end the view")
                self.assertTrue(program.visible_windows(), "a close request must not hide the view")
                writer = open_close_channel()
                try:
                    os.write(writer, b"close")
                finally:
                    os.close(writer)
                self.assertEqual(program.wait(), 0)
