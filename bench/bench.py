#!/usr/bin/env python3
"""Runs tokenprompt's windows beside an empty Qt dialog, pinentry-qt and zenity on a private Xvfb,
interleaved, and prints a Markdown table of start-up, close and reply latency and peak memory.

bench/run builds the programs and calls this; see README.md, "Performance".
"""
import argparse
import contextlib
import datetime
import math
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

CLOSE_CHANNEL = "/tmp/Q5200MERAN"
TRANSACTION_FILE = "/tmp/keyInfo"
PROMPT_FILE = "/tmp/keyInfo.txt"
REQUEST_ID = 4711
PIN = "135790"

STOCK = "empty QDialog, stock settings"
GL_OFF = "empty QDialog, QT_XCB_GL_INTEGRATION=none"

# Goals of the figures, checked in the tables.
MAX_X_STOCK = 0.4
MAX_X_GL_OFF = 1.3
CLOSE_MEDIAN_MS, CLOSE_MAX_MS = 10.0, 30.0
IDLE_CPU_PCT = 1.0
OK_REPLY_MS = 5.0
EXTRA_MEMORY_MB = 10.0
ROWS_1000_X_10 = 1.5
LARGEST_FILE_EXTRA_MS = 1000.0
LIBRARY_TOLERANCE, LIBRARY_SLACK_MS = 1.10, 2.0
RACE_ROUNDS = int(os.environ.get("RACE_ROUNDS", 100))

# The section that bench/instructions.py writes at the end of the same file, kept when these tables are.
INSTRUCTIONS_HEADING = "## Instructions from exec to the first frame"

MAP_TIMEOUT_S = 10
# A row whose window failed to appear this often is left out of the remaining runs, to keep the run short.
GIVE_UP_AFTER_UNMAPPED = 2


def remove(path):
    with contextlib.suppress(FileNotFoundError):
        os.unlink(path)


def transaction_text(lines):
    return "".join(f"收款账户{i}:6222 0000 {i:06d}\n" if i % 2 else f"金额{i}:{i}.00元\n" for i in range(lines))


def mixed_transaction_text(lines=1000, line_bytes=4000):
    """The largest file the view takes whole (1 000 rows, 4 MB): labels and values of Hebrew, Latin and
    Arabic words with numbers, each value far longer than a row shows."""
    words = ("חשבון העברה ", "Invoice payment ", "حساب تحويل ")
    text = []
    for i in range(lines):
        value, k = "", 0
        while len(value.encode()) < line_bytes:
            value += f"{words[k % 3]}{i} {k * 7:04d} "
            k += 1
        text.append(f"Field {i} שדה حقل:{value}\n")
    return "".join(text)


class Case:
    """One row: a command, what mapwatch does once its window is mapped, and a file to write first."""

    def __init__(self, name, command, watch=(), env=None, files=None, group="start", lines=None):
        self.name, self.command, self.watch = name, command, list(watch)
        self.env, self.files, self.group, self.lines = env or {}, files or {}, group, lines
        self.samples = []

    def prepare(self):
        for path, data in self.files.items():
            remove(path)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o600)  # the view refuses a file that other accounts may change

    def cleanup(self):
        for path in [*self.files, CLOSE_CHANNEL]:
            remove(path)

    def values(self, key):
        return [s[key] for s in self.samples if isinstance(s.get(key), float)]


def tokenprompt_cases(program, env):
    def mode(number):
        return [program, str(REQUEST_ID), str(number), "0"]

    close = ["--close", CLOSE_CHANNEL, "--idle", "300"]
    return [
        Case("tokenprompt 9, verify PIN", mode(9),
             ["--reply", f"{CLOSE_CHANNEL}_{REQUEST_ID}", "--pin", PIN], env=env),
        Case("tokenprompt 10, set PIN", mode(10), env=env),
        Case("tokenprompt 14, change PIN", mode(14), env=env),
        Case("tokenprompt 13, transaction (20 rows)", mode(13), close,
             env=env, files={TRANSACTION_FILE: transaction_text(20).encode()}),
        Case("tokenprompt 11, press OK on the token", mode(11), close,
             env=env, files={PROMPT_FILE: "请在令牌上按OK键确认".encode()}),
        Case("tokenprompt 2057, key generation wait", mode(2057), close, env=env),
        Case("tokenprompt 2, notice", mode(2), env=env),
    ]


# The same windows through the client library (bench/clientwatch), each beside its row started by hand.
LIBRARY_CASES = [
    ("tokenprompt 9, verify PIN", ["verify", PIN]),
    ("tokenprompt 13, transaction (20 rows)", ["transaction", "20"]),
    ("tokenprompt 11, press OK on the token", ["press-ok", "请在令牌上按OK键确认"]),
    ("tokenprompt 2057, key generation wait", ["key-generation"]),
    ("tokenprompt 2, notice", ["notice", "2"]),
]
LIBRARY_PREFIX = "library: "


def library_cases(args, env):
    clientwatch = os.path.join(args.tools, "clientwatch")
    if not args.key_file or not os.path.exists(clientwatch):
        return []
    return [Case(LIBRARY_PREFIX + name,
                 [clientwatch, "--program", args.program, "--key-file", args.key_file, *call],
                 env=env, group="library") for name, call in LIBRARY_CASES]


def program_env_of(args):
    return dict(item.split("=", 1) for item in args.program_env)


def all_cases(args):
    empty = os.path.join(args.tools, "emptydialog")
    program_env = program_env_of(args)
    cases = [
        Case(STOCK, [empty]),
        Case(GL_OFF, [empty], env={"QT_XCB_GL_INTEGRATION": "none"}),
        *tokenprompt_cases(args.program, program_env),
        Case("pinentry-qt, GETPIN", ["pinentry-qt"], ["--stdin", "GETPIN\n"]),
        Case("zenity --password", ["zenity", "--password"]),
        *library_cases(args, program_env),
    ]
    for lines in (10, 100, 1000, 100000):
        cases.append(Case(f"transaction file of {lines} lines", [args.program, str(REQUEST_ID), "13", "0"],
                          ["--close", CLOSE_CHANNEL], env=program_env, group="rows", lines=lines,
                          files={TRANSACTION_FILE: transaction_text(lines).encode()}))
    largest = Case("transaction file of 1000 mixed-script lines, 4 MB", [args.program, str(REQUEST_ID), "13", "0"],
                   ["--close", CLOSE_CHANNEL], env=program_env, group="rows", lines=1000,
                   files={TRANSACTION_FILE: mixed_transaction_text().encode()})
    largest.mixed = True
    cases.append(largest)
    return [c for c in cases if shutil.which(c.command[0]) or os.path.exists(c.command[0])]


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise SystemExit("bench: Xvfb did not start")
    return xvfb, ":" + number


def run_once(case, mapwatch, base_env):
    case.prepare()
    env = dict(base_env)
    env.update(case.env)
    try:
        # A random pause before "close" keeps a periodic listener from always being met at one phase.
        settle = ["--settle", str(100 + random.randrange(100))]
        if case.group == "library":
            command = [case.command[0], "--map-timeout", str(MAP_TIMEOUT_S * 1000), *settle, *case.command[1:]]
        else:
            settle = settle if "--close" in case.watch else []
            command = [mapwatch, "--map-timeout", str(MAP_TIMEOUT_S * 1000), *settle, *case.watch, "--",
                       *case.command]
        out = subprocess.run(command, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=60)
        sample = {}
        for field in out.stdout.split():
            key, _, value = field.partition("=")
            with contextlib.suppress(ValueError):
                value = float(value)
            sample[key] = value
        case.samples.append(sample)
    finally:
        case.cleanup()


def unmapped_note(case):
    missed = sum(1 for s in case.samples if s.get("map_ms") == "none")
    return f" ({missed} of {len(case.samples)} runs: no window within {MAP_TIMEOUT_S} s)" if missed else ""


def spread(values):
    return f"{min(values):.1f}–{max(values):.1f}" if values else "–"


def med(values):
    return statistics.median(values) if values else float("nan")


def num(value, digits=1):
    return "–" if math.isnan(value) else f"{value:.{digits}f}"


def mark(ok):
    return "pass" if ok else "**fail**"


def machine_lines(runs, program_env):
    model = "unknown"
    with contextlib.suppress(OSError), open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    qt = subprocess.run(["pkg-config", "--modversion", "Qt5Core"], stdout=subprocess.PIPE, text=True).stdout.strip()
    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    return [
        f"- Date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
        f"- CPU: {model}, {os.cpu_count()} cores; load average at the start: {load}",
        f"- Kernel: {platform.system()} {platform.release()}; Qt {qt or 'unknown'}",
        f"- Xvfb 1920x1080x24 without a window manager; {runs} interleaved runs per row",
        *([f"- tokenprompt rows run with {' '.join(program_env)}"] if program_env else []),
    ]


def startup_table(cases):
    stock, gl_off = (med(next(c for c in cases if c.name == n).values("map_ms")) for n in (STOCK, GL_OFF))
    lines = ["## Time from process start to the window being mapped", "",
             f"Goal for tokenprompt: at most {MAX_X_STOCK} × the stock empty dialog and at most {MAX_X_GL_OFF} × "
             "the empty dialog without GL integration.", "",
             "| Program | Median ms | Min–max ms | × stock empty | × GL-off empty | Goal |",
             "|---|---:|---:|---:|---:|---|"]
    for case in (c for c in cases if c.group == "start"):
        values = case.values("map_ms")
        m = med(values)
        goal = ""
        if case.name.startswith("tokenprompt"):
            goal = mark(m <= MAX_X_STOCK * stock and m <= MAX_X_GL_OFF * gl_off)
        lines.append(f"| {case.name} | {num(m)} | {spread(values)}{unmapped_note(case)} | {num(m / stock, 2)} | "
                     f"{num(m / gl_off, 2)} | {goal} |")
    return lines


def close_table(cases):
    lines = ["## Time from \"close\" written to the process having exited, and CPU use while idle", "",
             f"Goals: median at most {CLOSE_MEDIAN_MS:.0f} ms, maximum at most {CLOSE_MAX_MS:.0f} ms; "
             f"under {IDLE_CPU_PCT:.0f} % of one core while waiting.", "",
             "| View | Median ms | Min–max ms | Goal | Idle CPU % (median, max) | Goal |", "|---|---:|---:|---|---:|---|"]
    for case in (c for c in cases if c.group == "start" and c.values("idle_cpu_pct")):
        values, idle = case.values("close_exit_ms"), case.values("idle_cpu_pct")
        missed = len(case.samples) - len(values)
        ok = bool(values) and not missed and med(values) <= CLOSE_MEDIAN_MS and max(values) <= CLOSE_MAX_MS
        note = f" ({missed} runs never ended)" if missed else ""
        lines.append(f"| {case.name} | {num(med(values))} | {spread(values)}{note} | {mark(ok)} | "
                     f"{num(med(idle), 2)}, {max(idle):.2f} | {mark(max(idle) < IDLE_CPU_PCT)} |")
    return lines


def reply_table(cases):
    lines = ["## Time from the OK key event to the ciphertext being readable on the reply channel", "",
             f"Goal: median under {OK_REPLY_MS:.0f} ms.", "",
             "| Program | Median ms | Min–max ms | Answers of 8 bytes | Goal |", "|---|---:|---:|---:|---|"]
    for case in (c for c in cases if c.values("ok_reply_ms") or any("ok_reply_ms" in s for s in c.samples)):
        values = case.values("ok_reply_ms")
        answers = sum(1 for s in case.samples if s.get("reply_bytes") == 8.0)
        lines.append(f"| {case.name} | {num(med(values), 2)} | {spread(values)} | {answers} of {len(case.samples)} | "
                     f"{mark(bool(values) and med(values) < OK_REPLY_MS)} |")
    return lines


def memory_table(cases):
    def mb(case):
        return med([v / 1024 for v in case.values("maxrss_kb")])

    stock, gl_off = (mb(next(c for c in cases if c.name == n)) for n in (STOCK, GL_OFF))
    lines = ["## Peak resident memory (ru_maxrss)", "",
             f"Goal for tokenprompt: within the GL-off empty dialog's + {EXTRA_MEMORY_MB:.0f} MB.", "",
             "| Program | Median MB | − stock empty MB | − GL-off empty MB | Goal |", "|---|---:|---:|---:|---|"]
    for case in cases:
        m = mb(case)
        goal = mark(m - gl_off <= EXTRA_MEMORY_MB) if case.name.startswith("tokenprompt") else ""
        lines.append(f"| {case.name} | {num(m)} | {m - stock:+.1f} | {m - gl_off:+.1f} | {goal} |")
    return lines


def rows_table(cases):
    rows = [c for c in cases if c.group == "rows"]
    if not rows:
        return []
    base = med(rows[0].values("map_ms"))
    lines = ["## Transaction view by file size (it shows at most 1 000 rows)", "",
             f"Goal: 1 000 rows map within {ROWS_1000_X_10} × the time with 10 rows; the largest file the view "
             f"takes (1 000 rows of Hebrew, Latin and Arabic, 4 MB) within {LARGEST_FILE_EXTRA_MS:.0f} ms of it.", "",
             "| Lines in the file | Time to window, median ms | Min–max ms | × 10 lines | Peak MB | Goal |",
             "|---:|---:|---:|---:|---:|---|"]
    for case in rows:
        values = case.values("map_ms")
        m = med(values)
        if getattr(case, "mixed", False):
            goal = mark(m - base <= LARGEST_FILE_EXTRA_MS)
        else:
            goal = mark(m <= ROWS_1000_X_10 * base) if case.lines == 1000 else ""
        peak = med([v / 1024 for v in case.values("maxrss_kb")])
        rows_name = f"{case.lines}, mixed scripts, 4 MB" if getattr(case, "mixed", False) else case.lines
        lines.append(f"| {rows_name} | {num(m)} | {spread(values)}{unmapped_note(case)} | {num(m / base, 2)} | "
                     f"{num(peak)} | {goal} |")
    return lines


def library_table(cases):
    by_name = {c.name: c for c in cases}
    pairs = [(by_name[name], by_name[LIBRARY_PREFIX + name]) for name, _ in LIBRARY_CASES
             if name in by_name and LIBRARY_PREFIX + name in by_name]
    if not pairs:
        return []
    lines = ["## Through the client library against starting the program by hand", "",
             "By hand: fork and exec, the /tmp channels (mapwatch). Library: one call of libtokenprompt-client "
             "with its private channel (clientwatch). Window: from the start (the call) to the window mapped. "
             "End: for a view, from \"close\" written (tp_view_close called) to the exit reaped (the call's "
             "return); for the PIN dialog, from the Return key to the exit reaped (the call's return with the "
             "PIN); for the notice, the library's Return to its return.",
             f"Goal: the library no slower, its median within {LIBRARY_TOLERANCE:.2f} × by hand + "
             f"{LIBRARY_SLACK_MS:.0f} ms (what identical rows differ by).", "",
             "| Window | Window by hand, median (min–max) | Window via library | End by hand | End via library "
             "| Goal |",
             "|---|---:|---:|---:|---:|---|"]

    def cell(values):
        return f"{num(med(values))} ({spread(values)})" if values else "–"

    def no_slower(hand, library):
        return not hand or (bool(library)
                                and med(library) <= LIBRARY_TOLERANCE * med(hand) + LIBRARY_SLACK_MS)

    for hand, library in pairs:
        end_hand = hand.values("close_exit_ms") or hand.values("ok_exit_ms")
        end_library = library.values("close_return_ms") or library.values("ok_return_ms")
        ok = no_slower(hand.values("map_ms"), library.values("map_ms")) and no_slower(end_hand, end_library)
        window = hand.name.removeprefix("tokenprompt ")
        lines.append(f"| {window} | {cell(hand.values('map_ms'))}{unmapped_note(hand)} | "
                     f"{cell(library.values('map_ms'))}{unmapped_note(library)} | "
                     f"{cell(end_hand)} | {cell(end_library)} | {mark(ok)} |")
    return lines


# client_race's line, in the order of the table's columns.
RACE_FIGURES = ("rounds", "failures", "open_median_ms", "open_max_ms", "close_median_ms", "close_max_ms")


def busy_loops(count):
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(count)]


def race_section(args, env):
    """client_race, RACE_ROUNDS rounds, while every core also runs a busy loop."""
    race = os.path.join(args.tools, "client_race")
    if not args.key_file or not os.path.exists(race):
        return []
    loops = busy_loops(os.cpu_count() or 1)
    try:
        done = subprocess.run([race, args.program, args.key_file, str(RACE_ROUNDS)], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=1800, check=False)
        load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    figures = dict(field.partition("=")[::2] for field in done.stdout.split())
    failures = done.stderr.strip().splitlines()
    return ["## Two views from two threads through the library, closed in either order, under load", "",
            f"`client_race`, {RACE_ROUNDS} rounds beside {os.cpu_count()} busy loops "
            f"(load average at the end: {load}): "
            "each round opens a transaction view and a key generation view from two threads with a handle each "
            "and closes them in alternating order; after the first close the other view's program must still run "
            "300 ms later, and after each round no child, descriptor or /tmp entry may be left.", "",
            "| Rounds | Failures | Open median ms | Open max ms | Close median ms | Close max ms | Goal |",
            "|---:|---:|---:|---:|---:|---:|---|",
            "| " + " | ".join(figures.get(key, "–") for key in RACE_FIGURES) + f" | {mark(done.returncode == 0)} |",
            *([""] + [f"    {line}" for line in failures[:20]] if failures else [])]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--program", required=True, help="the tokenprompt binary")
    parser.add_argument("--program-env", action="append", default=[], metavar="NAME=VALUE",
                        help="environment of the tokenprompt rows only, e.g. QT_XCB_GL_INTEGRATION= for Qt's default")
    parser.add_argument("--tools", required=True, help="directory of mapwatch, clientwatch, client_race, emptydialog")
    parser.add_argument("--key-file", help="the program's key file, for the rows through the client library")
    parser.add_argument("--out", help="Markdown file to write the tables to")
    args = parser.parse_args()

    cases = all_cases(args)
    xvfb, display = start_xvfb()
    base_env = {k: v for k, v in os.environ.items() if k != "QT_XCB_GL_INTEGRATION"}
    # No session bus: no desktop service is started by, or left behind after, any program measured.
    base_env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent", NO_AT_BRIDGE="1")
    base_env.pop("QT_QPA_PLATFORM", None)
    # A runtime directory of the programs' own: without one Qt makes /tmp/runtime-<user> and leaves it.
    runtime_dir = tempfile.TemporaryDirectory(prefix="bench-runtime-")
    base_env["XDG_RUNTIME_DIR"] = runtime_dir.name
    header = machine_lines(args.runs, args.program_env)
    mapwatch = os.path.join(args.tools, "mapwatch")
    try:
        for cycle in range(args.runs):
            for case in cases:
                if sum(1 for s in case.samples if s.get("map_ms") == "none") < GIVE_UP_AFTER_UNMAPPED:
                    run_once(case, mapwatch, base_env)
            print(f"run {cycle + 1} of {args.runs} done", file=sys.stderr)
        race = race_section(args, dict(base_env, **program_env_of(args)))
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        runtime_dir.cleanup()

    text = "\n".join(["# Performance", "", "Written by `bench/run`; figures in milliseconds and megabytes "
                      "(MiB), spread as min–max.", "", *header, "",
                      *startup_table(cases), "", *close_table(cases), "", *reply_table(cases), "",
                      *memory_table(cases), "", *rows_table(cases), "", *library_table(cases), "", *race, ""])
    print(text)
    if args.out:
        kept = ""
        with contextlib.suppress(FileNotFoundError), open(args.out) as f:
            old = f.read()
            if INSTRUCTIONS_HEADING in old:
                kept = "\n" + old[old.index(INSTRUCTIONS_HEADING):]
        with open(args.out, "w") as f:
            f.write(text + kept)


if __name__ == "__main__":
    main()
