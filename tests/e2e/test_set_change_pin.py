"""The set and change PIN dialog (modes 10 and 14) as the middleware sees it: real key presses, the reply FIFO."""
import os
import unittest

import harness
from harness import DisplayTestCase, ReplyReader, centred, decipher, send_close_request, wait_until, xdotool

SET, CHANGE = 10, 14
REQUEST_ID = 1014207
# The first PIN of the build's deny list (TOKENPROMPT_WEAK_PINS).
DENY_LISTED = os.environ.get("TOKENPROMPT_WEAK_PIN", "123abc")


class SetChangePin(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()
        harness.add_keyboard_groups()

    def setUp(self):
        self.reader = ReplyReader(REQUEST_ID)
        self.addCleanup(self.reader.close)

    def show(self, mode):
        program = self.start(mode, REQUEST_ID)
        program.window()
        return program

    def dismiss_notice(self, program):
        self.assertEqual(program.dismiss_notice(), "U Key")

    def test_window_is_610_by_425_and_centred(self):
        for mode in (SET, CHANGE):
            with self.subTest(mode=mode):
                program = self.show(mode)
                self.assertEqual(program.geometry(), (*centred(610, 425), 610, 425))
                self.assertEqual(centred(610, 425), (655, 327))

    def test_set_pin_is_sent_enciphered(self):
        program = self.show(SET)
        program.enter("Qw3rt9!x", "Qw3rt9!x")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(decipher(self.reader.read()), b"Qw3rt9!x")

    def test_change_sends_old_plus_new(self):
        old, new = "0ld+PIN-twenty-chars", "n3w PIN twenty chars"
        program = self.show(CHANGE)
        program.enter(old, new, new)
        self.assertEqual(program.wait(), 0)
        answer = self.reader.read()
        self.assertEqual(len(answer), 48)
        self.assertEqual(decipher(answer), f"{old}+{new}".encode() + bytes(7))

    def test_refused_entries_raise_a_notice_send_nothing_and_start_over(self):
        cases = (("weak run", SET, ("654321", "654321")),
                 ("deny-listed", SET, (DENY_LISTED, DENY_LISTED)),
                 ("mismatch", SET, ("Qw3rt9!x", "Qw3rt9!y")),
                 ("same as old", CHANGE, ("Qw3rt9!x", "Qw3rt9!x", "Qw3rt9!x")),
                 # No answer can carry them: never sent with "?" in their place.
                 ("Cyrillic", SET, ("Пароль77", "Пароль77")),
                 ("Cyrillic old PIN", CHANGE, ("Пароль77", "N3w-pin9", "N3w-pin9")),
                 # "+" separates old and new PIN in a change answer.
                 ("plus in the new PIN", SET, ("Ab+cd12x", "Ab+cd12x")),
                 ("plus in the new PIN, change", CHANGE, ("0ld-pin9", "Ab+cd12x", "Ab+cd12x")))
        for name, mode, fields in cases:
            with self.subTest(name):
                program = self.show(mode)
                program.enter(*fields)
                self.dismiss_notice(program)
                self.assertTrue(program.alive())
                self.assertEqual(self.reader.read(), b"")
                # Fields cleared and focus back on the first field: a fresh entry is sent as typed.
                good = ("0ld-pin9", "N3w-pin9", "N3w-pin9") if mode == CHANGE else ("N3w-pin9", "N3w-pin9")
                program.enter(*good)
                self.assertEqual(program.wait(), 0)
                expected = b"0ld-pin9+N3w-pin9" if mode == CHANGE else b"N3w-pin9"
                self.assertEqual(decipher(self.reader.read()).rstrip(b"\0"), expected)

    def test_the_channel_keeps_one_writer_while_the_user_starts_over(self):
        # A middleware that reads to end of file must not take a notice for the end of the answer.
        program = self.show(SET)
        for _ in range(2):
            program.enter("Qw3rt9!x", "Qw3rt9!y")
            self.dismiss_notice(program)
            self.assertEqual(self.reader.read(), b"")
            self.assertFalse(self.reader.sees_end_of_file(), "the channel looks finished")
            self.assertEqual(self.reader.writers_in(program.process.pid), 1)
        program.enter("N3w-pin9", "N3w-pin9")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(decipher(self.reader.read()), b"N3w-pin9")

    def test_cancel_sends_close(self):
        program = self.show(SET)
        program.key("Tab", "Tab", "space")  # new PIN -> confirmation -> Cancel (OK is disabled)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(self.reader.read(), b"close")

    def test_escape_is_ignored(self):
        program = self.show(CHANGE)
        program.type("abc")
        program.key("Escape")
        self.assertTrue(program.stays_alive(1.0))
        self.assertEqual(self.reader.read(), b"")

    def test_window_manager_close_sends_close_and_ends_the_process(self):
        program = self.show(CHANGE)
        send_close_request(program.window())
        self.assertEqual(program.wait(), 0)
        self.assertEqual(self.reader.read(), b"close")


if __name__ == "__main__":
    unittest.main()
