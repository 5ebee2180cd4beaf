#!/usr/bin/env python3
"""Runs a firmware image on the emulated STM32F405 until it idles.

The image is an .elf, .hex or .bin of this firmware, checked first (one line
and status 16 when it is none, 8 when it cannot be read). A .hex or .bin
carries no symbols: they come from --symbols, an .elf of the same code (by
default the firmware build's, build/firmware/tessel_fw.elf); the two must
hold the same code sector, byte for byte.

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
import build_facts  # noqa: E402
import exit_status  # noqa: E402
import firmware_image  # noqa: E402
import program_slot  # noqa: E402
import run_report  # noqa: E402
from qemu_session import QemuError, QemuSession, idle_range, symbols  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Where the symbols of a .hex or .bin come from when --symbols names none: the
# firmware build's image in a checkout, the installed image once installed.
BUILD_ELF = next((p for p in (os.path.join(os.path.dirname(HERE), "build", "firmware", "tessel_fw.elf"),
                              os.path.join(os.path.dirname(HERE), "firmware", "tessel_fw.elf"))
                  if os.path.exists(p)), os.path.join(os.path.dirname(HERE), "build", "firmware", "tessel_fw.elf"))


def images(path, symbols_path):
    """(the image, the .elf of its symbols), both checked."""
    image = firmware_image.load(path, need_intact_slot=False)
    if image.kind == ".elf":
        return image, path
    symbols_path = symbols_path or BUILD_ELF
    try:
        code = firmware_image.load(symbols_path, need_intact_slot=False)
    except firmware_image.ImageError as e:
        raise firmware_image.ImageError(f"{path}: a {image.kind} carries no symbols, and the .elf for them "
                                        f"cannot serve: {e}")
    if code.kind != ".elf":
        raise firmware_image.ImageError(f"{symbols_path}: the symbols come from an .elf")
    if code.code != image.code:
        raise firmware_image.ImageError(
            f"{path}: its code is not that of {symbols_path}, whose symbols a {image.kind} needs: give the .elf "
            f"of its build (--symbols, or SYMBOLS= for make run)")
    return image, symbols_path


def display(path):
    if path is None:
        return "the program in the slot"
    rel = os.path.relpath(path)
    return path if rel.startswith("..") else rel


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("image", help="the firmware image: .elf, .hex or .bin")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for the idle loop (30)")
    parser.add_argument("--symbols", help="for a .hex or .bin: the .elf of the same code "
                                          "(default: build/firmware/tessel_fw.elf)")
    args = parser.parse_args()
    if not args.timeout > 0:
        print("qemu-run: --timeout takes seconds above 0", file=sys.stderr)
        return exit_status.USAGE
    try:
        image, elf = images(args.image, args.symbols)
    except firmware_image.ImageError as e:
        print(f"qemu-run: {e}", file=sys.stderr)
        return e.status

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
        syms = symbols(elf)
        start, end = idle_range(elf)
        flash = None if image.kind == ".elf" else image.flash
        with QemuSession(image.path, timeout=args.timeout, on_serial=forward, flash=flash) as q:
            idled = q.wait_for_pc_in(start, end)
            code = q.read_int32(build_facts.state_address(syms, "failed"))
            line = q.read_int32(build_facts.state_address(syms, "line"))
            slot_status = q.read_int32(build_facts.state_address(syms, "slot_status"))
            slot = q.read_bytes(program_slot.ADDRESS, program_slot.READ_SIZE)
            if idled:
                q.settle()  # the last bytes on their way
    except (QemuError, OSError, KeyError, RuntimeError) as e:
        print(f"qemu-run: {e}", file=sys.stderr)
        return exit_status.EMULATOR
    name = display(run_report.program_name(image.path, slot))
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
        print(f"qemu-run: {name}: {run_report.describe_failure(lines, code, line)}", file=sys.stderr)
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
