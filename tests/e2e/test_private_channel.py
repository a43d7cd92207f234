"""The private channel as the middleware's library uses it: pipes passed as descriptors named in
TOKENPROMPT_ANSWER_FD, _CONTROL_FD, _READY_FD and _TEXT_FD, request id 0, and no /tmp path at all."""
import os
import subprocess
import tempfile
import unittest

import harness
from harness import (PROMPT_FILE, TRANSACTION_FILE, DisplayTestCase, PrivateChannel, ReplyReader, decipher,
                     private_tmp_entries, private_tmp_runner, remove_path)

VERIFY, SET, CHANGE, PRESS_OK, TRANSACTION, KEY_GENERATION, CHOOSER = 9, 10, 14, 11, 13, 2057, 2058
NOTICE = 3
O_CLOEXEC = 0o2000000

# Every kind of window, and how "close" or the end of the control descriptor ends it: status, answer.
ENDINGS = (
    (VERIFY, 0, b"close"),
    (CHANGE, 0, b"close"),
    (TRANSACTION, 0, None),
    (PRESS_OK, 0, None),
    (KEY_GENERATION, 0, None),
    (NOTICE, 0, None),
    (CHOOSER, 255, b""),
)


def window_shot(window):
    """The window's pixels, as PPM bytes."""
    return subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=20, check=True).stdout


def drawn_shot(window):
    """The window's pixels once it is drawn: not all of one colour, and the same in two shots in a row (it
    said it is ready as it was mapped, before it drew itself)."""
    previous = None

    def settled():
        nonlocal previous
        shot = window_shot(window)
        pixels = shot.split(maxsplit=4)[4]
        drawn = shot == previous and pixels != pixels[:3] * (len(pixels) // 3)
        previous = shot
        return shot if drawn else None
    return harness.wait_until(settled, interval=0.2, what="the window drawn")


def descriptor_flags(pid, fd):
    with open(f"/proc/{pid}/fdinfo/{fd}") as f:
        for line in f:
            if line.startswith("flags:"):
                return int(line.split()[1], 8)
    raise AssertionError(f"no flags for descriptor {fd} of {pid}")


class PrivateChannelTestCase(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()

    def channel(self, *uses, text=b""):
        channel = PrivateChannel(*uses, text=text)
        self.addCleanup(channel.close)
        return channel

    def start_with(self, mode, channel, env=None, runner=()):
        """Starts the program as the library does: request id 0, the channel's descriptors."""
        program = self.start(mode, 0, env={**channel.env(), **(env or {})}, pass_fds=channel.fds(), runner=runner)
        channel.started()
        return program

    def shown(self, mode, *uses, text=b"", env=None):
        """The program with a channel of the given uses (ready among them), once it said it is ready."""
        channel = self.channel("ready", *uses, text=text)
        program = self.start_with(mode, channel, env)
        self.assertEqual(channel.ready(), b"ready\n")
        return program, channel


class Answers(PrivateChannelTestCase):
    def test_pin_answers_go_to_the_answer_descriptor_not_the_reply_fifo(self):
        cases = ((VERIFY, ("a1!b2@",), b"a1!b2@"),
                 (SET, ("Qw3rt9!x", "Qw3rt9!x"), b"Qw3rt9!x"),
                 (CHANGE, ("0ld+PIN9", "n3w PIN 42", "n3w PIN 42"), b"0ld+PIN9+n3w PIN 42"))
        for mode, fields, plaintext in cases:
            with self.subTest(mode=mode), ReplyReader(0) as fifo:
                program, channel = self.shown(mode, "answer", "control")
                program.enter(*fields)
                self.assertEqual(program.wait(), 0)
                answer = channel.answer()
                self.assertEqual(len(answer) % 8, 0)
                self.assertEqual(decipher(answer).rstrip(b"\0"), plaintext)
                self.assertEqual(fifo.read(), b"", "the reply FIFO of request 0 gets nothing")

    def test_cancel_answers_close(self):
        program, channel = self.shown(VERIFY, "answer")
        program.key("Escape")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(channel.answer(), b"close")

    def test_only_the_control_descriptor_leaves_the_answer_on_the_reply_fifo(self):
        with ReplyReader(0) as fifo:
            program, _ = self.shown(VERIFY, "control")
            program.type("482916")
            program.key("Return")
            self.assertEqual(program.wait(), 0)
            self.assertEqual(decipher(fifo.read()), b"482916\0\0")

    def test_chosen_path_goes_to_the_answer_descriptor(self):
        home = self.scratch_dir()
        chosen = os.path.join(home, "密码.txt")
        with open(chosen, "w") as f:
            f.write("content\n")
        before = harness.describe(harness.RESULT_FILE)
        program, channel = self.shown(CHOOSER, "answer", env={"HOME": home})
        program.type(chosen)
        program.key("Return")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(channel.answer(), chosen.encode())
        self.assertEqual(harness.describe(harness.RESULT_FILE), before, "the result file is left alone")


class Control(PrivateChannelTestCase):
    def assert_ends(self, end, mode, status, answer):
        uses = ("control", "answer") if answer is not None else ("control",)
        env = {"HOME": self.scratch_dir()} if mode == CHOOSER else None
        program, channel = self.shown(mode, *uses, env=env)
        self.assertTrue(program.visible_windows(), "ready comes once the window is mapped")
        end(channel)
        self.assertEqual(program.wait(), status)
        if answer is not None:
            self.assertEqual(channel.answer(), answer)

    def test_close_ends_every_kind_of_window(self):
        for (mode, status, answer), message in zip(ENDINGS, (b"close", b"close\n", b"close\0") * 3):
            with self.subTest(mode=mode, message=message):
                self.assert_ends(lambda channel: channel.send_control(message), mode, status, answer)

    def test_end_of_file_ends_every_kind_of_window(self):
        for mode, status, answer in ENDINGS:
            with self.subTest(mode=mode):
                self.assert_ends(PrivateChannel.end_control, mode, status, answer)

    def test_other_bytes_leave_the_window(self):
        for mode in (VERIFY, TRANSACTION):
            with self.subTest(mode=mode):
                program, channel = self.shown(mode, "control", "answer")
                channel.send_control(b"CLOSE")
                self.assertTrue(program.stays_alive(1.0))
                channel.send_control(b"close")
                self.assertEqual(program.wait(), 0)

    def test_close_reaches_the_pin_dialog_over_its_notice(self):
        program, channel = self.shown(SET, "control", "answer")
        program.enter("Qw3rt9!x", "Qw3rt9!y")  # no match: a notice box over the dialog, in a modal run of its own
        harness.wait_until(lambda: len(program.visible_windows()) == 2, what="the notice box")
        channel.send_control(b"close")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(channel.answer(), b"close")


class Ready(PrivateChannelTestCase):
    def test_ready_once_mapped_and_every_descriptor_close_on_exec(self):
        for mode in (VERIFY, TRANSACTION, NOTICE):
            with self.subTest(mode=mode):
                channel = self.channel("ready", "answer", "control", "text")
                numbers = dict(channel.theirs)
                program = self.start_with(mode, channel)
                self.assertEqual(channel.ready(), b"ready\n", "one line, then the descriptor is closed")
                self.assertTrue(program.visible_windows())
                for use in ("answer", "control", "text"):
                    self.assertTrue(descriptor_flags(program.process.pid, numbers[use]) & O_CLOEXEC, use)
                channel.send_control(b"close")
                self.assertEqual(program.wait(), 0)


class Texts(PrivateChannelTestCase):
    def setUp(self):
        for path in (TRANSACTION_FILE, PROMPT_FILE):
            remove_path(path)
            self.addCleanup(remove_path, path)

    def shot(self, mode, text=None):
        """The window shown with the text on the text descriptor (None: without one), then closed."""
        uses = ("control", "text") if text is not None else ("control",)
        program, channel = self.shown(mode, *uses, text=text or b"")
        pixels = drawn_shot(program.window())
        channel.send_control(b"close")
        self.assertEqual(program.wait(), 0)
        return pixels

    def write(self, path, content):
        with open(path, "wb") as f:
            f.write(content)

    def test_transaction_rows_come_from_the_text_descriptor(self):
        rows = "Payee:Li Na\nAccount:6222 0000 1234\nAmount:100.00black\n".encode()
        self.write(TRANSACTION_FILE, b"Other:rows from the file\n")
        from_file_ignored = self.shot(TRANSACTION, rows)
        other = self.shot(TRANSACTION)
        self.write(TRANSACTION_FILE, rows)
        from_file = self.shot(TRANSACTION)
        self.assertNotEqual(other, from_file, "the pictures tell the rows apart")
        self.assertEqual(from_file_ignored, from_file)

    def test_prompt_comes_from_the_text_descriptor_and_the_file_stays(self):
        prompt = "请在令牌上按OK确认转账".encode()
        self.write(PROMPT_FILE, b"the prompt file's text")
        from_descriptor = self.shot(PRESS_OK, prompt)
        with open(PROMPT_FILE, "rb") as f:
            self.assertEqual(f.read(), b"the prompt file's text", "neither read nor emptied")
        self.write(PROMPT_FILE, prompt)
        self.assertEqual(from_descriptor, self.shot(PRESS_OK))


class NothingInTmp(PrivateChannelTestCase):
    def setUp(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("a private /tmp needs root")
        # Outside /tmp: the program's /tmp is an empty one of its own.
        self.runtime = tempfile.mkdtemp(prefix="tokenprompt-e2e-runtime-", dir="/dev/shm")
        self.addCleanup(harness.shutil.rmtree, self.runtime, ignore_errors=True)

    def entries_while_shown(self, mode, *uses, text=b""):
        channel = self.channel("ready", *uses, text=text)
        # As in a desktop session: without a session bus address, D-Bus would start a bus of its own
        # (X11 autolaunch), whose socket lies in /tmp.
        env = {"XDG_RUNTIME_DIR": self.runtime, "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/bus"}
        program = self.start_with(mode, channel, env=env, runner=private_tmp_runner())
        self.assertEqual(channel.ready(), b"ready\n")
        entries = private_tmp_entries(program.process.pid)
        return program, channel, entries

    def test_no_tmp_path_is_made(self):
        cases = ((VERIFY, ("answer", "control")), (CHANGE, ("answer", "control")),
                 (TRANSACTION, ("control", "text")), (PRESS_OK, ("control", "text")),
                 (KEY_GENERATION, ("control",)), (NOTICE, ("control",)))
        for mode, uses in cases:
            with self.subTest(mode=mode):
                program, channel, entries = self.entries_while_shown(mode, *uses, text=b"Payee:Li Na\n")
                self.assertEqual(entries, [])
                channel.send_control(b"close")
                self.assertEqual(program.wait(), 0)

    def test_without_the_control_descriptor_the_view_makes_its_fifo(self):
        """The listing does see what a view makes at the fixed path, so the test above proves something."""
        program, _, entries = self.entries_while_shown(KEY_GENERATION)
        self.assertEqual(entries, ["Q5200MERAN"])
        program.kill()


class InvalidVariables(PrivateChannelTestCase):
    def test_one_line_status_1_no_window(self):
        read_end, write_end = os.pipe()
        null = os.open("/dev/null", os.O_RDWR)
        for fd in (read_end, write_end, null):
            self.addCleanup(os.close, fd)
        cases = (
            ("TOKENPROMPT_ANSWER_FD", "abc", (), "not a decimal"),
            ("TOKENPROMPT_CONTROL_FD", f"{read_end}x", (read_end,), "not a decimal"),
            ("TOKENPROMPT_READY_FD", "2", (), "standard"),
            ("TOKENPROMPT_TEXT_FD", "1000", (), "not open"),
            ("TOKENPROMPT_ANSWER_FD", str(read_end), (read_end,), "not open for writing"),
            ("TOKENPROMPT_CONTROL_FD", str(write_end), (write_end,), "not open for reading"),
            ("TOKENPROMPT_CONTROL_FD", str(null), (null,), "not a pipe, FIFO or socket"),
        )
        for variable, value, fds, says in cases:
            with self.subTest(variable=variable, value=value):
                program = self.start(VERIFY, 0, env={variable: value}, pass_fds=fds)
                self.assertEqual(program.wait(), 1)
                err = program.process.stderr.read().decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith(f"tokenprompt: {variable}: "), err)
                self.assertIn(says, err)


class PinTexts(PrivateChannelTestCase):
    """A PIN dialog's texts on the text descriptor that cannot be used: one line, status 1, no window."""

    def test_refused_block_one_line_status_1_no_window(self):
        cases = (
            (b"title=Bank\n", "line 1: not prompt=, error= or language="),
            (b"prompt=a\nprompt=b\n", "line 2: prompt given twice"),
            (b"error=" + b"e" * 257 + b"\n", "line 1: error longer than 256 bytes"),
            (b"prompt=no line feed", "line 1: no line feed at its end"),
            (b"language=../../x\n", "line 1: language is not a code page of 1 to 5 decimal digits"),
            (b"language=4242\n", "language 4242: no such catalogue"),
        )
        for mode in (VERIFY, CHANGE):
            for text, says in cases:
                with self.subTest(mode=mode, text=text):
                    channel = self.channel("ready", "text", text=text)
                    program = self.start_with(mode, channel)
                    self.assertEqual(program.wait(), 1)
                    self.assertEqual(channel.ready(), b"", "never ready: no window")
                    err = program.process.stderr.read().decode()
                    self.assertEqual(err, f"tokenprompt: TOKENPROMPT_TEXT_FD: {says}\n")

if __name__ == "__main__":
    unittest.main()
