"""The private /tmp of the tests (tests/support/private-tmp.sh, harness.private_tmp_runner): empty of
everything outside it, yet the trees it was asked to keep (a clone under /tmp, under a path with blanks,
through a link in /tmp) stay reachable at their paths and writable, and harness.tmp_entries lists only
what was made inside it."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness

# What the command inside lists: the names in its /tmp as tmp_entries sees them, then whether each kept
# path can be read and written there.
INSIDE = """\
import json, os, sys
sys.path.insert(0, sys.argv[1])
import harness
open("/tmp/made-inside", "w").close()
reached = [os.path.exists(p) and os.access(os.path.dirname(p), os.W_OK) for p in sys.argv[2:]]
print(json.dumps([harness.tmp_entries(), reached]))
"""


@unittest.skipUnless(os.geteuid() == 0, "a private /tmp needs root")
class PrivateTmp(unittest.TestCase):
    def setUp(self):
        self.outside = tempfile.mkdtemp(prefix="tokenprompt-e2e-outside-", dir="/var/tmp")
        self.addCleanup(shutil.rmtree, self.outside, ignore_errors=True)

    def tree(self, parent, name):
        """A directory name in parent holding a file, removed with the test; returns the file's path."""
        top = os.path.join(parent, name)
        os.makedirs(os.path.join(top, "sub dir"))
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        path = os.path.join(top, "sub dir", "file")
        with open(path, "w") as f:
            f.write("kept")
        return path

    def run_inside(self, kept, processes=False):
        command = [sys.executable, "-c", INSIDE, harness.E2E_DIR, *kept]
        options = ["--processes"] if processes else []
        # These tests themselves are kept too: they may lie under /tmp as well.
        done = subprocess.run(["bash", harness.PRIVATE_TMP, *options, harness.E2E_DIR, *kept, "--", *command],
                              capture_output=True, text=True, timeout=60, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def test_kept_trees_are_reachable_and_left_out_of_listings(self):
        marker = f"tokenprompt-e2e-outsider-{os.getpid()}"
        open(os.path.join(harness.TMP_DIR, marker), "w").close()
        self.addCleanup(harness.remove_path, os.path.join(harness.TMP_DIR, marker))
        link = os.path.join(harness.TMP_DIR, f"tokenprompt-e2e-link-{os.getpid()}")
        os.symlink(os.path.dirname(os.path.dirname(self.tree(self.outside, "linked"))), link)
        self.addCleanup(harness.remove_path, link)
        cases = (
            ("under /tmp", [self.tree(harness.TMP_DIR, f"tokenprompt-e2e-tree-{os.getpid()}")]),
            ("under /tmp, blanks", [self.tree(harness.TMP_DIR, f"tokenprompt e2e tree {os.getpid()}")]),
            ("outside /tmp", [self.tree(self.outside, "tree")]),
            ("through a link in /tmp", [os.path.join(link, "sub dir", "file")]),
            ("two trees", [self.tree(harness.TMP_DIR, f"tokenprompt-e2e-a-{os.getpid()}"),
                           self.tree(self.outside, "b")]),
        )
        # Each case names its first path twice, as a source tree and a build tree inside it would be.
        for name, kept in cases:
            for processes in (False, True):
                with self.subTest(case=name, processes=processes):
                    entries, reached = self.run_inside(kept + kept[:1], processes)
                    self.assertEqual(entries, ["made-inside"], "only what was made inside is listed")
                    self.assertEqual(reached, [True] * (len(kept) + 1))
        self.assertFalse(os.path.exists(os.path.join(harness.TMP_DIR, "made-inside")), "gone with it")


if __name__ == "__main__":
    unittest.main()
