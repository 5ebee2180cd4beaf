#!/usr/bin/env python3
"""The figures make bench prints beside Google Benchmark's: instructions per
executed BASIC line on the emulated Cortex-M4 and on the host (callgrind),
the built-in program's instructions from reset to idle, and the image's
footprint. Instruction counts repeat exactly from run to run, unlike times.

The line figures run bench/arith.bas (40,004 executed lines) and subtract the
cost of bench/end.bas (one line), so start-up and loading drop out.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import count_instructions  # noqa: E402

ARITH_LINES = 40004


def callgrind_instructions(runner, program):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", runner, program],
                       check=True, capture_output=True)
        with open(out) as f:
            m = re.search(r"^summary: (\d+)", f.read(), re.M)
    return int(m.group(1))


def footprint(elf):
    out = subprocess.run(["arm-none-eabi-size", "-A", elf], check=True, capture_output=True, text=True).stdout
    sizes = {m.group(1): int(m.group(2)) for m in re.finditer(r"^(\.\S+)\s+(\d+)", out, re.M)}
    flash = sum(sizes.get(s, 0) for s in (".isr_vector", ".text", ".rodata", ".ARM.exidx", ".data"))
    ram = sum(sizes.get(s, 0) for s in (".data", ".bss", ".stack"))
    return flash, ram


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host-build", default=os.path.join(ROOT, "build", "host"))
    parser.add_argument("--firmware-build", default=os.path.join(ROOT, "build", "firmware"))
    args = parser.parse_args()
    fw = args.firmware_build
    images = os.path.join(fw, "test-images")

    arith = count_instructions.count(os.path.join(images, "bench_arith.elf"))["idle"]
    end_marks = count_instructions.count(os.path.join(images, "bench_end.elf"))
    end = end_marks["idle"]
    builtin = count_instructions.count(os.path.join(fw, "tessel_fw.elf"))
    runner = os.path.join(args.host_build, "tessel-run")
    host_arith = callgrind_instructions(runner, os.path.join(ROOT, "bench", "arith.bas"))
    host_end = callgrind_instructions(runner, os.path.join(ROOT, "bench", "end.bas"))
    flash, ram = footprint(os.path.join(fw, "tessel_fw.elf"))
    with open(os.path.join(fw, "tessel_fw.stack")) as f:
        stack = re.search(r": (\d+) of \d+ bytes", f.read()).group(1)

    print(f"Cortex-M4 instructions per executed line (emulator, bench/arith.bas): "
          f"{(arith - end) / ARITH_LINES:.1f}")
    print(f"host instructions per executed line (callgrind, tessel-run -O2): "
          f"{(host_arith - host_end) / ARITH_LINES:.1f}")
    # Start-up: reset to main, then the clocks, the serial port and the
    # loading, as far as a one-line program ("10 end") takes them; the rest is
    # the built-in program's own pre-pass and run.
    print(f"built-in program, reset to idle: {builtin['idle']} instructions "
          f"(reset sequence {builtin['main']}, set-up and loading {end - end_marks['main']}, "
          f"interpretation {builtin['idle'] - end})")
    print(f"tessel_fw: flash {flash} bytes, static RAM {ram} bytes, worst-case stack {stack} bytes")


if __name__ == "__main__":
    main()
