#!/usr/bin/env python3
"""How the program on a board ended, read through its debug probe.

Connects gdb-multiarch to a gdb server (openocd's, which this tool starts for
an ST-Link probe unless --remote names one already running, such as the
emulator's gdb stub) and reads the interpreter's error code and line and the
program counter from the chip, then detaches and lets the chip run on. It
prints the report tessel-run and qemu-run give, and exits with the same
status: 0 when the program ended cleanly, the error code 1 to 6; 12 when the
program is still running; 13 when the probe or gdb fails.
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exit_status  # noqa: E402
from qemu_session import idle_range, symbols  # noqa: E402

FAILED = "(anonymous namespace)::failed"
LINE = "(anonymous namespace)::akt_linenum"
OPENOCD = ["openocd", "-f", "interface/stlink.cfg", "-f", "target/stm32f4x.cfg"]


def wait_for_port(host, port, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection((host, port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def read_chip(elf, remote, gdb):
    """(error code, line, program counter) through the gdb server at remote."""
    syms = symbols(elf)
    commands = ["set pagination off", "set confirm off", f"target extended-remote {remote}",
                f"x/1dw {syms[FAILED][0]:#x}", f"x/1dw {syms[LINE][0]:#x}", "p/x $pc", "detach"]
    args = [gdb, "-nx", "-batch"] + [a for c in commands for a in ("-ex", c)] + [elf]
    run = subprocess.run(args, capture_output=True, text=True, timeout=60)
    words = re.findall(r"^0x[0-9a-f]+ <[^>]*>:\s+(-?\d+)", run.stdout, re.M)
    pc = re.search(r"^\$1 = (0x[0-9a-f]+)", run.stdout, re.M)
    if len(words) != 2 or not pc:
        raise RuntimeError(f"gdb could not read the chip:\n{run.stdout}{run.stderr}")
    return int(words[0]), int(words[1]), int(pc.group(1), 16)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("elf", help="the image on the board, for its symbols")
    parser.add_argument("--remote", help="HOST:PORT of a running gdb server (default: start openocd)")
    parser.add_argument("--gdb", default="gdb-multiarch")
    args = parser.parse_args()

    lines_path = os.path.splitext(args.elf)[0] + ".lines"
    program, lines = exit_status.read_lines_file(lines_path) if os.path.exists(lines_path) else (None, {})
    name = program or "the built-in program"
    openocd = None
    try:
        remote = args.remote
        if remote is None:
            openocd = subprocess.Popen(OPENOCD, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if not wait_for_port("127.0.0.1", 3333, 10):
                openocd.terminate()
                raise RuntimeError("openocd did not start its gdb server: " +
                                   openocd.stderr.read().decode(errors="replace")[-800:])
            remote = "127.0.0.1:3333"
        code, line, pc = read_chip(args.elf, remote, args.gdb)
    except (OSError, RuntimeError, subprocess.TimeoutExpired, KeyError) as e:
        print(f"status: {e}", file=sys.stderr)
        return exit_status.EMULATOR
    finally:
        if openocd and openocd.poll() is None:
            openocd.terminate()
            openocd.wait(5)
    start, end = idle_range(args.elf)
    if code != 0:
        print(f"status: {name}: {exit_status.describe_failure(lines, code, line)}")
        return code
    if not start <= (pc & ~1) < end:
        print(f"status: {name}: still running, in line {line}")
        return exit_status.TIMEOUT
    print(f"status: {name}: ended cleanly")
    return exit_status.CLEAN


if __name__ == "__main__":
    sys.exit(main())
