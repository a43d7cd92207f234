"""Shared fixtures of the end-to-end tests: a private X display, the real program, FIFO peers.

The program and the peer tool are found through the environment that CTest sets:
TOKENPROMPT_BIN, TOKENPROMPT_PEER, TOKENPROMPT_KEY_FILE (the key file path the build was configured
with) and TOKENPROMPT_CATALOGUE_DIR (the catalogue directory the build was configured with).
"""
import contextlib
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
import weakref

BIN = os.environ.get("TOKENPROMPT_BIN", "tokenprompt")
PEER = os.environ.get("TOKENPROMPT_PEER", "tokenprompt-peer")
KEY_FILE = os.environ.get("TOKENPROMPT_KEY_FILE", "")
CATALOGUE_DIR = os.environ.get("TOKENPROMPT_CATALOGUE_DIR", "")

CHANNEL = "/tmp/Q5200MERAN"
SCREEN_W, SCREEN_H = 1920, 1080

# The key the test build shares with its peer; written to KEY_FILE by install_test_key().
TEST_KEY_HEX = "0123456789abcdeffedcba987654321089abcdef01234567"


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    """Polls predicate until it returns something truthy; fails the test after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def install_test_key():
    """Writes the test key to the key file the build reads, owner-only."""
    os.makedirs(os.path.dirname(KEY_FILE), exist_ok=True)
    with contextlib.suppress(FileNotFoundError):
        os.unlink(KEY_FILE)
    fd = os.open(KEY_FILE, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(TEST_KEY_HEX + "\n")


def decipher(data, key_hex=TEST_KEY_HEX):
    """Deciphers Triple DES ECB ciphertext with the openssl command line, an independent implementation."""
    if not data:
        return b""
    out = subprocess.run(
        ["openssl", "enc", "-d", "-des-ede3", "-nopad", "-K", key_hex],
        input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return out.stdout


def remove_path(path):
    with contextlib.suppress(FileNotFoundError):
        os.unlink(path)


class Display:
    """A private Xvfb server, 1920 x 1080, used as DISPLAY by everything started from the test."""

    def __init__(self):
        self.process = None
        self.name = None

    def start(self):
        if shutil.which("Xvfb") is None:
            raise unittest.SkipTest("Xvfb is not installed")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        os.environ["DISPLAY"] = self.name
        os.environ.pop("QT_QPA_PLATFORM", None)
        return self

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
            self.process = None

    def screenshot(self, path):
        """Saves the whole screen as PNG (needs ImageMagick's import); for looking, not for asserting."""
        subprocess.run(["import", "-window", "root", path], check=False, env=dict(os.environ))


def xdotool(*args, check=True):
    try:
        out = subprocess.run(["xdotool", *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, timeout=20)
    except subprocess.TimeoutExpired:
        if check:
            raise AssertionError(f"xdotool {' '.join(map(str, args))} hung") from None
        return ""
    if check and out.returncode != 0:
        raise AssertionError(f"xdotool {' '.join(map(str, args))} failed: {out.stderr.strip()}")
    return out.stdout.strip()


class Program:
    """The real tokenprompt, started as the middleware starts it: request id, mode code, ignored value."""

    def __init__(self, *args, env=None, cwd=None, runner=()):
        """runner: a command that the program runs under, such as setpriv with another account."""
        self.args = [*runner, BIN, *map(str, args)]
        full_env = dict(os.environ)
        full_env.update(env or {})
        if not runner and "XDG_RUNTIME_DIR" not in full_env:
            # A runtime directory for this run, removed with this object: the program would make its own
            # and remove it at exit, but one that a test kills cannot.
            runtime_dir = tempfile.mkdtemp(prefix="tokenprompt-e2e-runtime-")
            weakref.finalize(self, shutil.rmtree, runtime_dir, ignore_errors=True)
            full_env["XDG_RUNTIME_DIR"] = runtime_dir
        self.process = subprocess.Popen(self.args, env=full_env, cwd=cwd, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self._window = None

    @classmethod
    def mode(cls, mode, request_id=1, **kwargs):
        return cls(request_id, mode, "x", **kwargs)

    def visible_windows(self):
        out = xdotool("search", "--onlyvisible", "--pid", self.process.pid, check=False)
        return [w for w in out.split() if w]

    def window(self, timeout=15.0):
        """The id of the program's visible top-level window, once it is mapped."""
        if self._window is None:
            def find():
                if self.process.poll() is not None:
                    raise AssertionError(f"program ended with status {self.process.returncode} before "
                                         f"showing a window; stderr: {self.process.stderr.read()!r}")
                windows = self.visible_windows()
                return windows[-1] if windows else None
            self._window = wait_until(find, timeout, what="the program's window")
        return self._window

    def geometry(self):
        """(x, y, width, height) of the window, as the X server has it."""
        fields = {}
        for line in xdotool("getwindowgeometry", "--shell", self.window()).splitlines():
            key, _, value = line.partition("=")
            fields[key] = int(value) if value.lstrip("-").isdigit() else value
        return fields["X"], fields["Y"], fields["WIDTH"], fields["HEIGHT"]

    def focus(self):
        xdotool("windowfocus", "--sync", self.window(), check=False)

    def type(self, text):
        """Types text as real key presses into the focused window."""
        self.focus()
        xdotool("type", "--delay", "30", text)

    def key(self, *names):
        """Presses keys by X keysym name, e.g. Return, Escape, Tab."""
        self.focus()
        for name in names:
            xdotool("key", "--delay", "30", name)

    def enter(self, *fields):
        """Types each field's text, Tab between them, then Return; the focus starts in the first field."""
        for index, text in enumerate(fields):
            if index:
                self.key("Tab")
            self.type(text)
        self.key("Return")

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout=15.0):
        """Waits for the process to end and returns its exit status (255 for -1)."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"program still running after {timeout}s") from None

    def stays_alive(self, seconds=1.0):
        """True when the process is still running after the given time (a negative check)."""
        try:
            self.process.wait(timeout=seconds)
            return False
        except subprocess.TimeoutExpired:
            return True

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()


class ReplyReader:
    """The middleware's side of a reply channel: creates the FIFO and holds it open for reading."""

    def __init__(self, request_id):
        self.path = f"{CHANNEL}_{request_id}"
        remove_path(self.path)
        os.mkfifo(self.path, 0o600)
        self.fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        self.received = b""

    def read(self):
        """Everything written since the last call."""
        chunks = []
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except BlockingIOError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        data = b"".join(chunks)
        self.received += data
        return data

    def sees_end_of_file(self):
        """True once no writer holds the channel, which a middleware reading to end of file takes for the
        end of the answer. Call it after read(), when nothing is left to read."""
        try:
            return os.read(self.fd, 1) == b""
        except BlockingIOError:
            return False

    def writers_in(self, pid):
        """How many descriptors of process pid lead to this channel."""
        channel = os.stat(self.path)
        fd_dir = f"/proc/{pid}/fd"
        count = 0
        for name in os.listdir(fd_dir):
            with contextlib.suppress(OSError):
                st = os.stat(os.path.join(fd_dir, name))
                count += (st.st_dev, st.st_ino) == (channel.st_dev, channel.st_ino)
        return count

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        remove_path(self.path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def write_close(message=b"close", path=CHANNEL, timeout=10.0):
    """Writes the close message into the close channel once the view has created it."""
    wait_until(lambda: os.path.exists(path) and stat.S_ISFIFO(os.stat(path).st_mode), timeout,
               what="the close channel FIFO")
    fd = wait_until(lambda: _open_writer(path), timeout, what="a reader on the close channel")
    try:
        os.write(fd, message)
    finally:
        os.close(fd)


def _open_writer(path):
    try:
        return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError:
        return None


def centred(width, height):
    return (SCREEN_W - width) // 2, (SCREEN_H - height) // 2


class DisplayTestCase(unittest.TestCase):
    """Starts one Xvfb for the test class; every test leaves the fixed /tmp paths as it found them."""

    display = None

    @classmethod
    def setUpClass(cls):
        cls.display = Display().start()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def start(self, mode, request_id=1, **kwargs):
        program = Program.mode(mode, request_id, **kwargs)
        self.addCleanup(program.kill)
        return program

    def scratch_dir(self):
        path = tempfile.mkdtemp(prefix="tokenprompt-e2e-")
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        return path
