#!/usr/bin/env python3
"""The figures make bench prints beside Google Benchmark's: instructions per
executed BASIC line on the emulated Cortex-M4 and on the host (callgrind),
for bench/arith.bas and for every other program of bench/, the built-in
program's instructions from reset to idle, and the image's footprint.
Instruction counts repeat exactly from run to run, unlike times.

A program's figure is its instructions less those of bench/end.bas (one
line), so start-up and loading drop out, divided by the lines it executes
(counted by tessel-run --trace). On the host the serial stand-in dominates a
program that prints much (bench/print.bas): its figure is the chip's.

The reset's cost of a byte of program: bench/reset/longest.bas, 1,023 bytes
(the longest a slot holds) that end at their first line and are a comment
after it, against bench/end.bas: the instructions from reset to idle that
the other 1,016 bytes add (the slot's check, the copy into RAM, the
pre-pass), divided by 1,016.
"""
import argparse
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import count_instructions  # noqa: E402

BENCH = os.path.join(ROOT, "bench")
CHIP_ONLY = {"print"}


def callgrind_instructions(runner, program):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", runner, program],
                       check=True, capture_output=True)
        with open(out) as f:
            m = re.search(r"^summary: (\d+)", f.read(), re.M)
    return int(m.group(1))


def executed_lines(runner, program):
    run = subprocess.run([runner, "--trace", program], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"bench_report: {program} failed: {run.stderr.strip()[-200:]}")
    return len(run.stderr.splitlines())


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
    runner = os.path.join(args.host_build, "tessel-run")
    programs = sorted(os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(BENCH, "*.bas")))
    programs.remove("end")

    def chip(name):
        return count_instructions.count(os.path.join(images, f"bench_{name}.elf"))

    def host(name):
        return callgrind_instructions(runner, os.path.join(BENCH, f"{name}.bas"))

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        chip_runs = {n: pool.submit(chip, n) for n in programs + ["end"]}
        host_runs = {n: pool.submit(host, n) for n in programs + ["end"] if n not in CHIP_ONLY}
        builtin_run = pool.submit(count_instructions.count, os.path.join(fw, "tessel_fw.elf"))
        longest_run = pool.submit(count_instructions.count, os.path.join(images, "reset_longest.elf"))
        end_marks = chip_runs["end"].result()
        chip_end, host_end = end_marks["idle"], host_runs["end"].result()
        rows = []
        for n in programs:
            lines = executed_lines(runner, os.path.join(BENCH, f"{n}.bas"))
            m4 = (chip_runs[n].result()["idle"] - chip_end) / lines
            h = (host_runs[n].result() - host_end) / lines if n in host_runs else None
            rows.append((n, lines, m4, h))
        builtin = builtin_run.result()
        longest = longest_run.result()
    flash, ram = footprint(os.path.join(fw, "tessel_fw.elf"))
    with open(os.path.join(fw, "tessel_fw.stack")) as f:
        stack = re.search(r": (\d+) of \d+ bytes", f.read()).group(1)

    arith = next(r for r in rows if r[0] == "arith")
    print(f"Cortex-M4 instructions per executed line (emulator, bench/arith.bas): {arith[2]:.1f}")
    print(f"host instructions per executed line (callgrind, tessel-run at -O2 with link-time optimisation): "
          f"{arith[3]:.1f}")
    print("instructions per executed line, every program of bench/ (pre-pass included):")
    print(f"  {'program':<14}{'lines':>8}{'Cortex-M4':>12}{'host':>10}")
    for n, lines, m4, h in rows:
        host_figure = f"{h:10.1f}" if h is not None else f"{'-':>10}"
        print(f"  {n:<14}{lines:>8}{m4:12.1f}{host_figure}")
    # Start-up: reset to main, then the clocks, the serial port and the
    # loading, as far as a one-line program ("10 end") takes them; the rest is
    # the built-in program's own pre-pass and run.
    print(f"built-in program, reset to idle: {builtin['idle']} instructions "
          f"(reset sequence {builtin['main']}, set-up and loading {chip_end - end_marks['main']}, "
          f"interpretation {builtin['idle'] - chip_end})")
    longest_bytes = os.path.getsize(os.path.join(BENCH, "reset", "longest.bas"))
    end_bytes = os.path.getsize(os.path.join(BENCH, "end.bas"))
    per_byte = (longest["idle"] - chip_end) / (longest_bytes - end_bytes)
    print(f"reset, a byte of a {longest_bytes:,}-byte program (checked, copied, pre-parsed; bench/reset/longest.bas): "
          f"{per_byte:.1f} instructions")
    print(f"tessel_fw: flash {flash} bytes, static RAM {ram} bytes, worst-case stack {stack} bytes")


if __name__ == "__main__":
    main()
