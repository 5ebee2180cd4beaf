#!/usr/bin/env python3
"""Runs a firmware image on the emulated STM32F405 until it idles.

The image is an .elf, .hex or .bin of this firmware, checked first (one line
and status 16 when it is none, 8 when it cannot be read). A .hex or .bin
carries no symbols: they come from --symbols, an .elf of the same code (by
default the firmware build's, build/firmware/tessel_fw.elf); the two must
hold the same code sector, byte for byte.

Standard output carries exactly the bytes the firmware sends on the board's
console (the USART the build's facts name), as they come; a console the
emulated chip does not carry is refused in one line (13) before anything
runs. Once the firmware idles, the interpreter's error code and line are
read from the emulated chip's RAM: a failed run is reported on standard error
as tessel-run reports it, and the exit status is the same as tessel-run's for
the same program (0 for a clean end, the error code 1 to 6). The lines the
report quotes come from the program in the image's slot, read back from the
emulated flash. A slot that is not intact runs nothing: the glue's reason is
reported and the status is 15. A run that has not idled within the time limit
ends with status 12, an emulator failure with 13.

With --expect-slot SLOT.inc (the slot tessel-bake made for the program the
run was asked for), an image whose slot holds another program is refused in
one line (13) before the emulator starts.

SIGINT, SIGTERM and SIGHUP end the run at any moment with status 130: the
emulator is stopped and the session's temp folder removed.
"""
import argparse
import os
import re
import signal
import struct
import sys

# Until the session's handlers are in (interrupted_run), a signal ends the
# tool at once, with nothing made yet and no traceback.
for _signal in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(_signal, signal.SIG_DFL)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu_session  # noqa: E402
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
    if code.code_crc != image.code_crc:
        raise firmware_image.ImageError(
            f"{path}: its code is not that of {symbols_path}, whose symbols a {image.kind} needs: give the .elf "
            f"of its build (--symbols, or SYMBOLS= for make run)")
    return image, symbols_path


def expected_slot(path):
    """(length, CRC) of the slot in tessel-bake's C++ initialiser at path."""
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError as e:
        raise firmware_image.ImageError(f"{path}: cannot be read: {e.strerror}", exit_status.EMULATOR) from None
    # The rows of bytes; the comment above them names the program's file.
    rows = b"".join(row for row in text.split(b"\n") if re.match(rb"\s+0x", row))
    header = bytes(int(h, 16) for h in re.findall(rb"0x([0-9A-Fa-f]{2})", rows)[:program_slot.HEADER_SIZE])
    if len(header) < program_slot.HEADER_SIZE:
        raise firmware_image.ImageError(f"{path}: holds no program slot made by tessel-bake", exit_status.EMULATOR)
    _, length, crc = struct.unpack("<III", header)
    return length, crc


def check_slot(image, expected_path):
    """The image's slot holds the program tessel-bake made expected_path for."""
    length, crc = expected_slot(expected_path)
    if image.slot_status == program_slot.INTACT and (image.slot_length, image.slot_crc) == (length, crc):
        return
    holds = (f"another program ({image.slot_length} bytes, CRC 0x{image.slot_crc:08x})"
             if image.slot_status == program_slot.INTACT else "no intact program")
    raise firmware_image.ImageError(
        f"{image.path}: its slot holds {holds}, not the one the run was asked for ({length} bytes, CRC "
        f"0x{crc:08x}): something else changed the build meanwhile; nothing ran", exit_status.EMULATOR)


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        print(f"qemu-run: {message} (--help tells more)", file=sys.stderr)
        sys.exit(exit_status.USAGE)


def display(path):
    if path is None:
        return "the program in the slot"
    rel = os.path.relpath(path)
    return path if rel.startswith("..") else rel


def main():
    parser = Arguments(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("image", help="the firmware image: .elf, .hex or .bin")
    parser.add_argument("--expect-slot", metavar="SLOT.inc",
                        help="tessel-bake's slot for the program asked for: the image must hold it")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for the idle loop (30)")
    parser.add_argument("--symbols", help="for a .hex or .bin: the .elf of the same code "
                                          "(default: build/firmware/tessel_fw.elf)")
    args = parser.parse_args()
    if not args.timeout > 0:
        print("qemu-run: --timeout takes seconds above 0", file=sys.stderr)
        return exit_status.USAGE
    try:
        image, elf = images(args.image, args.symbols)
        if args.expect_slot:
            check_slot(image, args.expect_slot)
        syms = symbols(elf)
        start, end = idle_range(elf)
    except firmware_image.ImageError as e:
        print(f"qemu-run: {e}", file=sys.stderr)
        return e.status

    if sys.stdout is None:
        print("qemu-run: standard output is closed: the serial bytes have nowhere to go", file=sys.stderr)
        return exit_status.UNWRITABLE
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
    """main(), ended by Ctrl-C, SIGTERM or SIGHUP with status 130: the
    emulator stops with the runner, whatever the signal cut short on its way.
    A fault of the runner itself is one line and 13, never a program's
    status."""
    try:
        try:
            qemu_session.end_on_signals()
            status = main()
        finally:
            qemu_session.note_signals_only()  # from here on a signal cuts nothing short
    except KeyboardInterrupt:
        status = 130
    except Exception as e:  # noqa: BLE001 (one line, whatever it is)
        try:
            print(f"qemu-run: the runner failed: {type(e).__name__}: {e}", file=sys.stderr)
        except OSError:
            pass
        status = exit_status.EMULATOR
    if qemu_session.signals_received():
        print("qemu-run: interrupted", file=sys.stderr)
        status = 130
    return status


if __name__ == "__main__":
    sys.exit(interrupted_run())
