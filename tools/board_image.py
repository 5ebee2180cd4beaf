"""A firmware image as the board tools take it, checked before any use.

Whether a file is an image of this firmware is tessel-bake's to say
(`tessel-bake --verify`, the rules `tessel-bake --image` bakes by, in
tools/host/image_patcher.cpp): these tools keep no rule of their own about
an image's format, and ask it for its verdict, for what the image holds (its
code's CRC, its slot's status) and, for a .hex or a .bin, for the flash it
writes (`tessel-bake --flash`). tessel-bake is looked for where TESSEL_BAKE
names it, beside the facts file these tools read (the build that wrote it),
then in the source tree's firmware build and its host build
(build_facts.host_tool).

An .elf whose symbols a tool takes must have them readable (by the ARM
binutils' nm), with the ones the tools look for: main, the idle loop and the
firmware's status record. A tool that runs or writes the image also wants
its slot intact.

Every refusal is an ImageError whose text says what is wrong, in one line,
and whose status is the tools' (8 for a file that cannot be read, 16 for one
that is no image of this firmware, 13 when tessel-bake cannot be run).
"""
import os
import re
import subprocess
import sys

import build_facts
import exit_status
import program_slot


# Where the board's flash starts, and tessel-bake --flash with it.
FLASH_BASE = 0x08000000


class ImageError(Exception):
    def __init__(self, message, status=None):
        super().__init__(message)
        self.status = exit_status.BAD_IMAGE if status is None else status


def bake_tool():
    """The tessel-bake that judges images."""
    bake = build_facts.host_tool("tessel-bake")
    if bake is None:
        raise ImageError("no tessel-bake, which checks images for the tools: build the project first (make build)",
                         exit_status.EMULATOR)
    return bake


def _ask(option, path):
    """tessel-bake's answer (standard output, bytes) for the image at path."""
    bake = bake_tool()
    try:
        run = subprocess.run([bake, option, os.path.abspath(path)], capture_output=True)
    except OSError as e:
        raise ImageError(f"{bake} cannot be run ({e.strerror}): it checks images for the tools",
                         exit_status.EMULATOR) from None
    if run.returncode != 0:
        said = run.stderr.decode(errors="replace").strip().splitlines()
        line = said[0] if said else f"status {run.returncode}"
        prefix = f"tessel-bake: {os.path.abspath(path)}: "
        if line.startswith(prefix):
            line = f"{path}: {line[len(prefix):]}"
        status = run.returncode if run.returncode in (exit_status.UNREADABLE, exit_status.BAD_IMAGE) \
            else exit_status.EMULATOR
        raise ImageError(line, status)
    return run.stdout


class Image:
    """An image of this firmware, as tessel-bake --verify found it."""

    def __init__(self, path, report):
        self.path = path
        text = report.decode(errors="replace")
        fields = dict(line.split(": ", 1) for line in text.splitlines()[1:] if ": " in line)
        try:
            self.kind = "." + fields["format"]
            self.code_crc = int(re.search(r"CRC-32 (0x[0-9a-f]+)", fields["code"]).group(1), 16)
            slot = fields["slot"]
            self.slot_status = int(re.search(r"\(status (-?\d+)\)", slot).group(1))
            intact = re.search(r"(\d+) bytes of text, CRC-32 (0x[0-9a-f]+)", slot)
            self.slot_length, self.slot_crc = (int(intact.group(1)), int(intact.group(2), 16)) if intact else (0, 0)
            self.symbols = fields.get("symbols") == "yes"
        except (KeyError, AttributeError, ValueError):
            raise ImageError(f"{path}: tessel-bake's report of it cannot be read: is it of this build?",
                             exit_status.EMULATOR) from None
        self._flash = None

    @property
    def flash(self):
        """The flash the image writes, from 0x08000000 (tessel-bake --flash)."""
        if self._flash is None:
            self._flash = _ask("--flash", self.path)
        return self._flash

    def flash_at(self, address, size):
        """The size bytes the image writes from address on (0xFF where it
        writes nothing): the bytes come through a pipe, never through a file
        the tools name, so that no name (/dev/stdout) is ever written."""
        start = address - FLASH_BASE
        return self.flash[start:start + size]


_symbol_tables = {}


def symbols(elf, nm="arm-none-eabi-nm"):
    """Defined symbols of the ELF: demangled name -> (address, size). An image
    whose symbols nm cannot read is an ImageError (16); a missing nm is one
    with the status of a tool's failure (13)."""
    try:
        st = os.stat(elf)
    except OSError as e:
        raise ImageError(f"{elf}: cannot be read: {e.strerror}", exit_status.UNREADABLE) from None
    # Read once a file (a rewritten file is another).
    key = (os.path.abspath(elf), nm, st.st_ino, st.st_mtime_ns, st.st_size)
    if key not in _symbol_tables:
        try:
            run = subprocess.run([nm, "-C", "-S", "--defined-only", elf], capture_output=True, text=True,
                                 errors="replace")
        except OSError as e:
            raise ImageError(f"{nm} cannot be run ({e.strerror}): the tools read an image's symbols with it "
                             f"(the ARM binutils)", exit_status.EMULATOR) from None
        if run.returncode != 0:
            said = next((line.strip() for line in run.stderr.splitlines() if line.strip()), f"status {run.returncode}")
            raise ImageError(f"{elf}: its symbol table cannot be read ({said})")
        table = {}
        for line in run.stdout.splitlines():
            parts = line.split(None, 3)
            try:
                if len(parts) == 4:
                    table[parts[3]] = (int(parts[0], 16), int(parts[1], 16))
                elif len(parts) == 3:
                    table[parts[2]] = (int(parts[0], 16), 0)
            except ValueError:
                continue  # not a symbol's row
        _symbol_tables[key] = table
    return _symbol_tables[key]


def idle_range(elf):
    """Address range of the firmware's idle loop."""
    for name, (addr, size) in symbols(elf).items():
        if name.endswith("idle_forever()"):
            start = addr & ~1
            return start, start + max(size, 2)
    raise ImageError(f"{elf}: has no idle loop (idle_forever): it is no image of this firmware")


def check_symbols(elf):
    """The symbols the tools take from an image of this firmware are there."""
    table = symbols(elf)
    idle_range(elf)
    for name in ("main", build_facts.section("state")["symbol"]):
        if name not in table:
            raise ImageError(f"{elf}: has no symbol {name}: it is no image of this firmware")


def load(path, need_intact_slot=True, need_symbols=True, need_elf=False):
    """The checked Image at path, or ImageError."""
    if not os.path.lexists(path):
        raise ImageError(f"{path}: no such image: build one (make image), or give its path with IMAGE=",
                         exit_status.UNREADABLE)
    image = Image(path, _ask("--verify", path))
    if need_elf and image.kind != ".elf":
        raise ImageError(f"{path}: is a {image.kind} image: the tool takes the image's .elf (the build's "
                         f"tessel_fw.elf)")
    if image.kind == ".elf" and need_symbols:
        if not image.symbols:
            raise ImageError(f"{path}: has no symbol table (a stripped image?): the tools need its symbols; "
                             f"give the .elf the build made")
        check_symbols(path)
    if need_intact_slot and image.slot_status != program_slot.INTACT:
        raise ImageError(f"{path}: {program_slot.REASONS.get(image.slot_status, 'the program slot is not intact')}: "
                         f"the board would run nothing")
    return image


def load_elf(path, need_intact_slot=True, need_symbols=True):
    """The checked Image of an .elf (for a tool that takes addresses or
    symbols from it), its format as tessel-bake found it, whatever the
    file's name says."""
    return load(path, need_intact_slot, need_symbols, need_elf=True)


def main(argv):
    """board_image.py [--elf] [--any-slot] [--no-symbols] IMAGE: checks it;
    on failure one line on standard error and the status."""
    options = {"--elf", "--any-slot", "--no-symbols"}
    paths = [a for a in argv if a not in options]
    if len(paths) != 1:
        print("usage: board_image.py [--elf] [--any-slot] [--no-symbols] IMAGE", file=sys.stderr)
        return exit_status.USAGE
    try:
        (load_elf if "--elf" in argv else load)(paths[0], "--any-slot" not in argv, "--no-symbols" not in argv)
    except ImageError as e:
        print(e, file=sys.stderr)
        return e.status
    except Exception as e:  # noqa: BLE001 (a fault of the check itself: one line, never a program's status)
        print(f"{paths[0]}: the image check failed: {type(e).__name__}: {e}", file=sys.stderr)
        return exit_status.EMULATOR
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
