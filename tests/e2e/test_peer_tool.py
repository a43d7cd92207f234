"""tokenprompt-peer driving the real program: the deciphered PIN it reports and the views it closes."""
import os
import subprocess
import unittest

import harness
from harness import KEY_FILE, PEER, BIN, DisplayTestCase, wait_until, xdotool

REQUEST_ID = 730611


class Peer:
    """tokenprompt-peer started with the given arguments; the program it starts is its only child."""

    def __init__(self, *args, env=None):
        self.process = subprocess.Popen(
            [PEER, "--program", BIN, "--key", KEY_FILE, "--id", str(REQUEST_ID), *args],
            env=dict(os.environ, **(env or {})), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)

    def child_pid(self):
        path = f"/proc/{self.process.pid}/task/{self.process.pid}/children"
        try:
            with open(path) as f:
                pids = f.read().split()
        except FileNotFoundError:
            return None
        return pids[0] if pids else None

    def window(self):
        def find():
            if self.process.poll() is not None:
                raise AssertionError(f"peer ended early: {self.process.stdout.read()!r}")
            pid = self.child_pid()
            if not pid:
                return None
            out = xdotool("search", "--onlyvisible", "--pid", pid, check=False).split()
            return out[-1] if out else None
        return wait_until(find, 15.0, what="the program's window")

    def type(self, text, *keys):
        window = self.window()
        xdotool("windowfocus", "--sync", window, check=False)
        xdotool("type", "--delay", "30", text)
        for key in keys:
            xdotool("key", "--delay", "30", key)

    def finish(self, stdin=b"", timeout=20):
        out, err = self.process.communicate(stdin, timeout=timeout)
        return self.process.returncode, out.decode("latin-1"), err.decode("latin-1")

    def kill(self):
        """Ends the peer and the program; SIGTERM is passed on to the program by the peer itself."""
        if self.process.poll() is None:
            child = self.child_pid()
            self.process.terminate()
            try:
                self.process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                if child:
                    os.kill(int(child), 9)
                self.process.kill()
                self.process.communicate(timeout=10)


class PeerTestCase(DisplayTestCase):
    """The test key installed for the class; peer() starts a Peer that the test ends."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.install_test_key()

    def setUp(self):
        # The peer writes the middleware's files; they go with the test.
        for path in ("/tmp/keyInfo", "/tmp/keyInfo.txt"):
            self.addCleanup(harness.remove_path, path)

    def peer(self, *args):
        # A runtime directory that goes with the test: a program killed by it cannot remove its own.
        peer = Peer(*args, env={"XDG_RUNTIME_DIR": self.scratch_dir()})
        self.addCleanup(peer.kill)
        return peer


class PeerTool(PeerTestCase):
    def test_verify_reports_the_typed_pin(self):
        peer = self.peer("verify")
        peer.type("pin+1\\x", "Return")
        status, out, err = peer.finish()
        self.assertEqual((status, out), (0, "pin: pin+1\\\\x\nstatus: 0\n"), err)
        self.assertFalse(os.path.exists(f"/tmp/Q5200MERAN_{REQUEST_ID}"))

    def test_keygen_key_is_the_one_both_sides_use(self):
        """A fresh key in the program's key file: the PIN typed still comes back deciphered."""
        self.addCleanup(harness.install_test_key)
        os.unlink(KEY_FILE)
        made = subprocess.run([PEER, "keygen", KEY_FILE], capture_output=True, timeout=20)
        self.assertEqual((made.returncode, made.stdout), (0, f"key: {KEY_FILE}\n".encode()), made.stderr)
        with open(KEY_FILE) as f:
            self.assertNotEqual(f.read().strip(), harness.TEST_KEY_HEX)
        peer = self.peer("verify")
        peer.type("k3ygen", "Return")
        self.assertEqual(peer.finish()[:2], (0, "pin: k3ygen\nstatus: 0\n"))

    def test_escape_in_verify_reports_close(self):
        peer = self.peer("verify")
        peer.type("", "Escape")
        self.assertEqual(peer.finish()[:2], (0, "answer: close\nstatus: 0\n"))

    def test_wait_view_is_closed_after_the_delay(self):
        peer = self.peer("wait", "--close-after", "0.5")
        peer.window()
        self.assertEqual(peer.finish()[:2], (0, "status: 0\n"))

    def test_confirm_view_is_closed_on_a_line_of_input(self):
        peer = self.peer("confirm", "Amount:1.00black", "Payee:Li")
        peer.window()
        with open("/tmp/keyInfo", "rb") as f:
            self.assertEqual(f.read(), b"Amount:1.00black\nPayee:Li\n")
        self.addCleanup(harness.remove_path, "/tmp/keyInfo")
        self.assertEqual(peer.finish(b"\n")[:2], (0, "status: 0\n"))


if __name__ == "__main__":
    unittest.main()
