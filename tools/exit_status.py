"""Exit statuses of the project's tools, read from tools/host/exit_status.h,
and the report of a failed run."""

import os
import re

import cxx_facts

_EXIT = cxx_facts.constants("tools/host/exit_status.h", "EXIT_")
CLEAN = _EXIT["CLEAN"]
USAGE = _EXIT["USAGE"]
UNREADABLE = _EXIT["UNREADABLE"]
TOO_LARGE = _EXIT["TOO_LARGE"]
BAD_BYTE = _EXIT["BAD_BYTE"]
LINE_LIMIT = _EXIT["LINE_LIMIT"]
TIMEOUT = _EXIT["TIMEOUT"]
EMULATOR = _EXIT["EMULATOR"]
WARNINGS = _EXIT["WARNINGS"]
BAD_SLOT = _EXIT["BAD_SLOT"]
BAD_IMAGE = _EXIT["BAD_IMAGE"]
UNWRITABLE = _EXIT["UNWRITABLE"]

ERROR_NAMES = cxx_facts.string_table("tessel/tessel.h", "TESSEL_ERROR_NAMES")


def error_name(code):
    return ERROR_NAMES[code] if 0 <= code < len(ERROR_NAMES) else "an unknown error"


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
    import program_slot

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
    text = f"{error_name(code)} ({code}) in line {line_number}"
    if lines.get(line_number):
        text += ": " + lines[line_number]
    return text
