"""The report of a run, as the host tools word it: the program's name and
lines from the .lines file the build writes beside an image, and the one-line
report of a failed run."""

import os
import re

import exit_status
import program_slot


def read_lines_file(path):
    """The program's name and its lines (number -> text, the first of each
    number) from the .lines file that the build writes beside an image."""
    program, lines = None, {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for row in f.read().split("\n"):
            key, _, text = row.partition("\t")
            if key == "program":
                program = text
            elif key.isdigit():
                lines.setdefault(int(key), text)
    return program, lines


def program_name(elf, slot):
    """The name of the program in an image's slot: the file the build baked,
    from the .lines file beside the image when its CRC is the slot's, else
    None (a program written into the slot since)."""
    path = os.path.splitext(elf)[0] + ".lines"
    if not os.path.exists(path):
        return None
    program, _ = read_lines_file(path)
    with open(path, encoding="utf-8", errors="replace") as f:
        crc = re.search(r"^crc\t0x([0-9a-f]{8})$", f.read(), re.M)
    if crc is None or int(crc.group(1), 16) != program_slot.crc_of(slot):
        return None
    return program


def describe_failure(lines, code, line_number):
    """The one-line report of a failed run, as tessel-run writes it."""
    text = f"{exit_status.error_name(code)} ({code}) in line {line_number}"
    if lines.get(line_number):
        text += ": " + lines[line_number]
    return text
