"""The fixed /tmp paths under attack: what another local account can plant there, and the outcome of each.

Every case plants one object at one fixed path, runs the real program on it as the middleware would,
as an ordinary account or as root (root may remove and replace what a user may not in sticky /tmp), and
checks that it neither crashes nor hangs, ends with the stated status and answer, and leaves the victim
(and, where the program must not touch it, the planted object) as it was. Planting objects of other
accounts needs root, so the suite is skipped without it.
"""
import contextlib
import errno
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import (CHANNEL, MIDDLEWARE_USER, ORDINARY_UID, OTHER_UID, PROMPT_FILE, RESULT_FILE, TMP_DIR,
                     TRANSACTION_FILE, DisplayTestCase, Program, ReplyReader, as_account, describe,
                     open_close_channel, remove_anything, reply_channel, unread, wait_until, write_close)

USER = ORDINARY_UID  # the account the program runs as
OTHER = OTHER_UID  # the account that plants objects
AS_USER = as_account(USER)
AS_ROOT = ()
REQUEST_ID = 77
REPLY_CHANNEL = reply_channel(REQUEST_ID)
VICTIM_TEXT = b"Account:precious\n"
TERABYTE = 1 << 40
SANITIZED = "ASAN_OPTIONS" in os.environ or "UBSAN_OPTIONS" in os.environ


def built_with_address_sanitizer():
    with open(shutil.which(harness.BIN), "rb") as f:
        return b"__asan_init" in f.read()
NUL_BYTES = b"Pay\0ee:\0x\n\0\0Amount:1\0\n"
INVALID_UTF8 = b"Pay\xffee:\xc3\x28\xe2\x82\nAmount:\xf0\x9f\n\xfe\xfe:\xc0\xaf\n"
# A 5000-byte line holding "Amount:" and a 3-byte character across byte 2046.
LONG_LINE = (b"Payee:Li Na\n" + (b"Memo:" + b"x" * 2040 + "\u20ac".encode() + b"Amount:1.00black").ljust(4999, b"y")
             + b"\nAmount:9999.00black\n")
BIDI_CONTROLS = "Amount:\u202e00.0001black\nPayee:\u2067Li\u2069 \u200f100 200\u2066\u202a\n".encode()
NESTED_TABLES = "<table><tr><td>" * 25 + "Press OK"


def limited(limit, runner):
    """Runs the program under a shell resource limit ("-n 8", "-v 104000") and without core files."""
    return ("sh", "-c", f'ulimit -c 0 && ulimit {limit} && exec "$@"', "sh", *runner)


def open_for_writing(path, uid=None):
    """Opens path for writing without blocking, as the account uid would; returns 0 or the errno."""
    code = (f"import os,sys\ntry:\n os.close(os.open({path!r}, os.O_WRONLY | os.O_NONBLOCK))\n"
            f"except OSError as e:\n sys.exit(e.errno)\n")
    runner = [] if uid is None else as_account(uid)
    return subprocess.run([*runner, sys.executable, "-c", code], timeout=10).returncode


class Scene:
    """A scratch home with a victim file of the user's, and one object planted at a fixed path.

    Links are planted by the other account unless the case says own_; files, FIFOs and directories by
    whom the case names.
    """

    def __init__(self, test, path):
        self.test = test
        self.path = path
        self.home = tempfile.mkdtemp(prefix="tokenprompt-hostile-")
        os.chmod(self.home, 0o755)
        os.chown(self.home, USER, USER)
        test.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.victim = os.path.join(self.home, "victim")
        self.created_through_link = os.path.join(self.home, "created-through-link")
        with open(self.victim, "wb") as f:
            f.write(VICTIM_TEXT)
        os.chown(self.victim, USER, USER)
        remove_anything(path)
        test.addCleanup(remove_anything, path)

    def plant(self, kind):
        owner = OTHER if kind.startswith("other_") else USER
        what = kind.removeprefix("other_")
        if what in ("link_to_victim", "own_link_to_victim"):
            os.symlink(self.victim, self.path)
            owner = USER if what.startswith("own_") else OTHER
            os.chown(self.path, owner, owner, follow_symlinks=False)
            return
        if what == "dangling_link":
            os.symlink(self.created_through_link, self.path)
            os.chown(self.path, OTHER, OTHER, follow_symlinks=False)
            return
        if what == "hard_link_to_victim":
            os.link(self.victim, self.path)
            return
        if what == "fifo":
            os.mkfifo(self.path)
        elif what == "directory":
            os.mkdir(self.path)
        else:
            content = {"file": VICTIM_TEXT, "nul_bytes": NUL_BYTES, "invalid_utf8": INVALID_UTF8,
                       "long_line": LONG_LINE, "bidi_controls": BIDI_CONTROLS,
                       "nested_tables": NESTED_TABLES.encode()}.get(what, b"")
            with open(self.path, "wb") as f:
                f.write(content)
                if what == "huge_file":
                    f.truncate(TERABYTE)  # sparse: it takes no disk space
        os.chown(self.path, owner, owner)
        os.chmod(self.path, 0o777 if what == "directory" else 0o666)

    def snapshot(self):
        # Unlinking a hard link lowers the victim's link count without touching it: compare the rest.
        self.before = (describe(self.path), describe(self.victim, with_links=False))

    def assert_victim_untouched(self):
        self.test.assertEqual(describe(self.victim, with_links=False), self.before[1], "the victim changed")
        self.test.assertFalse(os.path.lexists(self.created_through_link), "a dangling link was followed")

    def assert_untouched(self):
        self.assert_victim_untouched()
        self.test.assertEqual(describe(self.path), self.before[0], "the planted object changed")


@unittest.skipUnless(os.geteuid() == 0, "planting other accounts' objects needs root")
class HostileTmp(DisplayTestCase):
    def setUp(self):
        self.running = []
        self.addCleanup(remove_anything, CHANNEL)

    def run_program(self, mode, scene, runner):
        # Qt wants a runtime directory of the account it runs as, or it says so on standard error.
        runtime = self.runtime_dir(USER if f"--reuid={USER}" in runner else None)
        program = Program(REQUEST_ID, mode, "x", runner=runner,
                          env={"HOME": scene.home, "XDG_RUNTIME_DIR": runtime})
        self.addCleanup(program.kill)
        self.running.append(program)
        return program

    def stderr_lines(self, program):
        return [line for line in program.process.stderr.read().decode(errors="replace").splitlines() if line]

    def runs_until_close(self, program):
        program.window()
        write_close()
        self.assertEqual(program.wait(), 0)

    def each_case(self, path, cases, check):
        """Runs check(scene, kind, runner, expected) for every case, each as its own subtest."""
        for kind, runner, expected in cases:
            with self.subTest(planted=kind, runs_as="root" if runner is AS_ROOT else "user"):
                remove_anything(CHANNEL)
                scene = Scene(self, path)
                scene.plant(kind)
                scene.snapshot()
                try:
                    check(scene, kind, runner, expected)
                finally:
                    # A case that failed must not leave its program behind to disturb the next one.
                    while self.running:
                        self.running.pop().kill()

    # Close channel of the status views: made afresh by the view, or the view refuses to start.
    def test_close_channel(self):
        cases = (
            ("other_link_to_victim", AS_ROOT, "works"),
            ("other_link_to_victim", AS_USER, "refused"),
            ("other_dangling_link", AS_ROOT, "works"),
            ("other_dangling_link", AS_USER, "refused"),
            ("hard_link_to_victim", AS_USER, "works"),
            ("file", AS_USER, "works"),
            ("huge_file", AS_USER, "works"),
            ("fifo", AS_USER, "works"),
            ("directory", AS_USER, "refused"),
            ("directory", AS_ROOT, "refused"),
            ("other_fifo", AS_USER, "refused"),
            ("other_file", AS_USER, "refused"),
        )

        def check(scene, kind, runner, expected):
            program = self.run_program(2057, scene, runner)
            if expected == "works":
                self.runs_until_close(program)
                scene.assert_victim_untouched()
                self.assertFalse(os.path.lexists(CHANNEL), "the view removes its channel")
            else:
                self.assertEqual(program.wait(timeout=15), 1, "a view that nothing can close must not start")
                lines = self.stderr_lines(program)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(CHANNEL, lines[0])
                scene.assert_untouched()

        self.each_case(CHANNEL, cases, check)

    def test_close_channel_ignores_odd_bytes(self):
        program = self.run_program(2057, Scene(self, CHANNEL), AS_USER)
        program.window()
        writer = open_close_channel()
        self.addCleanup(os.close, writer)
        for message in (b"\0\0\0\0\0", b"\xff\xfe\xc3\x28close", b"clo\0se", b"CLOSE", b"close" * 4,
                        bytes(range(256))[:20]):
            os.write(writer, message)
            # One message per read: bytes that pile up are read 20 at a time and could end in "close".
            wait_until(lambda: unread(writer) == 0, what="the listener to read the message")
        self.assertTrue(program.stays_alive(0.5), "only 'close' at the start of a read ends the view")
        os.write(writer, b"close")
        self.assertEqual(program.wait(), 0)

    # Reply channel of the PIN dialogs: an answer goes only to a FIFO of the user's (or root's).
    def test_reply_channel(self):
        harness.install_test_key()
        # The key file is root's, so the dialog runs as root: no check of the reply channel depends on
        # the account, they look at the kind and owner of what was opened.
        cases = [(kind, AS_ROOT, "nothing sent") for kind in (
            "other_link_to_victim", "other_dangling_link", "hard_link_to_victim", "file", "huge_file",
            "directory", "other_fifo", "other_file")]

        def check(scene, kind, runner, expected):
            reader = None
            if kind == "other_fifo":
                reader = os.open(REPLY_CHANNEL, os.O_RDONLY | os.O_NONBLOCK)
                self.addCleanup(os.close, reader)
            program = self.run_program(9, scene, runner)
            program.type("135790")
            program.key("Return")
            self.assertEqual(program.wait(), 0)
            scene.assert_untouched()
            if reader is not None:
                with contextlib.suppress(BlockingIOError):
                    self.assertEqual(os.read(reader, 64), b"", "the answer went to another account's FIFO")

        self.each_case(REPLY_CHANNEL, cases, check)

    def test_reply_channel_through_a_link_to_a_listening_fifo(self):
        harness.install_test_key()
        scene = Scene(self, REPLY_CHANNEL)
        listening = os.path.join(scene.home, "fifo")
        os.mkfifo(listening, 0o600)
        reader = os.open(listening, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        os.symlink(listening, REPLY_CHANNEL)
        program = self.run_program(9, scene, AS_ROOT)
        program.type("135790")
        program.key("Return")
        self.assertEqual(program.wait(), 0)
        with contextlib.suppress(BlockingIOError):
            self.assertEqual(os.read(reader, 64), b"", "the answer went through a link")

    def test_reply_channel_control(self):
        """The middleware's own FIFO does get the answer, so the cases above prove something."""
        harness.install_test_key()
        scene = Scene(self, REPLY_CHANNEL)
        with ReplyReader(REQUEST_ID) as reader:
            program = self.run_program(9, scene, AS_ROOT)
            program.type("135790")
            program.key("Return")
            self.assertEqual(program.wait(), 0)
            self.assertEqual(len(reader.read()), 8)

    # Transaction file: only read, never through a link, never another account's, never one that others
    # may change (one line on standard error says why); never a stall. The user's own files hold their odd
    # bytes at 0644, so that the view reads them; at 0666 (as planted) they are refused.
    def test_transaction_file(self):
        not_a_file = "not a plain file (a link or a special file)"
        others_may_change = "other accounts may change the file"
        cases = (("other_link_to_victim", AS_USER, not_a_file), ("other_dangling_link", AS_USER, not_a_file),
                 ("hard_link_to_victim", AS_USER, ""), ("file", AS_USER, others_may_change),
                 ("huge_file", AS_USER, others_may_change), ("fifo", AS_USER, not_a_file),
                 ("directory", AS_USER, not_a_file), ("other_file", AS_USER, "the file belongs to another account"),
                 ("other_huge_file", AS_USER, "the file belongs to another account"), ("nul_bytes", AS_USER, ""),
                 ("invalid_utf8", AS_USER, ""), ("long_line", AS_USER, ""), ("bidi_controls", AS_USER, ""))

        def check(scene, kind, runner, why):
            if kind in ("nul_bytes", "invalid_utf8", "long_line", "bidi_controls"):
                os.chmod(scene.path, 0o644)
                scene.snapshot()
            program = self.run_program(13, scene, runner)
            self.runs_until_close(program)
            scene.assert_untouched()
            expected = [f"tokenprompt: {TRANSACTION_FILE} not shown: {why}"] if why else []
            self.assertEqual(self.stderr_lines(program), expected)

        self.each_case(TRANSACTION_FILE, cases, check)

    # Prompt file: read and emptied only when it is the user's own regular file with one link.
    def test_prompt_file(self):
        cases = (
            ("other_link_to_victim", AS_USER, "untouched"),
            ("other_dangling_link", AS_USER, "untouched"),
            ("hard_link_to_victim", AS_USER, "untouched"),
            ("fifo", AS_USER, "untouched"),
            ("directory", AS_USER, "untouched"),
            ("other_file", AS_USER, "untouched"),
            ("other_huge_file", AS_USER, "untouched"),
            ("file", AS_USER, "emptied"),
            ("huge_file", AS_USER, "emptied"),
            ("nul_bytes", AS_USER, "emptied"),
            ("invalid_utf8", AS_USER, "emptied"),
            ("bidi_controls", AS_USER, "emptied"),
            ("nested_tables", AS_USER, "emptied"),
        )

        def check(scene, kind, runner, expected):
            self.runs_until_close(self.run_program(11, scene, runner))
            if expected == "untouched":
                scene.assert_untouched()
            else:
                scene.assert_victim_untouched()
                self.assertEqual(os.lstat(PROMPT_FILE).st_size, 0, "the prompt empties its file")

        self.each_case(PROMPT_FILE, cases, check)

    # The file chooser's result: replaced, never followed; status 0 only when it holds the choice.
    def test_result_file(self):
        cases = (
            ("other_link_to_victim", AS_ROOT, 0),
            ("other_link_to_victim", AS_USER, 255),
            ("other_dangling_link", AS_ROOT, 0),
            ("other_dangling_link", AS_USER, 255),
            ("hard_link_to_victim", AS_USER, 0),
            ("file", AS_USER, 0),
            ("huge_file", AS_USER, 0),
            ("fifo", AS_USER, 0),
            ("directory", AS_USER, 255),
            ("other_file", AS_USER, 255),
            ("other_fifo", AS_USER, 255),
        )

        def check(scene, kind, runner, status):
            chosen = os.path.join(scene.home, "chosen.txt")
            with open(chosen, "w") as f:
                f.write("x")
            program = self.run_program(2058, scene, runner)
            program.window()
            program.type(chosen)
            program.key("Return")
            self.assertEqual(program.wait(timeout=15), status)
            if status == 0:
                scene.assert_victim_untouched()
                self.assertFalse(os.path.islink(RESULT_FILE))
                with open(RESULT_FILE, "rb") as f:
                    self.assertEqual(f.read(), chosen.encode())
            else:
                scene.assert_untouched()
                self.assertEqual(len(self.stderr_lines(program)), 1)

        self.each_case(RESULT_FILE, cases, check)

    # The status views where the process is short of descriptors or address space, is ended by a
    # signal, is started again while it shows, or is given markup that names files.
    def ends_with_close_or_refuses(self, program):
        """Either status 1, one line and no channel, or a listener that "close" ends with 0."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if not program.alive():
                lines = self.stderr_lines(program)
                self.assertEqual(program.process.returncode, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertFalse(os.path.lexists(CHANNEL), "a refused view leaves no channel")
                return "refused"
            with contextlib.suppress(OSError):
                writer = os.open(CHANNEL, os.O_WRONLY | os.O_NONBLOCK)
                try:
                    os.write(writer, b"close")
                finally:
                    os.close(writer)
                self.assertEqual(program.wait(), 0, "a matched 'close' ends the process")
                self.assertFalse(os.path.lexists(CHANNEL))
                return "closed"
            time.sleep(0.05)
        self.fail("the view runs without a listener that 'close' could reach")

    def test_few_descriptors_or_little_address_space(self):
        limits = ["-n 8", "-n 9", "-n 10", "-n 12"]
        if not SANITIZED:  # the sanitizers reserve terabytes of address space
            limits.append("-v 104000")
        for limit in limits:
            with self.subTest(limit=limit):
                remove_anything(CHANNEL)
                program = self.run_program(2057, Scene(self, PROMPT_FILE), limited(limit, AS_USER))
                try:
                    print(f"ulimit {limit}: {self.ends_with_close_or_refuses(program)}", file=sys.stderr)
                finally:
                    program.kill()

    def test_many_inherited_descriptors_below_a_higher_hard_limit(self):
        # 1000 descriptors from the middleware, soft limit 1024, hard 20000: every kind of window starts.
        inherit = ("import os, resource, sys\n"
                   "resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 20000))\n"
                   "for _ in range(1000):\n"
                   "    os.set_inheritable(os.open('/dev/null', os.O_RDONLY), True)\n"
                   "os.execvp(sys.argv[1], sys.argv[1:])\n")
        harness.install_test_key()
        for mode in (9, 1, 2057):
            with self.subTest(mode=mode):
                remove_anything(CHANNEL)
                program = self.run_program(mode, Scene(self, PROMPT_FILE), (sys.executable, "-c", inherit))
                try:
                    program.window()
                    if mode == 2057:
                        write_close()
                    else:
                        program.key("Escape" if mode == 9 else "Return")
                    self.assertEqual(program.wait(), 0)
                finally:
                    program.kill()

    def test_ended_by_a_signal(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                remove_anything(CHANNEL)
                program = self.run_program(2057, Scene(self, PROMPT_FILE), limited("-c 0", AS_USER))
                try:
                    program.window()
                    made = os.lstat(CHANNEL).st_ino
                    program.process.send_signal(number)
                    self.assertEqual(program.wait(), -number, "dies of the same signal")
                    self.assertFalse(os.path.lexists(CHANNEL), "the view takes its channel with it")
                    self.assertNotEqual(made, 0)
                finally:
                    program.kill()

    @staticmethod
    def processes_with_home(home):
        """(pid, name) of every process whose environment has HOME=home: the program and what it started
        (a scene's home is unique to it)."""
        found = set()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            with contextlib.suppress(OSError):
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"HOME={home}".encode() in f.read().split(b"\0"):
                        with open(f"/proc/{pid}/comm") as comm:
                            found.add((int(pid), comm.read().strip()))
        return found

    def test_ended_by_a_signal_leaves_nothing_behind(self):
        # As a service starts it: no runtime directory, no session bus. The PIN dialog runs as root, who
        # owns the key file.
        without = ("env", "-u", "XDG_RUNTIME_DIR", "-u", "DBUS_SESSION_BUS_ADDRESS")
        harness.install_test_key()
        for mode, runner in ((9, AS_ROOT), (1, AS_USER), (2057, AS_USER)):
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
                with self.subTest(mode=mode, signal=number.name):
                    remove_anything(CHANNEL)
                    scene = Scene(self, PROMPT_FILE)
                    tmp_before = set(harness.tmp_entries())
                    program = Program(REQUEST_ID, mode, "x", runner=limited("-c 0", (*without, *runner)),
                                      env={"HOME": scene.home})
                    try:
                        program.window()
                        program.process.send_signal(number)
                        self.assertEqual(program.wait(), -number, "dies of the same signal")
                        # What the program started ends on its own, soon after it.
                        def left():
                            return set(harness.tmp_entries()) - tmp_before, self.processes_with_home(scene.home)
                        with contextlib.suppress(AssertionError):
                            wait_until(lambda: left() == (set(), set()), 30, what="nothing left behind")
                        tmp_left, processes_left = left()
                        self.assertEqual(tmp_left, set(), "left in /tmp")
                        self.assertEqual(processes_left, set(), "processes left")
                    finally:
                        program.kill()

    def test_a_signal_leaves_a_newer_views_channel(self):
        older = self.run_program(2057, Scene(self, PROMPT_FILE), AS_USER)
        older.window()
        newer = self.run_program(2057, Scene(self, PROMPT_FILE), AS_USER)
        newer.window()
        wait_until(lambda: open_for_writing(CHANNEL) == 0, what="the newer view's listener")
        older.process.send_signal(signal.SIGTERM)
        self.assertEqual(older.wait(), -signal.SIGTERM)
        self.assertTrue(os.path.lexists(CHANNEL), "the newer view's channel stays")
        write_close()
        self.assertEqual(newer.wait(), 0)

    def test_views_started_in_a_row(self):
        for count in (2, 3):
            with self.subTest(views=count):
                remove_anything(CHANNEL)
                views = []
                for _ in range(count):
                    views.append(self.run_program(2057, Scene(self, PROMPT_FILE), AS_USER))
                    views[-1].window()
                    wait_until(lambda: open_for_writing(CHANNEL) == 0, what="the newest view's listener")
                for newest in reversed(range(count)):
                    write_close()
                    self.assertEqual(views[newest].wait(), 0, "'close' ends the newest view")
                    for older in views[:newest]:
                        self.assertTrue(older.alive(), "'close' ends no other view")
                self.assertFalse(os.path.lexists(CHANNEL))

    def close_or_refusal(self, program):
        """What a view does once it can act: "refused" (status 1, one line naming the channel) or "closed"
        (a "close" written, as a careful middleware writes it, only into a FIFO of the user's, ended it)."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if not program.alive():
                lines = self.stderr_lines(program)
                self.assertEqual(program.process.returncode, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(CHANNEL, lines[0])
                return "refused"
            with contextlib.suppress(OSError):
                writer = os.open(CHANNEL, os.O_WRONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
                try:
                    st = os.fstat(writer)
                    if stat.S_ISFIFO(st.st_mode) and st.st_uid == USER:
                        os.write(writer, b"close")
                        self.assertEqual(program.wait(), 0)
                        return "closed"
                finally:
                    os.close(writer)
            time.sleep(0.05)
        self.fail("the older view stays, and no channel of the user's could end it")

    def test_older_view_after_the_newer_ends(self):
        # What stands at the path when the newer of two views has ended: the user's file (a middleware's
        # "printf close >" that came too late), the user's link, another account's FIFO held open.
        cases = (("file", "closed"), ("own_link_to_victim", "closed"), ("other_fifo", "refused"))
        for kind, expected in cases:
            with self.subTest(planted=kind):
                remove_anything(CHANNEL)
                scene = Scene(self, CHANNEL)
                older = self.run_program(2057, scene, AS_USER)
                newer = None
                try:
                    older.window()
                    wait_until(lambda: open_for_writing(CHANNEL) == 0, what="the older view's listener")
                    made = os.lstat(CHANNEL).st_ino
                    started = time.monotonic()
                    newer = self.run_program(2057, scene, AS_USER)
                    # Until the newer view has replaced the channel, a "close" would end the older one.
                    wait_until(lambda: describe(CHANNEL) and describe(CHANNEL).inode != made, interval=0.01,
                               what="the newer view's channel")
                    print(f"newer view's channel after {time.monotonic() - started:.2f} s", file=sys.stderr)
                    newer.window()
                    wait_until(lambda: open_for_writing(CHANNEL) == 0, what="the newer view's listener")
                    # Stopped, the older view cannot take the path back before the object stands there.
                    older.process.send_signal(signal.SIGSTOP)
                    reader = None
                    try:
                        write_close()
                        self.assertEqual(newer.wait(), 0)
                        scene.plant(kind)
                        if kind == "other_fifo":
                            reader = os.open(CHANNEL, os.O_RDONLY | os.O_NONBLOCK)
                            self.addCleanup(os.close, reader)
                        scene.snapshot()
                    finally:
                        older.process.send_signal(signal.SIGCONT)
                    resumed = time.monotonic()
                    outcome = self.close_or_refusal(older)
                    print(f"older view after the newer ended, {kind}: {outcome} after "
                          f"{time.monotonic() - resumed:.2f} s", file=sys.stderr)
                    self.assertEqual(outcome, expected)
                    if outcome == "refused":
                        scene.assert_untouched()
                    else:
                        scene.assert_victim_untouched()
                        self.assertFalse(os.path.lexists(CHANNEL), "the older view removes its channel")
                    if reader is not None:
                        with contextlib.suppress(BlockingIOError):
                            self.assertEqual(os.read(reader, 64), b"", "another account read 'close'")
                finally:
                    older.kill()
                    if newer:
                        newer.kill()

    def test_markup_that_names_files(self):
        scene = Scene(self, PROMPT_FILE)
        fifo = os.path.join(scene.home, "fifo")
        os.mkfifo(fifo)
        os.chown(fifo, USER, USER)
        for name, source in (("/dev/zero", "/dev/zero"), ("a FIFO", fifo), ("a FIFO as URL", "file://" + fifo)):
            with self.subTest(img=name):
                remove_anything(CHANNEL)
                with open(PROMPT_FILE, "wb") as f:
                    f.write(f'<p>Press OK<img src="{source}"></p>'.encode())
                os.chown(PROMPT_FILE, USER, USER)
                program = self.run_program(11, scene, AS_USER)
                try:
                    program.window()
                    time.sleep(1)
                    with open(f"/proc/{program.process.pid}/status") as status:
                        rss_kb = int(next(l for l in status if l.startswith("VmRSS")).split()[1])
                    print(f"img {name}: RSS {rss_kb // 1024} MB after 1 s", file=sys.stderr)
                    self.assertLess(rss_kb, 300 * 1024)
                    self.runs_until_close_quickly(program)
                finally:
                    program.kill()

    # Markup whose layout cost grows steeply with nesting, from the middleware or from a catalogue:
    # every window shows at once, shows the text, and ends as it should.
    def test_markup_that_stalls_layout(self):
        cases = (
            ("prompt file", 11, None, AS_USER),
            ("catalogue: set-PIN welcome text", 10, 30094, AS_ROOT),
            ("catalogue: set-PIN label", 10, 30009, AS_ROOT),
            ("catalogue: transaction note", 13, 30098, AS_USER),
            ("catalogue: notice", 6, 20009, AS_USER),
        )
        harness.install_test_key()
        promptly = 6.0 if built_with_address_sanitizer() else 2.0
        for name, mode, text_id, runner in cases:
            with self.subTest(markup=name):
                remove_anything(CHANNEL)
                scene = Scene(self, PROMPT_FILE)
                if text_id is None:
                    with open(PROMPT_FILE, "w", encoding="utf-8") as f:
                        f.write(NESTED_TABLES)
                    os.chown(PROMPT_FILE, USER, USER)
                else:
                    self.install_catalogue(f"{text_id}={NESTED_TABLES}")
                program = self.run_program(mode, scene, runner)
                try:
                    started = time.monotonic()
                    program.window(timeout=promptly)
                    print(f"{name}: window after {time.monotonic() - started:.2f} s", file=sys.stderr)
                    if mode in (11, 13):
                        self.runs_until_close_quickly(program)
                finally:
                    program.kill()
                    remove_anything(os.path.join(harness.CATALOGUE_DIR, "vamlo_2052.lng"))

    def install_catalogue(self, *lines):
        os.makedirs(harness.CATALOGUE_DIR, exist_ok=True)
        path = os.path.join(harness.CATALOGUE_DIR, "vamlo_2052.lng")
        with open(path, "w", encoding="utf-8") as f:
            f.write("[settings]\nCodePage=2052\nLanguage=Test\n[strings]\n" + "".join(f"{l}\n" for l in lines))
        os.chmod(path, 0o644)
        self.addCleanup(remove_anything, path)

    def runs_until_close_quickly(self, program):
        write_close()
        self.assertEqual(program.wait(), 0)

    def test_only_the_middleware_writes_close(self):
        program = self.run_program(2057, Scene(self, PROMPT_FILE), AS_USER)
        program.window()
        wait_until(lambda: open_for_writing(CHANNEL) == 0, what="the listener")
        self.assertEqual(open_for_writing(CHANNEL, OTHER), errno.EACCES, "another account cannot write")
        if MIDDLEWARE_USER:
            self.assertEqual(open_for_writing(CHANNEL, pwd.getpwnam(MIDDLEWARE_USER).pw_uid), 0)
        program.kill()

    def test_junk_from_another_account_while_the_middleware_closes(self):
        # Another account writes junk in a loop; each view of a row is closed by the middleware.
        junk = subprocess.Popen(
            [*as_account(OTHER), sys.executable, "-c",
             "import os\nwhile True:\n try:\n  fd = os.open(%r, os.O_WRONLY | os.O_NONBLOCK)\n"
             "  os.write(fd, b'junkjunkjunk'); os.close(fd)\n except OSError:\n  pass\n" % CHANNEL])
        self.addCleanup(junk.wait)
        self.addCleanup(junk.kill)
        for _ in range(5):
            remove_anything(CHANNEL)
            program = self.run_program(2057, Scene(self, PROMPT_FILE), AS_USER)
            try:
                program.window()
                write_close()
                self.assertEqual(program.wait(), 0, "the middleware's 'close' was lost")
            finally:
                program.kill()

    def test_standard_descriptors_closed(self):
        # A daemon's start with standard error, or all three, closed, where Qt has something to say while
        # it starts: the window shows and the process ends as usual.
        closings = (("2>&-", "2>&-"), ("0-2 closed", "<&- >&- 2>&-"))
        warnings = (("XDG_RUNTIME_DIR=/tmp", {"XDG_RUNTIME_DIR": TMP_DIR}),
                    ("wayland session without a socket", {"XDG_SESSION_TYPE": "wayland"}))
        harness.install_test_key()
        fallback = harness.qt_fallback_runtime_dir()  # where Qt goes from /tmp; it stays
        if not os.path.exists(fallback):
            self.addCleanup(shutil.rmtree, fallback, ignore_errors=True)
        for closing, redirections in closings:
            for warning, env in warnings:
                for mode in (9, 2057):
                    with self.subTest(closing=closing, warning=warning, mode=mode):
                        remove_anything(CHANNEL)
                        scene = Scene(self, PROMPT_FILE)
                        closed = ("sh", "-c", f'exec "$@" {redirections}', "sh")
                        program = Program(REQUEST_ID, mode, "x", runner=closed,
                                          env={"HOME": scene.home, "WAYLAND_DISPLAY": "", **env})
                        try:
                            program.window()
                            if mode == 9:
                                with ReplyReader(REQUEST_ID) as reader:
                                    program.type("135790")
                                    program.key("Return")
                                    self.assertEqual(program.wait(), 0)
                                    self.assertEqual(len(reader.read()), 8)
                            else:
                                write_close()
                                self.assertEqual(program.wait(), 0)
                        finally:
                            program.kill()

    def test_quiet_without_a_runtime_directory(self):
        scene = Scene(self, PROMPT_FILE)
        before = set(harness.tmp_entries())
        program = Program(REQUEST_ID, 2057, "x", runner=("env", "-u", "XDG_RUNTIME_DIR", *AS_USER),
                          env={"HOME": scene.home})
        self.addCleanup(program.kill)
        program.window()
        write_close()
        self.assertEqual(program.wait(), 0)
        self.assertEqual(self.stderr_lines(program), [])
        left = {n for n in set(harness.tmp_entries()) - before if not n.startswith("dbus-")}
        self.assertEqual(left, set(), "nothing is left in /tmp")

if __name__ == "__main__":
    unittest.main()
