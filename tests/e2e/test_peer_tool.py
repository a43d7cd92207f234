"""tokenprompt-peer driving the real program: the deciphered PIN it reports and the views it closes."""
import os
import signal
import subprocess
import unittest

import harness
from harness import KEY_FILE, PEER, TRANSACTION_FILE, Peer, PeerTestCase, reply_channel, wait_until


class PeerTool(PeerTestCase):
    def test_verify_reports_the_typed_pin(self):
        peer = self.peer("verify")
        peer.type("pin+1\\x", "Return")
        status, out, err = peer.finish()
        self.assertEqual((status, out), (0, "pin: pin+1\\\\x\nstatus: 0\n"), err)
        self.assertFalse(os.path.exists(reply_channel(Peer.REQUEST_ID)))

    def test_results_whatever_the_host_does_with_sigchld(self):
        """The peer is built on the client library; started with SIGCHLD ignored (which it keeps), it
        reports what it reports by default: a typed PIN, a cancel, a view closed, no display, a kill."""
        def ignore_sigchld():
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)

        for name, preexec in (("default", None), ("ignored", ignore_sigchld)):
            with self.subTest(sigchld=name, end="PIN typed"):
                peer = self.peer("verify", preexec_fn=preexec)
                peer.type("482916", "Return")
                self.assertEqual(peer.finish()[:2], (0, "pin: 482916\nstatus: 0\n"))
            with self.subTest(sigchld=name, end="cancelled"):
                peer = self.peer("verify", preexec_fn=preexec)
                peer.type("", "Escape")
                self.assertEqual(peer.finish()[:2], (0, "answer: close\nstatus: 0\n"))
            with self.subTest(sigchld=name, end="view closed"):
                peer = self.peer("wait", "--close-after", "0.3", preexec_fn=preexec)
                peer.window()
                self.assertEqual(peer.finish()[:2], (0, "status: 0\n"))
            with self.subTest(sigchld=name, end="no display"):
                peer = self.peer("notice", "3", env={"DISPLAY": ":250"}, preexec_fn=preexec)
                self.assertEqual(peer.finish()[:2], (1, "status: 1\n"))
            with self.subTest(sigchld=name, end="killed"):
                peer = self.peer("verify", preexec_fn=preexec)
                peer.window()
                os.kill(int(peer.child_pid()), signal.SIGKILL)
                self.assertEqual(peer.finish()[:2], (137, "answer: none\nsignal: 9\nstatus: 137\n"))

    def test_change_splits_at_the_last_plus(self):
        """An old PIN may hold '+' (a new one never does): the report keeps it whole."""
        peer = self.peer("change")
        peer.type("0ld+p+n9", "Tab")
        for key in ("Tab", "Return"):
            peer.type("N3w-pin9", key)
        status, out, err = peer.finish()
        self.assertEqual((status, out), (0, "old: 0ld+p+n9\nnew: N3w-pin9\nstatus: 0\n"), err)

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
        peer = self.peer("wait", "--close-after", "1.5")
        # The delay runs from when the view's channel has a reader; on a busy machine the window may show
        # only later. So the peer is held (stopped) from when it has started the program until the window
        # shows, and then closes it after the rest of the delay.
        wait_until(peer.child_pid, what="the program started by the peer")
        peer.process.send_signal(signal.SIGSTOP)
        try:
            peer.window()
        finally:
            peer.process.send_signal(signal.SIGCONT)
        status, out, err = peer.finish()
        self.assertEqual((status, out), (0, "status: 0\n"), err)
        self.assertIn('wrote "close"', err)

    def test_confirm_view_is_closed_on_a_line_of_input(self):
        peer = self.peer("confirm", "Amount:1.00black", "Payee:Li")
        peer.window()
        with open(TRANSACTION_FILE, "rb") as f:
            self.assertEqual(f.read(), b"Amount:1.00black\nPayee:Li\n")
        self.addCleanup(harness.remove_path, TRANSACTION_FILE)
        self.assertEqual(peer.finish(b"\n")[:2], (0, "status: 0\n"))


if __name__ == "__main__":
    unittest.main()
