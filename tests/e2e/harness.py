"""Shared fixtures of the end-to-end tests: a private X display, the real program, FIFO peers, the peer
tool, and the fixed /tmp paths and test accounts. Whatever two test files need lives here, once.

The program and the peer tool are found through the environment that CTest sets:
TOKENPROMPT_BIN, TOKENPROMPT_PEER, TOKENPROMPT_KEY_FILE (the key file path the build was configured
with) and TOKENPROMPT_CATALOGUE_DIR (the catalogue directory the build was configured with).
"""
import collections
import contextlib
import ctypes
import fcntl
import os
import pwd
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import weakref

BIN = os.environ.get("TOKENPROMPT_BIN", "tokenprompt")
PEER = os.environ.get("TOKENPROMPT_PEER", "tokenprompt-peer")
KEY_FILE = os.environ.get("TOKENPROMPT_KEY_FILE", "")
CATALOGUE_DIR = os.environ.get("TOKENPROMPT_CATALOGUE_DIR", "")

# The fixed paths the program shares with the middleware; no test spells them itself.
TMP_DIR = "/tmp"
CHANNEL = f"{TMP_DIR}/Q5200MERAN"  # the close channel; a reply channel adds "_<request id>"
TRANSACTION_FILE = f"{TMP_DIR}/keyInfo"
PROMPT_FILE = f"{TMP_DIR}/keyInfo.txt"
RESULT_FILE = f"{TMP_DIR}/.qz_chooseFile"


def qt_fallback_runtime_dir():
    """The runtime directory Qt makes for this account when it is given none it can use; it stays."""
    return f"{TMP_DIR}/runtime-{pwd.getpwuid(os.getuid()).pw_name}"

# Accounts of the cases that need root; neither needs a passwd entry.
ORDINARY_UID = 4242  # the user the program runs as where a check protects them
OTHER_UID = 4343  # another local account, the one that plants objects
MIDDLEWARE_USER = os.environ.get("TOKENPROMPT_MIDDLEWARE_USER", "")
SCREEN_W, SCREEN_H = 1920, 1080

# The key the test build shares with its peer; written to KEY_FILE by install_test_key().
TEST_KEY_HEX = "0123456789abcdeffedcba987654321089abcdef01234567"


def wait_until(predicate, timeout=30.0, interval=0.05, what="condition"):
    """Polls predicate until it returns something truthy; fails the test after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


# A person types into a window only once they have seen it. The PIN dialogs set aside typing that comes
# sooner than a human reaction after they show (kReactionMs, 250 ms: the rest of a burst of typing meant
# for another window), so a test pauses this long after it first finds a window, before it types there.
REACTION_S = 0.4


def react():
    """The pause of a person who has just seen a window appear, before typing into it."""
    time.sleep(REACTION_S)


def install_test_key():
    """Writes the test key to the key file the build reads, owner-only."""
    os.makedirs(os.path.dirname(KEY_FILE), exist_ok=True)
    with contextlib.suppress(FileNotFoundError):
        os.unlink(KEY_FILE)
    fd = os.open(KEY_FILE, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(TEST_KEY_HEX + "\n")


SHIPPED_CATALOGUES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "multilang",
                                  "catalogues")


def catalogue_path(code_page):
    """Where the build under test looks for the catalogue of a code page (2052 Chinese, 1033 English)."""
    return os.path.join(CATALOGUE_DIR, f"vamlo_{code_page}.lng")


def install_catalogue(code_page):
    """Copies the shipped catalogue of a code page to where the build under test reads it; returns the
    path, which the caller removes."""
    os.makedirs(CATALOGUE_DIR, exist_ok=True)
    target = catalogue_path(code_page)
    shutil.copyfile(os.path.join(SHIPPED_CATALOGUES, f"vamlo_{code_page}.lng"), target)
    return target


def decipher(data, key_hex=TEST_KEY_HEX):
    """Deciphers Triple DES ECB ciphertext with the openssl command line, an independent implementation."""
    if not data:
        return b""
    out = subprocess.run(
        ["openssl", "enc", "-d", "-des-ede3", "-nopad", "-K", key_hex],
        input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return out.stdout


def reply_channel(request_id):
    """The path of the reply channel of a request."""
    return f"{CHANNEL}_{request_id}"


def as_account(uid):
    """A runner (see Program) that starts the program as account uid, as setpriv leaves it: no groups."""
    return ("setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--")


def remove_path(path):
    with contextlib.suppress(FileNotFoundError):
        os.unlink(path)


def remove_anything(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    else:
        remove_path(path)


Described = collections.namedtuple("Described", "kind uid mode inode size links content")


def describe(path, with_links=True):
    """What stands at path, or None: kind, owner, mode, inode, size, link count (None without
    with_links) and the content of a small file or the target of a link."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    content = None
    if stat.S_ISREG(st.st_mode) and st.st_size < 1 << 20:
        with open(path, "rb") as f:
            content = f.read()
    elif stat.S_ISLNK(st.st_mode):
        content = os.readlink(path)
    links = st.st_nlink if with_links else None
    return Described(stat.S_IFMT(st.st_mode), st.st_uid, stat.S_IMODE(st.st_mode), st.st_ino, st.st_size,
                     links, content)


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


def add_keyboard_groups():
    """Gives the display's keyboard Russian and German groups beside the US one, so that xdotool types
    Cyrillic letters and umlauts from the keymap: for a character the keymap lacks it binds a spare key
    for a moment, which a program may miss."""
    subprocess.run(["setxkbmap", "-layout", "us,ru,de"], check=True, timeout=20)


def bind_characters(text):
    """Binds every character of text that the keymap lacks to a spare key of its own, for good, so that
    xdotool types it from the keymap; otherwise xdotool binds a spare key only for a moment, which a
    program under load may miss (Chinese characters have no keyboard group to add)."""
    table = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True,
                           timeout=20).stdout
    spare, present = [], set()
    for line in table.splitlines():
        code, _, keysyms = line.partition("=")
        if keysyms.split():
            present.update(keysyms.split())
        else:
            spare.append(int(code.split()[1]))
    for character in sorted(set(text)):
        keysym = f"U{ord(character):04X}"
        if ord(character) < 0x80 or keysym in present:
            continue
        subprocess.run(["xmodmap", "-e", f"keycode {spare.pop()} = {keysym} {keysym}"], check=True,
                       timeout=20)
        present.add(keysym)


def send_close_request(window):
    """Asks the window to close as a window manager does: a WM_DELETE_WINDOW client message."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        raise AssertionError("cannot open the test display")
    try:
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = int(window)
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class Program:
    """The real tokenprompt, started as the middleware starts it: request id, mode code, ignored value."""

    started = []  # every Program of the running test, for ExplainedTestCase

    def __init__(self, *args, env=None, cwd=None, runner=(), pass_fds=()):
        """runner: a command that the program runs under, such as setpriv with another account;
        pass_fds: descriptors the program inherits under the same numbers (a PrivateChannel's)."""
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
                                        stderr=subprocess.PIPE, pass_fds=pass_fds)
        self._window = None
        self.stderr_left = b""  # what the test had not read from standard error when the program was killed
        Program.started.append(self)

    @classmethod
    def mode(cls, mode, request_id=1, **kwargs):
        return cls(request_id, mode, "x", **kwargs)

    def visible_windows(self):
        out = xdotool("search", "--onlyvisible", "--pid", self.process.pid, check=False)
        return [w for w in out.split() if w]

    def window(self, timeout=60.0):
        """The id of the program's visible top-level window, once it is mapped."""
        if self._window is None:
            def find():
                if self.process.poll() is not None:
                    raise AssertionError(f"program ended with status {self.process.returncode} before "
                                         f"showing a window; stderr: {self.process.stderr.read()!r}")
                windows = self.visible_windows()
                return windows[-1] if windows else None
            self._window = wait_until(find, timeout, what="the program's window")
            react()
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

    def dismiss_notice(self):
        """Waits for a notice box over the window, closes it with Return and returns its title once only the
        window is left."""
        window = self.window()
        notice = wait_until(lambda: [w for w in self.visible_windows() if w != window], 30.0,
                            what="a notice box")[0]
        title = xdotool("getwindowname", notice)
        xdotool("windowfocus", "--sync", notice, check=False)
        xdotool("key", "Return")
        wait_until(lambda: self.visible_windows() == [window], 30.0, what="the notice box to close")
        return title

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout=60.0):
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
        if self.process.stderr and not self.process.stderr.closed:
            self.stderr_left += unread_bytes(self.process.stderr)
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()

    def unread_stderr(self):
        """What the test has not read from the program's standard error (so far, while it runs)."""
        if self.process.stderr and not self.process.stderr.closed:
            self.stderr_left += unread_bytes(self.process.stderr)
        return self.stderr_left

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()


def unread_bytes(stream):
    """What can be read from a pipe now, without waiting: a child the program started may hold the pipe's
    other end open after the program ended."""
    fd = stream.fileno()
    os.set_blocking(fd, False)
    chunks = []
    with contextlib.suppress(BlockingIOError, OSError):
        while chunk := os.read(fd, 65536):
            chunks.append(chunk)
    return b"".join(chunks)


class PrivateChannel:
    """The middleware's side of the private channel: one pipe for each use asked for, whose other end the
    program inherits under the number named in its variable. Start the program with env() and fds(),
    then call started(), which closes this process's copies of the program's ends and sends the text."""

    VARIABLES = {"answer": "TOKENPROMPT_ANSWER_FD", "control": "TOKENPROMPT_CONTROL_FD",
                 "ready": "TOKENPROMPT_READY_FD", "text": "TOKENPROMPT_TEXT_FD"}

    def __init__(self, *uses, text=b""):
        self.ours = {}  # the middleware's ends
        self.theirs = {}  # the program's ends, until started()
        self.text = text
        for use in uses:
            read_end, write_end = os.pipe()
            program_reads = use in ("control", "text")
            self.theirs[use] = read_end if program_reads else write_end
            self.ours[use] = write_end if program_reads else read_end

    def env(self):
        return {self.VARIABLES[use]: str(fd) for use, fd in self.theirs.items()}

    def fds(self):
        return tuple(self.theirs.values())

    def started(self):
        for fd in self.theirs.values():
            os.close(fd)
        self.theirs = {}
        if "text" in self.ours:
            # In a thread: a text larger than the pipe's buffer is read while the program starts.
            threading.Thread(target=self._send_text, args=(self.ours.pop("text"),), daemon=True).start()

    def _send_text(self, fd):
        with contextlib.suppress(OSError):
            os.write(fd, self.text)
        os.close(fd)

    def _read_to_end(self, use, timeout):
        """Everything on one of the program's writing descriptors until it closes it."""
        fd = self.ours[use]
        chunks = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AssertionError(f"no end of file on the {use} descriptor within {timeout}s; "
                                     f"read {b''.join(chunks)!r}")
            chunk = os.read(fd, 4096)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)

    def ready(self, timeout=60.0):
        """What the program wrote on the ready descriptor before closing it ("ready\n" once it shows)."""
        return self._read_to_end("ready", timeout)

    def answer(self, timeout=60.0):
        """The answer, read until the program closes the descriptor (at the latest when it ends)."""
        return self._read_to_end("answer", timeout)

    def send_control(self, message=b"close"):
        os.write(self.ours["control"], message)

    def end_control(self):
        """Closes the middleware's end of the control descriptor, as a middleware that gave up or died."""
        os.close(self.ours.pop("control"))

    def close(self):
        for fd in [*self.theirs.values(), *self.ours.values()]:
            with contextlib.suppress(OSError):
                os.close(fd)
        self.theirs, self.ours = {}, {}


E2E_DIR = os.path.dirname(os.path.abspath(__file__))
PRIVATE_TMP = os.path.join(E2E_DIR, "..", "support", "private-tmp.sh")


def private_tmp_runner():
    """A runner (see Program) that gives the program an empty /tmp of its own (a tmpfs in a mount
    namespace of its own, gone with it), where the program under test, its key and catalogues and these
    tests stay reachable when they lie under /tmp; see private_tmp_entries. Needs root."""
    kept = [path for path in (shutil.which(BIN) or BIN, KEY_FILE, CATALOGUE_DIR, E2E_DIR) if path]
    return ("bash", PRIVATE_TMP, *kept, "--")


def tmp_entries(tmp=TMP_DIR):
    """The sorted names in /tmp (or in the /tmp at path tmp), but a directory that a private /tmp keeps
    from the /tmp outside it (tests/support/private-tmp.sh: a tree cloned under /tmp, the program under
    test in it): that lies on another file system than the /tmp around it."""
    device = os.stat(tmp).st_dev
    names = []
    for name in os.listdir(tmp):
        with contextlib.suppress(FileNotFoundError):
            if os.lstat(os.path.join(tmp, name)).st_dev != device:
                continue
        names.append(name)
    return sorted(names)


def private_tmp_entries(pid):
    """The names in the /tmp that process pid sees (its own under private_tmp_runner)."""
    return tmp_entries(f"/proc/{pid}/root{TMP_DIR}")


class ReplyReader:
    """The middleware's side of a reply channel: creates the FIFO and holds it open for reading."""

    def __init__(self, request_id):
        self.path = reply_channel(request_id)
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


def write_close(message=b"close", path=CHANNEL, timeout=30.0):
    """Writes the close message into the close channel once the view has created it."""
    wait_until(lambda: os.path.exists(path) and stat.S_ISFIFO(os.stat(path).st_mode), timeout,
               what="the close channel FIFO")
    fd = wait_until(lambda: open_writer(path), timeout, what="a reader on the close channel")
    try:
        os.write(fd, message)
    finally:
        os.close(fd)


def open_writer(path=CHANNEL):
    """A non-blocking write end of the FIFO at path, or None while it has no reader."""
    try:
        return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError:
        return None


def open_close_channel(timeout=30.0):
    """Opens the close channel for writing once the view's listener holds it open for reading."""
    wait_until(lambda: os.path.exists(CHANNEL) and stat.S_ISFIFO(os.lstat(CHANNEL).st_mode), timeout,
               what="the close channel FIFO")
    return wait_until(open_writer, timeout, what="a reader on the close channel")


def unread(fd):
    """Bytes in the FIFO that the listener has not read yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def centred(width, height):
    return (SCREEN_W - width) // 2, (SCREEN_H - height) // 2


FAILURES_DIR = os.environ.get("TOKENPROMPT_E2E_FAILURES") or tempfile.gettempdir()


class ExplainedTestCase(unittest.TestCase):
    """A test that, when it fails, says what it saw, so that a product fault can be told from a busy
    machine: the names that came and went in /tmp while it ran, a screenshot of the display (saved in
    TOKENPROMPT_E2E_FAILURES, which CTest sets to a folder of the build tree) and what the programs it
    started wrote on standard error that the test itself did not read."""

    def run(self, result=None):
        self._tmp_before = set(tmp_entries())
        Program.started = []
        return super().run(result)

    def doCleanups(self):
        # Before the cleanups close the windows and kill the programs; unittest keeps the outcome of the
        # test so far (subtests included) in _outcome.success.
        outcome = getattr(self, "_outcome", None)
        if outcome is not None and not getattr(outcome, "success", True):
            with contextlib.suppress(Exception):
                print(self.what_was_seen(), file=sys.stderr)
        return super().doCleanups()

    def what_was_seen(self):
        lines = [f"--- what {self.id()} saw ---"]
        tmp_now = set(tmp_entries())
        lines.append(f"came into {TMP_DIR}: {sorted(tmp_now - self._tmp_before)}")
        lines.append(f"went from {TMP_DIR}: {sorted(self._tmp_before - tmp_now)}")
        if os.environ.get("DISPLAY"):
            os.makedirs(FAILURES_DIR, exist_ok=True)
            path = os.path.join(FAILURES_DIR, self.id().replace("/", "_") + ".png")
            shot = subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True, timeout=30, check=False)
            lines.append(f"screenshot of {os.environ['DISPLAY']}: "
                         + (path if shot.returncode == 0 else f"none ({shot.stderr.strip()})"))
        for program in Program.started:
            status = program.process.poll()
            state = "running" if status is None else f"status {status}"
            err = program.unread_stderr().decode(errors="replace")
            lines.append(f"{' '.join(program.args)} ({state}), standard error the test did not read:")
            lines.extend(f"  {line}" for line in err.splitlines()[-40:])
        return "\n".join(lines)


class DisplayTestCase(ExplainedTestCase):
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

    def runtime_dir(self, uid=None):
        """An XDG_RUNTIME_DIR for a program the test runs as account uid (its own when None): 0700, that
        account's, removed with the test, which a program the test kills could not do for itself."""
        path = self.scratch_dir()
        if uid is not None:
            os.chown(path, uid, uid)
        return path


XKB_USE_CORE_KBD = 0x0100
LOCK_MASK = 1 << 1


class CapsLock:
    """Caps Lock of the test display, held through this object's own X connection."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XkbLockModifiers.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.display:
            raise AssertionError("cannot open the test display")

    def set(self, locked):
        self.x11.XkbLockModifiers(self.display, XKB_USE_CORE_KBD, LOCK_MASK, LOCK_MASK if locked else 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.set(False)
            self.x11.XCloseDisplay(self.display)
            self.display = None


def red_pixels(window):
    """The positions of the window's red pixels (the warning's text is red, antialiased to pink)."""
    shot = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=20, check=True).stdout
    # Binary PPM: "P6", width, height, maximum value, each followed by one blank, then RGB bytes.
    fields = shot.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"unexpected screenshot format {fields[:4]!r}")
    pixels = fields[4]
    return {i for i in range(0, len(pixels) - 2, 3)
            if pixels[i] - max(pixels[i + 1], pixels[i + 2]) > 60}


class Peer:
    """tokenprompt-peer started with the given arguments; the program it starts (through the client
    library's relay) is its only grandchild."""

    REQUEST_ID = 730611

    def __init__(self, *args, env=None, preexec_fn=None):
        self.start([PEER, "--program", BIN, "--key", KEY_FILE, "--id", str(self.REQUEST_ID), *args], env,
                   preexec_fn)

    def start(self, argv, env, preexec_fn=None):
        self.process = subprocess.Popen(
            argv, env=dict(os.environ, **(env or {})), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, preexec_fn=preexec_fn)


    def child_pid(self):
        """The program's pid: the deepest of the peer's line of only children (the client library's
        relay, then the program)."""
        pid, found = str(self.process.pid), None
        for _ in range(2):
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    pids = f.read().split()
            except FileNotFoundError:
                break
            if not pids:
                break
            pid = found = pids[0]
        return found

    def window(self):
        def find():
            if self.process.poll() is not None:
                raise AssertionError(f"peer ended early: {self.process.stdout.read()!r}, "
                                     f"standard error: {self.process.stderr.read()!r}")
            pid = self.child_pid()
            if not pid:
                return None
            out = xdotool("search", "--onlyvisible", "--pid", pid, check=False).split()
            return out[-1] if out else None
        return wait_until(find, 60.0, what="the program's window")

    def type(self, text, *keys):
        window = self.window()
        if window != getattr(self, "_seen", None):
            self._seen = window
            react()
        xdotool("windowfocus", "--sync", window, check=False)
        xdotool("type", "--delay", "30", text)
        for key in keys:
            xdotool("key", "--delay", "30", key)

    def finish(self, stdin=b"", timeout=60):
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


# The guide's example programs (docs/examples) as the build made them: "name=path:name=path".
EXAMPLES = dict(entry.split("=", 1) for entry in os.environ.get("TOKENPROMPT_EXAMPLES", "").split(":") if entry)


class Example(Peer):
    """One of the guide's example programs, which starts the program through the client library; it
    reads the program and key file of this build from TOKENPROMPT_BIN and TOKENPROMPT_KEY_FILE."""

    def __init__(self, name, env=None):  # pylint: disable=super-init-not-called
        self.start([EXAMPLES[name]], dict(env or {}, TOKENPROMPT_BIN=BIN, TOKENPROMPT_KEY_FILE=KEY_FILE))


PIN_TEXTS_CALL = os.environ.get("TOKENPROMPT_PIN_TEXTS_CALL", "")


class PinTextsCall(Peer):
    """tests/client/pin_texts_call: one PIN dialog of the program through the client library, with a
    caller's prompt, error line and language (code page); it prints the result and the PIN."""

    def __init__(self, mode, prompt, error, code_page, env=None):  # pylint: disable=super-init-not-called
        self.start([PIN_TEXTS_CALL, BIN, KEY_FILE, str(mode), prompt, error, str(code_page)], env)


class PeerTestCase(DisplayTestCase):
    """The test key installed for the class; peer() starts a Peer that the test ends."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        install_test_key()

    def setUp(self):
        # The peer writes the middleware's files; they go with the test.
        for path in (TRANSACTION_FILE, PROMPT_FILE):
            self.addCleanup(remove_path, path)

    def peer(self, *args, env=None, preexec_fn=None):
        peer = Peer(*args, env=dict({"XDG_RUNTIME_DIR": self.runtime_dir()}, **(env or {})), preexec_fn=preexec_fn)
        self.addCleanup(peer.kill)
        return peer

    def example(self, name):
        example = Example(name, env={"XDG_RUNTIME_DIR": self.runtime_dir()})
        self.addCleanup(example.kill)
        return example
