"""The program slot of an image, as the host glue reads it (qx_lib/program_slot.h
gives the format, and its constants are read from there): the header's
check, the text, and the text's lines for the tools' reports."""
import re
import struct
import zlib

import cxx_facts

_SLOT = cxx_facts.constants("qx_lib/program_slot.h", "PROGRAM_SLOT_")
ADDRESS = _SLOT["ADDRESS"]
SIZE = _SLOT["SIZE"]
MAGIC = _SLOT["MAGIC"]
HEADER_SIZE = _SLOT["HEADER_SIZE"]
TEXT_MAX = _SLOT["TEXT_MAX"]
# The header and the longest text: what a tool reads of a board's slot.
READ_SIZE = HEADER_SIZE + TEXT_MAX

_STATUS = cxx_facts.enumerators("qx_lib/program_slot.h", "PROGRAM_SLOT_")
NOT_CHECKED = _STATUS["NOT_CHECKED"]
INTACT = _STATUS["INTACT"]
ERASED = _STATUS["ERASED"]
WRONG_FORMAT = _STATUS["WRONG_FORMAT"]
TOO_LONG = _STATUS["TOO_LONG"]
BAD_CRC = _STATUS["BAD_CRC"]
BAD_BYTE = _STATUS["BAD_BYTE"]
REASONS = {
    NOT_CHECKED: "the firmware has not checked the program slot yet: it has not started",
    ERASED: "the program slot is erased: no program was ever written to it",
    WRONG_FORMAT: "the program slot holds no program of this format (its magic word or version is another)",
    TOO_LONG: "the program slot's length is over 1023 bytes",
    BAD_CRC: "the program slot's text does not match its CRC",
    BAD_BYTE: "the program slot's text holds a NUL or a 0x01 byte, which no program text may hold",
}
STATUS_SYMBOL = "qx_slot_status"


def check(slot):
    """(status, text) of the slot's bytes (at least the header)."""
    if len(slot) < HEADER_SIZE:
        return WRONG_FORMAT, b""
    magic, length, crc = struct.unpack_from("<III", slot)
    if (magic, length, crc) == (0xFFFFFFFF,) * 3:
        return ERASED, b""
    if magic != MAGIC:
        return WRONG_FORMAT, b""
    if length > TEXT_MAX:
        return TOO_LONG, b""
    text = slot[HEADER_SIZE:HEADER_SIZE + length]
    if len(text) != length or zlib.crc32(text) != crc:
        return BAD_CRC, b""
    if b"\x00" in text or b"\x01" in text:
        return BAD_BYTE, b""
    return INTACT, text


def crc_of(slot):
    return struct.unpack_from("<I", slot, 8)[0] if len(slot) >= HEADER_SIZE else 0


def escaped(data):
    """Bytes as the tools' reports quote them (tools/host/program_loader.h's
    report_escaped): printable ASCII as it is, \\t, \\r, else \\xHH."""
    out = []
    for b in data:
        if b == 0x09:
            out.append("\\t")
        elif b == 0x0D:
            out.append("\\r")
        elif b < 0x20 or b >= 0x7F:
            out.append(f"\\x{b:02X}")
        else:
            out.append(chr(b))
    return "".join(out)


def program_lines(text):
    """{line number: escaped line text}, the first line of each number, as the
    interpreter finds the lines: a line feed inside a literal begins no line,
    and a comment (from REM, in any case) runs to the line's end."""
    lines = {}
    start = 0
    i = 0
    n = len(text)
    while start < n:
        # The line's end: the first line feed outside a literal and a comment.
        i = start
        in_literal = False
        while i < n:
            c = text[i]
            if in_literal:
                if c == 0x22:
                    in_literal = False
            elif c == 0x22:
                in_literal = True
            elif c == 0x0A:
                break
            elif text[i:i + 3].lower() == b"rem":
                j = text.find(b"\n", i)
                i = n if j < 0 else j
                break
            i += 1
        line = text[start:i]
        m = re.match(rb" *(\d{1,5})(?!\d)", line)
        if m:
            lines.setdefault(int(m.group(1)), escaped(line))
        start = i + 1
    return lines


def describe(slot):
    """One line on what a slot holds."""
    status, text = check(slot)
    if status != INTACT:
        return REASONS[status]
    first = escaped(text.split(b"\n", 1)[0]) if text else ""
    return f"the program slot is intact: {len(text)} bytes, CRC 0x{crc_of(slot):08x}, first line \"{first}\""
