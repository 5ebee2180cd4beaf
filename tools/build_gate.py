#!/usr/bin/env python3
"""Checks a firmware image after the link and prints its size.

Fails when the image has anything to construct at start-up (the reset
sequence runs no constructors), links the C library's formatted output or
its heap, or (with --budget) takes more code flash or static RAM than its
budget, or is no image of this firmware (tessel-bake --verify, whose rules
every tool takes an image by: its program slot among them); prints the code
and the slot apart.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_image  # noqa: E402
import program_slot  # noqa: E402

# Formatted output of the C library (newlib and newlib-nano) and its heap.
FORBIDDEN = {
    "printf", "sprintf", "snprintf", "vprintf", "vsprintf", "vsnprintf", "fprintf", "vfprintf", "asprintf",
    "iprintf", "siprintf", "sniprintf", "vsiprintf", "vsniprintf", "_printf_r", "_sprintf_r", "_snprintf_r",
    "_vsnprintf_r", "_vsprintf_r", "_vfprintf_r", "_svfprintf_r", "_vfiprintf_r", "_svfiprintf_r",
    "_printf_i", "_printf_common", "_printf_float", "__ssputs_r", "__sfputs_r",
    "malloc", "free", "calloc", "realloc", "_malloc_r", "_free_r", "_calloc_r", "_realloc_r", "_sbrk", "_sbrk_r",
    "__malloc_av_", "_malloc_trim_r",
}


def section_sizes(readelf, elf):
    out = subprocess.run([readelf, "-S", "-W", elf], check=True, capture_output=True, text=True).stdout
    sizes = {}
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            sizes[m.group(1)] = int(m.group(2), 16)
    return sizes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--size", default="arm-none-eabi-size")
    parser.add_argument("--readelf", default="arm-none-eabi-readelf")
    parser.add_argument("--budget", help="file of the most flash and static RAM the image may take")
    parser.add_argument("elf")
    args = parser.parse_args()

    problems = []
    sizes = section_sizes(args.readelf, args.elf)
    for name in (".init_array", ".ctors", ".preinit_array"):
        if sizes.get(name, 0) != 0:
            problems.append(f"{name} holds {sizes[name]} bytes: a global needs a constructor at start-up")

    symbols = subprocess.run([args.nm, args.elf], check=True, capture_output=True, text=True).stdout
    for line in symbols.splitlines():
        name = line.split()[-1]
        if name in FORBIDDEN:
            problems.append(f"links the C library's {name}")

    print(subprocess.run([args.size, "-A", "-d", args.elf], check=True, capture_output=True, text=True).stdout)
    flash = sum(sizes.get(s, 0) for s in (".isr_vector", ".text", ".rodata", ".ARM.exidx", ".data"))
    ram = sum(sizes.get(s, 0) for s in (".data", ".bss", ".stack"))
    line = f"{os.path.basename(args.elf)}: code flash {flash} bytes, static RAM {ram} bytes"
    if args.budget:
        budget = {}
        with open(args.budget) as f:
            for row in f:
                parts = row.split("#", 1)[0].split()
                if len(parts) == 2:
                    budget[parts[0]] = int(parts[1])
        line += f" (budget {budget['flash']} and {budget['ram']})"
        if flash > budget["flash"]:
            problems.append(f"flash {flash} bytes is over the budget of {budget['flash']} ({args.budget})")
        if ram > budget["ram"]:
            problems.append(f"static RAM {ram} bytes is over the budget of {budget['ram']} ({args.budget})")
    print(line)
    # The program slot, apart from the code: its sector, and the program in it.
    try:
        image = board_image.load(args.elf, need_intact_slot=False, need_symbols=False)
        slot = sizes[".program_slot"]
        data = image.flash_at(program_slot.ADDRESS, slot)
    except board_image.ImageError as e:
        problems.append(str(e))
    else:
        print(f"{os.path.basename(args.elf)}: program slot {slot} bytes at {program_slot.ADDRESS:#010x}: "
              f"{program_slot.describe(image.slot_status, data)}")
    for p in problems:
        print(f"build_gate: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
