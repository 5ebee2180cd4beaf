"""The program slot of an image, as the host glue reads it (qx_lib/program_slot.h
gives the format; its constants come through the facts file the build
writes): the text of a slot that the glue's check (on the board) or
tessel-bake --verify (of an image) found intact, which tessel-run quotes in
the tools' reports; these tools check no slot themselves. The constants are
attributes: program_slot.ADDRESS, SIZE,
MAGIC, HEADER_SIZE, TEXT_MAX, READ_SIZE, the statuses (INTACT, ...) and
REASONS."""
import struct

import build_facts

# Why a slot is not intact, by status name.
_REASONS = {
    "NOT_CHECKED": "the firmware has not checked the program slot yet: it has not started",
    "ERASED": "the program slot is erased: no program was ever written to it",
    "WRONG_FORMAT": "the program slot holds no program of this format (its magic word or version is another)",
    "TOO_LONG": "the program slot's length is over {TEXT_MAX} bytes",
    "BAD_CRC": "the program slot's text does not match its CRC",
    "BAD_BYTE": "the program slot's text holds a NUL or a 0x01 byte, which no program text may hold",
}


def __getattr__(name):
    # Read when first asked for, so that a module can be imported before
    # the build has written the facts.
    slot = build_facts.section("slot")
    statuses = build_facts.section("slot_status")
    if name in slot:
        return slot[name]
    if name in statuses:
        return statuses[name]
    if name == "READ_SIZE":  # the header and the longest text: what a tool reads of a board's slot
        return slot["HEADER_SIZE"] + slot["TEXT_MAX"]
    if name == "REASONS":
        return {statuses[k]: v.format(**slot) for k, v in _REASONS.items()}
    raise AttributeError(name)


def text_of(slot):
    """The text of a slot found intact: as long as its header says, up to the
    most a slot holds and the bytes there are (what the tools hand on is
    loaded, and so checked, by tessel-run)."""
    f = build_facts.section("slot")
    if len(slot) < f["HEADER_SIZE"]:
        return b""
    length = min(struct.unpack_from("<I", slot, 4)[0], f["TEXT_MAX"])
    return slot[f["HEADER_SIZE"]:f["HEADER_SIZE"] + length]


def crc_of(slot):
    return struct.unpack_from("<I", slot, 8)[0] if len(slot) >= build_facts.section("slot")["HEADER_SIZE"] else 0


def describe(status, slot):
    """One line on what a slot holds, given its status (the glue's check, or
    tessel-bake's)."""
    if status != build_facts.section("slot_status")["INTACT"]:
        return __getattr__("REASONS").get(status, f"the program slot's check failed ({status})")
    return f"the program slot is intact: {len(text_of(slot))} bytes, CRC 0x{crc_of(slot):08x}"
