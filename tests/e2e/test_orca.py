"""What a blind user hears: every window under the screen reader of the desktop (Orca), driven from the
keyboard, with the Chinese texts (built in) and the English catalogue.

Orca runs in the desktop session of desktop.py with a home of its own; what it speaks is taken from its
speech log (desktop.ScreenReader). The test must be the first process of private mount, PID and network
namespaces with a fresh /tmp, as CTest starts it (tests/e2e/CMakeLists.txt); elsewhere it is skipped.
With TOKENPROMPT_SPEECH_TRANSCRIPTS naming a file, everything heard is also written there, window by
window (docs/accessibility.md quotes it).
"""
import collections
import json
import os
import unittest

import desktop
import harness
from harness import PROMPT_FILE, TRANSACTION_FILE, CapsLock, Program, ReplyReader, write_close

VERIFY, SET_PIN, CHANGE_PIN, PRESS_OK, TRANSACTION, WAIT, NOTICE = 9, 10, 14, 11, 13, 2057, 1
REQUEST_ID = 951021
# No two neighbouring characters of it occur in any text of the windows or in Orca's own words.
PIN = "Jq7Zw5"
STRONG_PIN = "Qw3rt9"  # strong from its sixth character on
TRANSACTION_ROWS = "Payee:Li Na\nno colon, no row\nAccount:6222 0000 1234\nAmount:100.00black\n"

# What each window shows, as the catalogue of each language has it.
Texts = collections.namedtuple(
    "Texts", "verify_title verify_label set_title change_title old_label new_label confirm_label caps "
             "strong notice_title notice transaction_title important press_ok wait")
LANGUAGES = {
    "zh": (None, Texts("验证Vexkey密码", "请输入6 - 20位Vexkey密码", "设置Vexkey密码", "修改Vexkey密码",
                       "请输入Vexkey原密码：", "请输入Vexkey新密码：", "请确认Vexkey新密码：", "大写锁定已打开",
                       "强", "U Key", "Failure in verifying Vexkey password 1", "请核对签名信息", "重要",
                       "请在Vexkey自带按键上,按OK继续", "正在产生密钥对，请稍等... 请勿移除Vexkey！")),
    "en": (1033, Texts("Verify Vexkey password", "Vexkey password (6 - 20 chars)", "Set Vexkey password",
                       "Change Vexkey password", "Old Vexkey password:", "New Vexkey password:",
                       "Confirm new password:", "Caps Lock is on", "Strong", "U Key",
                       "Wrong Vexkey password, attempts left: 1", "Please check the signing details",
                       "Important", "Press OK on the Vexkey's own keys to continue",
                       "Generating a key pair, please wait... Do not remove the Vexkey!")),
}

SESSION = None
READER = None
HEARD = {}  # (language, window, step) -> utterances, for TOKENPROMPT_SPEECH_TRANSCRIPTS


def setUpModule():
    global SESSION, READER
    if not desktop.in_private_namespaces():
        raise unittest.SkipTest("run through CTest: needs private mount, PID and network namespaces")
    SESSION = desktop.DesktopSession().start()
    try:
        READER = desktop.ScreenReader().start()
    except BaseException:
        SESSION.stop()
        raise
    harness.install_test_key()


def tearDownModule():
    path = os.environ.get("TOKENPROMPT_SPEECH_TRANSCRIPTS")
    if path:
        with open(path, "w", encoding="utf-8") as f:
            json.dump([{"heard": key, "spoken": spoken} for key, spoken in HEARD.items()], f,
                      ensure_ascii=False, indent=1)
    READER.stop()
    SESSION.stop()


def own_messages(program):
    """The program's lines on standard error, without what Qt's accessibility bridge says there
    (desktop.bridge_note)."""
    lines = program.process.stderr.read().decode(errors="replace").splitlines()
    return [line for line in lines if not desktop.bridge_note(line)]


def count(text, spoken):
    """How often text is spoken in the utterances."""
    return sum(utterance.count(text) for utterance in spoken)


class ScreenReaderTestCase(harness.ExplainedTestCase):
    language = None
    maxDiff = None

    def setUp(self):
        for path in (TRANSACTION_FILE, PROMPT_FILE, harness.CHANNEL):
            harness.remove_path(path)
        code_page, self.texts = LANGUAGES[self.language]
        if code_page:
            self.addCleanup(harness.remove_path, harness.install_catalogue(code_page))

    def hear(self, window, step, action, expect_speech=True, until=()):
        """What the screen reader says after the action: once it has said every text of until, until it
        has been quiet for a second."""
        mark = READER.mark()
        action()
        spoken = READER.settle(mark, may_be_silent=not expect_speech, until=until)
        HEARD[f"{self.language} {window} {step}"] = spoken
        return spoken

    def open(self, mode, window, until=()):
        """Starts the window; returns the program and what was said as it opened."""
        # Whatever the last window still had to say is said before this one starts.
        READER.settle(READER.mark(), may_be_silent=True)
        program = None

        def start():
            nonlocal program
            program = Program.mode(mode, REQUEST_ID)
            self.addCleanup(program.kill)
            program.window()
        spoken = self.hear(window, "opens", start, until=until)
        return program, spoken

    def assert_no_pin(self, spoken, pin=PIN):
        for utterance in spoken:
            for i in range(len(pin) - 1):
                self.assertNotIn(pin[i:i + 2], utterance)
            self.assertNotIn(f"'{pin[0]}'", utterance)

    def assert_window_once(self, name, spoken):
        """The window's name is spoken once, as its name (the screen reader says the role after it)."""
        named = [utterance for utterance in spoken if utterance.startswith(name)]
        self.assertEqual(len(named), 1, spoken)
        self.assertTrue(named[0].startswith(f"{name} dialog"), spoken)

    def assert_once(self, text, spoken):
        self.assertEqual(count(text, spoken), 1, f"{text!r} in {spoken}")


class Windows:
    """Every window, as it is heard in one language (the subclasses below)."""

    def test_verify_pin(self):
        t = self.texts
        reader = ReplyReader(REQUEST_ID)
        self.addCleanup(reader.close)
        program, spoken = self.open(VERIFY, "verify", until=[t.verify_title, "password text"])
        self.assert_window_once(t.verify_title, spoken)
        self.assert_once(t.verify_label, spoken)

        lock = CapsLock()
        self.addCleanup(lock.close)
        spoken = self.hear("verify", "caps lock on", lambda: (lock.set(True), program.key("Shift_L")),
                           until=[t.caps])
        self.assert_once(t.caps, spoken)
        spoken = self.hear("verify", "typing with caps lock on", lambda: program.type(PIN.lower()))
        self.assertEqual(count(t.caps, spoken), 0, spoken)
        self.assert_no_pin(spoken, PIN.upper())
        lock.set(False)
        program.key("ctrl+a", "BackSpace")

        spoken = self.hear("verify", "typing", lambda: program.type(PIN))
        self.assert_no_pin(spoken)
        program.key("Return")
        self.assertEqual(program.wait(), 0)

    def test_set_pin(self):
        t = self.texts
        self.addCleanup(ReplyReader(REQUEST_ID).close)
        program, spoken = self.open(SET_PIN, "set", until=[t.set_title, "password text"])
        self.assert_window_once(t.set_title, spoken)
        self.assert_once(t.new_label, spoken)
        self.assertEqual(count(t.confirm_label, spoken), 0, spoken)

        spoken = self.hear("set", "typing a strong PIN", lambda: program.type(STRONG_PIN), until=[t.strong])
        self.assert_once(t.strong, spoken)
        self.assert_no_pin(spoken, STRONG_PIN)
        spoken = self.hear("set", "typing on, still strong", lambda: program.type("x"), expect_speech=False)
        self.assertEqual(count(t.strong, spoken), 0, spoken)

        spoken = self.hear("set", "Tab", lambda: program.key("Tab"), until=["password text"])
        self.assert_once(t.confirm_label, spoken)
        self.assertEqual(count(t.new_label, spoken), 0, spoken)

    def test_change_pin(self):
        t = self.texts
        self.addCleanup(ReplyReader(REQUEST_ID).close)
        program, spoken = self.open(CHANGE_PIN, "change", until=[t.change_title, "password text"])
        self.assert_window_once(t.change_title, spoken)
        self.assert_once(t.old_label, spoken)
        for label in (t.new_label, t.confirm_label):
            self.assertEqual(count(label, spoken), 0, spoken)
        for step, label in (("Tab", t.new_label), ("Tab again", t.confirm_label)):
            spoken = self.hear("change", step, lambda: program.key("Tab"), until=["password text"])
            self.assert_once(label, spoken)

    def test_notice(self):
        t = self.texts
        program, spoken = self.open(NOTICE, "notice", until=[t.notice_title, "push button"])
        self.assert_window_once(t.notice_title, spoken)
        self.assert_once(t.notice, spoken)
        program.key("Return")
        self.assertEqual(program.wait(), 0)

    def test_transaction_rows_from_the_keyboard(self):
        t = self.texts
        with open(TRANSACTION_FILE, "w", encoding="utf-8") as f:
            f.write(TRANSACTION_ROWS)
        self.addCleanup(harness.remove_path, TRANSACTION_FILE)
        program, spoken = self.open(TRANSACTION, "transaction", until=[t.transaction_title, "Payee: Li Na"])
        self.assert_window_once(t.transaction_title, spoken)
        # The list has the focus from the start, on its first row.
        self.assert_once("Payee: Li Na", spoken)

        rows = {}
        steps = (("Down", "Down", ["Account"]), ("Down again", "Down", ["Amount", t.important]),
                 ("Up", "Up", ["Account"]))
        for step, key, until in steps:
            rows[step] = " ".join(self.hear("transaction", step, lambda: program.key(key), until=until))
        self.assertIn("Account: 6222 0000 1234", rows["Down"])
        self.assertIn("Amount: 100.00", rows["Down again"])
        self.assertIn(t.important, rows["Down again"])
        self.assertIn("Account: 6222 0000 1234", rows["Up"])
        self.assertNotIn(t.important, rows["Down"] + rows["Up"])

        # Flat review reads the whole window through the text interfaces, line by line.
        reviewed = self.hear("transaction", "flat review", lambda: program.key(*["KP_Up"] + ["KP_Page_Up"] * 4))
        self.assertTrue(reviewed)
        # Tab and Escape change nothing: the view ends only by "close".
        self.hear("transaction", "Tab and Escape", lambda: program.key("Tab", "Escape"), expect_speech=False)
        self.assertTrue(program.alive())
        write_close()
        self.assertEqual(program.wait(), 0)
        self.assertEqual(own_messages(program), [])

    def test_press_ok_prompt(self):
        t = self.texts
        program, spoken = self.open(PRESS_OK, "press OK", until=[t.press_ok])
        self.assert_window_once(t.press_ok, spoken)
        self.assertNotIn("read only", " ".join(spoken))
        write_close()
        self.assertEqual(program.wait(), 0)

    def test_wait_view(self):
        t = self.texts
        program, spoken = self.open(WAIT, "key generation", until=[t.wait])
        self.assert_window_once(t.wait, spoken)
        write_close()
        self.assertEqual(program.wait(), 0)

    def test_status_windows_after_flat_review(self):
        """A status window that the middleware opens right after the user reviewed the transaction with
        Orca's own keys: Orca takes the new window's activation for a side effect of its key grab and
        passes over it, so the window must make itself heard."""
        t = self.texts
        for mode, window, name in ((PRESS_OK, "press OK", t.press_ok), (WAIT, "key generation", t.wait)):
            with self.subTest(window=window):
                with open(TRANSACTION_FILE, "w", encoding="utf-8") as f:
                    f.write(TRANSACTION_ROWS)
                self.addCleanup(harness.remove_path, TRANSACTION_FILE)
                review, _ = self.open(TRANSACTION, f"transaction before {window}",
                                      until=[t.transaction_title, "Payee: Li Na"])
                self.hear(f"transaction before {window}", "flat review",
                          lambda: review.key("KP_Up", "KP_Page_Up"))
                write_close()
                self.assertEqual(review.wait(), 0)
                program, spoken = self.open(mode, f"{window} after flat review", until=[name])
                self.assert_window_once(name, spoken)
                write_close()
                self.assertEqual(program.wait(), 0)

    def test_press_ok_with_the_middlewares_text(self):
        """A text the middleware passes is heard after the window's own name, which it cannot take over
        even when it copies another window's title."""
        t = self.texts
        with open(PROMPT_FILE, "w", encoding="utf-8") as f:
            f.write(t.verify_title)
        self.addCleanup(harness.remove_path, PROMPT_FILE)
        program, spoken = self.open(PRESS_OK, "press OK with the middleware's text", until=[t.press_ok])
        self.assert_window_once(t.press_ok, spoken)
        self.assert_once(t.verify_title, spoken)
        self.assertFalse([u for u in spoken if u.startswith(t.verify_title)], spoken)
        write_close()
        self.assertEqual(program.wait(), 0)


@unittest.skipUnless(harness.PIN_TEXTS_CALL, "built only with the client library")
class CallerTexts(ScreenReaderTestCase):
    """A middleware's error line and prompt, through the client library, in English: heard once each as
    the dialog opens, the error line first, after the dialog's own name; typing says neither again."""

    language = "en"
    PROMPT = "PIN of the token of Alice"
    ERROR = "Wrong PIN, 2 tries left"

    def test_error_line_heard_once_on_opening(self):
        t = self.texts
        READER.settle(READER.mark(), may_be_silent=True)
        call = None

        def start():
            nonlocal call
            call = harness.PinTextsCall(VERIFY, self.PROMPT, self.ERROR, 1033)
            self.addCleanup(call.kill)
            call.window()
        spoken = self.hear("verify with caller texts", "opens", start,
                           until=[t.verify_title, self.PROMPT, "password text"])
        self.assert_window_once(t.verify_title, spoken)
        self.assert_once(self.ERROR, spoken)
        self.assert_once(self.PROMPT, spoken)
        heard = " ".join(spoken)
        self.assertLess(heard.index(self.ERROR), heard.index(self.PROMPT), spoken)
        spoken = self.hear("verify with caller texts", "typing", lambda: call.type(PIN))
        self.assertEqual(count(self.ERROR, spoken) + count(self.PROMPT, spoken), 0, spoken)
        self.assert_no_pin(spoken)
        call.type("", "Return")
        status, out, err = call.finish(timeout=60)
        self.assertEqual((status, out), (0, f"answered: {PIN}\n"), err)


class Chinese(Windows, ScreenReaderTestCase):
    language = "zh"


class English(Windows, ScreenReaderTestCase):
    language = "en"


if __name__ == "__main__":
    unittest.main()
