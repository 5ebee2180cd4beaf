"""Facts of the firmware and the host tools, from the file the build writes
(tessel_facts.json, by tools/host/tool_facts.cpp, which reads them from the
C++ headers): the slot's format and statuses, the exit statuses, the
interpreter's error names and nesting bound, and the firmware's status
record. The Python tools keep no copy of any of them.

The file is looked for in order: where TESSEL_FACTS names it; beside these
tools (make install puts it there); in the source tree's firmware build,
then its host build. A tool that finds none says so and stops.
"""
import json
import sys
import os

HERE = os.path.dirname(os.path.abspath(__file__))
# The status of a tool that cannot start (EXIT_EMULATOR, "the emulator, the
# probe or the build failed"): the one status kept here, since without the
# facts there is no other to take, and 1 (what a bare SystemExit gives) is a
# program's.
CANNOT_START = 13
ROOT = os.path.dirname(HERE)
NAME = "tessel_facts.json"
_facts = None
_facts_path = None


def _places():
    if os.environ.get("TESSEL_FACTS"):
        yield os.environ["TESSEL_FACTS"]
    yield os.path.join(HERE, NAME)
    for build in ("firmware", "host"):
        yield os.path.join(ROOT, "build", build, NAME)


def facts():
    """The facts, read once."""
    global _facts, _facts_path
    if _facts is None:
        for path in _places():
            try:
                with open(path) as f:
                    _facts = json.load(f)
                _facts_path = path
                break
            except FileNotFoundError:
                continue
            except (OSError, ValueError) as e:
                _stop(f"tessel tools: cannot read {path}, which they take their constants from: {e}")
        else:
            _stop(f"tessel tools: no {NAME}, which the build writes: build the project first (make build)")
    return _facts


def found_at():
    """The path of the facts file read, for the tools of the same build
    (tessel-bake lies in its folder, or in its host-tools)."""
    facts()
    return _facts_path


def state_address(symbols, field):
    """Where a field of the firmware's status record (failed, line,
    slot_status) lies, given the image's symbols (name -> (address, size))."""
    state = section("state")
    return symbols[state["symbol"]][0] + state["offsets"][field]


def _stop(message):
    print(message, file=sys.stderr)
    raise SystemExit(CANNOT_START)


def section(name):
    """One part of the facts ("slot", "exit", ...)."""
    try:
        return facts()[name]
    except KeyError:
        _stop(f"tessel tools: the facts file has no {name!r}: it is older than these tools")


def main(argv):
    """For the shell scripts: "openocd" prints openocd's configuration
    arguments one a line; "flash" prints the board's name, how it is flashed
    (openocd or dfu) and its DFU device (- for none); "slot" prints the
    slot's address and size in hex."""
    if argv == ["openocd"]:
        print("\n".join(section("openocd")))
    elif argv == ["flash"]:
        words = section("board_words")
        print(words["NAME"], words["FLASH"], words["DFU_DEVICE"] or "-")
    elif argv == ["slot"]:
        slot = section("slot")
        print(f"{slot['ADDRESS']:#010x} {slot['SIZE']:#x}")
    else:
        print("usage: build_facts.py openocd|flash|slot", file=sys.stderr)
        return section("exit")["USAGE"]
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
