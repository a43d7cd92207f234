"""What a screen reader gets from every window, read by a real AT-SPI client (pyatspi) in a desktop
session with a window manager, a session bus and the accessibility bus (desktop.py).

Run with a python3 that has pyatspi (Debian's); without one, or without the session's tools, the tests
are skipped.
"""
import os
import unittest

import desktop
import harness
from harness import PROMPT_FILE, TRANSACTION_FILE, CapsLock, Program, ReplyReader, write_close

VERIFY, SET_PIN, CHANGE_PIN, PRESS_OK, TRANSACTION, WAIT = 9, 10, 14, 11, 13, 2057
REQUEST_ID = 951020
# No two neighbouring characters of it occur in any text of the windows.
PIN = "Jq7Zw5"
CAPS_WARNING = "大写锁定已打开"
EMPHASISED = "重要"


# One session for the module: the client's library keeps its first connection to the accessibility
# bus for the life of the process.
SESSION = None


def setUpModule():
    global SESSION
    SESSION = desktop.DesktopSession().start()
    try:
        SESSION.client()
    except unittest.SkipTest:
        SESSION.stop()
        raise
    harness.install_test_key()


def tearDownModule():
    SESSION.stop()


class AccessibilityTestCase(harness.ExplainedTestCase):
    @property
    def client(self):
        return SESSION.client()

    def setUp(self):
        for path in (TRANSACTION_FILE, PROMPT_FILE, harness.CHANNEL):
            harness.remove_path(path)

    def start(self, mode):
        program = Program.mode(mode, REQUEST_ID)
        self.addCleanup(program.kill)
        program.window()
        return program

    def window(self, program):
        return self.client.window(program.process.pid)

    def reader(self):
        reader = ReplyReader(REQUEST_ID)
        self.addCleanup(reader.close)
        return reader

    def focused(self, window):
        found = [row for row in desktop.tree(window)
                 if row[4].getState().contains(self.client.pyatspi.STATE_FOCUSED)]
        return [(role, name) for _, role, name, _, _ in found]

    def presented(self, window):
        """(role, name, description) of every object a screen reader presents, in reading order."""
        return [(role, name, description)
                for _, role, name, description, _ in desktop.showing(desktop.tree(window), self.client.pyatspi)]

    def settle(self, seconds=1.0):
        self.client.pump(seconds)


class WindowTree(AccessibilityTestCase):
    """Each window joins the tree, named, with the focus where the user starts."""

    CASES = [
        # mode, window name, focused object at start (role, name), objects that must be presented
        (VERIFY, "验证Vexkey密码", ("password text", "请输入6 - 20位Vexkey密码"),
         [("password text", "请输入6 - 20位Vexkey密码"), ("push button", "确定"), ("push button", "取消")]),
        (SET_PIN, "设置Vexkey密码", ("password text", "请输入Vexkey新密码："),
         [("password text", "请输入Vexkey新密码："), ("password text", "请确认Vexkey新密码："),
          ("push button", "确定"), ("push button", "取消")]),
        (CHANGE_PIN, "修改Vexkey密码", ("password text", "请输入Vexkey原密码："),
         [("password text", "请输入Vexkey原密码："), ("password text", "请输入Vexkey新密码："),
          ("password text", "请确认Vexkey新密码：")]),
        (1, "U Key", ("push button", "OK"), [("push button", "OK")]),
        (WAIT, "正在产生密钥对，请稍等...\n请勿移除Vexkey！", None, []),
    ]

    def test_names_and_focus(self):
        for mode, name, focus, objects in self.CASES:
            with self.subTest(mode=mode):
                program = self.start(mode)
                window = self.window(program)
                self.client.wait_until(lambda: window.name == name, what=f"window name {name!r}")
                presented = self.presented(window)
                for role, object_name in objects:
                    self.assertIn((role, object_name), [(r, n) for r, n, _ in presented])
                # Every control and text is named; only panes that group others may be unnamed.
                unnamed = [p for p in presented if not p[1] and p[0] not in ("panel", "filler")]
                self.assertEqual(unnamed, [], presented)
                if focus:
                    self.client.wait_until(lambda: self.focused(window) == [focus],
                                           what=f"focus on {focus}, not {self.focused(window)}")
                program.kill()

    def test_press_ok_named_by_its_own_text(self):
        """A prompt from the middleware that copies another window's title does not rename the window: it
        is the window's description, read after the name."""
        for prompt in ("验证Vexkey密码", "Pay <Li Na> 100.00 now"):
            with self.subTest(prompt=prompt):
                with open(PROMPT_FILE, "w", encoding="utf-8") as f:
                    f.write(prompt)
                program = self.start(PRESS_OK)
                window = self.window(program)
                self.client.wait_until(lambda: window.name == "请在Vexkey自带按键上,按OK继续",
                                       what=f"window name, not {window.name!r}")
                self.assertEqual(window.description, prompt)
                program.kill()

    def test_one_strength_element(self):
        program = self.start(SET_PIN)
        window = self.window(program)
        presented = self.presented(window)
        self.assertEqual([p for p in presented if p[1] in ("弱", "中", "强")], [])
        program.type("Qw3rt9")
        self.client.wait_until(lambda: ("label", "强") in [(r, n) for r, n, _ in self.presented(window)],
                               what="the strength element named by the grade")
        self.assertEqual([p for p in self.presented(window) if p[1] in ("弱", "中", "强")],
                         [("label", "强", "")])


class PinNeverOnTheBus(AccessibilityTestCase):
    """Whatever the client listens to or asks, it gets the PIN fields' masks, never what was typed."""

    def assert_no_pin(self, program, window):
        pid = program.process.pid
        received = [s for e in self.client.events_of(pid) for s in e.strings()]
        asked = []
        for _, role, _, _, accessible in desktop.tree(window):
            asked.extend(desktop.text_of(accessible))
        for text in received + asked:
            for i in range(len(PIN) - 1):
                self.assertNotIn(PIN[i:i + 2], text)
        # The length is still announced: one masked character per typed one.
        inserted = [e for e in self.client.events_of(pid, "object:text-changed:insert")
                    if e.role == "password text"]
        self.assertTrue(inserted)
        for event in self.client.events_of(pid, "object:text-changed"):
            if event.role == "password text":
                self.assertEqual(len(event.data), event.detail2, event)
                self.assertEqual(len(set(event.data)), 1, event)
                self.assertNotIn(event.data[0], PIN, event)

    def test_verify(self):
        reader = self.reader()
        program = self.start(VERIFY)
        window = self.window(program)
        program.type(PIN + "x")
        program.key("BackSpace", "Left", "shift+Home")
        self.settle()
        self.assert_no_pin(program, window)
        program.key("Return")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(len(reader.read()), 8)

    def test_set_with_a_notice_that_clears_the_fields(self):
        self.reader()
        program = self.start(SET_PIN)
        window = self.window(program)
        # The confirmation differs: the notice, then every field is cleared (whole PINs removed).
        program.enter(PIN, PIN + "0")
        self.client.wait_until(lambda: self.client.application(program.process.pid).childCount > 1,
                               what="the notice")
        program.key("Return")
        self.settle()
        self.assertTrue(self.client.events_of(program.process.pid, "object:text-changed:delete"))
        self.assert_no_pin(program, window)

    def test_change(self):
        self.reader()
        program = self.start(CHANGE_PIN)
        window = self.window(program)
        program.type(PIN)
        program.key("Tab")
        program.type(PIN[::-1])
        self.settle()
        self.assert_no_pin(program, window)


class Announcements(AccessibilityTestCase):
    """The Caps Lock warning and the strength grade are spoken once per change."""

    def descriptions(self, program, role="password text"):
        return [e.description for e in self.client.events_of(program.process.pid,
                                                       "object:property-change:accessible-description")
                if e.role == role]

    def test_caps_lock(self):
        program = self.start(VERIFY)
        self.window(program)
        lock = CapsLock()
        self.addCleanup(lock.close)
        lock.set(True)
        program.key("Shift_L")
        self.client.wait_until(lambda: any(CAPS_WARNING in d for d in self.descriptions(program)),
                               what="the warning in the field's description")
        program.key("Shift_L", "Shift_L", "a", "b")
        self.settle()
        self.assertEqual(self.descriptions(program), [CAPS_WARNING])
        lock.set(False)
        program.key("Shift_L")
        self.client.wait_until(lambda: len(self.descriptions(program)) == 2, what="the warning taken back")
        self.assertEqual(self.descriptions(program), [CAPS_WARNING, ""])

    def test_strength_only_on_a_new_grade(self):
        program = self.start(CHANGE_PIN)
        self.window(program)
        # The old PIN is not graded: typing it announces nothing.
        program.type("Qw3rt9")
        self.settle()
        self.assertEqual(self.descriptions(program), [])
        program.key("Tab")
        # Grades 0, 0, 0, 0, 0, 3, then 3 again; the client reads the new text when the event arrives.
        program.type("Qw3rt9x")
        self.settle()
        self.assertEqual(self.names(program), ["强"])
        self.assertEqual(self.descriptions(program), ["强"])
        # 3, then 0 (five characters), then 0 again.
        program.key("BackSpace", "BackSpace", "BackSpace")
        self.settle()
        self.assertEqual(self.names(program), ["强", ""])
        self.assertEqual(self.descriptions(program), ["强", ""])

    def names(self, program):
        """Names announced by the strength element."""
        return [e.name for e in self.client.events_of(program.process.pid,
                                                      "object:property-change:accessible-name")
                if e.role == "label"]


class TransactionRows(AccessibilityTestCase):
    """The transaction view reads as label/value pairs, in order, with the emphasised rows marked."""

    def test_pairs(self):
        with open(TRANSACTION_FILE, "w", encoding="utf-8") as f:
            f.write("Payee:Li Na\nno colon, no row\nAccount:6222 0000 1234\nAmount:100.00black\nTime:12:30\n")
        self.addCleanup(harness.remove_path, TRANSACTION_FILE)
        program = self.start(TRANSACTION)
        window = self.window(program)
        presented = self.presented(window)
        items = [(name, description) for role, name, description in presented if role == "list item"]
        # The line without a colon gives no row; the last row says that one line was not shown.
        self.assertEqual(items, [("Payee: Li Na", ""), ("Account: 6222 0000 1234", ""),
                                 ("Amount: 100.00", EMPHASISED), ("Time: 12:30", ""),
                                 ("……无标签的行未显示: 1", "")])
        # Nothing unnamed but the note's viewport, and nothing that only the form's placeholders named.
        self.assertEqual([p for p in presented if p[0] != "filler" and (not p[1] or p[1] in ("note", "title", "Dialog"))],
                         [])
        write_close()
        self.assertEqual(program.wait(), 0)


@unittest.skipUnless(harness.PIN_TEXTS_CALL, "built only with the client library")
class CallerTexts(AccessibilityTestCase):
    """A middleware's prompt and error line, and English (1033), through the library: the dialog is in
    English, named by its own heading, and describes itself by the error line, then the prompt, with
    the zero-width space the prompt holds shown as a mark; the texts are no objects of their own."""

    PROMPT = "PIN of the token of Alice\u200b (slot 1)"
    SHOWN_PROMPT = "PIN of the token of Alice[U+200B] (slot 1)"
    ERROR = "Wrong PIN, 2 tries left"

    def test_verify_in_english_with_prompt_and_error(self):
        catalogue = harness.install_catalogue(1033)
        self.addCleanup(harness.remove_path, catalogue)
        call = harness.PinTextsCall(VERIFY, self.PROMPT, self.ERROR, 1033)
        self.addCleanup(call.kill)
        call.window()
        window = self.client.window(int(call.child_pid()))
        self.client.wait_until(lambda: window.name == "Verify Vexkey password",
                               what=f"the English heading as the name, not {window.name!r}")
        self.assertTrue(window.description.startswith(f"{self.ERROR}\n{self.SHOWN_PROMPT}"), window.description)
        presented = self.presented(window)
        self.assertIn(("password text", "Vexkey password (6 - 20 chars)"), [(r, n) for r, n, _ in presented])
        for _, name, _ in presented:
            self.assertNotIn(self.ERROR, name, presented)
            self.assertNotIn("Alice", name, presented)
        call.type(PIN, "Return")
        status, out, err = call.finish(timeout=60)
        self.assertEqual((status, out), (0, f"answered: {PIN}\n"), err)

if __name__ == "__main__":
    unittest.main()
