"""The launcher as the middleware sees it: argument check, notice modes, the catalogue, the file chooser."""
import os
import unittest

import harness
from harness import (CATALOGUE_DIR, RESULT_FILE, DisplayTestCase, Program, bind_characters, centred,
                     remove_path, wait_until, xdotool)


class ArgumentCount(unittest.TestCase):
    def test_anything_but_three_arguments_ends_at_once_with_255(self):
        # Without a display a QApplication would abort, so 255 also shows that none was made.
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["QT_QPA_PLATFORM"] = "xcb"
        for args in ([], ["1"], ["1", "0"], ["1", "0", "x", "extra"]):
            with self.subTest(args=args):
                program = Program(*args, env=env)
                try:
                    self.assertEqual(program.wait(), 255)
                finally:
                    program.kill()


class NoticeModes(DisplayTestCase):
    def assert_notice(self, mode, title):
        program = self.start(mode)
        self.assertEqual(xdotool("getwindowname", program.window()), title)
        self.assertEqual(program.geometry(), (*centred(317, 183), 317, 183))
        program.key("Escape")
        self.assertTrue(program.alive(), "Escape must not close the notice")
        program.key("Return")
        self.assertEqual(program.wait(), 0)

    def test_notice_modes_show_a_centred_box_and_end_with_0(self):
        for mode, title in (("0", "U Key"), ("4", "U Key"), ("abc", "U Key"), ("8001", "U Key"),
                            ("15", "Dialog")):
            with self.subTest(mode=mode):
                self.assert_notice(mode, title)


class Catalogue(DisplayTestCase):
    def write_catalogue(self, code_page, title):
        os.makedirs(CATALOGUE_DIR, exist_ok=True)
        path = os.path.join(CATALOGUE_DIR, f"vamlo_{code_page}.lng")
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"[settings]\nCodePage={code_page}\nLanguage=Test\n[strings]\n30071={title}\n")
        self.addCleanup(remove_path, path)

    def test_texts_come_from_the_2052_catalogue(self):
        self.write_catalogue(2052, "令牌提示")
        self.write_catalogue(1033, "Token notice")
        program = self.start(2)
        self.assertEqual(xdotool("getwindowname", program.window()), "令牌提示")
        program.key("Return")
        self.assertEqual(program.wait(), 0)

    def test_the_1033_catalogue_stands_in_for_a_missing_2052(self):
        self.write_catalogue(1033, "Token notice")
        program = self.start(2)
        self.assertEqual(xdotool("getwindowname", program.window()), "Token notice")
        program.key("Return")
        self.assertEqual(program.wait(), 0)


class FileChooser(DisplayTestCase):
    def setUp(self):
        self.home = self.scratch_dir()
        self.saved_result = None
        if os.path.lexists(RESULT_FILE):
            with open(RESULT_FILE, "rb") as f:
                self.saved_result = f.read()
        self.addCleanup(self.restore_result)

    def restore_result(self):
        remove_path(RESULT_FILE)
        if self.saved_result is not None:
            with open(RESULT_FILE, "wb") as f:
                f.write(self.saved_result)

    def make_file(self, name):
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write("content\n")
        return path

    def choose(self, path):
        program = self.start(2058, env={"HOME": self.home})
        program.window()
        bind_characters(path)
        program.type(path)
        program.key("Return")
        return program.wait()

    def read_result(self):
        with open(RESULT_FILE, "rb") as f:
            return f.read()

    def test_chosen_path_is_written_as_utf8_and_replaces_a_longer_one(self):
        long_path = self.make_file("a-rather-long-file-name-for-the-first-choice.txt")
        short_path = self.make_file("密码.txt")
        self.assertEqual(self.choose(long_path), 0)
        self.assertEqual(self.read_result(), long_path.encode())
        self.assertEqual(self.choose(short_path), 0)
        self.assertEqual(self.read_result(), short_path.encode("utf-8"))

    def test_escape_ends_with_255_and_keeps_the_earlier_result(self):
        with open(RESULT_FILE, "wb") as f:
            f.write(b"/earlier/choice")
        program = self.start(2058, env={"HOME": self.home})
        program.window()
        program.key("Escape")
        self.assertEqual(program.wait(), 255)
        self.assertEqual(self.read_result(), b"/earlier/choice")

    def test_a_link_planted_at_the_result_path_is_replaced_not_followed(self):
        target = os.path.join(self.scratch_dir(), "victim")
        with open(target, "wb") as f:
            f.write(b"precious")
        remove_path(RESULT_FILE)
        os.symlink(target, RESULT_FILE)
        chosen = self.make_file("chosen.txt")
        self.assertEqual(self.choose(chosen), 0)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"precious")
        self.assertFalse(os.path.islink(RESULT_FILE))
        self.assertEqual(self.read_result(), chosen.encode())


if __name__ == "__main__":
    unittest.main()
