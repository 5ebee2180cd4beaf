"""Facts of the firmware and the host tools, read from their C++ headers, so
that the Python tools keep no copy of a constant: the slot's format
(qx_lib/program_slot.h), the exit statuses (tools/host/exit_status.h) and
the interpreter's error names (tessel/tessel.h).

The headers lie beside the tools as in the source tree (make install puts
them so under share/tessel). A header this cannot read is a fault of the
tools, and says so at once.
"""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_CONSTANT = re.compile(r"inline constexpr [\w:]+ (\w+) = ([0-9xXa-fA-F* ]+?)u?;")
_ENUMERATOR = re.compile(r"^\s*(\w+) = (-?\d+),", re.M)


def _header(path):
    full = os.path.join(ROOT, path)
    try:
        with open(full) as f:
            return f.read()
    except OSError as e:
        raise SystemExit(f"tessel tools: cannot read {full}, which they take their constants from: {e.strerror}")


def _value(expression):
    product = 1
    for factor in expression.split("*"):
        product *= int(factor.strip(), 0)
    return product


def constants(path, prefix):
    """NAME -> value of the header's integer constants whose names begin with
    prefix, the prefix taken off (products like 16 * 1024 worked out)."""
    found = {name[len(prefix):]: _value(v) for name, v in _CONSTANT.findall(_header(path)) if name.startswith(prefix)}
    if not found:
        raise SystemExit(f"tessel tools: no constant {prefix}... in {path}")
    return found


def enumerators(path, prefix):
    """NAME -> value of the enumerators whose names begin with prefix."""
    found = {n[len(prefix):]: int(v) for n, v in _ENUMERATOR.findall(_header(path)) if n.startswith(prefix)}
    if not found:
        raise SystemExit(f"tessel tools: no enumerator {prefix}... in {path}")
    return found


def string_table(path, name):
    """The strings of the array name's initialiser."""
    m = re.search(rf"{name}\[\] = \{{(.*?)\}};", _header(path), re.S)
    if not m:
        raise SystemExit(f"tessel tools: no table {name} in {path}")
    return tuple(re.findall(r'"([^"]*)"', m.group(1)))
