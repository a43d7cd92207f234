"""The close channel as another local account meets it: each status view makes a FIFO of its own there,
which only its user (and the middleware's account) may write and no other account may read, or it does
not start at all.

The program runs as an ordinary account (setpriv) where a case needs one: in sticky /tmp only root may
remove another account's object. Planting objects of other accounts needs root, so the cases are skipped
without it.
"""
import os
import shutil
import stat
import tempfile
import unittest

from harness import (CHANNEL, ORDINARY_UID, OTHER_UID, DisplayTestCase, Program, as_account, describe,
                     remove_anything, write_close)

USER = ORDINARY_UID  # the account the view runs as
OTHER = OTHER_UID  # the account that plants objects
AS_USER = as_account(USER)
AS_ROOT = ()
WAIT_VIEW = 2057
VICTIM_TEXT = b"Account:precious\n"


def with_umask(mask, runner):
    """Runs the program with the given umask, as a parent process with that umask would."""
    return ("sh", "-c", f'umask {mask:03o} && exec "$@"', "sh", *runner)


@unittest.skipUnless(os.geteuid() == 0, "planting other accounts' objects and changing account need root")
class CloseChannel(DisplayTestCase):
    def setUp(self):
        remove_anything(CHANNEL)
        self.addCleanup(remove_anything, CHANNEL)
        self.scratch = tempfile.mkdtemp(prefix="tokenprompt-channel-")
        os.chmod(self.scratch, 0o755)
        os.chown(self.scratch, USER, USER)
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.victim = os.path.join(self.scratch, "victim")
        with open(self.victim, "wb") as f:
            f.write(VICTIM_TEXT)
        os.chmod(self.victim, 0o666)
        self.link_target = os.path.join(self.scratch, "link-target")

    def plant(self, kind, owner):
        if kind == "fifo":
            os.mkfifo(CHANNEL, 0o666)
        elif kind == "file":
            with open(CHANNEL, "wb") as f:
                f.write(b"close")
        elif kind == "directory":
            os.mkdir(CHANNEL, 0o777)
        elif kind == "dangling link":
            os.symlink(self.link_target, CHANNEL)
        elif kind == "link to victim":
            os.symlink(self.victim, CHANNEL)
        if kind != "nothing":
            os.chown(CHANNEL, owner, owner, follow_symlinks=False)
            if not kind.endswith("link"):
                os.chmod(CHANNEL, 0o777 if kind == "directory" else 0o666)

    def start_view(self, runs_as, umask=None):
        runner = AS_USER if runs_as == USER else AS_ROOT
        if umask is not None:
            runner = with_umask(umask, runner)
        # Qt wants a runtime directory of the account's own, or it says so on standard error.
        runtime = self.runtime_dir(runs_as)
        program = Program(1, WAIT_VIEW, "x", runner=runner, env={"XDG_RUNTIME_DIR": runtime})
        self.addCleanup(program.kill)
        return program

    def assert_victims_untouched(self):
        self.assertEqual(describe(self.victim).content, VICTIM_TEXT, "the link's victim changed")
        self.assertEqual(stat.S_IMODE(os.stat(self.victim).st_mode), 0o666, "the link's victim changed")
        self.assertFalse(os.path.lexists(self.link_target), "a dangling link was followed")

    def assert_own_channel_until_close(self, program, owner):
        program.window()
        found = describe(CHANNEL)
        kind, uid, mode = found.kind, found.uid, found.mode
        self.assertTrue(stat.S_ISFIFO(kind), "the view makes a FIFO")
        # The group bits show the mask of the middleware's ACL entry, when the build names an account.
        self.assertEqual((uid, oct(mode & 0o707)), (owner, oct(0o600)), "its owner's alone")
        write_close()
        self.assertEqual(program.wait(), 0)
        self.assertFalse(os.path.lexists(CHANNEL), "the view removes its channel")

    def test_makes_its_own_fifo(self):
        cases = (
            # planted, its owner, runs as, umask
            ("nothing", None, USER, 0o077),
            ("nothing", None, USER, 0o000),
            ("fifo", USER, USER, 0o022),
            ("file", USER, USER, 0o022),
            ("dangling link", USER, USER, 0o022),
            ("dangling link", OTHER, 0, 0o022),
            ("link to victim", USER, USER, 0o022),
            ("link to victim", OTHER, 0, 0o022),
        )
        for planted, owner, runs_as, umask in cases:
            with self.subTest(planted=planted, owner=owner, runs_as=runs_as, umask=oct(umask)):
                remove_anything(CHANNEL)
                self.plant(planted, owner)
                program = self.start_view(runs_as, umask)
                try:
                    self.assert_own_channel_until_close(program, runs_as)
                    self.assert_victims_untouched()
                finally:
                    program.kill()

    def test_refuses_to_start_without_a_channel_of_its_own(self):
        cases = (
            # planted, its owner, runs as
            ("fifo", OTHER, USER),
            ("file", OTHER, USER),
            ("dangling link", OTHER, USER),
            ("link to victim", OTHER, USER),
            ("directory", OTHER, USER),
            ("directory", 0, 0),
        )
        for planted, owner, runs_as in cases:
            with self.subTest(planted=planted, owner=owner, runs_as=runs_as):
                remove_anything(CHANNEL)
                self.plant(planted, owner)
                before = describe(CHANNEL)
                program = self.start_view(runs_as)
                try:
                    self.assertEqual(program.wait(timeout=15), 1, "a view that nothing can close must not start")
                    lines = program.process.stderr.read().decode(errors="replace").splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertRegex(lines[0], rf"^tokenprompt: close channel {CHANNEL}: \S")
                    self.assertEqual(describe(CHANNEL), before, "the planted object is not the view's")
                    self.assert_victims_untouched()
                finally:
                    program.kill()


if __name__ == "__main__":
    unittest.main()
