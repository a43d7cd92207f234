"""A PIN dialog refuses to start without a usable key file: one line on stderr, status 1, no window,
nothing on the reply channel."""
import os
import stat
import struct

import harness
from harness import KEY_FILE, TEST_KEY_HEX, DisplayTestCase, ReplyReader, remove_path


# POSIX ACL entries as the kernel stores them in the system.posix_acl_access attribute.
ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_MASK, ACL_OTHER = 0x01, 0x02, 0x04, 0x10, 0x20
NO_ID = 0xFFFFFFFF
NOBODY = 65534


def set_access_acl(path, entries):
    """Gives path the ACL of (tag, permission bits, id) entries, in the kernel's order."""
    os.setxattr(path, "system.posix_acl_access",
                struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries))


# Mode 0640 on the surface; the named entry lets another account read the key too.
READABLE_BY_NOBODY = ((ACL_USER_OBJ, 6, NO_ID), (ACL_USER, 4, NOBODY), (ACL_GROUP_OBJ, 4, NO_ID),
                      (ACL_MASK, 4, NO_ID), (ACL_OTHER, 0, NO_ID))


class KeyFile(DisplayTestCase):
    def setUp(self):
        self.addCleanup(harness.install_test_key)

    def write_key(self, text, mode=0o600):
        remove_path(KEY_FILE)
        with open(KEY_FILE, "w") as f:
            f.write(text)
        os.chmod(KEY_FILE, mode)

    def test_pin_modes_end_with_1_before_any_window(self):
        cases = [
            ("missing", None, 0o600, "does not exist", None),
            ("malformed", TEST_KEY_HEX[:-1], 0o600, "fewer than 48 hex digits", None),
            ("group-writable", TEST_KEY_HEX, 0o620, "writable by group or others", None),
            ("another account in its ACL", TEST_KEY_HEX, 0o640, "extended ACL entries", READABLE_BY_NOBODY),
        ]
        for name, content, mode, reason, acl in cases:
            for pin_mode in (9, 10, 14):
                with self.subTest(case=name, mode=pin_mode):
                    if content is None:
                        remove_path(KEY_FILE)
                    else:
                        self.write_key(content, mode)
                    if acl:
                        set_access_acl(KEY_FILE, acl)
                    with ReplyReader(41) as reader:
                        program = self.start(pin_mode, request_id=41)
                        status = program.wait()
                        stderr = program.process.stderr.read().decode()
                        self.assertEqual(status, 1)
                        self.assertEqual(program.visible_windows(), [])
                        ours = [l for l in stderr.splitlines() if l.startswith("tokenprompt:")]
                        self.assertEqual(len(ours), 1, stderr)
                        self.assertIn(KEY_FILE, ours[0])
                        self.assertIn(reason, ours[0])
                        self.assertNotIn(TEST_KEY_HEX[:16], stderr.lower())
                        self.assertEqual(reader.read(), b"")

    def test_notice_modes_do_not_need_the_key(self):
        remove_path(KEY_FILE)
        program = self.start(2)
        program.window()
        program.key("Return")
        self.assertEqual(program.wait(), 0)
