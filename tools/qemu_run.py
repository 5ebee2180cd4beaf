#!/usr/bin/env python3
"""Runs the firmware on the emulated STM32F405 until it idles.

Standard output carries exactly the bytes the firmware sends on USART2.
Exits 0 once the program counter is in the firmware's idle loop, 1 with a
message after the time-out.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qemu_session import QemuError, QemuSession, idle_range  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("elf")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for the idle loop")
    args = parser.parse_args()

    out = sys.stdout.buffer
    def forward(data):
        if data:
            out.write(data)
            out.flush()

    start, end = idle_range(args.elf)
    try:
        with QemuSession(args.elf, timeout=args.timeout, on_serial=forward) as q:
            idled = q.wait_for_pc_in(start, end)
            q.read_serial(quiet=0.1)
            if not idled:
                print(f"qemu_run: the firmware did not reach its idle loop within {args.timeout:g} s",
                      file=sys.stderr)
                return 1
    except QemuError as e:
        print(f"qemu_run: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
