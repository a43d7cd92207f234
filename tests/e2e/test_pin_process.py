"""A PIN dialog's process as a whole: a vanished reader does not kill it, and neither a core file, another
process of the account nor any file or output stream gets to see the PIN."""
import os
import resource
import secrets
import shutil
import signal
import stat
import subprocess
import unittest

import harness
from harness import ORDINARY_UID, TMP_DIR, DisplayTestCase, ReplyReader, as_account, decipher, wait_until

VERIFY, SET, CHANGE, NOTICE = 9, 10, 14, 0
PIN_MODES = (VERIFY, SET, CHANGE)
REQUEST_ID = 4099
# A sanitizer build must not stand in the way: its leak check cannot run under strace, it catches SIGSEGV
# itself and it turns cores off in every process.
SANITIZERS_ASIDE = {"ASAN_OPTIONS": "detect_leaks=0:handle_segv=0:disable_coredump=0"}
# Files larger than this are not searched whole (another test may leave a huge sparse file in /tmp).
SEARCH_LIMIT = 64 << 20


def ignored_signals(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigIgn:"):
                return int(line.split()[1], 16)
    raise AssertionError("no SigIgn line")


def core_limit(pid):
    """The soft and hard core-file limits of process pid, as /proc/<pid>/limits shows them."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max core file size"):
                return tuple(line.split()[4:6])
    raise AssertionError("no core limit line")


def files_holding(needles, *roots):
    """The regular files under roots whose content holds any of needles; links are not followed, nor
    other file systems mounted below a root (the source and build trees kept in a private /tmp)."""
    found = []
    for root in roots:
        device = os.stat(root).st_dev
        for directory, subdirectories, names in os.walk(root):
            subdirectories[:] = [d for d in subdirectories if on_device(os.path.join(directory, d), device)]
            for name in names:
                path = os.path.join(directory, name)
                try:
                    if not stat.S_ISREG(os.lstat(path).st_mode):
                        continue
                    with open(path, "rb") as f:
                        content = f.read(SEARCH_LIMIT)
                except OSError:
                    continue
                if any(needle in content for needle in needles):
                    found.append(path)
    return found


def on_device(path, device):
    try:
        return os.lstat(path).st_dev == device
    except OSError:
        return False


def encodings(text):
    return [text.encode("latin-1"), text.encode("utf-16-le")]


class PinProcess(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()

    def reader(self):
        reader = ReplyReader(REQUEST_ID)
        self.addCleanup(reader.close)
        return reader

    def show(self, mode, **kwargs):
        program = self.start(mode, REQUEST_ID, **kwargs)
        program.window()
        return program

    def test_every_mode_ignores_broken_pipes(self):
        for mode in (*PIN_MODES, NOTICE):
            with self.subTest(mode=mode):
                program = self.show(mode)
                self.assertTrue(ignored_signals(program.process.pid) & (1 << (signal.SIGPIPE - 1)))
                program.kill()

    def test_a_reader_gone_before_the_answer_is_written_leaves_status_0(self):
        if shutil.which("strace") is None:
            raise unittest.SkipTest("strace is not installed")
        for mode, fields in ((VERIFY, ("a1!b2@c3",)), (SET, ("N3w-pin9", "N3w-pin9"))):
            with self.subTest(mode=mode):
                reader = self.reader()
                program = self.show(mode, env=SANITIZERS_ASIDE)
                # strace holds back each write on the reply channel (and nothing else) for three seconds.
                tracer = subprocess.Popen(
                    ["strace", "-f", "-o", "/dev/null", "-P", reader.path, "-e", "trace=write",
                     "-e", "inject=write:delay_enter=3000000", "-p", str(program.process.pid)],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                self.addCleanup(tracer.stderr.close)
                self.addCleanup(tracer.wait, 10)
                self.addCleanup(tracer.kill)
                self.assertIn("attached", tracer.stderr.readline())
                program.enter(*fields)
                wait_until(lambda: reader.writers_in(program.process.pid), what="the dialog to open the channel")
                reader.close()
                self.assertEqual(program.wait(), 0)

    def test_pin_modes_are_private_to_the_user_and_leave_no_core(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("running the program as an ordinary account needs root")
        # The ordinary account reads the key as its own; cores are allowed where the test starts it.
        os.chown(harness.KEY_FILE, ORDINARY_UID, ORDINARY_UID)
        self.addCleanup(harness.install_test_key)
        limits = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (limits[1], limits[1]))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, limits)
        with open("/proc/sys/kernel/core_pattern") as f:
            cores_land_in_cwd = not f.read().startswith("|")
        as_ordinary = as_account(ORDINARY_UID)

        # The notice shows what an ordinary process looks like: its own /proc entries, the limits it got.
        for mode, private in ((VERIFY, True), (SET, True), (CHANGE, True), (NOTICE, False)):
            with self.subTest(mode=mode):
                cwd = self.scratch_dir()
                os.chown(cwd, ORDINARY_UID, ORDINARY_UID)
                program = self.show(mode, runner=as_ordinary, cwd=cwd,
                                    env={**SANITIZERS_ASIDE, "XDG_RUNTIME_DIR": self.runtime_dir(ORDINARY_UID)})
                pid = program.process.pid
                # The entries of a non-dumpable process belong to root (the directory itself may not).
                for entry in ("mem", "environ", "status"):
                    self.assertEqual(os.stat(f"/proc/{pid}/{entry}").st_uid, 0 if private else ORDINARY_UID)
                if private:
                    self.assertEqual(core_limit(pid), ("0", "0"))
                    os.kill(pid, signal.SIGSEGV)
                    self.assertEqual(program.wait(), -signal.SIGSEGV)
                    if cores_land_in_cwd:
                        self.assertEqual(os.listdir(cwd), [], "a core file")
                else:
                    self.assertNotEqual(core_limit(pid)[0], "0")
                program.kill()

    def test_a_typed_pin_reaches_no_output_stream_and_no_file(self):
        for mode in PIN_MODES:
            with self.subTest(mode=mode):
                # Distinctive and new on every run, so that nothing left by an earlier run can match.
                old_pin, new_pin = "Od" + secrets.token_hex(6), "Nw" + secrets.token_hex(6)
                fields = {VERIFY: (new_pin,), SET: (new_pin, new_pin), CHANGE: (old_pin, new_pin, new_pin)}[mode]
                expected = {CHANGE: f"{old_pin}+{new_pin}"}.get(mode, new_pin).encode()
                home = self.scratch_dir()
                reader = self.reader()
                program = self.show(mode, env={"HOME": home})
                program.enter(*fields)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(decipher(reader.read()).rstrip(b"\0"), expected)

                needles = encodings(old_pin) + encodings(new_pin)
                streams = program.process.stdout.read() + program.process.stderr.read()
                self.assertFalse([n for n in needles if n in streams], "the PIN on an output stream")
                self.assertEqual(files_holding(needles, TMP_DIR, home), [])


if __name__ == "__main__":
    unittest.main()
