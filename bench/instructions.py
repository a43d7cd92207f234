#!/usr/bin/env python3
"""Counts the instructions each window executes from exec to its first frame (callgrind), beside a
bare dialog that holds the same form, and writes the table into docs/performance.md.

Instruction counts barely move with the machine's load, unlike wall time, so one run per row is
already a usable figure; the median of --runs is taken.
    bench/instructions.py --program BIN [--before OLD_BIN] --tools DIR [--runs N] [--out FILE]
        [--env NAME=VALUE]...
bench/run --instructions builds the programs and calls this. Uses the fixed /tmp paths, like bench/run.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from bench import INSTRUCTIONS_HEADING as HEADING
from bench import PROMPT_FILE, REQUEST_ID, TRANSACTION_FILE, Case, start_xvfb, transaction_text

GOAL = 1.15
# The first frame is the first flush of a window's backing store to the X server.
FIRST_FRAME = "QBackingStore::flush*"
DUMP_TIMEOUT_S = 120

IMAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "img")
PROMPT = "请在令牌上按OK键确认"
TRANSACTION = transaction_text(20)
FIELDS = [line.split(":", 1) for line in TRANSACTION.splitlines()]

# Row name, mode code, the files the window reads; the form its floor holds and that form's content.
ROWS = (
    ("9, verify PIN", 9, {}, ["verifypin"]),
    ("1, notice", 1, {}, ["mymessagebox"]),
    ("2057, key generation wait", 2057, {}, ["waitui"]),
    ("11, press OK on the token", 11, {PROMPT_FILE: PROMPT.encode()},
     ["countdown", f"Lab_note={PROMPT}", f"label=@{IMAGES}/confirmTran_prompt.png"]),
    ("13, transaction (20 rows)", 13, {TRANSACTION_FILE: TRANSACTION.encode()},
     ["show_tavbui", "Lab_title=请核对签名信息", "TE_note=请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消",
      f"label_2=@{IMAGES}/confirmTran_strip.png", "tableView_rows=" + TRANSACTION.rstrip("\n")]),
)
# The goal is for the two views that show the token's picture.
GOAL_ROWS = (11, 13)


def dumped_total(path):
    """The total of a callgrind dump, once callgrind has written it to the end."""
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("totals:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return None


def instructions(command, env, files):
    """Instructions from exec to the first frame: callgrind dumps its counts on entering the first flush."""
    case = Case("", command, files=files)
    case.prepare()
    folder = tempfile.mkdtemp(prefix="tp-callgrind-")
    valgrind = subprocess.Popen(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={folder}/out", f"--dump-before={FIRST_FRAME}",
         *command], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + DUMP_TIMEOUT_S
        total = None
        while total is None and valgrind.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
            total = dumped_total(f"{folder}/out.1")
        return total or dumped_total(f"{folder}/out.1")
    finally:
        # The counts after the first frame are not wanted: no need to let the program end well.
        if valgrind.poll() is None:
            valgrind.kill()
        valgrind.wait()
        case.cleanup()
        shutil.rmtree(folder, ignore_errors=True)


def millions(value):
    return f"{value / 1e6:.1f}" if value else "–"


def table(results, programs):
    head = "| Window | floor, M | " + " | ".join(f"{name}, M | × floor" for name in programs) + " | Goal |"
    lines = [HEADING, "",
             f"Written by `bench/run --instructions`; millions of instructions (callgrind, median of the runs) "
             f"from exec to the first frame. The floor (`floordialog`) is a bare QDialog holding the same form and, "
             f"for the two views with the token's picture, the same texts and picture, set the plainest way. "
             f"Goal for those two: at most {GOAL:.2f} × the floor.", "",
             head, "|---|---:|" + "---:|---:|" * len(programs) + "---|"]
    for name, mode, counts in results:
        floor = counts["floor"]
        cells, last = [], None
        for program in programs:
            value = counts.get(program)
            last = value / floor if value and floor else None
            cells.append(f"{millions(value)} | {last:.2f}" if last else f"{millions(value)} | –")
        goal = "" if last is None or mode not in GOAL_ROWS else ("pass" if last <= GOAL else "**fail**")
        lines.append(f"| {name} | {millions(floor)} | " + " | ".join(cells) + f" | {goal} |")
    return lines


def write_section(path, lines):
    """Puts the table in place of the one already in the file, or at its end; the rest stays."""
    text = open(path).read() if os.path.exists(path) else "# Performance\n"
    start = text.find(HEADING)
    if start >= 0:
        following = text.find("\n## ", start + len(HEADING))
        text = text[:start] + (text[following + 1:] if following >= 0 else "")
    with open(path, "w") as f:
        f.write(text.rstrip("\n") + "\n\n" + "\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the tokenprompt binary")
    parser.add_argument("--before", help="an older tokenprompt binary, shown in a column of its own")
    parser.add_argument("--tools", required=True, help="directory of floordialog")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="environment of every row, e.g. QT_SCALE_FACTOR=2")
    parser.add_argument("--out", help="Markdown file whose instruction table is replaced")
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        raise SystemExit("bench: valgrind is needed")

    programs = {"before": args.before, "after": args.program} if args.before else {"tokenprompt": args.program}
    xvfb, display = start_xvfb()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # so that Xvfb and valgrind are ended below
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "QT_XCB_GL_INTEGRATION")}
    env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent", NO_AT_BRIDGE="1")
    env.update(item.split("=", 1) for item in args.env)
    # tokenprompt starts without the xcb GL integration unless told otherwise; so does its floor.
    floor_env = dict(env, QT_XCB_GL_INTEGRATION="none")
    floor = os.path.join(args.tools, "floordialog")
    results = []
    try:
        for name, mode, files, form in ROWS:
            commands = {"floor": [floor, *form]}
            commands.update((p, [binary, str(REQUEST_ID), str(mode), "0"]) for p, binary in programs.items())
            samples = {key: [] for key in commands}
            for _ in range(args.runs):
                for key, command in commands.items():
                    value = instructions(command, floor_env if key == "floor" else env, files if key != "floor" else {})
                    if value:
                        samples[key].append(value)
            counts = {key: statistics.median(values) if values else None for key, values in samples.items()}
            results.append((name, mode, counts))
            print(f"{name}: " + ", ".join(f"{k} {millions(v)} M" for k, v in counts.items()), file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)

    lines = table(results, list(programs))
    if args.env:
        lines[2] += f" Run with {' '.join(args.env)}."
    print("\n".join(lines))
    if args.out:
        write_section(args.out, lines)


if __name__ == "__main__":
    main()
