"""The files and FIFOs in /tmp as a careless middleware or another account leaves them: huge files, hard
links, files of other accounts, and the middleware's own account (TOKENPROMPT_MIDDLEWARE_USER)."""
import os
import pwd
import time
import unittest

import harness
from harness import (MIDDLEWARE_USER, ORDINARY_UID, OTHER_UID, PROMPT_FILE, RESULT_FILE, TMP_DIR,
                     TRANSACTION_FILE, DisplayTestCase, Program, ReplyReader, as_account, decipher, remove_path,
                     wait_until, write_close)

REQUEST_ID = 1014208


def middleware_uid():
    try:
        return pwd.getpwnam(MIDDLEWARE_USER).pw_uid if MIDDLEWARE_USER else None
    except KeyError:
        return None


def owner_uid(owner):
    """The uid a test row names: "middleware" (the build's middleware account) or "other"."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root to give files away")
    if owner == "other":
        return OTHER_UID
    uid = middleware_uid()
    if uid is None:
        raise unittest.SkipTest("the build names no middleware account")
    return uid


def write_file(path, content=b"", size=None):
    remove_path(path)
    with open(path, "wb") as f:
        f.write(content)
        if size is not None:
            f.truncate(size)


class PromptFile(DisplayTestCase):
    def setUp(self):
        for path in (harness.CHANNEL, PROMPT_FILE):
            remove_path(path)
            self.addCleanup(remove_path, path)

    def run_prompt(self):
        program = self.start(11)
        program.window()
        write_close()
        self.assertEqual(program.wait(), 0)

    def test_huge_prompt_files_are_emptied_unread(self):
        # A sparse 1 TB file and a 1 MB line: the prompt shows at once and empties the file.
        for size in (1 << 40, 1 << 20):
            with self.subTest(size=size):
                write_file(PROMPT_FILE, b"x" * min(size, 1 << 20), size)
                self.run_prompt()
                self.assertEqual(os.stat(PROMPT_FILE).st_size, 0)

    def test_a_prompt_file_with_a_second_name_is_left_alone(self):
        victim = os.path.join(self.scratch_dir(), "victim")
        write_file(victim, b"precious")
        remove_path(PROMPT_FILE)
        os.link(victim, PROMPT_FILE)
        self.run_prompt()
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"precious")

    def test_owner_decides_whether_the_prompt_file_is_taken(self):
        for owner, taken in (("middleware", True), ("other", False)):
            with self.subTest(owner=owner):
                write_file(PROMPT_FILE, "请按OK".encode())
                uid = owner_uid(owner)
                os.chown(PROMPT_FILE, uid, uid)
                self.run_prompt()
                self.assertEqual(os.stat(PROMPT_FILE).st_size, 0 if taken else len("请按OK".encode()))


class TransactionFile(DisplayTestCase):
    def setUp(self):
        for path in (harness.CHANNEL, TRANSACTION_FILE):
            remove_path(path)
            self.addCleanup(remove_path, path)

    def test_a_200_mb_transaction_shows_at_once(self):
        line = b"Field:0123456789abcdef\n"
        block = line * (1 << 16)
        with open(TRANSACTION_FILE, "wb") as f:
            while f.tell() < 200 << 20:
                f.write(block)
        started = time.monotonic()
        program = self.start(13)
        program.window()
        self.assertLess(time.monotonic() - started, 10)
        write_close()
        self.assertEqual(program.wait(), 0)


    def test_a_file_others_may_change_is_refused_with_one_line(self):
        # mode, owner (None: the user running the test), what standard error says.
        cases = ((0o644, None, ""),
                 (0o666, None, "other accounts may change the file"),
                 (0o620, None, "other accounts may change the file"),
                 (0o644, "other", "the file belongs to another account"))
        for mode, owner, why in cases:
            with self.subTest(mode=oct(mode), owner=owner):
                write_file(TRANSACTION_FILE, b"Payee:Attacker Ltd\n")
                os.chmod(TRANSACTION_FILE, mode)
                if owner:
                    uid = owner_uid(owner)
                    os.chown(TRANSACTION_FILE, uid, uid)
                program = self.start(13)
                program.window(timeout=10)
                write_close()
                self.assertEqual(program.wait(), 0)
                lines = program.process.stderr.read().decode().splitlines()
                expected = [f"tokenprompt: {TRANSACTION_FILE} not shown: {why}"] if why else []
                self.assertEqual(lines, expected)


class ReplyFifo(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()

    def test_owner_decides_whether_the_pin_is_sent(self):
        for owner, sent in (("middleware", True), ("other", False)):
            with self.subTest(owner=owner), ReplyReader(REQUEST_ID) as reader:
                uid = owner_uid(owner)
                os.chown(reader.path, uid, uid)
                program = self.start(10, REQUEST_ID)
                program.window()
                program.type("Qw3rt9!x")
                program.key("Tab")
                program.type("Qw3rt9!x")
                program.key("Return")
                if sent:
                    self.assertEqual(program.wait(), 0)
                    self.assertEqual(decipher(reader.read()), b"Qw3rt9!x")
                else:
                    # Another account's FIFO is never written: the dialog stays, as with no FIFO.
                    self.assertTrue(program.stays_alive(1.0))
                    self.assertEqual(reader.read(), b"")
                program.kill()


class ChooserResult(DisplayTestCase):
    def setUp(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root to run as another account")
        self.home = self.scratch_dir()
        self.runtime = self.scratch_dir()
        for path in (self.home, self.runtime):
            os.chown(path, ORDINARY_UID, ORDINARY_UID)
        remove_path(RESULT_FILE)
        self.addCleanup(remove_path, RESULT_FILE)

    def test_another_accounts_result_file_is_no_choice(self):
        # In the sticky /tmp an ordinary user can neither replace nor remove another account's file.
        write_file(RESULT_FILE, b"/home/other/planted")
        os.chown(RESULT_FILE, OTHER_UID, OTHER_UID)
        chosen = os.path.join(self.home, "chosen.txt")
        write_file(chosen, b"content\n")

        program = Program(1, 2058, "x", env={"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime},
                          runner=as_account(ORDINARY_UID))
        self.addCleanup(program.kill)
        program.window()
        program.type(chosen)
        program.key("Return")
        self.assertEqual(program.wait(), 255)
        errors = program.process.stderr.read().decode(errors="replace").splitlines()
        self.assertEqual(len(errors), 1, errors)
        self.assertIn(RESULT_FILE, errors[0])
        with open(RESULT_FILE, "rb") as f:
            self.assertEqual(f.read(), b"/home/other/planted")
        self.assertEqual(os.stat(RESULT_FILE).st_uid, OTHER_UID)
        self.assertEqual([n for n in os.listdir(TMP_DIR) if n.startswith(".tokenprompt-")], [],
                         "no temporary file is left behind")


if __name__ == "__main__":
    unittest.main()
