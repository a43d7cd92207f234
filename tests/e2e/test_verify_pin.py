"""The verify PIN dialog (mode 9) as the middleware sees it: real key presses, the reply FIFO, the cipher."""
import os
import unittest

import harness
from harness import (DisplayTestCase, ReplyReader, decipher, remove_path, reply_channel,
                     send_close_request, wait_until, xdotool)

VERIFY = 9
REQUEST_ID = 930417


class VerifyPin(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()
        harness.add_keyboard_groups()

    def reader(self, request_id=REQUEST_ID):
        reader = ReplyReader(request_id)
        self.addCleanup(reader.close)
        return reader

    def show(self, request_id=REQUEST_ID):
        program = self.start(VERIFY, request_id)
        program.window()
        return program

    def submit(self, pin, request_id=REQUEST_ID):
        """Types the PIN, presses Return and returns what the middleware received."""
        reader = self.reader(request_id)
        program = self.show(request_id)
        program.type(pin)
        program.key("Return")
        self.assertEqual(program.wait(), 0)
        return reader.read()

    def test_pin_is_sent_enciphered_padded_to_whole_blocks(self):
        for pin, size in (("a1!b2@", 8), ("Pin 9 chr", 16), ("abcdefghij0123456789", 24)):
            with self.subTest(pin=pin):
                answer = self.submit(pin)
                self.assertEqual(len(answer), size)
                self.assertEqual(decipher(answer), pin.encode() + bytes(size - len(pin)))

    def test_a_21st_character_is_refused(self):
        answer = self.submit("abcdefghij0123456789Z")
        self.assertEqual(decipher(answer), b"abcdefghij0123456789" + bytes(4))

    def test_latin1_letters_are_sent_as_one_byte_each(self):
        reader = self.reader()
        program = self.show()
        program.type("Grüße+öä")
        program.key("Return")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(decipher(reader.read()), "Grüße+öä".encode("latin-1"))

    def test_pins_no_answer_can_carry_raise_a_notice_and_send_nothing(self):
        # Before, each such character was sent as "?": every PIN of the same length was the same PIN.
        for pin in ("Пароль77", "Qw3r!9П"):
            with self.subTest(pin=pin):
                reader = self.reader()
                program = self.show()
                program.type(pin)
                program.key("Return")
                self.assertEqual(program.dismiss_notice(), "U Key")
                self.assertEqual(reader.read(), b"")
                # The field was emptied: what is typed next is sent alone.
                program.type("a1!b2@")
                program.key("Return")
                self.assertEqual(program.wait(), 0)
                self.assertEqual(decipher(reader.read()), b"a1!b2@" + bytes(2))
                reader.close()

    def test_five_characters_and_return_send_nothing_and_the_dialog_stays(self):
        reader = self.reader()
        program = self.show()
        program.type("12345")
        program.key("Return")
        self.assertTrue(program.stays_alive(1.0))
        self.assertEqual(reader.read(), b"")
        self.assertEqual(len(program.visible_windows()), 1, "no notice either")

    def test_cancel_sends_exactly_close(self):
        reader = self.reader()
        program = self.show()
        program.key("Tab", "space")  # OK is disabled, so Tab goes from the PIN field to Cancel
        self.assertEqual(program.wait(), 0)
        self.assertEqual(reader.read(), b"close")

    def test_escape_sends_close(self):
        reader = self.reader()
        program = self.show()
        program.type("123")
        program.key("Escape")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(reader.read(), b"close")

    def test_window_manager_close_sends_close_and_ends_the_process(self):
        reader = self.reader()
        program = self.show()
        send_close_request(program.window())
        self.assertEqual(program.wait(), 0)
        self.assertEqual(reader.read(), b"close")

    def test_ok_without_a_reader_ends_at_once_with_nothing_written(self):
        path = reply_channel(REQUEST_ID)
        remove_path(path)
        program = self.show()
        program.type("a1!b2@")
        program.key("Return")
        self.assertEqual(program.wait(), 0)
        self.assertFalse(os.path.lexists(path))

    def test_negative_request_id_names_the_channel(self):
        answer = self.submit("n3gat1ve", request_id=-3)
        self.assertEqual(decipher(answer), b"n3gat1ve")

    def test_regular_file_at_the_reply_path_is_left_unchanged(self):
        path = reply_channel(REQUEST_ID)
        remove_path(path)
        content = b"not a FIFO\n\x00\xff"
        with open(path, "wb") as f:
            f.write(content)
        self.addCleanup(remove_path, path)
        for keys in (("Return",), ("Tab", "space")):
            with self.subTest(keys=keys):
                program = self.show()
                if keys == ("Return",):
                    program.type("a1!b2@")
                program.key(*keys)
                self.assertEqual(program.wait(), 0)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), content)


if __name__ == "__main__":
    unittest.main()
