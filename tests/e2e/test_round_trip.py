"""One interaction of each kind between tokenprompt-peer and the real program, as a middleware runs them.

Kept short so that it can run where every program is slow, e.g. a build for another architecture run
through an emulator (scripts/cross.sh): a PIN typed and deciphered, a status view closed, a notice.
"""
import unittest

from harness import PeerTestCase


class RoundTrip(PeerTestCase):
    def test_a_typed_pin_comes_back_deciphered(self):
        # Nine bytes: the cipher pads them to two blocks.
        peer = self.peer("verify")
        peer.type("Rt:9~a+b!", "Return")
        status, out, err = peer.finish(timeout=60)
        self.assertEqual((status, out), (0, "pin: Rt:9~a+b!\nstatus: 0\n"), err)

    def test_a_transaction_view_ends_on_close(self):
        # A value holding the separator and bytes above 0x7f (UTF-8), which a signed char sees as negative.
        peer = self.peer("confirm", "--close-after", "1", "Amount:1:00", "Payee:李明")
        peer.window()
        status, out, err = peer.finish(timeout=60)
        self.assertEqual((status, out), (0, "status: 0\n"), err)

    def test_a_notice_ends_with_0_on_return(self):
        peer = self.peer("notice", "2010")
        peer.type("", "Return")
        status, out, err = peer.finish(timeout=60)
        self.assertEqual((status, out), (0, "status: 0\n"), err)


if __name__ == "__main__":
    unittest.main()
