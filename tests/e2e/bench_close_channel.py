"""Benchmark, not a test: how fast "close" ends a status view, and what a waiting view costs in CPU.

Run by hand from tests/e2e, while no test uses the fixed /tmp paths, with TOKENPROMPT_BIN set to the
program to measure:
    env TOKENPROMPT_BIN=<build>/bin/tokenprompt python3 bench_close_channel.py
Prints the median and maximum time from "close" written to the process's end over RUNS runs, and the
CPU time (user + system) a waiting view uses over IDLE_SECONDS, before a writer came and after one came
and went.
"""
import os
import statistics
import time

from harness import CHANNEL, Display, Program, open_writer, remove_path, wait_until

RUNS = 20
IDLE_SECONDS = 10.0
MODE = 2057


def cpu_seconds(pid):
    """User plus system time of the whole process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(pid):
    before = cpu_seconds(pid)
    time.sleep(IDLE_SECONDS)
    return cpu_seconds(pid) - before


def close_latency():
    remove_path(CHANNEL)
    with Program.mode(MODE) as program:
        program.window()
        writer = wait_until(open_writer, what="a reader on the close channel")
        time.sleep(0.2)  # let the listener settle into its wait
        written = time.monotonic()
        os.write(writer, b"close")
        program.wait()
        ended = time.monotonic()
        os.close(writer)
    return ended - written


def idle_costs():
    """A probe that opens the channel would already be a writer: the first figure waits for the FIFO only."""
    remove_path(CHANNEL)
    with Program.mode(MODE) as program:
        program.window()
        wait_until(lambda: os.path.exists(CHANNEL), what="the close channel")
        time.sleep(0.5)
        before_writer = idle_cpu(program.process.pid)
        writer = wait_until(open_writer, what="a reader on the close channel")
        os.close(writer)
        after_writer = idle_cpu(program.process.pid)
    remove_path(CHANNEL)
    return before_writer, after_writer


def main():
    display = Display().start()
    try:
        latencies = [close_latency() for _ in range(RUNS)]
        before, after = idle_costs()
    finally:
        display.stop()
        remove_path(CHANNEL)
    print(f"close to exit over {RUNS} runs: median {statistics.median(latencies) * 1000:.1f} ms, "
          f"max {max(latencies) * 1000:.1f} ms")
    print(f"CPU of a waiting view over {IDLE_SECONDS:.0f} s: {before:.2f} s before any writer, "
          f"{after:.2f} s after a writer came and went")


if __name__ == "__main__":
    main()
