"""Real PKCS#11 consumers log in through the test module (tools/pkcs11-prompt), which sits in front of a
software token (SoftHSM2), reports a protected authentication path and asks for the PIN with the real
program: each host loads the client library into its own process, with its own threads and signal
habits, and the PIN is typed into the window as a user types it.

For every host: the PIN typed right logs in (the token's private key is listed, which it is not without a
login); Escape, a wrong PIN and the dialog's timeout each end the login with the host's own error, and
the key stays hidden, and the host asks no more. A table of hosts: the command line, what it shows of a
login and of each refusal, and how many logins it asks for."""
import collections
import contextlib
import errno
import itertools
import os
import resource
import shutil
import signal
import subprocess
import unittest

from harness import BIN, KEY_FILE, TMP_DIR, PeerTestCase, react, wait_until, xdotool

MODULE = os.environ.get("TOKENPROMPT_PKCS11_MODULE", "")
SOFTHSM = "/usr/lib/softhsm/libsofthsm2.so"
TOKEN = "tp-test"
KEY_LABEL = "tp-key"
USER_PIN = "482916"
WRONG_PIN = "739150"
SO_PIN = "87654321"
# The first process of a PID namespace of its own (tp_add_e2e_test's PRIVATE_NAMESPACES): /tmp is the
# test's alone, and whatever a host leaves there is seen.
PRIVATE_TMP = os.getpid() == 1

# The module's line for each end of the dialog ("PIN dialog: result N", N a tp_result).
ANSWERED, CANCELLED, TIMED_OUT, CANNOT_SHOW, SYSTEM_ERROR = 0, 1, 2, 5, 8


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
        self.public_key = os.path.join(folder, "public.der")
        self.run("openssl", "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", self.public_key)
        os.unlink(key)

    def env(self):
        return {"SOFTHSM2_CONF": self.conf}

    def run(self, *argv):
        subprocess.run(argv, env=dict(os.environ, **self.env()), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=60)


def hidden_public_key(folder, env):
    """Makes the token's public key private, so that a host that lists public keys only sees it after a
    login (OpenSSH logs in when it finds none)."""
    if not shutil.which("pkcs11-tool"):
        raise unittest.SkipTest("pkcs11-tool is not installed")
    softhsm = ["pkcs11-tool", "--module", SOFTHSM, "--login", "--pin", USER_PIN]
    for action in (["--delete-object", "--type", "pubkey", "--id", "01"],
                   ["--write-object", os.path.join(folder, "public.der"), "--type", "pubkey", "--id", "01",
                    "--label", KEY_LABEL, "--private"]):
        subprocess.run(softhsm + action, env=env, check=True, timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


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


Host = collections.namedtuple("Host", "name argv listed refused logins")
# Each host: its command line in a scratch folder and environment (made ready there), the text of its
# output that lists the private key, what it says of a login the module refused, for each refusal (the
# user cancelled or the dialog timed out; the PIN was wrong), and how many logins it asks for where the
# PIN is typed right: GnuTLS logs in again in each session it opens, after the last one closed ended the
# login. After a refusal every host gives up: one dialog.
HOSTS = [
    Host("pkcs11-tool", lambda folder, env: ["pkcs11-tool", "--module", MODULE, "--login", "--list-objects"],
         "Private Key Object; EC", {"cancelled": "rv = CKR_FUNCTION_CANCELED", "wrong": "rv = CKR_PIN_INCORRECT"},
         1),
    Host("p11tool",
         lambda folder, env: ["p11tool", "--provider", MODULE, "--login", "--list-all", f"pkcs11:token={TOKEN}"],
         "Type: Private key", {"cancelled": "PKCS #11 error.", "wrong": "Error in provided PIN."}, 3),
    # NSS asks to press Enter on the terminal first, and goes on without one.
    Host("certutil", lambda folder, env: ["certutil", "-K", "-d", nss_database(folder, env), "-h", TOKEN],
         KEY_LABEL, {"cancelled": "could not authenticate to token tp-test.: SEC_ERROR_LIBRARY_FAILURE",
                     "wrong": "SEC_ERROR_BAD_PASSWORD"}, 1),
    # OpenSSH reads public keys only, and logs in when it finds none: the token's is made private.
    Host("ssh-keygen", lambda folder, env: hidden_public_key(folder, env) or ["ssh-keygen", "-D", MODULE],
         "ecdsa-sha2-nistp256 ", {"cancelled": "PKCS#11 login failed: error 80",
                                  "wrong": "PKCS#11 login failed: PIN incorrect"}, 1),
]


# The signals a program is ended or told of its child's end by, as a set and as a mask of
# /proc/<pid>/status.
ENDING_SIGNALS = {signal.SIGCHLD, signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
ENDING = sum(1 << (number - 1) for number in ENDING_SIGNALS)


def signal_masks(pid):
    """(blocked, ignored) signals of process pid's main thread, as masks."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return int(fields["SigBlk"], 16), int(fields["SigIgn"], 16)


def running(path):
    """The pids of the processes that run the program at path."""
    pids = []
    for entry in os.listdir("/proc"):
        with contextlib.suppress(OSError):
            if entry.isdigit() and os.path.realpath(f"/proc/{entry}/exe") == path:
                pids.append(int(entry))
    return pids


class Consumer:
    """A PKCS#11 consumer with nothing on its standard input; the program's windows are found among all
    its descendants, however the library starts the program."""

    def __init__(self, argv, env, habit=lambda: None):
        """habit: sets the signal dispositions or mask the host starts with (both survive exec)."""
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=habit)
        self.signal_masks = []  # per dialog: the program's blocked and ignored signals, as masks
        self.program = os.path.realpath(BIN)

    def program_pid(self):
        """The pid of the program among the host's descendants, or None."""
        pending, found = [self.process.pid], None
        while pending:
            pid = pending.pop()
            with contextlib.suppress(OSError):
                for task in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{task}/children") as f:
                        pending.extend(map(int, f.read().split()))
            with contextlib.suppress(OSError):
                if os.path.realpath(f"/proc/{pid}/exe") == self.program:
                    found = pid
        return found

    def next_dialog(self, seen):
        """(pid, window) of a dialog whose program is not in seen, "ended" once the host has ended, or
        None while neither is there."""
        if self.process.poll() is not None:
            return "ended"
        pid = self.program_pid()
        if pid is None or pid in seen:
            return None
        windows = xdotool("search", "--onlyvisible", "--pid", pid, check=False).split()
        return (pid, windows[-1]) if windows else None

    def answer_dialogs(self, steps, timeout):
        """Types the steps (text, then a key) into every PIN dialog the host opens, until it ends; returns
        how many it opened."""
        seen = set()
        while True:
            found = wait_until(lambda: self.next_dialog(seen), timeout, what="a PIN dialog or the host's end")
            if found == "ended":
                return len(seen)
            pid, window = found
            seen.add(pid)
            self.signal_masks.append(signal_masks(pid))
            xdotool("windowfocus", "--sync", window, check=False)
            react()
            for text, key in steps:
                xdotool("type", "--delay", "30", text)
                xdotool("key", "--delay", "30", key)

    def finish(self):
        out, err = self.process.communicate(timeout=30)
        return self.process.returncode, out.decode("latin-1") + err.decode("latin-1")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate(timeout=30)


@unittest.skipUnless(MODULE, "the test module is built only with the client library")
@unittest.skipUnless(shutil.which("softhsm2-util") and os.path.exists(SOFTHSM), "SoftHSM2 is not installed")
class PKCS11Hosts(PeerTestCase):
    def login(self, host, steps, timeout_ms=60000, habit=lambda: None, runtime_dir=True):
        """Runs one host against a fresh token, with the given signal habit, types the steps into each PIN
        dialog it opens, and returns how many it opened, its exit status and its output, standard error
        last. Every program starts with the signals it is ended by neither blocked nor ignored, whatever
        the host's; once the host has ended, no program is left running and, in a /tmp of the test's
        own, the host has left nothing there."""
        if not shutil.which(host.name):
            self.skipTest(f"{host.name} is not installed")
        tmp_before = set(os.listdir(TMP_DIR))
        folder = self.scratch_dir()
        token = SoftToken(folder)
        env = dict(os.environ, **token.env(), TOKENPROMPT_BIN=BIN, TOKENPROMPT_KEY_FILE=KEY_FILE,
                   TOKENPROMPT_PKCS11_TIMEOUT_MS=str(timeout_ms))
        env.pop("XDG_RUNTIME_DIR", None)
        if runtime_dir:
            env["XDG_RUNTIME_DIR"] = self.runtime_dir()
        env.pop("GNUTLS_PIN", None)  # GnuTLS would log in with it, without asking
        process = Consumer(host.argv(folder, env), env, habit)
        self.addCleanup(process.kill)
        dialogs = process.answer_dialogs(steps, timeout_ms / 1000 + 30)
        result = (dialogs, *process.finish())
        self.assertEqual([(blocked & ENDING, ignored & ENDING) for blocked, ignored in process.signal_masks],
                         [(0, 0)] * dialogs, result)
        self.assertEqual(running(os.path.realpath(BIN)), [], result)
        if PRIVATE_TMP:
            ours = {os.path.basename(folder), os.path.basename(env.get("XDG_RUNTIME_DIR", ""))}
            self.assertEqual(set(os.listdir(TMP_DIR)) - tmp_before - ours, set(), result)
        return result

    def test_logins(self):
        # (steps typed into each dialog, the dialog's result, the refusal (None: logged in), timeout)
        cases = [
            ([(USER_PIN, "Return")], ANSWERED, None, 60000),
            ([("", "Escape")], CANCELLED, "cancelled", 60000),
            ([(WRONG_PIN, "Return")], ANSWERED, "wrong", 60000),
            ([], TIMED_OUT, "cancelled", 2000),
        ]
        # A host starts with the signal habits its own parent left it.
        habits = {
            "default": lambda: None,
            "SIGCHLD ignored": lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN),
            "signals blocked": lambda: signal.pthread_sigmask(signal.SIG_BLOCK, ENDING_SIGNALS),
        }
        for host, habit, (steps, result, refusal, timeout_ms) in itertools.product(HOSTS, habits, cases):
            with self.subTest(host=host.name, habit=habit, steps=steps, timeout_ms=timeout_ms):
                dialogs, status, output = self.login(host, steps, timeout_ms, habits[habit])
                self.assertEqual(output.count("PIN dialog: result"), dialogs, output)
                self.assertEqual(output.count(dialog_line(result)), dialogs, output)
                self.assertEqual(dialogs, 1 if refusal else host.logins, output)
                self.assertEqual(host.listed in output, refusal is None, output)
                self.assertEqual(status == 0, refusal is None, output)
                if refusal:
                    self.assertIn(host.refused[refusal], output)


    def test_without_runtime_directory(self):
        # A host without XDG_RUNTIME_DIR (a daemon, a login over ssh): the dialog works, and whether it
        # ends answered or is ended at its timeout, nothing is left in /tmp (checked by login()).
        for steps, result, status, timeout_ms in [([(USER_PIN, "Return")], ANSWERED, 0, 60000),
                                                  ([], TIMED_OUT, 1, 2000)]:
            with self.subTest(steps=steps):
                dialogs, got_status, output = self.login(HOSTS[0], steps, timeout_ms, runtime_dir=False)
                self.assertEqual((dialogs, got_status), (1, status), output)
                self.assertIn(dialog_line(result), output)

    def test_low_descriptor_limit(self):
        # A host with few descriptors left: below the limit the library documents (35) the login is
        # refused at once with EMFILE, and no program is started that could only refuse; from that limit
        # on, the PIN is asked.
        # (limit of the host's descriptors, the lines the dialog may end with, logged in)
        emfile = f"{dialog_line(SYSTEM_ERROR)}(system error), errno {errno.EMFILE}:"
        cases = [
            (16, {emfile}, False),
            (20, {emfile}, False),
            (24, {emfile}, False),
            (34, {emfile}, False),
            (35, {dialog_line(ANSWERED)}, True),
            (64, {dialog_line(ANSWERED)}, True),
        ]
        host = HOSTS[0]
        for limit, results, logged_in in cases:
            with self.subTest(limit=limit):
                def habit(limit=limit):
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

                dialogs, status, output = self.login(host, [(USER_PIN, "Return")], 60000, habit)
                self.assertEqual(dialogs, 1 if logged_in else 0, output)
                self.assertEqual(len([line for line in results if line in output]), 1, output)
                self.assertEqual((status == 0, host.listed in output), (logged_in, logged_in), output)
                if not logged_in:
                    self.assertIn("CKR_FUNCTION_FAILED", output)

    def test_host_ended_under_the_dialog(self):
        # A user ends the host (Ctrl+C) or the system kills it while the dialog is up: the window goes with
        # it, as soon as the library's end of the channel closes.
        for host, ending in itertools.product(HOSTS, [signal.SIGINT, signal.SIGKILL]):
            with self.subTest(host=host.name, signal=ending):
                if not shutil.which(host.name):
                    self.skipTest(f"{host.name} is not installed")
                folder = self.scratch_dir()
                env = dict(os.environ, **SoftToken(folder).env(), TOKENPROMPT_BIN=BIN, TOKENPROMPT_KEY_FILE=KEY_FILE,
                           XDG_RUNTIME_DIR=self.runtime_dir())
                process = Consumer(host.argv(folder, env), env)
                self.addCleanup(process.kill)
                wait_until(lambda: process.next_dialog(set()) not in (None, "ended"), 30, what="the PIN dialog")
                process.process.send_signal(ending)
                process.process.wait(timeout=30)
                program = os.path.realpath(BIN)
                wait_until(lambda: not running(program), 10, what="the program to end with the host")


if __name__ == "__main__":
    unittest.main()
