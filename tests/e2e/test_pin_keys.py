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
    (("dead_acute", "q"), None),  # no such character: the entry is refused, never sent as q alone
    (("dead_acute", "BackSpace"), ""),  # BackSpace takes the dead key back, and only it
    (("dead_acute", "Return"), None),  # OK while a sequence is pending: the dead key went nowhere
    (("dead_acute", "ISO_Level3_Shift+s"), None),  # AltGr is no shortcut: it breaks the sequence off
    (("Multi_key", "s", "s"), "ß"),
    (("Multi_key", "o", "c"), "©"),
    (("Multi_key", "C", "equal"), None),  # €
    (("ISO_Level3_Shift+s",), "ß"),
    (("ISO_Level3_Shift+c",), "©"),
    (("ISO_Level3_Shift+5",), None),  # €
    (("shift+ISO_Level3_Shift+1",), "¹"),
)

# (the locale in LC_ALL, or the environment to add; the keys: a tuple of key names, or a string typed as it
# is; what the field shows, or None for an entry that OK refuses with a notice).
NO_TABLES = {"LC_ALL": "C.UTF-8", "XLOCALEDIR": "/nonexistent"}
WHOLE_ENTRIES = (
    # A locale whose compose table is not UTF-8, or that has none: the UTF-8 table of the same language,
    # or of C.UTF-8, composes, as in the desktop's other programs.
    ("de_DE.ISO-8859-1", ("ab12cd", ("dead_acute", "e"), "Z9"), "ab12cdéZ9"),
    ("de_DE", ("ab12cd", ("dead_diaeresis", "u"), "Z9"), "ab12cdüZ9"),
    ("de_DE@euro", ("ab12cd", ("Multi_key", "s", "s"), "Z9"), "ab12cdßZ9"),
    ("xx_YY.UTF-8", ("ab12cd", ("dead_acute", "e"), "Z9"), "ab12cdéZ9"),
    # No compose table at all: a dead key spoils the entry rather than leave the next letter bare.
    (NO_TABLES, ("ab12cd", ("dead_acute", "e"), "Z9"), None),
    (NO_TABLES, ("ab12cd", ("ISO_Level3_Shift+s",), "Z9"), "ab12cdßZ9"),
    # Control or Alt with a key is a shortcut: it ends a pending sequence and does what it does.
    ("C.UTF-8", ("ab12cd", ("dead_acute", "ctrl+a"), "Z9xyzw"), "Z9xyzw"),
    ("C.UTF-8", ("ab12cd", ("Multi_key", "ctrl+a"), "Z9xyzw"), "Z9xyzw"),
    ("C.UTF-8", ("ab12cd", ("dead_acute", "ctrl+BackSpace"), "Z9xyzw"), "Z9xyzw"),
    ("C.UTF-8", ("ab12cd", ("dead_acute", "Home", "e"), "Z9"), None),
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

    def test_whole_entries_under_each_locale(self):
        for locale, keys, shown in WHOLE_ENTRIES:
            env = locale if isinstance(locale, dict) else {"LC_ALL": locale}
            with self.subTest(env=env, keys=keys):
                reader = self.reader()
                program = self.start(VERIFY, REQUEST_ID, env=env)
                program.window()
                program.focus()
                for part in keys:
                    if isinstance(part, str):
                        program.type(part)
                    else:
                        self.press(*part)
                self.press("Return")
                self.assert_answer(program, reader, shown)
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
