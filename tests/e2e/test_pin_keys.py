"""What reaches the middleware from the keys pressed in a PIN field: either the Latin-1 of what the field
shows, or nothing, with a notice. Real key presses under a keymap with dead keys, AltGr and a Compose
key, against what a line edit with the toolkit's compose support shows for the same keys."""
import subprocess
import unittest

import harness
from harness import DisplayTestCase, ReplyReader, decipher, red_pixels, wait_until, xdotool

VERIFY, SET = 9, 10
REQUEST_ID = 930418
AHEAD, BEHIND = "ab12cd", "Z9"  # plain keys around each sequence, so every PIN is long enough

# (keys between AHEAD and BEHIND, as X keysym names for xdotool key; what the field shows for them, or
# None for a character no answer can carry, which OK refuses with a notice).
SEQUENCES = (
    (("dead_acute", "e"), "é"),
    (("dead_diaeresis", "u"), "ü"),
    (("dead_grave", "A"), "À"),
    (("dead_acute", "space"), "'"),
    (("dead_acute", "q"), "q"),  # no such character: the dead key enters nothing, q itself
    (("Multi_key", "s", "s"), "ß"),
    (("Multi_key", "o", "c"), "©"),
    (("Multi_key", "C", "equal"), None),  # €
    (("ISO_Level3_Shift+s",), "ß"),
    (("ISO_Level3_Shift+c",), "©"),
    (("ISO_Level3_Shift+5",), None),  # €
    (("shift+ISO_Level3_Shift+1",), "¹"),
)


class PinKeys(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()
        # US international: dead keys on ' " ` ~ ^, AltGr for ß © €; Compose on the Menu key.
        subprocess.run(["setxkbmap", "-layout", "us", "-variant", "intl", "-option", "compose:menu"],
                               check=True, timeout=20)

    def reader(self):
        reader = ReplyReader(REQUEST_ID)
        self.addCleanup(reader.close)
        return reader

    def show(self, mode=VERIFY):
        program = self.start(mode, REQUEST_ID)
        program.window()
        program.focus()
        return program

    def press(self, *keys):
        for key in keys:
            xdotool("key", "--delay", "30", key)

    def type_field(self, program, keys):
        program.type(AHEAD)
        self.press(*keys)
        program.type(BEHIND)

    def assert_answer(self, program, reader, shown):
        """The answer is the Latin-1 of shown; or, for None, a notice and nothing at all."""
        if shown is None:
            self.assertEqual(program.dismiss_notice(), "U Key")
            self.assertEqual(reader.read(), b"")
            return
        self.assertEqual(program.wait(), 0)
        expected = shown.encode("latin-1")
        self.assertEqual(decipher(reader.read()), expected + bytes(-len(expected) % 8))

    def test_sequences_send_what_the_field_shows(self):
        for keys, shown in SEQUENCES:
            with self.subTest(keys=keys):
                reader = self.reader()
                program = self.show()
                self.type_field(program, keys)
                self.press("Return")
                self.assert_answer(program, reader, None if shown is None else AHEAD + shown + BEHIND)
                program.kill()
                reader.close()

    def test_set_dialog_composes_in_both_fields(self):
        reader = self.reader()
        program = self.show(SET)
        keys = ("Multi_key", "s", "s", "dead_acute", "e")
        self.type_field(program, keys)
        self.press("Tab")
        self.type_field(program, keys)
        self.press("Return")
        self.assert_answer(program, reader, AHEAD + "ßé" + BEHIND)

    def test_keys_beyond_twenty_characters_show_a_hint(self):
        reader = self.reader()
        program = self.show()
        window = program.window()
        program.type("abcdefghij0123456789")
        before = red_pixels(window)
        program.type("XY")
        wait_until(lambda: len(red_pixels(window) - before) > 20, 10, what="the hint about dropped keys")
        self.press("Return")
        self.assert_answer(program, reader, "abcdefghij0123456789")


if __name__ == "__main__":
    unittest.main()
