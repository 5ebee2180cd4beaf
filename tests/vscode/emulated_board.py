#!/usr/bin/env python3
"""A board for tessel-dap's board target, as the emulator stands for one: the
image runs from reset with its gdb stub on a port of its own, and its console
is read all along (a full console stalls the emulator, its stub too).

Usage: emulated_board.py IMAGE. It prints the stub's port, then "running"
once the program has printed three lines. Each line "past N" it reads is
answered "yes" once the console holds more than N + 3 lines (or "no" when
the emulator ends first); "lines" is answered with the count so far. The
emulator ends with its standard input.
"""
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from dap_remote_test import Emulated  # noqa: E402


def main():
    # A signal ends it as its input's end does: the emulator with it.
    for ending in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(ending, lambda number, _frame: sys.exit(128 + number))
    board = Emulated(sys.argv[1])
    try:
        print(board.port, flush=True)
        print("running" if board.read_until(lambda b: b.count(b"\n") >= 3) else "ended", flush=True)
        for line in sys.stdin:
            words = line.split()
            if words == ["lines"]:
                print(board.lines(), flush=True)
            elif len(words) == 2 and words[0] == "past" and words[1].isdigit():
                held = int(words[1])
                print("yes" if board.lines_past(held + 3) else "no", flush=True)
    finally:
        board.close()


if __name__ == "__main__":
    main()
