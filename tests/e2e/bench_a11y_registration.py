"""Benchmark, not a test: how often a fresh process joins the accessibility tree.

Run by hand from tests/e2e with Debian's python3 (it has pyatspi), while no test uses the fixed /tmp
paths, with TOKENPROMPT_BIN set to the program to measure:
    env TOKENPROMPT_BIN=<build>/bin/tokenprompt /usr/bin/python3 bench_a11y_registration.py [RUNS] [--load]
        [--no-display-for-launcher]
Each run starts mode 2057 (the key-generation wait view, which needs no files) in a desktop session
(desktop.py: openbox, session bus, accessibility bus switched on by org.a11y.Status.IsEnabled) and
counts it as joined when its window appears in the tree that pyatspi reads within TIMEOUT seconds.
--load keeps two busy processes running meanwhile; --no-display-for-launcher starts the session bus
without DISPLAY, so the bus launcher publishes no address on the X root window (as on a session whose
bus was started before the display). Prints the count and the warnings that the failed runs logged.
"""
import collections
import multiprocessing
import sys

import desktop
from harness import Program

TIMEOUT = 10.0
MODE = 2057


def busy():
    while True:
        pass


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = int(args[0]) if args else 20
    load = "--load" in sys.argv
    session = desktop.DesktopSession(launcher_sees_display="--no-display-for-launcher" not in sys.argv).start()
    workers = [multiprocessing.Process(target=busy, daemon=True) for _ in range(2 if load else 0)]
    for worker in workers:
        worker.start()
    joined = 0
    warnings = collections.Counter()
    try:
        client = session.client()
        for _ in range(runs):
            program = Program.mode(MODE)
            try:
                program.window()
                try:
                    client.window(program.process.pid, TIMEOUT)
                    joined += 1
                except AssertionError:
                    pass
            finally:
                if program.alive():
                    program.process.kill()
                    program.process.wait(timeout=10)
                for line in program.process.stderr.read().decode(errors="replace").splitlines():
                    warnings[line.strip()] += 1
                program.kill()
    finally:
        for worker in workers:
            worker.terminate()
        session.stop()
    print(f"joined {joined} of {runs}" + (" (two busy processes)" if load else ""))
    for line, count in warnings.most_common(5):
        print(f"  {count} x {line}")


if __name__ == "__main__":
    main()
