"""A firmware image as the board tools take it, checked before any use.

An .elf must be a 32-bit little-endian ARM executable with its symbol table
and the program slot's section; a .hex has every checksum right and ends in
its one end-of-file record; a .bin runs from the start of flash. Each is read
into the flash it writes (sector 0's code and the slot), and its vector table
must be this firmware's kind: the initial stack pointer in SRAM, the reset
handler in the code sector with the Thumb bit. An .elf whose symbols a tool
takes must have them readable (by the ARM binutils' nm), with the ones the
tools look for: main, the idle loop and the firmware's status record. A tool
that runs or writes the image also wants its slot intact.

Every refusal is an ImageError whose text says what is wrong, in one line,
and whose status is the tools' (8 for a file that cannot be read, 16 for one
that is no image of this firmware).
"""
import os
import struct
import subprocess
import sys

import build_facts
import exit_status
import program_slot

FLASH = 0x08000000
FLASH_SIZE = 1 << 20
SRAM, SRAM_END = 0x20000000, 0x20020000
MOST_BYTES = {".bin": FLASH_SIZE, ".hex": 4 << 20, ".elf": 16 << 20}


class ImageError(Exception):
    def __init__(self, message, status=None):
        super().__init__(message)
        self.status = exit_status.BAD_IMAGE if status is None else status


class Image:
    """The flash an image writes, from FLASH: bytes, 0xFF where it writes nothing."""

    def __init__(self, path, kind, flash, elf_sections=None):
        self.path, self.kind, self.flash = path, kind, flash
        self.elf_sections = elf_sections or {}

    @property
    def code(self):
        return self.flash[:program_slot.ADDRESS - FLASH]  # sector 0

    @property
    def slot(self):
        start = program_slot.ADDRESS - FLASH
        return self.flash[start:start + program_slot.SIZE]

    def slot_status(self):
        return program_slot.check(self.slot)[0]


def read_file(path):
    if os.path.isdir(path):
        raise ImageError(f"{path}: is a folder, not an image file", exit_status.UNREADABLE)
    if not os.path.exists(path):
        raise ImageError(f"{path}: no such image: build one (make image), or give its path with IMAGE=",
                         exit_status.UNREADABLE)
    if not os.path.isfile(path):
        raise ImageError(f"{path}: is not a regular file: an image is a file", exit_status.UNREADABLE)
    kind = os.path.splitext(path)[1].lower()
    if kind not in MOST_BYTES:
        raise ImageError(f"{path}: is no .elf, .hex or .bin image")
    size = os.path.getsize(path)
    if size > MOST_BYTES[kind]:
        raise ImageError(f"{path}: is {size} bytes, more than any image of the chip's 1 MiB of flash")
    try:
        with open(path, "rb") as f:
            return kind, f.read(MOST_BYTES[kind] + 1)
    except OSError as e:
        raise ImageError(f"{path}: cannot be read: {e.strerror}", exit_status.UNREADABLE)


def place(flash, address, data, path):
    if address < FLASH or address + len(data) > FLASH + FLASH_SIZE:
        raise ImageError(f"{path}: writes {address:#010x}, outside the chip's flash")
    end = address - FLASH + len(data)
    if len(flash) < end:
        flash.extend(b"\xff" * (end - len(flash)))
    flash[address - FLASH:end] = data


def elf_flash(path, data, need_symbols=True):
    """(flash bytes, sections by name) of a checked ELF file."""
    if len(data) < 52 or data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise ImageError(f"{path}: is not a 32-bit little-endian ELF file")
    (e_type, machine, _, _, phoff, shoff, _, _, phentsize, phnum, shentsize, shnum,
     shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
    if machine != 40:
        raise ImageError(f"{path}: is an ELF file for another machine than ARM")
    if e_type != 2:
        raise ImageError(f"{path}: is an ELF file that is not an executable")
    if phnum == 0 or phentsize < 32 or phoff + phnum * phentsize > len(data):
        raise ImageError(f"{path}: has no program headers that fit the file")
    if shnum == 0 or shentsize < 40 or shstrndx >= shnum or shoff + shnum * shentsize > len(data):
        raise ImageError(f"{path}: has no section headers that fit the file (a stripped or cut image?)")
    headers = [struct.unpack_from("<10I", data, shoff + i * shentsize) for i in range(shnum)]
    names_at, names_size = headers[shstrndx][4], headers[shstrndx][5]
    if names_at + names_size > len(data):
        raise ImageError(f"{path}: has a section name table past its end")
    sections = {}
    for h in headers:
        if h[0] < names_size:
            end = data.find(b"\0", names_at + h[0], names_at + names_size)
            name = data[names_at + h[0]:end if end >= 0 else names_at + names_size].decode("latin-1")
            sections.setdefault(name, []).append(h)
    if need_symbols and ".symtab" not in sections:
        raise ImageError(f"{path}: has no symbol table (a stripped image?): the tools need its symbols; "
                         f"give the .elf the build made")
    slots = sections.get(".program_slot", [])
    if len(slots) != 1 or slots[0][1] != 1 or slots[0][3] != program_slot.ADDRESS or \
            slots[0][5] != program_slot.SIZE:
        raise ImageError(f"{path}: has no program slot of this firmware (one .program_slot section, 16 KiB at "
                         f"{program_slot.ADDRESS:#010x})")
    flash = bytearray()
    for i in range(phnum):
        p_type, offset, _, paddr, filesz, _, _, _ = struct.unpack_from("<8I", data, phoff + i * phentsize)
        if p_type != 1 or filesz == 0:
            continue
        if offset + filesz > len(data):
            raise ImageError(f"{path}: has a segment past the file's end")
        place(flash, paddr, data[offset:offset + filesz], path)
    return flash, sections


def hex_flash(path, data):
    flash = bytearray()
    upper = 0
    ended = False
    for row, line in enumerate(data.split(b"\n"), 1):
        line = line.rstrip(b"\r")
        if not line:
            continue
        if ended:
            raise ImageError(f"{path}: has a record after its end-of-file record (row {row})")
        try:
            if line[:1] != b":":
                raise ValueError
            body = bytes.fromhex(line[1:].decode("ascii"))
        except ValueError:
            raise ImageError(f"{path}: is not an Intel HEX file (row {row})")
        if len(body) < 5 or len(body) != body[0] + 5:
            raise ImageError(f"{path}: has a record of the wrong length (row {row})")
        if sum(body) & 0xFF:
            raise ImageError(f"{path}: has a record whose checksum is wrong (row {row})")
        kind, address, payload = body[3], body[1] << 8 | body[2], body[4:-1]
        if kind == 0:
            place(flash, upper + address, payload, path)
        elif kind == 1:
            ended = True
        elif kind == 2 and len(payload) == 2:
            upper = (payload[0] << 8 | payload[1]) << 4
        elif kind == 4 and len(payload) == 2:
            upper = (payload[0] << 8 | payload[1]) << 16
        elif kind not in (3, 5):
            raise ImageError(f"{path}: has a record of an unknown type (row {row})")
    if not ended:
        raise ImageError(f"{path}: has no end-of-file record: the file is cut short?")
    return flash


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


def load(path, need_intact_slot=True, need_symbols=True):
    """The checked Image at path, or ImageError."""
    kind, data = read_file(path)
    sections = None
    if kind == ".elf":
        flash, sections = elf_flash(path, data, need_symbols)
    elif kind == ".hex":
        flash = hex_flash(path, data)
    else:
        flash = bytearray(data)
    if len(flash) < program_slot.ADDRESS - FLASH + program_slot.SIZE:
        flash.extend(b"\xff" * (program_slot.ADDRESS - FLASH + program_slot.SIZE - len(flash)))
    sp, reset = struct.unpack_from("<II", flash)
    if not (SRAM < sp <= SRAM_END and sp % 4 == 0 and reset & 1 and FLASH + 8 < reset < program_slot.ADDRESS):
        raise ImageError(f"{path}: does not begin with this firmware's vector table (a stack pointer in SRAM, "
                         f"a reset handler in the code sector)")
    if kind == ".elf" and need_symbols:
        check_symbols(path)
    image = Image(path, kind, bytes(flash), sections)
    status = image.slot_status()
    if need_intact_slot and status != program_slot.INTACT:
        raise ImageError(f"{path}: {program_slot.REASONS.get(status, 'the program slot is not intact')}: "
                         f"the board would run nothing")
    return image


def load_elf(path, need_intact_slot=True, need_symbols=True):
    """The checked Image of an .elf (for a tool that takes addresses or
    symbols from it)."""
    if os.path.splitext(path)[1].lower() != ".elf" and os.path.isfile(path):
        raise ImageError(f"{path}: the tool takes the image's .elf (the build's tessel_fw.elf)")
    return load(path, need_intact_slot, need_symbols)


def main(argv):
    """firmware_image.py [--elf] [--any-slot] [--no-symbols] IMAGE: checks it;
    on failure one line on standard error and the status."""
    options = {"--elf", "--any-slot", "--no-symbols"}
    paths = [a for a in argv if a not in options]
    if len(paths) != 1:
        print("usage: firmware_image.py [--elf] [--any-slot] [--no-symbols] IMAGE", file=sys.stderr)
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
