"""The report of a run a board recorded: the program's name, from the .lines
file the build writes beside an image, and the one-line report of a failure,
which tessel-run words (tessel-run --report) from the program's text as the
board holds it. These tools find no line and word no report of their own."""

import os
import re
import subprocess

import build_facts
import program_slot


class ReportError(Exception):
    """tessel-run could not word the report: one line that says why."""


def program_name(elf, slot):
    """The name of the program in an image's slot: the file the build baked,
    from the .lines file beside the image when its CRC is the slot's, else
    None (a program written into the slot since)."""
    path = os.path.splitext(elf)[0] + ".lines"
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            rows = f.read()
    except FileNotFoundError:
        return None
    program = re.search(r"^program\t(.*)$", rows, re.M)
    crc = re.search(r"^crc\t0x([0-9a-f]{8})$", rows, re.M)
    if program is None or crc is None or int(crc.group(1), 16) != program_slot.crc_of(slot):
        return None
    return program.group(1)


def describe_failure(text, code, line):
    """tessel-run's one-line report of the failure a board recorded (its error
    code and line) while it ran the program text (bytes, the slot's)."""
    run = build_facts.host_tool("tessel-run")
    if run is None:
        raise ReportError("no tessel-run, which words the report of a failed run: build the project first "
                          "(make build)")
    try:
        said = subprocess.run([run, "--report", str(code), str(line), "-"], input=text, capture_output=True)
    except OSError as e:
        raise ReportError(f"{run} cannot be run ({e.strerror}): it words the report of a failed run") from None
    report = said.stdout.decode(errors="replace").strip()
    if said.returncode != 0 or not report or "\n" in report:
        why = said.stderr.decode(errors="replace").strip().splitlines()
        raise ReportError(f"tessel-run could not word the report of error {code} in line {line}: "
                          f"{why[0] if why else f'status {said.returncode}'}")
    return report
