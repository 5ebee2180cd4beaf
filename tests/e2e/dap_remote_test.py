#!/usr/bin/env python3
"""tessel-dap on the emulated board and on a board's gdb server: one session
script on the host and on the emulator giving the same answers, the board
target attached to a running image through the emulator's gdb stub, the
remote targets' bad input, and nothing left behind however a session ends.

Usage: dap_remote_test.py BUILD_DIR [unittest arguments] (the firmware build)
"""
import os
import signal
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import WAIT, gone, wait_until  # noqa: E402
import script_support  # noqa: E402
import build_facts  # noqa: E402
from qemu_session import console_device, serial_args, symbols  # noqa: E402

BUILD = None  # set from the command line

# A GOSUB from the main line whose target makes one of its own, in a FOR loop.
PROGRAM = ('10 a$ = "hi"\n'
           '20 for i = 1 to 2\n'
           '30 gosub 100\n'
           '40 next i\n'
           '50 print "done"; a$\n'
           '60 end\n'
           '100 n = n + i\n'
           '110 gosub 200\n'
           '120 return\n'
           '200 print n\n'
           '210 return\n')

# A line that records an error inside a GOSUB.
FAILING = ('10 print "before"\n'
           '20 gosub 100\n'
           '30 end\n'
           '100 a = 1 +\n'
           '110 return\n')

# A board's program that never ends, for an attach to its run.
ENDLESS = ('10 n = n + 1\n'
           '20 gosub 100\n'
           '30 goto 10\n'
           '100 print n\n'
           '110 return\n')


def dap():
    return os.path.join(BUILD, "host-tools", "tessel-dap")


def children_of(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


class Adapter(script_support.DapClient):
    """The shared client on the firmware build's images, with what a stop
    shows on any target, and its end."""

    def __init__(self, env=None):
        super().__init__([dap()], {**os.environ, "TESSEL_FIRMWARE_BUILD": BUILD, **(env or {})})

    def view(self):
        """What a stop shows: its reason, the frames, every scope's variables."""
        stop = self.event("stopped", "exited")
        if stop["event"] == "exited":
            return {"exited": stop["body"]["exitCode"]}
        frames = self.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]
        scopes = self.request("scopes", {"frameId": 0})["body"]["scopes"]
        seen = {"reason": stop["body"]["reason"], "frames": [(f["name"], f["line"]) for f in frames]}
        for scope in scopes:
            listed = self.request("variables", {"variablesReference": scope["variablesReference"]})
            seen[scope["name"]] = {v["name"]: v["value"] for v in listed["body"]["variables"]}
        seen["n"] = self.request("evaluate", {"expression": "n"})["body"]["result"]
        return seen

    def end(self):
        """Ends the session as a client's end of the pipe does (a kill would
        leave the emulator the adapter started: that is the adapter's to
        end); a kill only for an adapter that does not end then."""
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.close_pipes()


class RemoteTest(script_support.ProgramFiles):
    def adapter(self, env=None):
        a = Adapter(env)
        self.addCleanup(a.end)
        return a

    def image(self, text, name="p"):
        """An image of the build with text baked in (tessel-bake --image)."""
        program = self.file(f"{name}.bas", text.encode())
        out = os.path.join(self.dir.name, f"{name}.elf")
        subprocess.run([os.path.join(BUILD, "host-tools", "tessel-bake"), "--image", os.path.join(BUILD, "tessel_fw.elf"),
                        program, "-o", out], check=True, timeout=WAIT)
        return program, out


def session(a, program, **arguments):
    """The script every target runs: a breakpoint on a GOSUB's target, its
    view, over the GOSUB it makes, out of it, and on to the end."""
    _, placed = a.launch(program, breakpoints=[7], **arguments)
    seen = [placed, a.view()]
    for command in ["next", "next", "stepOut", "continue", "continue", "continue"]:
        if "exited" in seen[-1]:
            break
        a.request(command, {"threadId": 1})
        seen.append(a.view())
    a.event("terminated")
    seen.append(a.output())
    return seen


class Layout(unittest.TestCase):
    def test_the_facts_name_the_images_tables_at_their_sizes_and_its_functions(self):
        debug = build_facts.section("debug")
        table = symbols(os.path.join(BUILD, "tessel_fw.elf"))
        for name in ["numbers", "strings", "gosubs", "gosub_depth", "loops", "loop_depth"]:
            with self.subTest(name):
                entry = debug[name]
                self.assertIn(entry["symbol"], table)
                self.assertEqual(table[entry["symbol"]][1], entry["count"] * entry["size"])
        for name in [debug["line_start"], debug["idle"], *debug["inside_line"]]:
            self.assertIn(name, table)


class SameAnswers(RemoteTest):
    def test_one_session_on_the_host_on_the_emulator_and_on_a_prebuilt_image(self):
        program = self.file("p.bas", PROGRAM.encode())
        host = session(self.adapter(), program, target="host")
        # The script's answers, which the other targets must give exactly.
        self.assertEqual(host[0], [{"verified": True, "line": 7}])
        self.assertEqual(host[1]["reason"], "breakpoint")
        self.assertEqual(host[1]["frames"], [("line 100", 7), ("GOSUB in line 30", 3)])
        self.assertEqual(host[1]["FOR loops"], {"FOR i": "to 2 step 1, back to line 30"})
        self.assertEqual(host[1]["Strings"]["a$"], '"hi"')
        self.assertEqual(host[1]["Numbers"]["n"], "0")
        self.assertEqual(host[2]["frames"], [("line 110", 8), ("GOSUB in line 30", 3)])
        self.assertEqual(host[2]["Numbers"]["n"], "1")
        # Over line 110's GOSUB, which prints.
        self.assertEqual((host[3]["reason"], host[3]["frames"]), ("step", [("line 120", 9), ("GOSUB in line 30", 3)]))
        self.assertEqual(host[3]["GOSUB stack"], {"1": "GOSUB in line 30, returns to line 40"})
        self.assertEqual(host[4]["frames"], [("line 40", 4)])
        self.assertEqual((host[5]["reason"], host[5]["n"]), ("breakpoint", "1"))
        self.assertEqual(host[5]["FOR loops"], {"FOR i": "to 2 step 1, back to line 30"})
        self.assertEqual(host[6], {"exited": 0})
        self.assertEqual(host[7], "1\n3\ndonehi\n")
        self.assertEqual(session(self.adapter(), program, target="emulator"), host)
        _, image = self.image(PROGRAM)
        self.assertEqual(session(self.adapter(), program, target="emulator", image=image), host)

    def test_a_failing_line_stops_and_exits_alike(self):
        program = self.file("f.bas", FAILING.encode())
        seen = {}
        for target in ["host", "emulator"]:
            a = self.adapter()
            a.launch(program, target=target)
            stop = a.view()
            a.request("continue", {"threadId": 1})
            seen[target] = (stop, a.event("exited")["body"]["exitCode"], a.output(), a.output("stderr"))
        self.assertEqual(seen["host"][0]["reason"], "exception")
        self.assertEqual(seen["host"][0]["frames"], [("line 100", 4), ("GOSUB in line 20", 2)])
        self.assertEqual(seen["host"][1], 2)
        self.assertEqual(seen["emulator"], seen["host"])

    def test_a_breakpoint_on_the_first_line_stops_before_it_runs(self):
        # A resume runs a line before it can stop: the first line's
        # breakpoint is asked for before the run begins, on every target.
        program = self.file("p.bas", PROGRAM.encode())
        seen = {}
        for target in ["host", "emulator"]:
            a = self.adapter()
            a.launch(program, breakpoints=[1], target=target)
            stop = a.view()
            a.request("continue", {"threadId": 1})
            seen[target] = (stop, a.view())
            a.request("disconnect")
        self.assertEqual(seen["host"][0]["reason"], "breakpoint")
        self.assertEqual(seen["host"][0]["frames"], [("line 10", 1)])
        self.assertEqual(seen["host"][0]["Strings"]["a$"], '""')
        self.assertEqual(seen["emulator"], seen["host"])

    def test_step_in_stops_at_each_line_the_emulator_runs(self):
        # The statement after an IF's THEN or ELSE is no line of its own.
        branches = ('10 for i = 1 to 3\n'
                    '20 if i = 2 then print "two" else if i = 3 then a = i else print "one"\n'
                    '30 next i\n'
                    '40 print a\n')
        for text, first, status in [(PROGRAM, ["line 10", "line 20", "line 30"], 11),
                                    (branches, ["line 10", "line 20", "line 30", "line 20"], 0)]:
            program = self.file("p.bas", text.encode())
            lines = {}
            for target in ["host", "emulator"]:
                a = self.adapter()
                a.launch(program, target=target, stopOnEntry=True, maxLines=12)
                stops = []
                while True:
                    stop = a.event("stopped", "exited")
                    if stop["event"] == "exited":
                        stops.append(stop["body"]["exitCode"])
                        break
                    frames = a.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]
                    stops.append(frames[0]["name"])
                    a.request("stepIn", {"threadId": 1})
                lines[target] = (stops, a.output())
            self.assertEqual(lines["host"][0][:len(first)], first)
            self.assertEqual(lines["host"][0][-1], status)
            self.assertEqual(lines["emulator"], lines["host"])


class WhileItRuns(RemoteTest):
    def test_pause_stops_the_emulator_at_a_line_and_a_step_while_it_runs_is_refused(self):
        program = self.file("e.bas", ENDLESS.encode())
        a = self.adapter()
        a.launch(program, target="emulator")
        # Running: it has printed.
        self.assertEqual(a.event("output")["body"]["category"], "stdout")
        refused = a.request("next", {"threadId": 1})
        self.assertFalse(refused["success"])
        self.assertIn("pause it first", refused["message"])
        self.assertTrue(a.request("pause", {"threadId": 1})["success"])
        paused = a.view()
        self.assertEqual(paused["reason"], "pause")
        self.assertIn(paused["frames"][0][0], ["line 10", "line 20", "line 30", "line 100", "line 110"])
        a.request("stepIn", {"threadId": 1})
        self.assertEqual(a.view()["reason"], "step")
        self.assertTrue(a.request("disconnect")["success"])


class Emulated:
    """The image running in the emulator from reset, its gdb stub on a port
    of its own: a board as a debug probe shows one. A thread reads its
    console all along (a full console stalls the emulator, its stub too)."""

    def __init__(self, image):
        stub = socket.socket()
        stub.bind(("127.0.0.1", 0))
        stub.listen(1)
        self.port = stub.getsockname()[1]
        self.console, theirs = socket.socketpair()
        index, _ = console_device()
        self.process = subprocess.Popen(
            ["qemu-system-arm", "-M", "netduinoplus2", "-display", "none", "-monitor", "none", "-nodefaults",
             "-chardev", f"socket,id=console,fd={theirs.fileno()}",
             "-chardev", f"socket,id=stub,fd={stub.fileno()},server=on,wait=off,nodelay=on", "-gdb", "chardev:stub",
             *serial_args(index, "chardev:console"), "-kernel", image],
            pass_fds=(theirs.fileno(), stub.fileno()), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        theirs.close()
        stub.close()
        self.received = b""
        self.newlines = 0  # counted as they come: the bytes grow fast
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            chunk = self.console.recv(4096)
            with self.changed:
                if not chunk:
                    self.received += b"<end>"
                self.received += chunk
                self.newlines += chunk.count(b"\n")
                self.changed.notify_all()
            if not chunk:
                return

    def lines(self):
        with self.changed:
            return self.newlines

    def lines_past(self, held):
        """Waits until the console holds more than held lines."""
        with self.changed:
            return self.changed.wait_for(lambda: self.newlines > held or self.received.endswith(b"<end>"),
                                         WAIT) and self.newlines > held

    def read_until(self, condition):
        """Waits until condition(the console's bytes so far) holds."""
        with self.changed:
            return self.changed.wait_for(lambda: condition(self.received) or self.received.endswith(b"<end>"),
                                         WAIT) and condition(self.received)

    def close(self):
        self.process.kill()
        self.process.wait()
        self.reader.join(WAIT)
        self.console.close()


class Board(RemoteTest):
    def test_attach_to_a_running_image_step_and_let_it_run_on(self):
        program, image = self.image(ENDLESS)
        board = Emulated(image)
        self.addCleanup(board.close)
        # It runs before the session: its GOSUBs print a count.
        self.assertTrue(board.read_until(lambda b: b.count(b"\n") >= 3))
        a = self.adapter()
        _, placed = a.launch(program, breakpoints=[4], target="board", remote=f"127.0.0.1:{board.port}",
                             image=image)
        self.assertEqual(placed, [{"verified": True, "line": 4}])
        self.assertIn("does not pass through", a.output("console"))
        first = a.view()
        self.assertEqual(first["reason"], "breakpoint")
        self.assertEqual([name for name, _ in first["frames"]], ["line 100", "GOSUB in line 20"])
        count = int(first["n"])
        self.assertGreater(count, 3)
        a.request("stepOut", {"threadId": 1})
        out = a.view()
        self.assertEqual((out["reason"], out["frames"]), ("step", [("line 30", 3)]))
        a.request("continue", {"threadId": 1})
        again = a.view()
        self.assertEqual((again["reason"], int(again["n"])), ("breakpoint", count + 1))
        self.assertEqual(a.request("disconnect")["success"], True)
        a.process.stdin.close()
        self.assertEqual(a.process.wait(WAIT), 0)
        # Let go, the board prints on past the count it was held at.
        held = board.lines()
        self.assertTrue(board.lines_past(held + 3))
        self.assertIsNone(board.process.poll())

    def test_a_board_stopped_in_its_idle_loop_has_ended(self):
        program, image = self.image('10 print "x"\n')
        board = Emulated(image)
        self.addCleanup(board.close)
        self.assertTrue(board.read_until(lambda b: b"x\r\n" in b))
        a = self.adapter()
        a.launch(program, target="board", remote=f"127.0.0.1:{board.port}", image=image)
        self.assertEqual(a.event("exited")["body"]["exitCode"], 0)


    def test_a_board_that_holds_another_program_is_refused(self):
        _, image = self.image(ENDLESS)
        other = self.file("other.bas", b'10 print "other"\n')
        board = Emulated(image)
        self.addCleanup(board.close)
        a = self.adapter()
        answer, _ = a.launch(other, target="board", remote=f"127.0.0.1:{board.port}", image=image)
        self.assertFalse(answer["success"])
        self.assertIn("holds another program", answer["message"])
        self.assertTrue(a.output("stderr").endswith("(status 16)\n"), a.output("stderr"))
        # Let go as it was found: it prints on.
        held = board.lines()
        self.assertTrue(board.lines_past(held + 3))


class BadInput(RemoteTest):
    def refused(self, program, env=None, **arguments):
        """The launch's error answer and the one stderr line said before it."""
        a = self.adapter(env)
        answer, _ = a.launch(program, **arguments)
        self.assertFalse(answer["success"], arguments)
        said = a.output("stderr")
        self.assertEqual(said.count("\n"), 1, said)
        self.assertTrue(a.request("threads")["success"])
        self.assertEqual(children_of(a.process.pid), [])
        return answer["message"], said

    def test_each_is_one_line_with_its_status_and_an_error_answer(self):
        program, image = self.image(PROGRAM)
        other, other_image = self.image('10 print "other"\n', "other")
        dead = socket.socket()
        dead.bind(("127.0.0.1", 0))
        dead_port = dead.getsockname()[1]
        dead.close()  # nothing listens there now
        not_elf = self.file("fw.bin", b"\0" * 64)
        cases = [
            ("no gdb", {"GDB": os.path.join(self.dir.name, "no-gdb")}, {"target": "emulator"}, "no-gdb", 13),
            ("no emulator", {"QEMU": os.path.join(self.dir.name, "no-qemu")}, {"target": "emulator"}, "no-qemu", 13),
            ("dead server", None, {"target": "board", "remote": f"127.0.0.1:{dead_port}", "image": image},
             "cannot be reached", 13),
            ("missing image", None, {"target": "emulator", "image": os.path.join(self.dir.name, "none.elf")},
             "none.elf", 8),
            ("no .elf", None, {"target": "emulator", "image": not_elf}, "fw.bin", 16),
            ("another program", None, {"target": "emulator", "image": other_image}, "another program", 16),
            ("no build image", {"TESSEL_FIRMWARE_BUILD": self.dir.name}, {"target": "emulator"}, "tessel_fw.elf", 8),
        ]
        for name, env, arguments, words, status in cases:
            with self.subTest(name):
                message, said = self.refused(program, env, **arguments)
                self.assertIn(words, message)
                self.assertTrue(said.endswith(f"(status {status})\n"), said)


class NothingLeft(RemoteTest):
    def at_a_stop(self, env=None):
        """A session on the emulator held at a breakpoint, and the emulator
        and gdb it started."""
        program = self.file("p.bas", PROGRAM.encode())
        a = self.adapter({"TMPDIR": self.dir.name, **(env or {})})
        a.launch(program, breakpoints=[7], target="emulator")
        self.assertEqual(a.event("stopped")["body"]["reason"], "breakpoint")
        started = children_of(a.process.pid)
        self.assertEqual(len(started), 2)
        return a, started

    def assert_all_gone(self, a, started, status):
        self.assertEqual(a.process.wait(WAIT), status)
        for pid in started:
            self.assertTrue(wait_until(lambda: gone(pid)), pid)
        self.assertEqual([f for f in os.listdir(self.dir.name) if f.startswith("tessel-dap-")], [])

    def test_after_disconnect(self):
        a, started = self.at_a_stop()
        self.assertTrue(a.request("disconnect")["success"])
        self.assert_all_gone(a, started, 0)

    def test_after_the_end_of_its_input(self):
        a, started = self.at_a_stop()
        a.process.stdin.close()
        self.assert_all_gone(a, started, 0)

    def test_after_a_signal(self):
        for number in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            with self.subTest(signal.Signals(number).name):
                a, started = self.at_a_stop()
                a.process.send_signal(number)
                self.assert_all_gone(a, started, 128 + number)

    def test_after_a_signal_while_it_runs(self):
        a, started = self.at_a_stop()
        # On from the breakpoint, with none left: the signal comes while
        # the emulator runs lines, or after the end.
        a.request("setBreakpoints", {"source": {"path": self.file("p.bas", PROGRAM.encode())}, "breakpoints": []})
        a.request("continue", {"threadId": 1})
        a.process.send_signal(signal.SIGTERM)
        self.assert_all_gone(a, started, 128 + signal.SIGTERM)

    def test_after_a_kill(self):
        # SIGKILL gives the adapter no say: the emulator and gdb end with it
        # all the same. (Its temporary folder is left: nothing can remove it.)
        a, started = self.at_a_stop()
        a.process.kill()
        self.assertEqual(a.process.wait(WAIT), -signal.SIGKILL)
        for pid in started:
            self.assertTrue(wait_until(lambda: gone(pid)), pid)


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
