#!/usr/bin/env python3
"""Runs a firmware image on the emulated STM32F405 until it idles.

Standard output carries exactly the bytes the firmware sends on USART2, as
they come. Once the firmware idles, the interpreter's error code and line are
read from the emulated chip's RAM: a failed run is reported on standard error
as tessel-run reports it, and the exit status is the same as tessel-run's for
the same program (0 for a clean end, the error code 1 to 6). The lines the
report quotes come from the program in the image's slot, read back from the
emulated flash. A slot that is not intact runs nothing: the glue's reason is
reported and the status is 15. A run that has not idled within the time limit
ends with status 12, an emulator failure with 13.
"""
import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exit_status  # noqa: E402
import program_slot  # noqa: E402
from qemu_session import QemuError, QemuSession, idle_range, symbols  # noqa: E402

FAILED = "(anonymous namespace)::failed"
LINE = "(anonymous namespace)::akt_linenum"


def display(path):
    if path is None:
        return "the program in the slot"
    rel = os.path.relpath(path)
    return path if rel.startswith("..") else rel


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("elf")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for the idle loop (30)")
    args = parser.parse_args()

    out = sys.stdout.buffer

    reader_gone = []

    def forward(data):
        if reader_gone:
            return
        try:
            out.write(data)
            out.flush()
        except (BrokenPipeError, ValueError):
            reader_gone.append(True)  # whoever read the output has stopped: the run goes on

    try:
        syms = symbols(args.elf)
        start, end = idle_range(args.elf)
        with QemuSession(args.elf, timeout=args.timeout, on_serial=forward) as q:
            idled = q.wait_for_pc_in(start, end)
            code = q.read_int32(syms[FAILED][0])
            line = q.read_int32(syms[LINE][0])
            slot_status = q.read_int32(syms[program_slot.STATUS_SYMBOL][0])
            slot = q.read_bytes(program_slot.ADDRESS, program_slot.READ_SIZE)
            if idled:
                q.settle()  # the last bytes on their way
    except (QemuError, OSError, KeyError, RuntimeError) as e:
        print(f"qemu-run: {e}", file=sys.stderr)
        return exit_status.EMULATOR
    name = display(exit_status.program_name(args.elf, slot))
    if idled and slot_status != program_slot.INTACT:
        reason = program_slot.REASONS.get(slot_status, f"the program slot's check failed ({slot_status})")
        print(f"qemu-run: {name}: {reason}: nothing ran", file=sys.stderr)
        return exit_status.BAD_SLOT
    lines = program_slot.program_lines(program_slot.check(slot)[1])
    if not idled:
        print(f"qemu-run: {name}: still running after {args.timeout:g} s, in line {line} "
              f"(the time limit: --timeout, or TIMEOUT= for make run)", file=sys.stderr)
        return exit_status.TIMEOUT
    if code != 0:
        print(f"qemu-run: {name}: {exit_status.describe_failure(lines, code, line)}", file=sys.stderr)
        return code
    return exit_status.CLEAN


def interrupted_run():
    """main(), ended by Ctrl-C or a TERM signal with status 130: the emulator
    stops with the runner, whatever the signal cut short on its way."""
    signals = []

    def on_signal(signum, _frame):
        signals.append(signum)
        raise KeyboardInterrupt

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    try:
        status = main()
    except KeyboardInterrupt:
        status = 130
    if signals:
        print("qemu-run: interrupted", file=sys.stderr)
        status = 130
    return status


if __name__ == "__main__":
    sys.exit(interrupted_run())
