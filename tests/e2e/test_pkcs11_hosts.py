"""Real PKCS#11 consumers log in through the test module (tools/pkcs11-prompt), which sits in front of a
software token (SoftHSM2), reports a protected authentication path and asks for the PIN with the real
program: each host loads the client library into its own process, with its own threads and signal
habits, and the PIN is typed into the window as a user types it.

For every host: the PIN typed right logs in (the token's private key is listed, which it is not without a
login); Escape, a wrong PIN and the dialog's timeout each end the login with the host's own error, and
the key stays hidden."""
import collections
import os
import shutil
import subprocess
import unittest

from harness import BIN, KEY_FILE, Peer, PeerTestCase

MODULE = os.environ.get("TOKENPROMPT_PKCS11_MODULE", "")
SOFTHSM = "/usr/lib/softhsm/libsofthsm2.so"
TOKEN = "tp-test"
KEY_LABEL = "tp-key"
USER_PIN = "482916"
WRONG_PIN = "739150"
SO_PIN = "87654321"

# The module's line for each end of the dialog ("PIN dialog: result N", N a tp_result).
ANSWERED, CANCELLED, TIMED_OUT = 0, 1, 2


def dialog_line(result):
    return f"PIN dialog: result {result} "


class SoftToken:
    """A SoftHSM2 token in a folder of its own (SOFTHSM2_CONF), holding one private key, labelled
    KEY_LABEL, that only a logged-in session sees."""

    def __init__(self, folder):
        self.conf = os.path.join(folder, "softhsm2.conf")
        tokens = os.path.join(folder, "tokens")
        os.mkdir(tokens)
        with open(self.conf, "w") as f:
            f.write(f"directories.tokendir = {tokens}\nobjectstore.backend = file\nlog.level = ERROR\n")
        key = os.path.join(folder, "key.pem")
        self.run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
        self.run("softhsm2-util", "--init-token", "--free", "--label", TOKEN, "--so-pin", SO_PIN, "--pin",
                 USER_PIN)
        self.run("softhsm2-util", "--import", key, "--token", TOKEN, "--label", KEY_LABEL, "--id", "01", "--pin",
                 USER_PIN)
        os.unlink(key)

    def env(self):
        return {"SOFTHSM2_CONF": self.conf}

    def run(self, *argv):
        subprocess.run(argv, env=dict(os.environ, **self.env()), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=60)


def nss_database(folder, env):
    """An NSS database in folder with the module added as "tokenprompt"; returns its name for -d."""
    database = "sql:" + os.path.join(folder, "nssdb")
    os.mkdir(os.path.join(folder, "nssdb"))
    subprocess.run(["certutil", "-N", "-d", database, "--empty-password"], env=env, check=True, timeout=60,
                   stdout=subprocess.DEVNULL)
    # modutil asks to confirm with Enter.
    subprocess.run(["modutil", "-dbdir", database, "-add", "tokenprompt", "-libfile", MODULE, "-force"],
                   env=env, input=b"\n", check=True, timeout=60, stdout=subprocess.DEVNULL)
    return database


Host = collections.namedtuple("Host", "name tool argv stdin listed refused")
# Each host: the tool it needs, its command line in a scratch folder and environment (made ready there),
# its standard input, the text of its output that lists the private key, and what it says of a login the
# module refused, for each refusal: the user cancelled or the dialog timed out, the PIN was wrong.
HOSTS = [
    Host("pkcs11-tool", "pkcs11-tool",
         lambda folder, env: ["pkcs11-tool", "--module", MODULE, "--login", "--list-objects"], b"",
         "Private Key Object; EC",
         {"cancelled": "rv = CKR_FUNCTION_CANCELED", "wrong": "rv = CKR_PIN_INCORRECT"}),
]


class Consumer(Peer):
    """A PKCS#11 consumer; the program's window is found among all its descendants, however the library
    starts the program."""

    def __init__(self, argv, env):  # pylint: disable=super-init-not-called
        self.start(argv, env)
        self.program = os.path.realpath(BIN)

    def child_pid(self):
        pending, found = [str(self.process.pid)], None
        while pending:
            pid = pending.pop()
            for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
                try:
                    with open(f"/proc/{pid}/task/{task}/children") as f:
                        pending.extend(f.read().split())
                except FileNotFoundError:
                    pass
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == self.program:
                    found = pid
            except OSError:
                pass
        return found


@unittest.skipUnless(MODULE, "the test module is built only with the client library")
@unittest.skipUnless(shutil.which("softhsm2-util") and os.path.exists(SOFTHSM), "SoftHSM2 is not installed")
class PKCS11Hosts(PeerTestCase):
    def login(self, host, steps, timeout_ms=60000):
        """Runs one host against a fresh token, types the steps (text, then key) into the window, and
        returns its exit status and output, standard error last."""
        if not shutil.which(host.tool):
            self.skipTest(f"{host.tool} is not installed")
        folder = self.scratch_dir()
        token = SoftToken(folder)
        env = dict(os.environ, **token.env(), TOKENPROMPT_BIN=BIN, TOKENPROMPT_KEY_FILE=KEY_FILE,
                   TOKENPROMPT_PKCS11_TIMEOUT_MS=str(timeout_ms), XDG_RUNTIME_DIR=self.runtime_dir())
        env.pop("GNUTLS_PIN", None)  # GnuTLS would log in with it, without asking
        process = Consumer(host.argv(folder, env), env)
        self.addCleanup(process.kill)
        process.window()  # on screen, whatever comes next
        for text, key in steps:
            process.type(text, key)
        status, out, err = process.finish(host.stdin, timeout=timeout_ms / 1000 + 60)
        return status, out + err

    def test_logins(self):
        # (steps typed into the window, the dialog's result, the refusal (None: logged in), timeout)
        cases = [
            ([(USER_PIN, "Return")], ANSWERED, None, 60000),
            ([("", "Escape")], CANCELLED, "cancelled", 60000),
            ([(WRONG_PIN, "Return")], ANSWERED, "wrong", 60000),
            ([], TIMED_OUT, "cancelled", 2000),
        ]
        for host in HOSTS:
            for steps, result, refusal, timeout_ms in cases:
                with self.subTest(host=host.name, steps=steps, timeout_ms=timeout_ms):
                    status, output = self.login(host, steps, timeout_ms)
                    self.assertIn(dialog_line(result), output)
                    self.assertEqual(host.listed in output, refusal is None, output)
                    self.assertEqual(status == 0, refusal is None, output)
                    if refusal:
                        self.assertIn(host.refused[refusal], output)


if __name__ == "__main__":
    unittest.main()
