"""Two status views of the real program, opened through the client library from two threads and closed
in either order (tests/client/client_race.cpp): each close ends its own view and leaves the other on
screen; no child, descriptor or /tmp entry is left. bench/run runs the same program a hundred rounds
under load."""
import os
import subprocess
import unittest

from harness import BIN, KEY_FILE, PeerTestCase

CLIENT_RACE = os.environ.get("TOKENPROMPT_CLIENT_RACE", "")
ROUNDS = 6


@unittest.skipUnless(CLIENT_RACE, "built only with the client library")
class ClientRace(PeerTestCase):
    def test_each_close_ends_its_own_view(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir())
        done = subprocess.run([CLIENT_RACE, BIN, KEY_FILE, str(ROUNDS)], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=240, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"rounds={ROUNDS} failures=0 ", done.stdout)


if __name__ == "__main__":
    unittest.main()
