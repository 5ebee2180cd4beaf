#!/usr/bin/env python3
"""Counts the Cortex-M4 instructions a firmware image executes on the emulator
from reset to the first instruction of its idle loop, and how many of them
come before main (the reset sequence: RAM prepared).

QEMU logs one line per executed instruction (-singlestep -d exec,nochain);
the log is read through a pipe as it is written, never stored.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qemu_session import QEMU, idle_range, serial_args, symbols  # noqa: E402

TRACE = re.compile(rb"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")


def count(elf, limit=2_000_000_000):
    syms = symbols(elf)
    idle_start, idle_end = idle_range(elf)
    main = syms["main"][0] & ~1
    with tempfile.TemporaryDirectory() as d:
        fifo = os.path.join(d, "exec.log")
        os.mkfifo(fifo)
        qemu = subprocess.Popen([QEMU, "-M", "netduinoplus2", "-display", "none", "-monitor", "none",
                                 "-nodefaults", *serial_args(0, "null"), "-kernel", elf,
                                 "-singlestep", "-d", "exec,nochain", "-D", fifo],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        marks = {}
        n = 0
        try:
            with open(fifo, "rb", buffering=1 << 20) as log:
                for line in log:
                    m = TRACE.match(line)
                    if not m:
                        continue
                    pc = int(m.group(1), 16)
                    if pc == main and "main" not in marks:
                        marks["main"] = n
                    elif idle_start <= pc < idle_end:
                        marks["idle"] = n
                        break
                    n += 1
                    if n >= limit:
                        raise SystemExit(f"count_instructions: no idle loop within {limit} instructions")
        finally:
            qemu.kill()
            qemu.wait()
    if "idle" not in marks:
        raise SystemExit("count_instructions: the log ended before the idle loop")
    return marks


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("elf", nargs="+")
    args = parser.parse_args()
    for elf in args.elf:
        m = count(elf)
        print(f"{os.path.basename(elf)}: {m['idle']} instructions reset to idle ({m['main']} before main)")


if __name__ == "__main__":
    main()
