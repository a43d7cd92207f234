"""The guide's four examples (docs/examples), built against the client library, with the real program:
what an integrator who follows docs/integration.md sees. Each example exits 0 only on TP_ANSWERED and
prints nothing: never a PIN."""
import unittest

from harness import EXAMPLES, PeerTestCase


@unittest.skipUnless(EXAMPLES, "the examples are built only with the client library")
class Examples(PeerTestCase):
    def test_pin_dialogs(self):
        # (example, steps of text typed then keys pressed, exit status)
        cases = [
            ("verify_pin", [("482916", "Return")], 0),
            ("verify_pin", [("", "Escape")], 1),  # cancelled
            ("change_pin", [("old123", "Tab"), ("Qw3rt9!x", "Tab"), ("Qw3rt9!x", "Return")], 0),
            # old PIN -> new PIN -> confirmation -> Cancel (OK is disabled)
            ("change_pin", [("", "Tab"), ("", "Tab"), ("", "Tab"), ("", "space")], 1),
        ]
        for name, steps, status in cases:
            with self.subTest(name=name, steps=steps):
                example = self.example(name)
                for text, key in steps:
                    example.type(text, key)
                got_status, out, err = example.finish(timeout=60)
                self.assertEqual((got_status, out), (status, ""), err)

    def test_transaction_view_closed_after_3_s(self):
        example = self.example("transaction")
        example.window()  # on screen before the example closes it
        status, out, err = example.finish(timeout=30)
        self.assertEqual((status, out), (0, ""), err)

    def test_notice_dismissed(self):
        example = self.example("notice")
        example.type("", "Return")
        status, out, err = example.finish(timeout=30)
        self.assertEqual((status, out), (0, ""), err)


if __name__ == "__main__":
    unittest.main()
