#!/usr/bin/env python3
"""Shows every window of two tokenprompt binaries on a private Xvfb and compares them pixel by pixel,
so that a change made for speed is seen not to change how any window looks.

    bench/compare_windows.py --before OLD_BIN --after NEW_BIN --tools build/bench/tools [--keep DIR]
        [--env NAME=VALUE]...     e.g. --env QT_SCALE_FACTOR=2 for a screen of twice the density

Exit status 0 when every window is identical. Uses the fixed /tmp paths, like bench/run.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from bench import PROMPT_FILE, REQUEST_ID, TRANSACTION_FILE, remove, start_xvfb, transaction_text

FILES = {
    13: {TRANSACTION_FILE: transaction_text(20).encode()},
    11: {PROMPT_FILE: "请在令牌上按OK键确认".encode()},
}
MODES = [9, 10, 14, 13, 11, 2057, 0, 1, 2, 6, 7, 8, 12, 8001, 8002]


def shoot(mapwatch, program, mode, path, env):
    for name, data in FILES.get(mode, {}).items():
        with open(name, "wb") as f:
            f.write(data)
    try:
        out = subprocess.run([mapwatch, "--settle", "700", "--shot", path, "--", program, str(REQUEST_ID),
                              str(mode), "0"], env=env, stdout=subprocess.PIPE, text=True, timeout=60)
        return f"shot={path}" in out.stdout
    finally:
        for name in [*FILES.get(mode, {}), "/tmp/Q5200MERAN"]:
            remove(name)


def differing_pixels(a, b):
    out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], stderr=subprocess.PIPE, text=True)
    try:
        return int(float(out.stderr.split()[0]))
    except (IndexError, ValueError):
        return -1  # different sizes, or no picture


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--keep", help="directory to keep the screenshots in")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="environment of both binaries")
    args = parser.parse_args()

    folder = args.keep or tempfile.mkdtemp(prefix="tp-windows-")
    os.makedirs(folder, exist_ok=True)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    env.pop("QT_QPA_PLATFORM", None)
    env.update(item.split("=", 1) for item in args.env)
    mapwatch = os.path.join(args.tools, "mapwatch")
    failed = 0
    try:
        for mode in MODES:
            shots = [os.path.join(folder, f"mode{mode}-{side}.png") for side in ("before", "after")]
            taken = [shoot(mapwatch, program, mode, shot, env) for program, shot in zip((args.before, args.after), shots)]
            differ = differing_pixels(*shots) if all(taken) else -1
            verdict = "identical" if differ == 0 else ("no picture" if differ < 0 else f"{differ} pixels differ")
            print(f"mode {mode}: {verdict}")
            failed += differ != 0
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    print(f"screenshots in {folder}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
