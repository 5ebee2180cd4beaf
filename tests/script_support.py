"""What the Python test scripts under tests/ share: the checkout's root, the
board tools' modules on the path, the bound on waits, a folder for a test's
files, a reader of the framed messages tessel-lsp and tessel-dap send, and
the scripts' command line, which CMake lists one test a method
(cmake/python_tests.cmake).

A script finds this module with the one line
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
and ends with script_support.main(sys.modules[__name__])."""
import json
import os
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The tests import the board tools' modules (exit_status, program_slot, ...)
# as the installed tools do, from the folder they stand in.
sys.path.insert(0, os.path.join(ROOT, "tools"))

# A bound on any wait for a tool, a server or the emulator: only a fault
# reaches it; a passing test waits on what was done, never on this.
WAIT = 600


def wait_until(condition, bound=WAIT):
    """Polls condition until it holds (True) or the bound passes (False)."""
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def read_framed(stream, who):
    """The next message a language server or debug adapter sent on stream (a
    Content-Length header, a blank line, the JSON body). EOFError, naming
    who, when the stream ends first."""
    length = None
    while True:
        line = stream.readline()
        if not line:
            raise EOFError(f"{who} ended")
        line = line.strip()
        if not line:
            break
        name, _, value = line.partition(b":")
        if name.lower() == b"content-length":
            length = int(value)
    return json.loads(stream.read(length))


class ProgramFiles(unittest.TestCase):
    """A test with a folder of its own for the files it writes, removed after
    it."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def file(self, name, data):
        """Writes data to the file NAME of the folder and gives its path: of
        bytes for a name of bytes, which may be any bytes a file name holds."""
        folder = self.dir.name.encode() if isinstance(name, bytes) else self.dir.name
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


def test_ids(module):
    """Class.method of every test in the module, in the order they stand."""
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    ids, stack = [], [suite]
    while stack:
        item = stack.pop()
        if isinstance(item, unittest.TestSuite):
            stack.extend(reversed(list(item)))
        else:
            ids.append(".".join(item.id().split(".")[-2:]))
    return ids


def main(module):
    """The scripts' command line: --list names the tests; else the first
    argument is the build folder (the module's BUILD) and the rest goes to
    unittest."""
    if sys.argv[1:] == ["--list"]:
        print("\n".join(test_ids(module)))
        sys.exit(0)
    module.BUILD = os.path.abspath(sys.argv.pop(1))
    # The tools under test take their constants from this build's facts.
    facts = os.path.join(module.BUILD, "tessel_facts.json")
    if os.path.exists(facts):
        os.environ["TESSEL_FACTS"] = facts
    unittest.main(module=module)
