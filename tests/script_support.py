"""What the Python test scripts under tests/ share: the checkout's root, the
board tools' modules on the path, the bound on waits, a folder for a test's
files, whether a process has ended, a reader of the framed messages
tessel-lsp and tessel-dap send, a client of tessel-dap, and the scripts'
command line, which CMake lists one test a method
(cmake/python_tests.cmake).

A script finds this module with the one line
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
and ends with script_support.main(sys.modules[__name__])."""
import json
import os
import subprocess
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


def board_folders(source=ROOT):
    """The boards: each folder of source's board/ that holds a board.h."""
    return sorted(name for name in os.listdir(os.path.join(source, "board"))
                  if os.path.isfile(os.path.join(source, "board", name, "board.h")))


def cache_value(folder, name):
    """A variable of the CMake build folder's cache (None where it has none)."""
    with open(os.path.join(folder, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def gone(pid):
    """Whether the process pid has ended: there is none, or a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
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


class DapClient:
    """A client of tessel-dap over its standard input and output: requests
    sent in turn, each answer awaited, the events that come meanwhile kept in
    order. A test's own questions go in a subclass."""

    def __init__(self, command, env=None):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        self.seq = 0
        self.events = []  # every event received and not yet taken, in order

    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send_body(self, body):
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def receive(self):
        message = read_framed(self.process.stdout, "the adapter")
        if message["type"] == "event":
            self.events.append(message)
        return message

    def request(self, command, arguments=None):
        """The answer to a new request; the events before it are kept."""
        self.seq += 1
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        self.send_body(json.dumps(message).encode())
        return self.answer(self.seq)

    def answer(self, seq):
        while True:
            message = self.receive()
            if message["type"] == "response" and message["request_seq"] == seq:
                return message

    def event(self, *names):
        """The next event of one of the names (one received already first),
        taken out of the events kept."""
        while True:
            for i, e in enumerate(self.events):
                if e["event"] in names:
                    return self.events.pop(i)
            self.receive()

    def launch(self, program, breakpoints=(), **arguments):
        """A session started as a client starts one: the launch's answer and
        the breakpoints as placed, or the refused answer and None."""
        assert self.request("initialize", {"adapterID": "tessel"})["success"]
        answer = self.request("launch", {"program": program, **arguments})
        if not answer["success"]:
            return answer, None
        self.event("initialized")
        placed = self.request("setBreakpoints", {"source": {"path": program},
                                                 "breakpoints": [{"line": r} for r in breakpoints]})
        assert self.request("configurationDone")["success"]
        return answer, placed["body"]["breakpoints"]

    def output(self, category="stdout"):
        """What the output events of the category said, joined."""
        return "".join(e["body"]["output"] for e in self.events
                       if e["event"] == "output" and e["body"]["category"] == category)

    def close_pipes(self):
        for pipe in (self.process.stdin, self.process.stdout):
            if not pipe.closed:
                pipe.close()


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
