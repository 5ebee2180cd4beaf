#!/usr/bin/env python3
"""How the program on a board ended, read through its debug probe.

Connects gdb-multiarch to a gdb server (openocd's, which this tool starts for
an ST-Link probe unless --remote names one already running, such as the
emulator's gdb stub) and reads from the chip the program slot, the glue's
check of it, the interpreter's error code and line and the program counter,
then detaches and lets the chip run on. The image given is the board's code
(any build of it: the program is read from the board), for its symbols; the
tool checks that the board's vector table is the image's.

It says what the slot holds (intact with its length and CRC, or why not) and
reports how the run ended as tessel-run and qemu-run do (tessel-run
--report words a failure, given the board's own program), all on standard
error, and exits with the same status: 0 when the program ended cleanly, the
error code 1 to 6; 12 when the program is still running, or the firmware has
not started (the chip halted at its reset); 13 when the probe, gdb or
tessel-run fails; 15 when the slot is not intact and nothing ran; 16 when
the image is no .elf of this firmware.
"""
import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_facts  # noqa: E402
import exit_status  # noqa: E402
import board_image  # noqa: E402
import program_slot  # noqa: E402
import run_report  # noqa: E402
from qemu_session import idle_range, symbols  # noqa: E402

# The logs of openocd and gdb: in the checkout's build folder, or, for the
# installed tool, in the temporary folder.
_CHECKOUT_BUILD = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build")
OPENOCD_LOG = os.path.join(_CHECKOUT_BUILD if os.path.isdir(_CHECKOUT_BUILD) else
                           os.path.join(tempfile.gettempdir(), "tessel"), "status", "openocd.log")


def openocd_failure():
    """What openocd's log says went wrong, in a few words."""
    try:
        with open(OPENOCD_LOG, errors="replace") as f:
            log = f.read().lower()
    except OSError:
        log = ""
    if re.search(r"open failed|no (st-?link|device) found|unable to open|libusb_error", log):
        return "no ST-Link probe found"
    if re.search(r"target voltage|unable to connect|examination failed|init mode failed", log):
        return "the probe finds no chip: is the board powered and wired to it?"
    return "openocd did not start its gdb server"


def wait_for_port(host, port, timeout, process=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        try:
            with socket.create_connection((host, port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def read_chip(elf, remote, gdb, workdir):
    """(error code, line, slot status, program counter, slot bytes, vector
    table bytes) through the gdb server at remote."""
    syms = symbols(elf)
    slot_path = os.path.join(workdir, "slot.bin")
    vectors_path = os.path.join(workdir, "vectors.bin")
    commands = ["set pagination off", "set confirm off", f"target extended-remote {remote}",
                *(f"x/1dw {build_facts.state_address(syms, field):#x}" for field in ("failed", "line", "slot_status")),
                "p/x $pc",
                f"dump binary memory {slot_path} {program_slot.ADDRESS:#x} "
                f"{program_slot.ADDRESS + program_slot.READ_SIZE:#x}",
                f"dump binary memory {vectors_path} 0x08000000 0x08000040", "detach"]
    args = [gdb, "-nx", "-batch"] + [a for c in commands for a in ("-ex", c)] + [elf]
    run = subprocess.run(args, capture_output=True, text=True, timeout=60)
    words = re.findall(r"^0x[0-9a-f]+ <[^>]*>:\s+(-?\d+)", run.stdout, re.M)
    pc = re.search(r"^\$1 = (0x[0-9a-f]+)", run.stdout, re.M)
    if len(words) != 3 or not pc or not os.path.exists(slot_path) or not os.path.exists(vectors_path):
        log = os.path.join(os.path.dirname(OPENOCD_LOG), "gdb.log")
        os.makedirs(os.path.dirname(log), exist_ok=True)
        with open(log, "w") as f:
            f.write(run.stdout + run.stderr)
        said = (run.stdout + run.stderr).lower()
        if run.returncode < 0:
            why = f"gdb was killed (signal {-run.returncode}) while it read the chip"
        elif re.search(r"remote connection closed|connection reset|remote communication error|"
                       r"ignoring packet error|broken pipe", said):
            why = f"the gdb server on {remote} stopped answering while gdb read the chip"
        else:
            why = f"gdb could not read the chip through {remote}"
        raise RuntimeError(f"{why} (gdb's log: {log})")
    with open(slot_path, "rb") as f:
        slot = f.read()
    with open(vectors_path, "rb") as f:
        vectors = f.read()
    return int(words[0]), int(words[1]), int(words[2]), int(pc.group(1), 16), slot, vectors


def in_reset_handler(elf, pc):
    """Whether the program counter lies in the reset sequence before main."""
    for name, (addr, size) in symbols(elf).items():
        if name in ("Default_Reset_Handler", "Reset_Handler") and (addr & ~1) <= (pc & ~1) < (addr & ~1) + max(size, 2):
            return True
    return False


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        print(f"status: {message} (--help tells more)", file=sys.stderr)
        sys.exit(exit_status.USAGE)


def main():
    parser = Arguments(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("elf", help="the image on the board, for its symbols")
    parser.add_argument("--remote", help="HOST:PORT of a running gdb server (default: start openocd)")
    parser.add_argument("--gdb", default="gdb-multiarch")
    args = parser.parse_args()

    if not os.path.exists(args.elf):
        print(f"status: no image {args.elf}: give the board's image with IMAGE=, or build one (make image)",
              file=sys.stderr)
        return exit_status.UNREADABLE
    # The image is read for its symbols only (the program comes from the
    # board), so its own slot may hold anything.
    try:
        image = board_image.load_elf(args.elf, need_intact_slot=False)
    except board_image.ImageError as e:
        print(f"status: {e}", file=sys.stderr)
        return e.status
    if args.remote is None and not build_facts.section("openocd"):
        board = build_facts.section("board_words")
        print(f"status: the {board['NAME']} is flashed over USB DFU and has no debug probe for openocd: wire one "
              f"to its SWD pins and give its gdb server with REMOTE=host:port", file=sys.stderr)
        return exit_status.EMULATOR
    openocd = None
    try:
        with tempfile.TemporaryDirectory() as workdir:
            remote = args.remote
            if remote is None:
                os.makedirs(os.path.dirname(OPENOCD_LOG), exist_ok=True)
                with open(OPENOCD_LOG, "wb") as log:
                    openocd = subprocess.Popen(["openocd"] + build_facts.section("openocd"), stdout=log, stderr=log)
                if not wait_for_port("127.0.0.1", 3333, 10, openocd):
                    openocd.terminate()
                    raise RuntimeError(f"{openocd_failure()} (openocd's log: {OPENOCD_LOG})")
                remote = "127.0.0.1:3333"
            host, _, port = remote.rpartition(":")
            if not port.isdigit() or not wait_for_port(host or "127.0.0.1", int(port), 3):
                raise RuntimeError(f"nothing answers on {remote}: is the gdb server running there?")
            code, line, slot_status, pc, slot, vectors = read_chip(args.elf, remote, args.gdb, workdir)
        # The image's vector table, the first 64 bytes of its flash.
        expected_vectors = image.flash_at(board_image.FLASH_BASE, 64)
    except board_image.ImageError as e:
        print(f"status: {e}", file=sys.stderr)
        return e.status
    except (OSError, RuntimeError, subprocess.TimeoutExpired, subprocess.CalledProcessError, KeyError) as e:
        message = str(e).strip().splitlines()[0] if str(e).strip() else type(e).__name__
        print(f"status: {message}", file=sys.stderr)
        return exit_status.EMULATOR
    finally:
        if openocd and openocd.poll() is None:
            openocd.terminate()
            openocd.wait(5)
    name = run_report.program_name(args.elf, slot) or "the program in the slot"
    if vectors[:len(expected_vectors)] != expected_vectors:
        print(f"status: the board's code is not that of {args.elf}: give the board's image with IMAGE=",
              file=sys.stderr)
        return exit_status.BAD_IMAGE
    # What the slot holds is the glue's check's to say; in the reset sequence
    # the status record holds what a run before the reset left.
    started = slot_status != program_slot.NOT_CHECKED and not in_reset_handler(args.elf, pc)
    print(f"status: {program_slot.describe(slot_status if started else program_slot.NOT_CHECKED, slot)}",
          file=sys.stderr)
    if not started:
        print(f"status: {name}: the firmware has not started (the chip is at its reset, before the slot's "
              f"check): nothing ran yet", file=sys.stderr)
        return exit_status.TIMEOUT
    if slot_status != program_slot.INTACT:
        reason = program_slot.REASONS.get(slot_status, f"the program slot's check failed ({slot_status})")
        print(f"status: {name}: {reason}: nothing ran", file=sys.stderr)
        return exit_status.BAD_SLOT
    start, end = idle_range(args.elf)
    if code != 0:
        try:
            said = run_report.describe_failure(program_slot.text_of(slot), code, line)
        except run_report.ReportError as e:
            print(f"status: {name}: {e}", file=sys.stderr)
            return exit_status.EMULATOR
        print(f"status: {name}: {said}", file=sys.stderr)
        return code
    if not start <= (pc & ~1) < end:
        print(f"status: {name}: still running, in line {line}", file=sys.stderr)
        return exit_status.TIMEOUT
    print(f"status: {name}: ended cleanly", file=sys.stderr)
    return exit_status.CLEAN


def guarded_main():
    """main(); a fault of the tool itself is one line and 13, never a
    program's status, and Ctrl-C, SIGTERM or SIGHUP is 130 (openocd, when
    the tool started it, is stopped first)."""
    def on_signal(_signum, _frame):
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, signal.SIG_IGN)  # once: the clean-up runs whole
        raise KeyboardInterrupt

    try:
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, on_signal)
        return main()
    except KeyboardInterrupt:
        print("status: interrupted", file=sys.stderr)
        return 130
    except Exception as e:  # noqa: BLE001 (one line, whatever it is)
        print(f"status: the tool failed: {type(e).__name__}: {e}", file=sys.stderr)
        return exit_status.EMULATOR


if __name__ == "__main__":
    sys.exit(guarded_main())
