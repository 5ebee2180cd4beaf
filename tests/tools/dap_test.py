"""tessel-dap, the debug adapter: sessions driven through the debug adapter
protocol's messages, its stops held to tessel-run --trace and its output and
exit status to tessel-run's.

Run by CTest as dap_test.py BUILD_DIR TEST, or --list to name the tests."""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, WAIT  # noqa: E402
import script_support  # noqa: E402

BUILD = None  # set from the command line

# GOSUB in GOSUB, a FOR loop around them, a string variable.
NESTED = ('10 a$ = "hi"\n'
          '20 for i = 1 to 2\n'
          '30 gosub 100\n'
          '40 next i\n'
          '50 print "done"\n'
          '60 end\n'
          '100 n = n + i\n'
          '110 gosub 200\n'
          '120 return\n'
          '200 print n\n'
          '210 return\n')


class Adapter(script_support.DapClient):
    """The shared client, with this suite's questions of a stop."""

    def __init__(self, tool=None, env=None):
        super().__init__([tool or os.path.join(BUILD, "tessel-dap")], env)

    def stopped_line(self):
        """The line the run stopped at, by the top frame's name, and why; or
        None and "exited" when the run ended instead."""
        stop = self.event("stopped", "exited")
        if stop["event"] == "exited":
            self.events.insert(0, stop)
            return None, "exited"
        stop = stop["body"]
        frames = self.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]
        return int(frames[0]["name"].split()[-1]), stop["reason"]

    def values(self, name):
        scopes = self.request("scopes", {"frameId": 0})["body"]["scopes"]
        [ref] = [s["variablesReference"] for s in scopes if s["name"] == name]
        return {v["name"]: v["value"] for v in self.request("variables", {"variablesReference": ref})["body"]["variables"]}

    def close(self):
        self.request("disconnect")
        self.process.stdin.close()
        status = self.process.wait(WAIT)
        self.process.stdout.close()
        return status


class DapTest(script_support.ProgramFiles):
    def adapter(self, tool=None, env=None):
        a = Adapter(tool, env)
        self.addCleanup(self.end, a)
        return a

    @staticmethod
    def end(a):
        if a.process.poll() is None:
            a.process.kill()
            a.process.wait()
        a.close_pipes()


class AgainstTheRunner(DapTest):
    def test_each_step_is_a_line_the_trace_gives_output_and_status_as_tessel_run(self):
        examples = sorted(glob.glob(os.path.join(ROOT, "examples", "*.bas")))
        self.assertTrue(examples)
        for program in examples:
            with self.subTest(program=os.path.basename(program)):
                run = subprocess.run([os.path.join(BUILD, "tessel-run"), "--trace", "--max-lines", "5000", program],
                                     capture_output=True, timeout=WAIT)
                trace = [int(x) for x in run.stderr.decode().splitlines() if re.fullmatch(r"\d+", x)]
                a = self.adapter()
                a.launch(program, stopOnEntry=True, maxLines=5000)
                stops = []
                while True:
                    line, reason = a.stopped_line()
                    if reason in ("exception", "exited"):
                        break
                    self.assertIn(reason, ["entry", "step"])
                    stops.append(line)
                    self.assertTrue(a.request("stepIn", {"threadId": 1})["success"])
                if reason == "exception":
                    self.assertTrue(a.request("continue", {"threadId": 1})["success"])
                self.assertEqual(stops, trace)
                self.assertEqual(a.event("exited")["body"]["exitCode"], run.returncode)
                a.event("terminated")
                self.assertEqual(a.output(), run.stdout.decode("utf-8", "replace").replace("\r\n", "\n"))
                self.assertEqual(a.close(), 0)



class Sessions(DapTest):
    def test_breakpoint_in_a_gosub_in_a_gosub_frames_variables_over_and_out(self):
        program = self.file("nested.bas", NESTED.encode())
        a = self.adapter()
        _, placed = a.launch(program, breakpoints=[10])
        self.assertEqual(placed, [{"verified": True, "line": 10}])
        self.assertEqual(a.stopped_line(), (200, "breakpoint"))
        frames = a.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]
        self.assertEqual([(f["name"], f["line"]) for f in frames],
                         [("line 200", 10), ("GOSUB in line 110", 8), ("GOSUB in line 30", 3)])
        self.assertEqual(frames[0]["source"]["path"], program)
        numbers = a.values("Numbers")
        self.assertEqual((numbers["i"], numbers["n"], numbers["z"]), ("1", "1", "0"))
        self.assertEqual(a.values("Strings")["a$"], '"hi"')
        self.assertEqual(a.values("FOR loops"), {"FOR i": "to 2 step 1, back to line 30"})
        self.assertEqual(a.values("GOSUB stack"), {"1": "GOSUB in line 30, returns to line 40",
                                                   "2": "GOSUB in line 110, returns to line 120"})
        self.assertEqual(a.values("Run")["line"], "200")
        self.assertEqual(a.request("evaluate", {"expression": "N"})["body"]["result"], "1")
        self.assertEqual(a.request("evaluate", {"expression": "a$"})["body"]["result"], '"hi"')
        refused = a.request("evaluate", {"expression": "n + 1"})
        self.assertFalse(refused["success"])
        self.assertIn("only a variable's name", refused["message"])
        # Out to the line after each GOSUB; over line 40's NEXT, then over a
        # GOSUB that meets the breakpoint on its way.
        for command, where in [("stepOut", (120, "step")), ("stepOut", (40, "step")), ("next", (30, "step")),
                               ("next", (200, "breakpoint"))]:
            self.assertTrue(a.request(command, {"threadId": 1})["success"], command)
            self.assertEqual(a.stopped_line(), where, command)
        self.assertEqual(a.values("Numbers")["n"], "3")
        a.request("setBreakpoints", {"source": {"path": program}, "breakpoints": []})
        self.assertTrue(a.request("stepOut", {"threadId": 1})["success"])
        self.assertEqual(a.stopped_line(), (120, "step"))
        self.assertTrue(a.request("next", {"threadId": 1})["success"])
        self.assertEqual(a.stopped_line(), (40, "step"))
        self.assertTrue(a.request("continue", {"threadId": 1})["success"])
        self.assertEqual(a.event("exited")["body"]["exitCode"], 0)
        a.event("terminated")
        run = subprocess.run([os.path.join(BUILD, "tessel-run"), program], capture_output=True, timeout=WAIT)
        self.assertEqual(a.output(), run.stdout.decode().replace("\r\n", "\n"))
        self.assertFalse(a.request("stackTrace", {"threadId": 1})["success"])
        self.assertEqual(a.close(), 0)

    def test_breakpoints_land_on_the_next_line_or_nowhere(self):
        program = self.file("p.bas", NESTED.encode())
        a = self.adapter()
        _, placed = a.launch(program, breakpoints=[3, 11, 12, 40])
        self.assertEqual(placed[:2], [{"verified": True, "line": 3}, {"verified": True, "line": 11}])
        for b in placed[2:]:
            self.assertFalse(b["verified"])
        other = a.request("setBreakpoints", {"source": {"path": self.file("other.bas", b"10 end\n")},
                                             "breakpoints": [{"line": 1}]})["body"]["breakpoints"]
        self.assertFalse(other[0]["verified"])
        self.assertIn("not the program launched", other[0]["message"])
        self.assertEqual(a.stopped_line(), (30, "breakpoint"))
        self.assertEqual(a.close(), 0)

    def test_a_breakpoint_on_a_row_inside_a_line_moves_to_the_next_line(self):
        # A line feed in a literal starts no line.
        program = self.file("literal.bas", b'10 print "a\nb"\n20 end\n')
        a = self.adapter()
        _, placed = a.launch(program, breakpoints=[2])
        self.assertEqual(placed, [{"verified": True, "line": 3, "message": "moved to line 20, the next line"}])
        self.assertEqual(a.stopped_line(), (20, "breakpoint"))
        self.assertEqual(a.close(), 0)

    def test_a_failing_line_stops_with_its_error_then_exits_with_its_code(self):
        program = self.file("fails.bas", b'10 a = 7\n20 print "x"\n30 print 1 +\n40 end\n')
        run = subprocess.run([os.path.join(BUILD, "tessel-run"), program], capture_output=True, timeout=WAIT)
        a = self.adapter()
        a.launch(program)
        stop = a.event("stopped")["body"]
        self.assertEqual(stop["reason"], "exception")
        self.assertEqual(stop["description"], "TESSEL_UNEXPECTED_TOKEN")
        self.assertEqual("tessel-run: " + program + ": " + stop["text"] + "\n",
                         re.sub(r":\d+:\d+: ", ": ", run.stderr.decode(), count=1))
        self.assertEqual(a.values("Numbers")["a"], "7")
        self.assertEqual(a.values("Run")["outcome"], "TESSEL_UNEXPECTED_TOKEN")
        self.assertTrue(a.request("continue", {"threadId": 1})["success"])
        self.assertEqual(a.event("exited")["body"]["exitCode"], run.returncode)
        self.assertEqual(a.output(), run.stdout.decode().replace("\r\n", "\n"))
        self.assertEqual(a.close(), 0)

    def test_output_is_decoded_as_the_page_decodes_it(self):
        # UTF-8, a byte that is none as U+FFFD, a CR LF as one line end.
        program = self.file("bytes.bas", b'10 print "\xc3\xa9 \xff\xe2\x82"\n20 print "\r"\n')
        a = self.adapter()
        a.launch(program)
        a.event("exited")
        run = subprocess.run([os.path.join(BUILD, "tessel-run"), program], capture_output=True, timeout=WAIT)
        self.assertEqual(a.output(), run.stdout.decode("utf-8", "replace").replace("\r\n", "\n"))
        self.assertIn("\u00e9 \ufffd", a.output())
        self.assertEqual(a.close(), 0)

    def test_max_lines_ends_the_run_as_tessel_run_does(self):
        a = self.adapter()
        a.launch(self.file("loop.bas", b"10 goto 10\n"), maxLines=100)
        self.assertEqual(a.event("exited")["body"]["exitCode"], 11)
        self.assertEqual(a.close(), 0)


class OutOfOrder(DapTest):
    def test_requests_out_of_their_order_are_refused_and_the_session_goes_on(self):
        a = self.adapter()
        early = a.request("threads")
        self.assertFalse(early["success"])
        self.assertIn("before initialize", early["message"])
        self.assertTrue(a.request("initialize", {"adapterID": "tessel"})["success"])
        self.assertFalse(a.request("initialize", {})["success"])
        for command in ["stackTrace", "next", "variables"]:
            self.assertFalse(a.request(command, {"threadId": 1})["success"], command)
        # The remote targets' arguments, refused before anything starts.
        program = self.file("p.bas", b"10 end\n")
        for arguments, said in [({"target": "nowhere"}, "target takes host, emulator or board"),
                                ({"target": "board", "image": "fw.elf"}, "takes arguments.remote"),
                                ({"target": "board", "remote": "localhost:3333"}, "arguments.image"),
                                ({"target": "host", "image": "fw.elf"}, "for the emulator and board"),
                                ({"target": "emulator", "remote": "localhost:3333"}, "for the board target"),
                                ({"target": "board", "image": "fw.elf", "remote": "localhost:3333 -x"}, "host:port"),
                                ({"target": "board", "image": "fw.elf", "remote": "localhost:70000"}, "host:port"),
                                ({"target": "board", "image": "fw.elf", "remote": "-x:1"}, "host:port")]:
            refused = a.request("launch", {"program": program, **arguments})
            self.assertFalse(refused["success"], arguments)
            self.assertIn(said, refused["message"], arguments)
        missing = a.request("launch", {"program": os.path.join(self.dir.name, "none.bas")})
        self.assertFalse(missing["success"])
        said = a.event("output")["body"]
        self.assertEqual(said["category"], "stderr")
        self.assertIn("none.bas", said["output"])
        self.assertFalse(a.request("launch", {"program": 5})["success"])
        self.assertTrue(a.request("threads")["success"])
        self.assertEqual(a.close(), 0)

    def test_a_step_while_running_is_refused_pause_stops_disconnect_ends(self):
        a = self.adapter()
        a.launch(self.file("loop.bas", b"10 goto 20\n20 goto 10\n"))
        refused = a.request("next", {"threadId": 1})
        self.assertFalse(refused["success"])
        self.assertIn("pause it first", refused["message"])
        self.assertTrue(a.request("pause", {"threadId": 1})["success"])
        line, reason = a.stopped_line()
        self.assertIn(line, (10, 20))
        self.assertEqual(reason, "pause")
        self.assertTrue(a.request("continue", {"threadId": 1})["success"])
        self.assertEqual(a.close(), 0)  # while it runs


class Installed(DapTest):
    def test_an_installed_adapter_bakes_into_the_image_installed_beside_it(self):
        # Laid out as make install lays it out, with what stands for the image
        # not one: the launch names the installed image, not the checkout's.
        prefix = os.path.join(self.dir.name, "prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        firmware = os.path.join(prefix, "share", "tessel", "firmware")
        os.makedirs(firmware)
        tool = os.path.join(prefix, "bin", "tessel-dap")
        shutil.copy(os.path.join(BUILD, "tessel-dap"), tool)
        self.file(os.path.join(firmware, "tessel_fw.elf"), b"no image")
        env = {k: v for k, v in os.environ.items() if k != "TESSEL_FIRMWARE_BUILD"}
        a = self.adapter(tool, env)
        a.launch(self.file("p.bas", b"10 end\n"), target="emulator")
        said = a.event("output")["body"]["output"]
        self.assertEqual(said.split(": ")[1], os.path.join(firmware, "tessel_fw.elf"), said)
        self.assertTrue(said.rstrip().endswith("(status 16)"), said)


class Malformed(DapTest):
    BODIES = [
        (b"{not json", "no valid JSON"),
        (b"[1, 2]", "a message is a JSON object"),
        (b'{"type": "request", "command": "threads"}', "\"seq\""),
        (b'{"seq": 3, "type": "event", "event": "x"}', "is a request"),
        (b'{"seq": 3, "type": "request", "command": 4}', "\"command\""),
        (b'{"seq": 3, "type": "request", "command": "threads", "arguments": [1]}', "\"arguments\""),
        (b'{"seq": 3, "type": "request", "command": "attach"}', "no request"),
        
    ]

    def test_each_malformed_message_is_refused_and_the_next_is_answered(self):
        a = self.adapter()
        a.request("initialize", {})
        for body, said in self.BODIES:
            with self.subTest(body=body[:40]):
                a.send_body(body)
                answer = a.receive()
                self.assertEqual(answer["type"], "response")
                self.assertFalse(answer["success"])
                self.assertIn(said, answer["message"])
                self.assertTrue(a.request("threads")["success"])

    def test_what_the_language_server_refuses_as_unreadable_is_refused_here_once(self):
        # The framing and the bodies tessel-lsp answers with a parse error:
        # one module reads both, so each gets one refusal here too.
        import lsp_test
        rows = [(name, data) for name, data, expected in lsp_test.MALFORMED if expected == [(None, lsp_test.PARSE)]]
        self.assertGreater(len(rows), 10)
        a = self.adapter()
        a.request("initialize", {})
        for name, data in rows:
            with self.subTest(name):
                a.send_raw(data)
                a.seq += 1
                a.send_body(json.dumps({"seq": a.seq, "type": "request", "command": "threads"}).encode())
                before = []
                while True:
                    m = a.receive()
                    if m["type"] == "response" and m["request_seq"] == a.seq:
                        break
                    before.append(m)
                self.assertTrue(m["success"])
                self.assertEqual([(m["request_seq"], m["success"]) for m in before], [(0, False)])
                self.assertTrue(before[0]["message"])
        self.assertEqual(a.close(), 0)

if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
