#!/usr/bin/env python3
"""The host tools from outside: tessel-run's bytes, messages and exit
statuses, tessel-bake's refusals, and the examples.

Usage: runner_test.py BUILD_DIR [unittest arguments]; --list names the tests.
"""
import json
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, ProgramFiles  # noqa: E402
import script_support  # noqa: E402
import exit_status  # noqa: E402
import program_slot  # noqa: E402
import run_report  # noqa: E402

BUILD = None  # set from the command line
EXAMPLES = os.path.join(ROOT, "examples")
# The examples that end on an error, with their status and report.
EXAMPLE_ERRORS = {"overflow": (5, "TESSEL_OVERFLOW (5) in line 50: 50 a$ = a$ + a$")}


def tool(name):
    return os.path.join(BUILD, name)


def run(args, stdin=b""):
    return subprocess.run(args, input=stdin, capture_output=True, timeout=60)


class Runner(ProgramFiles):
    def run_program(self, data, *options):
        return run([tool("tessel-run"), *options, self.file("p.bas", data)])

    def test_clean_end(self):
        r = self.run_program(b"10 for i = 1 to 3\n20 print i;\n30 next i\n40 print\n50 end\n")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"123\r\n", b""))

    def test_pre_pass_failure(self):
        r = self.run_program(b"10 print 1\n20 print X\n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertIn(b": TESSEL_PREPARSE_ERR (1) in line 20: 20 print X", r.stderr)

    def test_missing_jump_target(self):
        r = self.run_program(b"10 print 1\n20 goto 99\n30 end\n")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.endswith(b": TESSEL_PREPARSE_ERR (1) in line 20: 20 goto 99 (GOTO 99: no line 99)\n"),
                        r.stderr)

    def test_repeated_jump_target_names_both_rows(self):
        r = self.run_program(b"10 goto 30\n30 print 1\n30 end\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"line number 30 stands here and on row 2, and a jump goes to it", r.stderr)

    def test_the_line_named_is_the_one_whose_statement_failed(self):
        for program, report in ((b'40 print "four" +\n50 print "five"\n',
                                 b'in line 40: 40 print "four" + (PRINT took "+" for the line\'s end, and the next '
                                 b'line\'s number should stand here, found the line\'s end: PRINT joins no literal with '
                                 b'"+", write ";" between the items)\n'),
                                (b"20 print 7 < 345\n30 end\n",
                                 b"in line 20: 20 print 7 < 345 (PRINT took \"<\" for the line's end, and the next "
                                 b"line's number should stand here, found the number 345: PRINT takes no comparison, "
                                 b"which stands only in IF)\n"),
                                (b"10 a = 1\n\n30 print a\n", b"after line 10, in row 2 (an empty line, where a run "
                                                                 b"stops: every line begins with its number)\n")):
            with self.subTest(program=program):
                r = self.run_program(program)
                self.assertEqual(r.returncode, 2)
                self.assertTrue(r.stderr.endswith(report), r.stderr)

    def test_a_fault_on_a_row_the_run_names_by_the_line_before_is_quoted_there(self):
        # The run names the last line number it read; the line it names ran
        # fine, and the report quotes the row at fault instead.
        cases = (
            (b"10 print 1\n0 goto 99\n", 1, b"TESSEL_PREPARSE_ERR (1) after line 10, in row 2: 0 goto 99 (GOTO 99: "
                                            b"no line 99)\n"),
            (b"10 print 1\n123456 print 2\n", 1, b"TESSEL_PREPARSE_ERR (1) after line 10, in row 2: 123456 print 2 (a "
                                                b"number of 6 digits: numbers take at most five)\n"),
            (b"10 print 1\nprint 2\n", 2, b"TESSEL_UNEXPECTED_TOKEN (2) after line 10, in row 2: print 2 (a line without "
                                         b"a line number, where a run stops)\n"),
            (b"\n", 2, b"TESSEL_UNEXPECTED_TOKEN (2) in row 1 (an empty line, where a run stops: every line begins with "
                      b"its number)\n"),
            # On the named line's own row (a leading blank too), as before.
            (b"10 print 1\n 20 goto 99\n", 1, b"TESSEL_PREPARSE_ERR (1) in line 20: 20 goto 99 (GOTO 99: no line 99)\n"),
        )
        for program, status, report in cases:
            with self.subTest(program=program):
                r = self.run_program(program)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(r.stderr.endswith(b": " + report), r.stderr)

    def test_the_report_names_the_spot_where_the_run_recorded_its_error_and_why(self):
        cases = (
            # An untaken branch that could not run as written is not where the run failed.
            (b"10 if 0 then prnt 1\n\n20 end\n", 2, b"2:1: TESSEL_UNEXPECTED_TOKEN (2) after line 10, in row 2 (an empty "
                                                 b"line, where a run stops: every line begins with its number)"),
            # Line 20 ran fine: the RETURN of the row numbered 0 failed.
            (b'10 gosub 30\n20 print "x"\n0 return\n30 return\n', 2,
             b"3:9: TESSEL_UNEXPECTED_TOKEN (2) after line 20, in row 3: 0 return (RETURN with no GOSUB held)"),
            # The ELSE's RETURN failed, not the "+" of the branch no run takes.
            (b"10 gosub 30\n20 if 0 then print 1 + else return\n30 return\n", 2,
             b"2:35: TESSEL_UNEXPECTED_TOKEN (2) in line 20: 20 if 0 then print 1 + else return (RETURN with no GOSUB "
             b"held)"),
            (b"10 if 1 then gosub 10\n", 5,
             b"1:22: TESSEL_OVERFLOW (5) in line 10: 10 if 1 then gosub 10 (an 11th GOSUB: 10 at most)"),
            # Held once the line feed is read: the spot is where the next line begins.
            (b"10 gosub 20\n20 gosub 10\n30 end\n", 5,
             b"2:1: TESSEL_OVERFLOW (5) in line 10: 10 gosub 20 (an 11th GOSUB: 10 at most)"),
            (b"10 for a = 1 to 2\n20 for b = 1 to 2\n30 for c = 1 to 2\n40 for d = 1 to 2\n50 for e = 1 to 2\n60 end\n", 5,
             b"6:1: TESSEL_OVERFLOW (5) in line 50: 50 for e = 1 to 2 (a 5th FOR loop: 4 at most)"),
            (b"10 a = ((((((((((1))))))))))\n", 5,
             b"1:16: TESSEL_OVERFLOW (5) in line 10: 10 a = ((((((((((1)))))))))) (nested deeper than 8 levels, "
             b"parentheses, ABS, RIGHT$ and IF counted together)"),
            # The last error of a statement stands, and its spot with it.
            (b'10 a$ = right$("abc" 0)\n', 4, b'1:23: TESSEL_INVALID_DATA (4) in line 10: 10 a$ = right$("abc" 0) '
                                             b"(RIGHT$'s count is under 1: it takes a count of 1 or more)"),
            (b'10 print right$("a")\n', 4, b'1:20: TESSEL_INVALID_DATA (4) in line 10: 10 print right$("a") '
                                          b"(RIGHT$'s count is under 1: it takes a count of 1 or more)"),
            (b"10 for = 1 to 3\n", 4, b"1:12: TESSEL_INVALID_DATA (4) in line 10: 10 for = 1 to 3 (FOR with no variable: "
                                    b"a loop counts in one of the variables a to z)"),
            (b'10 a$ = right$("abc", 0) + 5\n', 2,
             b'1:28: TESSEL_UNEXPECTED_TOKEN (2) in line 10: 10 a$ = right$("abc", 0) + 5 (expected a string after "+", '
             b"found the number 5: strings and numbers do not mix)"),
            (b"10 for i = 1 2\n", 2, b"1:14: TESSEL_UNEXPECTED_TOKEN (2) in line 10: 10 for i = 1 2 (expected \"to\" "
                                   b"after the start value, found the number 2)"),
            (b"10 if 1 then 20\n20 end\n", 3, b"1:14: TESSEL_INVALID_KEYWORD (3) in line 10: 10 if 1 then 20 (\"then 20\" "
                                            b"jumps nowhere: write \"then goto 20\")"),
            # The last line without its line feed: the spot is the end of its row.
            (b"10 print 1 +", 2, b"1:13: TESSEL_UNEXPECTED_TOKEN (2) in line 10: 10 print 1 + (expected a number, a "
                               b"variable, \"(\" or \"abs\" after \"+\", found the end of the text)"),
            (b"10 rem x", 2, b"1:9: TESSEL_UNEXPECTED_TOKEN (2) in line 10: 10 rem x (the text ends with no line feed "
                           b"after the last line, which a run needs here)"),
            # The pre-pass's last pass reads to the end: the table names the spot.
            (b"10 print 1\n20 goto 99\n30 end\n", 1, b"2:9: TESSEL_PREPARSE_ERR (1) in line 20: 20 goto 99 (GOTO 99: no "
                                                 b"line 99)"),
            (b"10 goto 30\n30 print 1\n30 end\n", 1,
             b"3:1: TESSEL_PREPARSE_ERR (1) in line 30: 30 end (line number 30 stands here and on row 2, and a jump "
             b"goes to it: the jump could not tell the lines apart, number them apart)"),
            (b'10 print 1\nrem "\n20 end\n', 1,
             b'2:5: TESSEL_PREPARSE_ERR (1) after line 10, in row 2: rem " (the pre-pass reads a row without a line '
             b"number token by token, and cannot read past a literal with no closing quote)"),
        )
        for program, status, report in cases:
            with self.subTest(program=program):
                r = self.run_program(program)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stderr, b"tessel-run: " + self.file("p.bas", program).encode() + b":" + report +
                                 b"\n")

    def test_reports_escape_control_and_non_ascii_bytes(self):
        r = self.run_program(b'10 a$ = "\xe9" +\n')
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.endswith(b'in line 10: 10 a$ = "\\xE9" + (expected a string after "+", found the '
                                          b'line\'s end)\n'), r.stderr)
        r = self.run_program(b"10 print 1\r 2\n")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.endswith(b"in line 10: 10 print 1\\r 2 (a carriage return with no line feed after "
                                          b"it)\n"), r.stderr)

    def test_run_time_error(self):
        r = self.run_program(b"10 print \"a\"\n20 b = 1 +\n30 print \"never\"\n")
        self.assertEqual((r.returncode, r.stdout), (2, b"a\r\n"))
        self.assertEqual(r.stderr.count(b"\n"), 1, "one line")
        self.assertTrue(r.stderr.endswith(b":2:11: TESSEL_UNEXPECTED_TOKEN (2) in line 20: 20 b = 1 + (expected a "
                                          b"number, a variable, \"(\" or \"abs\" after \"+\", found the line's end)\n"),
                        r.stderr)

    def test_never_ending_program_stops_at_the_line_limit(self):
        r = self.run_program(b"10 print 12345\n20 goto 10\n", "--max-lines", "7")
        self.assertEqual(r.returncode, exit_status.LINE_LIMIT)
        self.assertEqual(r.stdout, b"12345\r\n" * 4)
        self.assertIn(b"stopped after 7 lines (--max-lines)", r.stderr)

    def test_line_limit_not_reached_is_a_clean_end(self):
        r = self.run_program(b"10 print 1\n20 end\n", "--max-lines", "2")
        self.assertEqual((r.returncode, r.stdout), (0, b"1\r\n"))

    def test_crlf_file_runs_as_lf(self):
        lf = self.run_program(b"10 print \"x\"\n20 print 2\n")
        crlf = self.run_program(b"10 print \"x\"\r\n20 print 2\r\n")
        self.assertEqual((crlf.returncode, crlf.stdout), (lf.returncode, lf.stdout))
        self.assertEqual(crlf.stdout, b"x\r\n2\r\n")

    def test_lone_carriage_return_stays_and_is_refused_by_the_pre_pass(self):
        r = self.run_program(b"10 print 1\r 2\n")
        self.assertEqual(r.returncode, 1)

    def test_trace_names_each_executed_line(self):
        r = self.run_program(b"10 gosub 30\n20 end\n30 return\n", "--trace")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr.split(), [b"10", b"30", b"20"])

    def test_standard_input(self):
        r = run([tool("tessel-run"), "-"], stdin=b"10 print 7\n")
        self.assertEqual((r.returncode, r.stdout), (0, b"7\r\n"))

    def test_largest_program_fits(self):
        text = b"10 print 1\n" + b"20 rem " + b"x" * (1023 - 11 - 8) + b"\n"
        self.assertEqual(len(text), 1023)
        r = self.run_program(text)
        self.assertEqual((r.returncode, r.stdout), (0, b"1\r\n"))


class CloseAfterAnInterrupt(unittest.TestCase):
    """The emulator runner's session ends its emulator even after an
    interrupt that fell inside Popen.poll(), between the lock it takes and
    its try: that lock stays taken, and Popen.wait() would block for ever."""

    PROGRAM = """
import subprocess, sys
sys.path.insert(0, sys.argv[1])
import qemu_session
session = qemu_session.QemuSession.__new__(qemu_session.QemuSession)
session.proc = subprocess.Popen(["sleep", "600"], stderr=subprocess.PIPE)
session.serial = session.qmp = session._reader = session.dir = None
session.proc._waitpid_lock.acquire()  # what the interrupt left
session._close()
print(session.proc.returncode)
"""

    def test_close_kills_and_reaps_the_emulator(self):
        r = subprocess.run([sys.executable, "-c", self.PROGRAM, os.path.join(ROOT, "tools")], capture_output=True,
                           text=True, timeout=script_support.WAIT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), str(-15))  # ended by the terminate, and reaped


class Check(ProgramFiles):
    """tessel-run --check: the whole program checked, nothing run, compilers' diagnostics."""

    def check(self, data, *options, name="p.bas"):
        return run([tool("tessel-run"), "--check", *options, self.file(name, data)])

    def test_clean_program(self):
        r = self.check(b"10 for i = 1 to 3\n20 print i\n30 next i\n")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

    def test_finds_the_error_of_a_line_no_run_reaches_and_says_so(self):
        # Line 40 can never run, and could not as written: refused, with no
        # claim that a run records its error (status 18, not 2).
        r = self.check(b'10 print "one"\n20 goto 50\n40 print "four" +\n50 print "five"\n')
        self.assertEqual(r.returncode, exit_status.NOT_RUNNABLE)
        self.assertEqual(r.stdout, b"")
        lines = r.stderr.decode().split("\n")
        self.assertTrue(lines[0].endswith("p.bas:3:1: warning: line 40: no jump reaches this line, and the line "
                                          "before it never goes on to it [unreached-line]"), lines[0])
        self.assertTrue(lines[3].endswith('p.bas:3:17: error: line 40: PRINT joins no literal with "+": '
                                          'write ";" between the items (no run reaches this line, but it could '
                                          'not run as written)'), lines[3])
        self.assertEqual(lines[4:6], [' 3 | 40 print "four" +', "   |                 ^"])
        self.assertTrue(lines[-2].endswith("p.bas: 1 error, 1 warning"), lines[-2])

    PROGRAM = b'10 goto 20\n20 end\n20 end\n30 print "four" +\n'

    def test_json_gives_every_diagnostic_with_its_place(self):
        r = self.check(self.PROGRAM, "--format=json", name="j.bas")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"")
        report = json.loads(r.stdout)
        self.assertEqual({k: report[k] for k in ("status", "errors", "warnings")},
                         {"status": 1, "errors": 2, "warnings": 1})
        self.assertTrue(report["file"].endswith("j.bas"))
        first = report["diagnostics"][0]
        self.assertEqual({k: first[k] for k in ("severity", "rule", "code", "line", "row", "column", "end_column")},
                         {"severity": "error", "rule": "TESSEL_PREPARSE_ERR", "code": 1, "line": 20, "row": 3,
                          "column": 1, "end_column": 3})
        self.assertEqual(first["related"], [{"message": "line number 20 stands here too", "row": 2, "column": 1}])
        self.assertEqual([d["rule"] for d in report["diagnostics"]],
                         ["TESSEL_PREPARSE_ERR", "unreached-line", "TESSEL_UNEXPECTED_TOKEN"])
        self.assertEqual([d["name"] for d in report["diagnostics"]], [None, "unreached-line", None])

    def test_sarif_has_what_sarif_2_1_0_requires(self):
        r = self.check(self.PROGRAM, "--format=sarif", name="s.bas")
        self.assertEqual(r.returncode, 1)
        log = json.loads(r.stdout)
        self.assertEqual(log["version"], "2.1.0")
        self.assertIn("sarif-schema-2.1.0", log["$schema"])
        [run_] = log["runs"]
        driver = run_["tool"]["driver"]
        self.assertTrue(driver["name"])
        rule_ids = [rule["id"] for rule in driver["rules"]]
        self.assertEqual(len(rule_ids), len(set(rule_ids)))
        self.assertEqual(len(run_["results"]), 3)
        for result in run_["results"]:
            self.assertTrue(result["message"]["text"])
            self.assertIn(result["level"], ("none", "note", "warning", "error"))
            self.assertEqual(rule_ids[result["ruleIndex"]], result["ruleId"])
            for location in result["locations"] + result.get("relatedLocations", []):
                physical = location["physicalLocation"]
                self.assertTrue(physical["artifactLocation"]["uri"].startswith("file:///"))
                region = physical["region"]
                self.assertGreaterEqual(region["startLine"], 1)
                self.assertGreaterEqual(region["startColumn"], 1)
                self.assertGreater(region["endColumn"], region["startColumn"])
        self.assertEqual(run_["results"][0]["relatedLocations"][0]["physicalLocation"]["region"]["startLine"], 2)

    def test_notes_ranges_and_a_gutter_in_the_gcc_form(self):
        lines = self.check(self.PROGRAM).stderr.decode().split("\n")
        self.assertTrue(lines[0].endswith("p.bas:3:1: error: line number 20 stands here and on row 2, and a jump "
                                          "goes to it: the jump could not tell the lines apart (number them apart)"))
        self.assertEqual(lines[1:3], [" 3 | 20 end", "   | ^~"])
        self.assertTrue(lines[3].endswith("p.bas:2:1: note: line number 20 stands here too"), lines[3])

    def test_color_always_never_and_auto(self):
        always = self.check(self.PROGRAM, "--color=always").stderr
        self.assertIn(b"\033[1;31merror: ", always)
        self.assertIn(b"\033[1;36mnote: ", always)
        for options in ((), ("--color=never",), ("--color=auto",)):
            self.assertNotIn(b"\033[", self.check(self.PROGRAM, *options).stderr, options)
        # auto colours on a terminal, unless NO_COLOR is set.
        import pty
        path = self.file("t.bas", self.PROGRAM)
        for no_color, coloured in (("", True), ("1", False)):
            main, side = pty.openpty()
            env = dict(os.environ, NO_COLOR=no_color)
            done = subprocess.run([tool("tessel-run"), "--check", path], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=side, env=env)
            os.close(side)
            got = b""
            while True:
                try:
                    chunk = os.read(main, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                got += chunk
            os.close(main)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(b"\033[" in got, coloured, (no_color, got[:200]))

    def test_format_and_color_refused_elsewhere_or_unknown(self):
        for options in (("--format=xml", "--check"), ("--color=blue", "--check"), ("--format=json",)):
            r = run([tool("tessel-run"), *options, self.file("u.bas", b"10 end\n")])
            self.assertEqual(r.returncode, exit_status.USAGE, options)

    def test_status_is_the_code_of_the_first_error(self):
        for data, status in ((b"10 5\n20 a = 1 +\n", 3), (b"10 a = 1 +\n20 5\n", 2),
                             (b"10 a = 1 +\n20 goto 99\n", 1), (b"10 end\n20 a = 1 +\n", 18),
                             # Any jump's target counts as reached, even one from a
                             # line no run reaches.
                             (b"10 end\n20 a = 1 +\n30 goto 40\n40 a = 2 +\n", 2),
                             (b"10 goto 30\n20 a = 1 +\n30 b = 2 +\n", 2)):
            with self.subTest(data=data):
                self.assertEqual(self.check(data).returncode, status)

    def test_warnings_leave_the_status_unless_werror(self):
        r = self.check(b"10 next i\n")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"p.bas:1:9: warning: line 10: NEXT i, but no FOR before it sets i", r.stderr)
        self.assertEqual(self.check(b"10 next i\n", "--werror").returncode, exit_status.WARNINGS)
        self.assertEqual(self.check(b"10 next i\n20 a = 1 +\n", "--werror").returncode, 2)

    def test_crlf_file_has_the_same_rows_and_columns(self):
        lf = self.check(b"10 print 1\n20 a = (1\n")
        crlf = self.check(b"10 print 1\r\n20 a = (1\r\n")
        self.assertEqual(lf.stderr, crlf.stderr)
        self.assertIn(b"p.bas:2:10: error:", lf.stderr)

    def test_fixits_follow_their_diagnostic_as_gcc_writes_them(self):
        # A CR LF file: the columns of the loaded text are the file's bytes.
        program = b'10 print "\xc3\xa9" + "b"\r\n20 if 1 then 40\r\n30 print A\r\n40 end\r\n'
        path = self.file('q"\\.bas', program)
        r = run([tool("tessel-run"), "--check", "--fixits", path])
        quoted = path.replace("\\", "\\\\").replace('"', '\\"')
        lines = r.stderr.decode().split("\n")
        fixits = [i for i, line in enumerate(lines) if line.startswith("fix-it:")]
        self.assertEqual([lines[i] for i in fixits], [
            'fix-it:"%s":{1:15-1:16}:";"' % quoted,
            'fix-it:"%s":{2:14-2:14}:"goto "' % quoted,
            'fix-it:"%s":{3:10-3:11}:"a"' % quoted,
        ])
        # Each right after its diagnostic's caret; the rest as without --fixits.
        for i in fixits:
            self.assertIn("^", lines[i - 1])
        without = run([tool("tessel-run"), "--check", path])
        self.assertEqual("\n".join(l for l in lines if not l.startswith("fix-it:")), without.stderr.decode())
        self.assertEqual(r.returncode, without.returncode)

    def test_runs_nothing(self):
        r = self.check(b'10 print "x"\n')
        self.assertEqual((r.returncode, r.stdout), (0, b""))

    def test_usage(self):
        for args in (["--werror", "x.bas"], ["--check", "--trace", "x.bas"], ["--check", "--max-lines", "3", "x.bas"],
                     ["--fixits", "x.bas"]):
            with self.subTest(args=args):
                r = run([tool("tessel-run"), *args])
                self.assertEqual(r.returncode, exit_status.USAGE, r.stderr)


class RunnerBadInput(ProgramFiles):
    """Each kind of bad input: its own status, a message that says what is wrong."""

    def check(self, args, status, message, stdin=b""):
        r = run([tool("tessel-run"), *args], stdin=stdin)
        self.assertEqual(r.returncode, status, r.stderr)
        self.assertEqual(r.stdout, b"")
        self.assertRegex(r.stderr.decode(), message)

    def test_missing_file(self):
        self.check([os.path.join(self.dir.name, "none.bas")], exit_status.UNREADABLE, r"none\.bas: cannot be opened")

    def test_folder_instead_of_a_file(self):
        self.check([self.dir.name], exit_status.UNREADABLE, r"is a folder, not a file")

    def test_too_large(self):
        path = self.file("big.bas", b"10 rem " + b"y" * 1093 + b"\n")
        self.check([path], exit_status.TOO_LARGE, r"1101 bytes, 78 more than the 1023")

    def test_crlf_counts_after_the_carriage_returns_go(self):
        text = (b"10 rem " + b"z" * 1013 + b"\r\n")
        self.assertEqual(len(text), 1022)  # 1021 bytes once loaded
        r = run([tool("tessel-run"), self.file("crlf.bas", text)])
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_nul_byte(self):
        path = self.file("nul.bas", b"10 print 1\n20 a\x00 = 1\n")
        # Named at its spot in the compilers' form, so that an editor links to it.
        self.check([path], exit_status.BAD_BYTE, r"nul\.bas:2:5: a NUL byte, which no program text may hold")

    def test_marker_byte(self):
        path = self.file("one.bas", b"10 \x01print 1\n")
        self.check([path], exit_status.BAD_BYTE, r"one\.bas:1:4: a 0x01 byte, which no program text may hold")

    def test_a_failed_read_is_no_empty_program(self):
        tessel_run = tool("tessel-run")
        for name, command, message in (
                ("closed standard input", f"{tessel_run} - <&-", "cannot be read: Bad file descriptor"),
                ("a folder as standard input", f"{tessel_run} - < {self.dir.name}", "cannot be read: Is a directory"),
                ("a file that fails to read", f"{tessel_run} /proc/self/mem", "cannot be read: Input/output error"),
                ("tessel-bake, closed standard input", f"{tool('tessel-bake')} - {self.dir.name}/x.inc <&-",
                 "cannot be read: Bad file descriptor")):
            with self.subTest(case=name):
                r = subprocess.run(["bash", "-c", command], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, exit_status.UNREADABLE, r.stderr)
                self.assertIn(message.encode(), r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "x.inc")))

    def test_an_endless_input_is_refused_unread(self):
        for command in (f"{tool('tessel-run')} /dev/zero", f"{tool('tessel-run')} - < /dev/zero",
                        f"yes | {tool('tessel-run')} -"):
            with self.subTest(command=command):
                # The peak memory of the children, in KiB: nothing near what
                # reading the input whole would take.
                measured = subprocess.run(
                    [sys.executable, "-c", "import resource, subprocess, sys; "
                     "r = subprocess.run(['bash', '-c', sys.argv[1]], capture_output=True); "
                     "sys.stdout.write(f'{r.returncode} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}\\n'); "
                     "sys.stdout.write(r.stderr.decode(errors='replace'))", command],
                    capture_output=True, text=True, timeout=60)
                first, _, said = measured.stdout.partition("\n")
                status, peak = map(int, first.split())
                self.assertEqual(status, exit_status.TOO_LARGE, said)
                self.assertIn("holds more than 2046 bytes, far more than the 1023", said)
                self.assertLess(peak, 400_000)

    def test_output_that_cannot_be_written_is_a_failure(self):
        path = self.file("ok.bas", b"10 print 1\n")
        for name, redirect, message in (("a full device", "> /dev/full", "No space left on device"),
                                        ("closed standard output", ">&-", "Bad file descriptor")):
            with self.subTest(case=name):
                r = subprocess.run(["bash", "-c", f"{tool('tessel-run')} {path} {redirect}"], capture_output=True,
                                   timeout=30)
                self.assertEqual(r.returncode, exit_status.UNWRITABLE, r.stderr)
                self.assertIn(f"cannot write standard output: {message}".encode(), r.stderr)

    def test_usage_errors(self):
        for args in ([], ["--max-lines"], ["--max-lines", "0", "x.bas"], ["--max-lines", "-3", "x.bas"],
                     ["--bogus", "x.bas"], ["a.bas", "b.bas"]):
            with self.subTest(args=args):
                self.check(args, exit_status.USAGE, r"tessel-run: .*\n\(tessel-run --help tells more\)")

    def test_help_explains_the_statuses(self):
        r = run([tool("tessel-run"), "--help"])
        self.assertEqual(r.returncode, 0)
        for line in (b"--max-lines N", b"--trace", b"11      --max-lines stopped the run",
                     b"9       the program is larger"):
            self.assertIn(line, r.stdout)


class Bake(ProgramFiles):
    """tessel-bake, which the build runs: what the board would refuse never reaches it."""

    def bake(self, data):
        src = self.file("prog.bas", data)
        out = os.path.join(self.dir.name, "out.inc")
        lines = os.path.join(self.dir.name, "out.lines")
        return run([tool("tessel-bake"), src, out, lines]), out, lines

    def test_refuses_a_program_that_does_not_fit(self):
        r, out, _ = self.bake(b"10 rem " + b"q" * 1100 + b"\n")
        self.assertEqual(r.returncode, exit_status.TOO_LARGE)
        self.assertRegex(r.stderr.decode(), r"prog\.bas: the program is 1108 bytes, 85 more than")
        self.assertFalse(os.path.exists(out))

    def test_refuses_a_program_that_fails_the_pre_pass(self):
        r, out, _ = self.bake(b"10 print 1\n20 print X\n")
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(), r"prog\.bas:2:10: error: line 20: upper-case letters are not BASIC here: "
                                            r'write "x"\n 2 \| 20 print X\n   \|          \^\n')
        self.assertRegex(r.stderr.decode(), r"prog\.bas: not baked: 1 error that a run of it would record\n$")
        self.assertFalse(os.path.exists(out))

    def test_refuses_a_program_the_check_rejects(self):
        r, out, _ = self.bake(b'10 print "one"\n40 print "four" +\n50 print "five"\n')
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"prog.bas:2:17: error: line 40:", r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_writes_the_warnings_and_bakes(self):
        r, out, _ = self.bake(b"10 next i\n")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"prog.bas:1:9: warning: line 10: NEXT i, but no FOR before it sets i", r.stderr)
        self.assertTrue(os.path.exists(out))

    def test_same_diagnostics_as_the_check(self):
        data = b"10 gosub 50\n20 print 1 +\n30 next k\n"
        r, _, _ = self.bake(data)
        h = run([tool("tessel-run"), "--check", self.file("prog.bas", data)])
        self.assertEqual(r.returncode, h.returncode)
        self.assertEqual(r.stderr.rsplit(b"\n", 2)[0], h.stderr.rsplit(b"\n", 2)[0])

    def test_writes_the_slot_and_the_lines(self):
        text = b"10 print \"a\\\"\n20 print \"b\n30 c\"\n40 end\n"
        r, out, lines = self.bake(text.replace(b"\n", b"\r\n", 1))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(slot_of_inc(out), slot_bytes(text))
        with open(lines, encoding="utf-8") as f:
            rows = [row.split("\t", 1) for row in f.read().splitlines()]
        program = next(text for key, text in rows if key == "program")
        table = {int(key): text for key, text in rows if key.isdigit()}
        self.assertTrue(program.endswith("prog.bas"))
        # The line feed inside the literal starts no line: there is no line 30.
        self.assertEqual(table, {10: '10 print "a\\"', 20: '20 print "b', 40: "40 end"})
        with open(lines) as f:
            self.assertIn(f"crc\t0x{zlib.crc32(text):08x}\n", f.read())

    def test_every_byte_a_program_may_hold_compiles(self):
        # Bytes 0x02 to 0xFF but the line feed, in a comment (trigraphs among
        # them), and the quote and backslash in a literal.
        every = bytes(b for b in range(2, 256) if b != 0x0A)
        text = b"10 rem " + every + b"??= ??/ ??' ??( ??) ??! ??< ??> ??-\n20 print \"??-\\\"\n"
        r, out, _ = self.bake(text)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(slot_of_inc(out), slot_bytes(text))
        compiled = subprocess.run(["c++", "-std=c++20", "-trigraphs", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
                                   "-x", "c++", "-"], input=f'#include "{out}"\n'.encode(), capture_output=True)
        self.assertEqual(compiled.returncode, 0, compiled.stderr)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def slot_bytes(text):
    """The header and the text, as the glue checks them."""
    return struct.pack("<III", program_slot.MAGIC, len(text), zlib.crc32(text)) + text


def slot_of_inc(path):
    with open(path) as f:
        return bytes(int(h, 16) for h in re.findall(r"0x([0-9A-F]{2}),", f.read()))


class VersionAndInstall(unittest.TestCase):
    def test_the_tools_print_the_project_s_version(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"project\(tessel VERSION (\S+)", f.read()).group(1)
        for name in ("tessel-run", "tessel-bake"):
            with self.subTest(tool=name):
                r = run([tool(name), "--version"])
                self.assertEqual((r.returncode, r.stdout), (0, f"{name} {version}\n".encode()))

    def test_install_puts_the_tools_and_the_docs_under_the_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            r = run(["cmake", "--install", BUILD, "--prefix", prefix])
            self.assertEqual(r.returncode, 0, r.stderr)
            for path in ("bin/tessel-run", "bin/tessel-bake", "bin/tessel-renumber", "bin/tessel-lsp", "share/doc/tessel/language.md",
                         "share/doc/tessel/README.md", "share/tessel/examples/counting.bas"):
                self.assertTrue(os.path.exists(os.path.join(prefix, path)), path)
            ran = run([os.path.join(prefix, "bin", "tessel-run"), os.path.join(EXAMPLES, "counting.bas")])
            self.assertEqual(ran.returncode, 0, ran.stderr)
            # Every command answers --help with its usage, the emulator
            # runner and the status tool included.
            for name in ("tessel-run", "tessel-bake", "tessel-renumber", "tessel-lsp", "tessel-dap", "tessel-qemu-run",
                         "tessel-status"):
                helped = run([os.path.join(prefix, "bin", name), "--help"])
                self.assertEqual(helped.returncode, 0, helped.stderr)
                self.assertIn(b"usage:", helped.stdout)
            # They take their constants from the facts installed beside them,
            # with no checkout or build folder to fall back on.
            env = {k: v for k, v in os.environ.items() if k != "TESSEL_FACTS"}
            missing = os.path.join(prefix, "missing.bin")
            refused = subprocess.run([os.path.join(prefix, "bin", "tessel-qemu-run"), missing], capture_output=True,
                                     env=env, cwd=prefix)
            self.assertEqual(refused.returncode, exit_status.UNREADABLE, refused.stderr)
            self.assertIn(b"missing.bin", refused.stderr)


class BakeIntoAnImage(ProgramFiles):
    """tessel-bake --image: a prebuilt image with its slot rewritten, every
    other byte as it was."""

    PROGRAM = b"10 print \"baked\"\n20 end\n"

    def bake(self, image_name, image, program=PROGRAM, out_name=None):
        src = self.file("prog.bas", program)
        img = self.file(image_name, image)
        out = os.path.join(self.dir.name, out_name or "out" + os.path.splitext(image_name)[1])
        return run([tool("tessel-bake"), "--image", img, src, "-o", out]), out

    def whole_slot(self, program=PROGRAM):
        s = slot_bytes(program)
        return s + b"\xff" * (program_slot.SIZE - len(s))

    def test_bin_of_the_whole_image(self):
        image = whole_bin()
        r, out = self.bake("fw.bin", image)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            patched = f.read()
        self.assertEqual(patched[:0x4000], image[:0x4000])
        self.assertEqual(patched[0x4000:], self.whole_slot())
        # A slot that already holds a valid program is taken as well.
        r, _ = self.bake("again.bin", patched, out_name="again-out.bin")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_bin_of_the_slot_alone(self):
        r, out = self.bake("slot.bin", b"\xff" * program_slot.SIZE)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.whole_slot())

    def test_hex(self):
        image = whole_bin()
        r, out = self.bake("fw.hex", to_ihex(image, 0x08000000).encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out) as f:
            patched = from_ihex(f.read(), 0x08000000, 0x8000)
        self.assertEqual(patched[:0x4000], image[:0x4000])
        self.assertEqual(patched[0x4000:], self.whole_slot())

    def test_hex_rows_outside_the_slot_stay_as_they_were(self):
        text = to_ihex(whole_bin(), 0x08000000).lower().replace("\n", "\r\n")
        r, out = self.bake("fw.hex", text.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            rows = f.read().decode().split("\r\n")
        before = text.split("\r\n")
        self.assertEqual(len(rows), len(before))
        upper = 0
        for old, new in zip(before, rows):
            body = bytes.fromhex(old[1:]) if old else b""
            if body and body[3] == 4:
                upper = (body[4] << 8 | body[5]) << 16
            in_slot = bool(body) and body[3] == 0 and \
                program_slot.ADDRESS <= upper + (body[1] << 8 | body[2]) < program_slot.ADDRESS + program_slot.SIZE
            if not in_slot:
                self.assertEqual(new, old)

    def test_elf(self):
        r, out = self.bake("fw.elf", make_elf())
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            patched = f.read()
        self.assertEqual(len(patched), len(make_elf()))
        self.assertEqual(patched[:0x4000] + patched[0x8000:], make_elf()[:0x4000] + make_elf()[0x8000:])
        self.assertEqual(patched[0x4000:0x8000], self.whole_slot())

    def test_refuses_what_is_not_an_image_of_this_firmware(self):
        elf = make_elf()
        hex_text = to_ihex(whole_bin(), 0x08000000)
        rows = hex_text.splitlines(keepends=True)
        slot_row = next(i for i, row in enumerate(rows) if row.startswith(":10400000"))
        bad_sum = rows[1][:-3] + ("%02X" % ((int(rows[1][-3:-1], 16) + 1) & 0xFF)) + "\n"
        cases = {
            # ELF: every field that says where the slot is, checked.
            "the slot's offset over the code": (
                "fw.elf", patch(elf, SLOT_SH + 0x10, 0x1000), "has a segment at 0x8000000 made of the slot's bytes"),
            "the slot and its segment over the section table": (
                "fw.elf", patch(patch(elf, SLOT_SH + 0x10, 0x40C0), SLOT_PH + 0x04, 0x40C0),
                "inside the program slot"),
            "an earlier section renamed .program_slot": (
                "fw.elf", patch(elf, TEXT_SH, SLOT_NAME), "2 sections named .program_slot"),
            "the slot's segment written elsewhere": (
                "fw.elf", patch(elf, SLOT_PH + 0x0C, 0x08010000), "has a segment at 0x8010000 made of the slot's bytes"),
            "the slot's segment with another virtual address": (
                "fw.elf", patch(elf, SLOT_PH + 0x08, 0x20000000), "other than from its .program_slot section"),
            "the slot past the file's end": ("fw.elf", patch(elf, SLOT_SH + 0x10, 0x7000), "past the file's end"),
            "a NOBITS slot": ("fw.elf", patch(elf, SLOT_SH + 0x04, 8), "not the slot of this firmware"),
            "an ELF for the 386": ("fw.elf", patch(elf, 0x12, 3, 2), "for another machine than ARM"),
            "a relocatable ELF": ("fw.elf", patch(elf, 0x10, 1, 2), "not an executable"),
            "no program headers": ("fw.elf", patch(elf, 0x2C, 0, 2), "has no program headers"),
            "the section table cut off": ("fw.elf", elf[:-20], "section headers that do not fit the file"),
            # HEX
            "a wrong checksum": ("fw.hex", "".join(rows[:1] + [bad_sum] + rows[2:]).encode(), "checksum is wrong (row 2)"),
            "a slot row missing and another given twice": (
                "fw.hex", "".join(rows[:slot_row] + [rows[slot_row + 1]] + rows[slot_row + 1:]).encode(), "twice"),
            "a slot row missing": ("fw.hex", "".join(rows[:slot_row] + rows[slot_row + 1:]).encode(),
                                   "no data at 0x8004000"),
            "no end-of-file record": ("fw.hex", "".join(rows[:-1]).encode(), "no end-of-file record"),
            "records after the end": ("fw.hex", (hex_text + rows[1]).encode(), "after its end-of-file record"),
            # BIN
            "32 KiB of random bytes": ("fw.bin", random.Random(1).randbytes(0x8000), "vector table"),
            "an ELF named .bin": ("fw.bin", elf, "vector table"),
            "a 0x8001-byte file of noise": ("fw.bin", random.Random(2).randbytes(0x8001), "vector table"),
            "the code sector as a slot": ("slot.bin", whole_bin()[:0x4000], "no erased or valid program slot"),
            "a whole image with a damaged slot": (
                "fw.bin", whole_bin()[:0x4000] + b"\0" + whole_bin()[0x4001:], "neither an erased nor a valid"),
            "a whole image past 1 MiB": ("fw.bin", whole_bin() + b"\xff" * (1 << 20), "more than any image"),
        }
        for name, (image_name, image, message) in cases.items():
            with self.subTest(image=name):
                r, out = self.bake(image_name, image)
                self.assertEqual(r.returncode, exit_status.BAD_IMAGE, r.stderr)
                self.assertIn(message.encode(), r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_refuses_a_file_that_is_no_regular_file(self):
        src = self.file("prog.bas", self.PROGRAM)
        folder = os.path.join(self.dir.name, "folder.bin")
        os.mkdir(folder)
        zero = os.path.join(self.dir.name, "zero.bin")
        os.symlink("/dev/zero", zero)
        for image, message in ((folder, b"is a folder"), (zero, b"is not a regular file"),
                               (os.path.join(self.dir.name, "none.elf"), b"cannot be opened")):
            with self.subTest(image=image):
                out = os.path.join(self.dir.name, "out" + os.path.splitext(image)[1])
                r = run([tool("tessel-bake"), "--image", image, src, "-o", out])
                self.assertEqual(r.returncode, exit_status.UNREADABLE, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_the_output_is_never_an_input(self):
        src = self.file("prog.bas", self.PROGRAM)
        img = self.file("fw.bin", whole_bin())
        for out in (src, img, os.path.join(self.dir.name, ".", "fw.bin")):
            with self.subTest(out=out):
                r = run([tool("tessel-bake"), "--image", img, src, "-o", out])
                self.assertEqual(r.returncode, exit_status.USAGE, r.stderr)
                self.assertIn(b"-o names an input", r.stderr)
        self.assertEqual(read_bytes(src), self.PROGRAM)
        self.assertEqual(read_bytes(img), whole_bin())

    def test_a_failed_write_says_why_and_leaves_what_was_there(self):
        src = self.file("prog.bas", self.PROGRAM)
        img = self.file("fw.bin", whole_bin())
        cases = ((os.path.join(self.dir.name, "no such folder", "out.bin"), b"No such file or directory"),
                 (os.path.join(self.dir.name, "taken.bin"), b"Is a directory"))
        os.mkdir(cases[1][0])
        for out, reason in cases:
            with self.subTest(out=out):
                r = run([tool("tessel-bake"), "--image", img, src, "-o", out])
                self.assertEqual(r.returncode, exit_status.UNWRITABLE, r.stderr)
                self.assertIn(b"cannot be written: ", r.stderr)
                self.assertIn(reason, r.stderr)
        self.assertEqual(os.listdir(cases[1][0]), [])
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["fw.bin", "prog.bas", "taken.bin"])

    def test_refuses_an_image_without_a_slot(self):
        for name, image, message in (("small.bin", b"\0" * 1000, "has no program slot"),
                                     ("code.hex", to_ihex(b"\0" * 0x4000, 0x08000000).encode(), "has no program slot"),
                                     ("host.elf", read_bytes(tool("tessel-run")), "not a 32-bit"),
                                     ("fw.img", b"\0" * 0x8000, "is no .elf, .hex or .bin image")):
            with self.subTest(image=name):
                r, out = self.bake(name, image)
                self.assertIn(r.returncode, (exit_status.BAD_IMAGE, exit_status.USAGE))
                self.assertIn(message.encode(), r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_refuses_a_program_the_check_rejects(self):
        r, out = self.bake("slot.bin", b"\xff" * program_slot.SIZE, program=b"10 print 1 +\n")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"prog.bas:1:13: error: line 10:", r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_writes_the_image_s_format(self):
        r, _ = self.bake("slot.bin", b"\xff" * program_slot.SIZE, out_name="out.hex")
        self.assertEqual(r.returncode, exit_status.USAGE)


def hex_before_end(text, *records):
    """An Intel HEX text with records put in before its end-of-file record."""
    rows = text.splitlines(keepends=True)
    return "".join(rows[:-1] + list(records) + rows[-1:])


def bad_images():
    """The images that are none of this firmware, though each format's
    reader alone would take them: (name, file name, bytes, what is said)."""
    hex_text = to_ihex(whole_bin(), 0x08000000)
    rows = hex_text.splitlines(keepends=True)
    code_row = bytes.fromhex(rows[2][1:-1])
    changed = ihex_record(0, code_row[1] << 8 | code_row[2], bytes([code_row[4] ^ 0xFF]) + code_row[5:-1])
    elf = make_elf()
    return (
        ("a .hex with a record in RAM", "fw.hex", hex_before_end(
            hex_text, ihex_record(4, 0, b"\x20\x00"), ihex_record(0, 0, b"\0" * 16)).encode(),
         "gives bytes at 0x20000000, outside the chip's flash"),
        ("a .hex with a record at 0x0", "fw.hex", hex_before_end(
            hex_text, ihex_record(4, 0, b"\0\0"), ihex_record(0, 0, b"\0" * 16)).encode(),
         "gives bytes at 0x0, outside the chip's flash"),
        ("a .hex with a record past the flash", "fw.hex", hex_before_end(
            hex_text, ihex_record(4, 0, b"\x08\x10"), ihex_record(0, 0, b"\0" * 16)).encode(),
         "gives bytes at 0x8100000, outside the chip's flash"),
        ("a .hex with a record at the option bytes", "fw.hex", hex_before_end(
            hex_text, ihex_record(4, 0, b"\x1f\xff"), ihex_record(0, 0xC000, b"\xaa\xff")).encode(),
         "gives bytes at 0x1fffc000, outside the chip's flash"),
        ("a .hex of only the slot", "slot.hex", to_ihex(b"\xff" * program_slot.SIZE, program_slot.ADDRESS).encode(),
         "writes nothing in sector 0"),
        ("a .hex that gives a code address twice", "fw.hex", hex_before_end(hex_text, changed).encode(),
         "gives the byte at 0x8000010 twice"),
        # The row at 0x8000010 left out: the record's first half fills its hole.
        ("a .hex whose record runs on into bytes given before", "fw.hex",
         hex_before_end("".join(rows[:2] + rows[3:]), ihex_record(0, 0x0018, code_row[4:-1])).encode(),
         "gives the byte at 0x8000020 twice"),
        ("an .elf whose code segment is PT_NULL", "fw.elf", patch(elf, 0x34, 0), "writes nothing in sector 0"),
        ("an .elf whose code segment's zero fill covers the slot", "fw.elf", patch(elf, 0x34 + 0x14, 0x4001),
         "whose zero fill (memsz past filesz) covers the program slot"),
    )


class OneImageCheck(ProgramFiles):
    """What is an image of this firmware is tessel-bake's to say, once:
    --image bakes by it, --verify answers it, and the board tools' reader
    (board_image.py) asks it, all in the same words."""

    def verdicts(self, name, data):
        """The one line each of the three says of the image, and statuses."""
        image = self.file(name, data)
        program = self.file("prog.bas", b"10 print 1\n")
        out = os.path.join(self.dir.name, "out" + os.path.splitext(name)[1])
        bake = run([tool("tessel-bake"), "--image", image, program, "-o", out])
        self.assertFalse(bake.returncode == 0 and not os.path.exists(out))
        verify = run([tool("tessel-bake"), "--verify", image])
        env = dict(os.environ, TESSEL_BAKE=tool("tessel-bake"), TESSEL_FACTS=tool("tessel_facts.json"))
        reader = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "board_image.py"), "--any-slot",
                                 "--no-symbols", image], capture_output=True, env=env, timeout=60)
        return image, {"--image": bake, "--verify": verify, "board_image.py": reader}

    def test_the_bad_images_are_refused_by_all_in_the_same_words(self):
        for name, file_name, data, message in bad_images():
            with self.subTest(image=name):
                image, verdicts = self.verdicts(file_name, data)
                for who, r in verdicts.items():
                    with self.subTest(tool=who):
                        self.assertEqual(r.returncode, exit_status.BAD_IMAGE, r.stderr)
                        self.assertEqual(r.stdout, b"")
                        lines = r.stderr.decode().splitlines()
                        self.assertEqual(len(lines), 1, r.stderr)
                        prefix = "" if who == "board_image.py" else "tessel-bake: "
                        self.assertTrue(lines[0].startswith(f"{prefix}{image}: "), lines[0])
                        self.assertIn(message, lines[0])
                reasons = {r.stderr.decode().split(f"{image}: ", 1)[1] for r in verdicts.values()}
                self.assertEqual(len(reasons), 1, reasons)

    def test_good_images_are_taken_by_all_and_reported(self):
        elf = make_elf()
        images = (("fw.bin", whole_bin()), ("fw.hex", to_ihex(whole_bin(), 0x08000000).encode()), ("fw.elf", elf))
        code_crc = zlib.crc32(whole_bin()[:0x4000])
        for name, data in images:
            with self.subTest(image=name):
                image, verdicts = self.verdicts(name, data)
                for who, r in verdicts.items():
                    self.assertEqual((who, r.returncode, r.stderr), (who, 0, b""))
                report = verdicts["--verify"].stdout.decode().splitlines()
                self.assertEqual(report[0], f"{image}: an image of this firmware")
                self.assertEqual(report[1], "format: " + name[3:])
                last = 0x080000FF if name == "fw.elf" else 0x08003FFF
                crc = zlib.crc32(elf[0x1000:0x1100] + b"\xff" * (0x4000 - 0x100)) if name == "fw.elf" else code_crc
                self.assertEqual(report[2], f"code: 0x08000000-{last:#010x}, CRC-32 {crc:#010x} "
                                            f"(sector 0, 0xFF where the image gives nothing)")
                self.assertEqual(report[3], "slot: 0x08004000, 16384 bytes: erased (status 1)")
                self.assertEqual(report[-1], "status: 0")
                flash = run([tool("tessel-bake"), "--flash", image])
                self.assertEqual(flash.returncode, 0, flash.stderr)
                self.assertEqual(flash.stdout[:0x4000], whole_bin()[:0x4000] if name != "fw.elf"
                                 else elf[0x1000:0x1100] + b"\xff" * (0x4000 - 0x100))
                self.assertEqual(flash.stdout[0x4000:], b"\xff" * program_slot.SIZE)

    def test_a_slot_s_bin_is_baked_but_is_no_image_to_run(self):
        image, verdicts = self.verdicts("slot.bin", b"\xff" * program_slot.SIZE)
        self.assertEqual(verdicts["--image"].returncode, 0, verdicts["--image"].stderr)
        for who in ("--verify", "board_image.py"):
            self.assertEqual(verdicts[who].returncode, exit_status.BAD_IMAGE)
            self.assertIn(b"is the program slot alone", verdicts[who].stderr)


# Run in a mount namespace of its own, over a /dev of its own (a tmpfs):
# sets that /dev up as the cases need, runs each command, and prints every
# /dev name with what it holds, before and after, as JSON.
OWN_DEV = r"""
import json, os, subprocess, sys
out = sys.argv[1]
commands = json.loads(sys.argv[2])
subprocess.run(["mount", "-t", "tmpfs", "tessel-test-dev", "/dev"], check=True)
os.symlink("/proc/self/fd", "/dev/fd")
# As a faulty tool once left it: a file, no link.
with open("/dev/stdout", "wb") as f:
    f.write(b"earlier")
os.symlink("/proc/self/fd/2", "/dev/stderr")
os.symlink(os.path.join(out, "real"), "/dev/user-link")


def names():
    seen = {}
    for name in sorted(os.listdir("/dev")):
        path = os.path.join("/dev", name)
        st = os.lstat(path)
        if os.path.islink(path):
            held = os.readlink(path)
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                held = f.read().decode("latin-1")
        else:
            held = None
        seen[name] = [st.st_mode, st.st_ino, held]
    return seen


before = names()
runs = []
for command in commands:
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    runs.append([r.returncode, r.stderr.decode(errors="replace")])
json.dump({"before": before, "after": names(), "runs": runs}, sys.stdout)
"""


def private_mount_namespace():
    """Whether this test may make a mount namespace of its own (as root)."""
    return os.geteuid() == 0 and subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                                                capture_output=True).returncode == 0


def over_own_dev(out, commands, env=None):
    """The commands run in a private mount namespace over a /dev of its own,
    whose user-link leads to out/real: {"before", "after": /dev's names,
    "runs": [status, standard error] for each}. The system's /dev is not
    touched."""
    r = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, "-c", OWN_DEV, out,
                        json.dumps(commands)], capture_output=True, timeout=120, env=env)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


class NoNameInTheSystemFolders(ProgramFiles):
    """The board tools' Python writes no output by a name in /dev: the image
    check reads the slot from tessel-bake's pipe, and the steps that rename
    files into place refuse a system folder."""

    def test_the_image_check_writes_no_name(self):
        # With /dev/stdout a file (as a tool writing onto it by name once left
        # it), objcopy told to write the slot to /dev/stdout made that file
        # the slot: every image check wrote the system's /dev.
        if not private_mount_namespace():
            self.skipTest("needs a private mount namespace (root)")
        elf = self.file("fw.elf", make_elf())
        env = dict(os.environ, TESSEL_BAKE=tool("tessel-bake"), TESSEL_FACTS=os.path.join(BUILD, "tessel_facts.json"))
        seen = over_own_dev(self.dir.name, [[sys.executable, os.path.join(ROOT, "tools", "build_gate.py"), elf]],
                            env)
        [(status, said)] = seen["runs"]
        self.assertEqual(status, 0, said)
        self.assertEqual(seen["after"], seen["before"])

    def test_no_step_puts_a_file_in_a_system_folder(self):
        # The files are renamed into place: onto /dev/stdout, that replaced
        # the link with a file.
        if not private_mount_namespace():
            self.skipTest("needs a private mount namespace (root)")
        source = os.path.join(self.dir.name, "stage")
        os.mkdir(source)
        self.file("stage/stdout", b"an image's file")
        os.symlink("/dev", os.path.join(self.dir.name, "to-dev"))  # a link to /dev is /dev
        cases = [
            ("publish_image.py", [source, "/dev", "stdout"], "/dev: is in a system folder"),
            ("publish_image.py", [source, os.path.join(self.dir.name, "to-dev"), "stdout"], "is in a system folder"),
            ("stack_report.py", ["fw.elf", "fw.ci", "--output", "/dev/stdout"], "/dev/stdout: is in a system folder"),
            ("stack_report.py", ["fw.elf", "fw.ci", "--output", "/proc/self/fd/1"], "is in a system folder"),
        ]
        seen = over_own_dev(self.dir.name, [[sys.executable, os.path.join(ROOT, "tools", script)] + args
                                            for script, args, _ in cases])
        for (script, args, message), (status, said) in zip(cases, seen["runs"]):
            with self.subTest(script, args=args):
                self.assertEqual(status, exit_status.UNWRITABLE, said)
                self.assertEqual(said.count("\n"), 1, said)
                self.assertIn(message, said)
        self.assertEqual(seen["after"], seen["before"])


class BakeOutputs(ProgramFiles):
    """tessel-bake's outputs, as -o names them and as the build names them:
    a regular file or a new name, through symbolic links, up to the longest
    name a folder takes, an image's extension in either case; after a failed
    write or a signal at any moment, the earlier file or the whole new one
    and nothing beside it."""

    PROGRAM = b'10 print "baked"\n20 end\n'
    ROOT = os.geteuid() == 0

    def setUp(self):
        super().setUp()
        os.chmod(self.dir.name, 0o755)
        self.src = self.file("prog.bas", self.PROGRAM)
        self.img = self.file("fw.bin", whole_bin())
        self.out = os.path.join(self.dir.name, "out")
        os.mkdir(self.out)
        self.expected = {}
        for form in self.FORMS:
            reference = os.path.join(self.dir.name, "reference")
            r = run(self.command(form, reference))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.expected[form] = read_bytes(reference)
            os.unlink(reference)
        # other.inc stays as the build form last wrote it: with it unchanged
        # that form writes only its lines file.

    # -o, and the build's two outputs
    FORMS = ("-o", "OUT.inc", "OUT.lines")

    def command(self, form, out):
        bake = tool("tessel-bake")
        if form == "-o":
            return [bake, "--image", self.img, self.src, "-o", out]
        if form == "OUT.inc":
            return [bake, self.src, out]
        return [bake, self.src, os.path.join(self.dir.name, "other.inc"), out]

    def bake(self, form, out, **popen):
        popen.setdefault("stdout", subprocess.PIPE)
        return subprocess.run(self.command(form, out), stderr=subprocess.PIPE, timeout=20, **popen)

    @staticmethod
    def snapshot(folder):
        """Every name under folder with what lstat says of it."""
        seen = {}
        for d, dirs, files in os.walk(folder):
            for name in dirs + files:
                path = os.path.join(d, name)
                st = os.lstat(path)
                seen[os.path.relpath(path, folder)] = (st.st_mode, st.st_ino, st.st_mtime_ns, st.st_size)
        return seen

    def test_only_a_file_or_a_new_name_is_written(self):
        """Anything else is refused with nothing changed, and no file is
        opened: a FIFO or a pipe is not waited on."""
        import stat

        def fifo(path):
            os.mkfifo(path)

        def device(path):
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # as /dev/null

        def link_to(target):
            return lambda path: os.symlink(target, path)

        def read_only(path):
            with open(path, "wb") as f:
                f.write(b"earlier")
            os.chmod(path, 0o444)

        not_regular = "is not a regular file (a device, a pipe?)"
        system_name = "is in a system folder (/dev, /proc, /sys)"
        # name, how the name is made, the tool's standard output (a pipe, a
        # file of the test's, /dev/null, a file since deleted, a socket,
        # none), what the refusal says. A link to /dev/stdout leads to what
        # the tool itself has open as fd 1, so each case gives it that.
        cases = [
            ("a folder", os.mkdir, "pipe", "Is a directory"),
            ("a link to a folder", link_to(self.out), "pipe", "Is a directory"),
            ("a FIFO", fifo, "pipe", not_regular),
            ("a link to /dev/null", link_to("/dev/null"), "pipe", not_regular),
            ("a link to /dev/stdout, a pipe", link_to("/dev/stdout"), "pipe", not_regular),
            # Renaming over the file by its name would leave the tool's own
            # standard output writing to a file no name has.
            ("a link to /dev/stdout, a file", link_to("/dev/stdout"), "file", system_name),
            ("a link to /dev/stdout, a deleted file", link_to("/dev/stdout"), "deleted", system_name),
            ("a link to /dev/stdout, /dev/null", link_to("/dev/stdout"), "null", not_regular),
            ("a link to /dev/stdout, a socket", link_to("/dev/stdout"), "socket", not_regular),
            # No fd 1: the link leads to no file, yet it is no new name.
            ("a link to /dev/stdout, closed", link_to("/dev/stdout"), "closed", system_name),
            ("a link to /dev/fd/1, a file", link_to("/dev/fd/1"), "file", system_name),
            ("a link to /proc/self/fd/1, a file", link_to("/proc/self/fd/1"), "file", system_name),
            ("a link to a link to /proc/self/fd/1, a file", link_to("o2"), "file", system_name),
            ("a link to /proc/self/fd/2", link_to("/proc/self/fd/2"), "pipe", not_regular),
            # A file its owner made read-only, which root, too, leaves alone.
            ("a read-only file", read_only, "pipe", "is read-only"),
        ]
        if self.ROOT:
            # Only root may make a device, and only root could replace one.
            cases.append(("a character device", device, "pipe", not_regular))
        for name, make, stdout, message in cases:
            for form in self.FORMS:
                with self.subTest(name, form=form):
                    path = os.path.join(self.out, "o")
                    make(path)
                    # The second link of a chain, beside the first.
                    os.symlink("/proc/self/fd/1", os.path.join(self.out, "o2"))
                    try:
                        self.refused_with_nothing_changed(form, path, message, stdout)
                    finally:
                        (os.rmdir if os.path.isdir(path) and not os.path.islink(path) else os.unlink)(path)
                        os.unlink(os.path.join(self.out, "o2"))

    def refused_with_nothing_changed(self, form, path, message, stdout):
        """Bakes onto path with the tool's standard output as stdout names it
        (the test's own, whatever ctest's is, is never the tool's), then looks
        for the refusal and for nothing changed, the standard output's file
        included."""
        import socket
        log = os.path.join(self.dir.name, "stdout.log")
        before = self.snapshot(self.dir.name)
        if stdout == "file":
            out = open(log, "wb")
            before = self.snapshot(self.dir.name)
        elif stdout == "deleted":
            out = open(log, "wb")
            os.unlink(log)
        elif stdout == "null":
            out = open(os.devnull, "wb")
        elif stdout == "socket":
            out, peer = socket.socketpair()
        popen = {"stdout": subprocess.PIPE}
        if stdout == "closed":
            # fd 1 closed in the tool, whatever the test's own is: Popen puts
            # /dev/null there, the child closes it before the tool starts.
            popen = {"stdout": subprocess.DEVNULL, "preexec_fn": lambda: os.close(1)}
        elif stdout != "pipe":
            popen = {"stdout": out.fileno()}
        try:
            r = self.bake(form, path, **popen)
            if stdout == "socket":
                peer.setblocking(False)
                with self.assertRaises(BlockingIOError):
                    peer.recv(1)
        finally:
            if stdout not in ("pipe", "closed"):
                out.close()
            if stdout == "socket":
                peer.close()
        self.assertEqual(r.returncode, exit_status.UNWRITABLE, r.stderr)
        self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        self.assertIn(b"o: cannot be written: ", r.stderr)
        self.assertIn(message.encode(), r.stderr)
        self.assertEqual(self.snapshot(self.dir.name), before)
        if stdout == "pipe":
            self.assertEqual(r.stdout, b"")
        if stdout == "file":
            self.assertEqual(read_bytes(log), b"")
            os.unlink(log)

    def test_no_name_in_a_system_folder_is_written(self):
        """A name in /dev is never an output, whatever it is now: /dev/stdout
        as a file (which a tool writing onto it by name once left there), a
        link there to a file of the user's, a new name; directly or through
        a link of the user's. The test's /dev is a tmpfs in a private mount
        namespace, so the system's own is not touched."""
        if not private_mount_namespace():
            self.skipTest("needs a private mount namespace (root)")
        real = self.file("out/real", b"the user's")
        os.symlink("/dev/stdout", os.path.join(self.out, "to-stdout"))
        os.symlink("/dev/user-link", os.path.join(self.out, "to-user-link"))
        os.symlink("/dev/new", os.path.join(self.out, "to-new"))
        outputs = ["/dev/stdout", "/dev/user-link", "/dev/new"] + \
                  [os.path.join(self.out, n) for n in ("to-stdout", "to-user-link", "to-new")]
        cases = [(form, o) for form in self.FORMS for o in outputs]
        before = self.snapshot(self.dir.name)
        seen = over_own_dev(self.out, [self.command(form, o) for form, o in cases])
        for (form, o), (status, said) in zip(cases, seen["runs"]):
            with self.subTest(o, form=form):
                self.assertEqual(status, exit_status.UNWRITABLE, said)
                self.assertEqual(said.count("\n"), 1, said)
                self.assertIn("is in a system folder (/dev, /proc, /sys)", said)
        self.assertEqual(seen["after"], seen["before"])
        self.assertEqual(self.snapshot(self.dir.name), before)
        self.assertEqual(read_bytes(real), b"the user's")

    def test_a_link_is_followed_and_stays(self):
        import shutil
        # name, the links from links/ (each to the next, the last to the
        # file real/o), whether real/o is there before, absolute links
        cases = [
            ("a link to a file", ["l"], True, False),
            ("a chain of links", ["l", "m"], True, False),
            ("an absolute link", ["l"], True, True),
            ("a link to a new name", ["l"], False, False),
            ("a chain of links to a new name", ["l", "m"], False, True),
        ]
        for name, links, exists, absolute in cases:
            for form in self.FORMS:
                with self.subTest(name, form=form):
                    case = os.path.join(self.out, "case")
                    os.makedirs(os.path.join(case, "real"))
                    os.mkdir(os.path.join(case, "links"))
                    target = os.path.join(case, "real", "o")
                    if exists:
                        with open(target, "wb") as f:
                            f.write(b"earlier")
                        os.chmod(target, 0o640)
                    points = {}
                    to = target
                    for link in reversed(links):
                        at = os.path.join(case, "links", link)
                        points[at] = to if absolute else os.path.relpath(to, os.path.dirname(at))
                        os.symlink(points[at], at)
                        to = at
                    try:
                        self.written_through(form, to, target, exists, points, links)
                    finally:
                        shutil.rmtree(case)

    def written_through(self, form, given, target, existed, points, links):
        umask = os.umask(0)
        os.umask(umask)
        r = self.bake(form, given)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(read_bytes(target), self.expected[form])
        self.assertEqual(oct(os.stat(target).st_mode & 0o777), oct(0o640 if existed else 0o666 & ~umask))
        for at, points_to in points.items():
            self.assertEqual(os.readlink(at), points_to)
        case = os.path.dirname(os.path.dirname(target))
        self.assertEqual(sorted(self.snapshot(case)),
                         sorted(["real", "links", "real/o"] + ["links/" + x for x in links]))

    def test_names_up_to_the_longest_a_folder_takes(self):
        longest = os.pathconf(self.out, "PC_NAME_MAX")
        for length in (246, 248, longest, longest + 1):
            for form in self.FORMS:
                with self.subTest(length=length, form=form):
                    path = os.path.join(self.out, "o" * (length - 4) + ".bin")
                    r = self.bake(form, path)
                    if length <= longest:
                        self.assertEqual((r.returncode, r.stderr), (0, b""))
                        self.assertEqual(read_bytes(path), self.expected[form])
                        os.unlink(path)
                    else:
                        self.assertEqual(r.returncode, exit_status.UNWRITABLE, r.stderr)
                        self.assertIn(b"File name too long", r.stderr)
                    self.assertEqual(os.listdir(self.out), [])

    def test_an_image_s_extension_in_either_case(self):
        images = {"bin": whole_bin(), "hex": to_ihex(whole_bin(), 0x08000000).encode(), "elf": make_elf()}
        baked = {}
        for ext, image in images.items():
            r = run([tool("tessel-bake"), "--image", self.file("fw." + ext, image), self.src, "-o",
                     os.path.join(self.dir.name, "baked." + ext)])
            self.assertEqual(r.returncode, 0, r.stderr)
            baked[ext] = read_bytes(os.path.join(self.dir.name, "baked." + ext))
        cases = [("fw.BIN", "o.BIN"), ("fw.HEX", "o.hex"), ("fw.ELF", "o.ELF"), ("fw.Hex", "o.hEx"),
                 ("fw.bin", "o.Bin"), ("fw.ELF", "o")]
        for image_name, out_name in cases:
            with self.subTest(image=image_name, out=out_name):
                ext = image_name.rsplit(".", 1)[1].lower()
                img = self.file(image_name, images[ext])
                out = os.path.join(self.out, out_name)
                r = run([tool("tessel-bake"), "--image", img, self.src, "-o", out])
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(read_bytes(out), baked[ext])
                os.unlink(out)
        # The output's format is still the image's.
        r = run([tool("tessel-bake"), "--image", self.file("fw.HEX", images["hex"]), self.src, "-o",
                 os.path.join(self.out, "o.BIN")])
        self.assertEqual(r.returncode, exit_status.USAGE, r.stderr)
        self.assertIn(b"the output is written in the image's format, .HEX", r.stderr)
        self.assertEqual(os.listdir(self.out), [])

    def test_a_failed_write_leaves_what_was_there_and_says_why(self):
        import signal
        # A file-size limit, as `ulimit -f` sets it, with SIGXFSZ as a shell
        # leaves it: the write that passes the limit fails, and the tool says
        # so, rather than dying of the signal.
        for form, limit in (("-o", 16 << 10), ("OUT.inc", 64), ("OUT.lines", 40)):
            for earlier in (None, b"earlier"):
                with self.subTest(form=form, earlier=earlier):
                    path = os.path.join(self.out, "o")
                    if earlier is not None:
                        with open(path, "wb") as f:
                            f.write(earlier)
                    before = self.snapshot(self.out)
                    r = self.bake(form, path, preexec_fn=file_size_limit(limit, signal.SIG_DFL))
                    self.assertEqual(r.returncode, exit_status.UNWRITABLE, r.stderr)
                    self.assertTrue(r.stderr.endswith(b"o: cannot be written: File too large\n"), r.stderr)
                    self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                    self.assertEqual(self.snapshot(self.out), before)
                    if earlier is not None:
                        os.unlink(path)

    def temporary_files(self):
        """The hidden files in the outputs' folders."""
        return [os.path.join(d, n) for d in (self.out, self.dir.name) for n in os.listdir(d) if n.startswith(".")]

    def test_a_signal_at_any_moment_leaves_the_earlier_file_or_the_new_one(self):
        import signal
        # The tool is stopped at each system call it makes, on the way in
        # and on the way out, and sent the signal there: in its first
        # moments, and at every one from just before it holds the signal or
        # has a temporary file, whichever comes first, to its end.
        path = os.path.join(self.out, "o")
        # The three signals take one path through the tool: each form gets
        # one or more of them.
        cases = [("-o", signal.SIGINT), ("-o", signal.SIGTERM), ("-o", signal.SIGHUP), ("OUT.inc", signal.SIGTERM),
                 ("OUT.lines", signal.SIGINT)]
        for form, sig in cases:
            with self.subTest(signal=sig.name, form=form):
                mask = 1 << (sig - 1)
                with open(path, "wb") as f:
                    f.write(b"earlier")
                seen = []

                def watch(pid, stop):
                    seen.append(signal_mask(pid, "SigBlk") & mask or signal_mask(pid, "SigCgt") & mask
                                or self.temporary_files())

                status = traced_run(self.command(form, path), watch)
                self.assertEqual(os.waitstatus_to_exitcode(status), 0)
                first = next(i for i, held in enumerate(seen, 1) if held)
                while_pending = 0
                for moment in sorted({1, 2, 3} | set(range(max(1, first - 2), len(seen) + 1))):
                    with open(path, "wb") as f:
                        f.write(b"earlier")
                    for name in self.temporary_files():  # what a failed case left
                        os.unlink(name)

                    def interrupt(pid, stop):
                        nonlocal while_pending
                        if stop == moment:
                            while_pending += bool(self.temporary_files())
                            os.kill(pid, sig)

                    status = traced_run(self.command(form, path), interrupt)
                    code = os.waitstatus_to_exitcode(status)
                    contents = read_bytes(path)
                    self.assertIn(code, (-sig, 0), "at system-call stop %d" % moment)
                    self.assertEqual(self.temporary_files(), [], "at system-call stop %d" % moment)
                    self.assertEqual(os.listdir(self.out), ["o"], "at system-call stop %d" % moment)
                    self.assertIn(contents, (b"earlier", self.expected[form]), "at stop %d" % moment)
                    if code == 0:
                        self.assertEqual(contents, self.expected[form])
                # The signal came while the temporary file stood.
                self.assertGreater(while_pending, 0)


def signal_mask(pid, field):
    """A signal mask from /proc/PID/status (SigBlk, SigCgt): bit n-1 is signal n."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1], 16)
    return 0


def traced_run(args, at_stop):
    """Runs args under ptrace, standard streams on /dev/null, calling
    at_stop(pid, n) at its n-th system-call stop (counting each call's entry
    and its exit), where the tool is stopped; signals pass on as they come.
    Returns the wait status. The sanitizers' leak check, which needs ptrace
    itself, is off."""
    import ctypes
    import signal
    PTRACE_TRACEME, PTRACE_SYSCALL, PTRACE_SETOPTIONS = 0, 24, 0x4200
    PTRACE_O_TRACESYSGOOD, PTRACE_O_EXITKILL = 1, 0x100000
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = (ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p)
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    pid = os.fork()
    if pid == 0:
        try:
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            if libc.ptrace(PTRACE_TRACEME, 0, None, None) != 0:
                os._exit(126)
            os.execve(args[0], args, env)
        finally:
            os._exit(127)
    try:
        _, status = os.waitpid(pid, 0)
        if not os.WIFSTOPPED(status):
            pid = 0  # gone already
            if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 126:
                raise unittest.SkipTest("this system lets no process trace another (ptrace)")
            raise AssertionError("%s did not start: wait status %#x" % (args[0], status))
        libc.ptrace(PTRACE_SETOPTIONS, pid, None, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)
        stops, deliver = 0, 0
        while True:
            libc.ptrace(PTRACE_SYSCALL, pid, None, deliver)
            _, status = os.waitpid(pid, 0)
            if not os.WIFSTOPPED(status):
                pid = 0
                return status
            deliver = 0
            stopped_by = os.WSTOPSIG(status)
            if stopped_by == signal.SIGTRAP | 0x80:
                stops += 1
                at_stop(pid, stops)
            elif stopped_by != signal.SIGTRAP:  # a SIGTRAP is an exec's stop
                deliver = stopped_by
    finally:
        if pid:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)


class RunnerLineLimitMessage(ProgramFiles):
    def test_the_count_of_lines_is_said_right(self):
        for limit, said in (("1", b"stopped after 1 line (--max-lines), in line 10\n"),
                            ("2", b"stopped after 2 lines (--max-lines), in line 10\n")):
            with self.subTest(limit=limit):
                r = run([tool("tessel-run"), "--max-lines", limit, self.file("p.bas", b"10 goto 10\n")])
                self.assertEqual(r.returncode, exit_status.LINE_LIMIT, r.stderr)
                self.assertTrue(r.stderr.endswith(said), r.stderr)


def whole_bin():
    """A .bin of this firmware's kind: a vector table (a stack pointer in
    SRAM, a reset handler in the code sector), code, an erased slot."""
    code = struct.pack("<II", 0x20001A10, 0x080017C9) + random.Random(1).randbytes(0x4000 - 8)
    return code + b"\xff" * program_slot.SIZE


# The synthetic ELF's layout: headers, .text at 0x1000, the slot at 0x4000,
# the names at 0x8000, the section headers after them.
SLOT_PH = 0x34 + 32
TEXT_SH = 0x8040 + 40
SLOT_SH = 0x8040 + 80
SLOT_NAME = 7


def make_elf():
    """A small ELF of this firmware's shape: an ARM executable with its code
    and its slot, each loaded by a segment of its own."""
    names = b"\0.text\0.program_slot\0.shstrtab\0"
    header = b"\x7fELF\x01\x01\x01" + b"\0" * 9 + struct.pack(
        "<HHIIIIIHHHHHH", 2, 40, 1, 0x08000001, 0x34, 0x8040, 0x05000000, 52, 32, 2, 40, 4, 3)
    phdrs = struct.pack("<8I", 1, 0x1000, 0x08000000, 0x08000000, 0x100, 0x100, 5, 0x1000)
    phdrs += struct.pack("<8I", 1, 0x4000, program_slot.ADDRESS, program_slot.ADDRESS, program_slot.SIZE,
                         program_slot.SIZE, 4, 0x1000)
    image = bytearray(0x8040 + 4 * 40)
    image[:52] = header
    image[0x34:0x34 + 64] = phdrs
    image[0x1000:0x1100] = whole_bin()[:0x100]
    image[0x4000:0x8000] = b"\xff" * program_slot.SIZE
    image[0x8000:0x8000 + len(names)] = names
    sections = [(0, 0, 0, 0, 0), (1, 1, 0x08000000, 0x1000, 0x100), (SLOT_NAME, 1, program_slot.ADDRESS, 0x4000,
                program_slot.SIZE), (21, 3, 0, 0x8000, len(names))]
    for i, (name, kind, addr, offset, size) in enumerate(sections):
        struct.pack_into("<10I", image, 0x8040 + 40 * i, name, kind, 2 if kind == 1 else 0, addr, offset, size,
                         0, 0, 4, 0)
    return bytes(image)


def patch(data, at, value, width=4):
    out = bytearray(data)
    out[at:at + width] = value.to_bytes(width, "little")
    return bytes(out)


def to_ihex(data, base):
    rows = []
    for seg in range(base >> 16, (base + len(data) + 0xFFFF) >> 16):
        rows.append(ihex_record(4, 0, bytes([seg >> 8, seg & 0xFF])))
        for at in range(max(base, seg << 16), min(base + len(data), (seg + 1) << 16), 16):
            rows.append(ihex_record(0, at & 0xFFFF, data[at - base:at - base + 16]))
    rows.append(ihex_record(1, 0, b""))
    return "".join(rows)


def ihex_record(kind, address, payload):
    body = bytes([len(payload), address >> 8, address & 0xFF, kind]) + payload
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\n"


def from_ihex(text, base, size):
    data = bytearray(b"\xff" * size)
    upper = 0
    for row in text.split("\n"):
        if not row.startswith(":"):
            continue
        body = bytes.fromhex(row[1:])
        assert sum(body) & 0xFF == 0, row
        count, address, kind = body[0], body[1] << 8 | body[2], body[3]
        if kind == 4:
            upper = (body[4] << 8 | body[5]) << 16
        elif kind == 0:
            at = upper + address - base
            data[at:at + count] = body[4:4 + count]
    return bytes(data)


class BoardReport(ProgramFiles):
    """A failure the board recorded (its error code and line), worded by the
    board tools' path (tools/run_report.py, given the text as it stands in the
    slot) in tessel-run's words for a run of the same program."""

    # The rows a random program is made of: statements that fail, and the
    # forms where a report's line is hard to find: a literal over two rows,
    # "rem" inside a word, rows without a number or numbered 0, a repeated
    # number.
    ROWS = ['a$ = "two\nrows" + right$("x", a)', 'print "one\nrow" + 1', 'forem = "junk\n{n} junk"',
            'remark "a', 'a = 1 rem "x', 'print "x" rem', 'a$ = 1', 'print 1 +', 'goto 99', 'gosub 99', 'return',
            'a$ = right$("x", 0)', 'next i', 'for i = 1 to 3', 'a = 7 / 0', 'b$ = b$ + b$', 'print X', 'end',
            'if a = 0 then', 'if a < 1 then print "y" else', 'gosub {n}', 'print a; "\t\xe9"', 'a = abs(',
            'for j = 1 to 2 step', 'a$ = "0123456789012345678901234567890123456789012345"', 'let = 3']

    @staticmethod
    def program(rng):
        rows = []
        for i in range(rng.randint(1, 7)):
            n = (i + 1) * 10
            number = rng.choice([str(n)] * 6 + ["0", "", " " + str(n), str(max(10, n - 10))])
            if rng.random() < 0.05:
                rows.append("")
            rows.append(f"{number} {rng.choice(BoardReport.ROWS).format(n=n)}".lstrip(" ") if number else
                        rng.choice(BoardReport.ROWS).format(n=n))
        text = "\n".join(rows) + ("" if rng.random() < 0.1 else "\n")
        return text.encode("latin-1")

    def setUp(self):
        super().setUp()
        self.before = os.environ.get("TESSEL_RUN")
        os.environ["TESSEL_RUN"] = tool("tessel-run")

    def tearDown(self):
        if self.before is None:
            os.environ.pop("TESSEL_RUN", None)
        else:
            os.environ["TESSEL_RUN"] = self.before
        super().tearDown()

    def recorded(self, texts):
        """What the board's status record holds after a run of each text:
        (code, line), code 0 for a run that did not fail."""
        paths = [self.file(f"p{i}.bas", text) for i, text in enumerate(texts)]
        held = run([os.path.join(BUILD, "tests", "recorded_failure"), *paths])
        self.assertEqual(held.returncode, 0, held.stderr)
        return [tuple(map(int, row.split())) for row in held.stdout.decode().splitlines()]

    def host_report(self, text, code):
        """tessel-run's report of its run of text, which fails with code."""
        r = run([tool("tessel-run"), self.file("p.bas", text)])
        self.assertEqual(r.returncode, code, r.stderr)
        said = re.match(r"tessel-run: [^:]+:\d+:\d+: (.*)\n$", r.stderr.decode())
        self.assertIsNotNone(said, r.stderr)
        return said.group(1)

    def board_report(self, text, code, line):
        """What qemu-run and the status tool say of it, from the slot."""
        return run_report.describe_failure(program_slot.text_of(slot_bytes(text) + b"\xff" * 64), code, line)

    def test_the_reports_agree_on_random_programs(self):
        rng = random.Random(20261226)
        texts = [self.program(rng) for _ in range(400)]
        failed = 0
        for text, (code, line) in zip(texts, self.recorded(texts)):
            if code:
                failed += 1
                self.assertEqual(self.board_report(text, code, line), self.host_report(text, code), text)
        self.assertGreater(failed, 300)

    def test_the_reports_agree_where_the_line_is_hard_to_find(self):
        texts = (b'10 a$ = "two\nrows" + right$("x", a)\n20 end\n',
                 b'10 goto 30\n20 forem junk"\n30 junk"\n30 a$ = right$("x", a)\n',
                 b'10 forem = 1\n20 forem junk"\n30 junk"\n30 a$ = 1\n',
                 b'10 print 1\n0 return\n', b'10 gosub 20\n20 gosub 10\n', b'10 goto 30\n20 end\n',
                 b'10 remark "a\n20 print 1 +\n', b'10 print "a" rem\n20 print 1 +')
        for text, (code, line) in zip(texts, self.recorded(texts)):
            with self.subTest(program=text):
                self.assertNotEqual(code, 0)
                self.assertEqual(self.board_report(text, code, line), self.host_report(text, code))

    def test_a_failure_the_run_here_does_not_give_quotes_the_line_and_says_so(self):
        text = b'10 print "a\n\xe9"\n20 end\n'
        for code, line, said in (
                (5, 10, 'TESSEL_OVERFLOW (5) in line 10: 10 print "a'),
                (2, 20, "TESSEL_UNEXPECTED_TOKEN (2) in line 20: 20 end"),
                (3, 30, "TESSEL_INVALID_KEYWORD (3) in line 30")):
            with self.subTest(code=code, line=line):
                self.assertEqual(self.board_report(text, code, line),
                                 said + " (a run of this text on the host does not fail so: the board's firmware "
                                        "may be of another build)")

    def test_refuses_what_is_no_recorded_failure(self):
        p = self.file("p.bas", b"10 end\n")
        for args, why in (
                (["--report", "0", "10", p], 'an error code from 1 to 6, not "0"'),
                (["--report", "7", "10", p], 'an error code from 1 to 6, not "7"'),
                (["--report", "-1", "10", p], 'an error code from 1 to 6, not "-1"'),
                (["--report", "2", "100000", p], 'a line number from 0 to 99999, not "100000"'),
                (["--report", "2", "1\x1b", p], 'a line number from 0 to 99999, not "1\\x1B"'),
                (["--report", "2"], "--report needs the error code and the line"),
                (["--report", "2", "10", "--check", p], "--check, its options and --trace do not go with it"),
                (["--report", "2", "10", "--trace", p], "--check, its options and --trace do not go with it"),
                (["--report", "2", "10"], "no program given")):
            with self.subTest(args=args[:-1]):
                r = run([tool("tessel-run"), *args])
                self.assertEqual((r.returncode, r.stdout), (exit_status.USAGE, b""))
                self.assertIn(why, r.stderr.decode())
        missing = run([tool("tessel-run"), "--report", "2", "10", os.path.join(self.dir.name, "none.bas")])
        self.assertEqual(missing.returncode, exit_status.UNREADABLE)

    def test_the_report_s_own_run_prints_nothing(self):
        r = run([tool("tessel-run"), "--report", "2", "20", self.file("p.bas", b'10 print "out"\n20 print 1 +\n')])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, b'TESSEL_UNEXPECTED_TOKEN (2) in line 20: 20 print 1 + (expected a number, a '
                                   b'variable, "(" or "abs" after "+", found the line\'s end)\n')


class SlotFormat(unittest.TestCase):
    """The Python copy of the slot's format, against the C++ one."""

    def test_constants_agree_with_the_header(self):
        with open(os.path.join(ROOT, "qx_lib", "program_slot.h")) as f:
            header = f.read()
        with open(os.path.join(ROOT, "cmake", "boards.cmake")) as f:
            default = re.search(r"set\(TESSEL_DEFAULT_BOARD (\S+)\)", f.read()).group(1)
        with open(os.path.join(ROOT, "board", default, "board.h")) as f:
            board = f.read()  # the slot's place is the board's (the host build's is the default)
        def value(name):  # "0x08004000" or "16 * 1024"
            factors = re.search(rf"{name} = ([0-9x* ]+);", board).group(1).split("*")
            product = 1
            for f in factors:
                product *= int(f, 0)
            return product
        self.assertEqual(value("BOARD_SLOT_ADDRESS"), program_slot.ADDRESS)
        self.assertEqual(value("BOARD_SLOT_SIZE"), program_slot.SIZE)
        self.assertEqual(int(re.search(r"PROGRAM_SLOT_MAGIC = (0x[0-9A-F]+)u;", header).group(1), 16),
                         program_slot.MAGIC)
        statuses = re.findall(r"PROGRAM_SLOT_(\w+) = (-?\d),", header)
        self.assertEqual({n: int(v) for n, v in statuses},
                         {"NOT_CHECKED": -1, "INTACT": 0, "ERASED": 1, "WRONG_FORMAT": 2, "TOO_LONG": 3, "BAD_CRC": 4,
                          "BAD_BYTE": 5})
        self.assertEqual(set(program_slot.REASONS), {-1, 1, 2, 3, 4, 5})

    def test_the_text_is_the_header_s_length_within_the_slot(self):
        good = slot_bytes(b"10 end\n")
        self.assertEqual(program_slot.text_of(good + b"\xff" * 9), b"10 end\n")
        self.assertEqual(program_slot.text_of(good[:-3]), b"10 e")
        self.assertEqual(program_slot.text_of(good[:11]), b"")
        self.assertEqual(len(program_slot.text_of(good[:4] + struct.pack("<I", 1 << 31) + good[8:] + b"x" * 2000)),
                         program_slot.TEXT_MAX)


class PublishImage(ProgramFiles):
    """The build puts an image's files in place together, each whole."""

    def publish(self, *names):
        return subprocess.run([sys.executable, os.path.join(ROOT, "tools", "publish_image.py"),
                               os.path.join(self.dir.name, "stage"), os.path.join(self.dir.name, "out"), *names],
                              capture_output=True, text=True)

    def test_the_set_replaces_the_last_together_or_not_at_all(self):
        os.makedirs(os.path.join(self.dir.name, "stage"))
        os.makedirs(os.path.join(self.dir.name, "out"))
        for name in ("a.elf", "a.bin", "a.lines"):
            self.file(os.path.join("out", name), b"old " + name.encode())
            self.file(os.path.join("stage", name), b"new " + name.encode())
        # One file of the set missing: nothing is replaced, nothing left over.
        os.remove(os.path.join(self.dir.name, "stage", "a.lines"))
        r = self.publish("a.elf", "a.bin", "a.lines")
        self.assertEqual(r.returncode, 17)
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir.name, "out"))), ["a.bin", "a.elf", "a.lines"])
        for name in ("a.elf", "a.bin", "a.lines"):
            self.assertEqual(read_bytes(os.path.join(self.dir.name, "out", name)), b"old " + name.encode())
        self.file(os.path.join("stage", "a.lines"), b"new a.lines")
        r = self.publish("a.elf", "a.bin", "a.lines")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir.name, "out"))), ["a.bin", "a.elf", "a.lines"])
        for name in ("a.elf", "a.bin", "a.lines"):
            self.assertEqual(read_bytes(os.path.join(self.dir.name, "out", name)), b"new " + name.encode())
            # The staged files stay, so that the build links nothing again.
            self.assertTrue(os.path.exists(os.path.join(self.dir.name, "stage", name)))


class Examples(unittest.TestCase):
    def test_every_example_prints_what_it_should(self):
        names = sorted(f[:-4] for f in os.listdir(EXAMPLES) if f.endswith(".bas"))
        self.assertGreaterEqual(len(names), 5)
        for name in names:
            with self.subTest(example=name):
                r = run([tool("tessel-run"), os.path.join(EXAMPLES, name + ".bas")])
                with open(os.path.join(EXAMPLES, name + ".expected"), "rb") as f:
                    self.assertEqual(r.stdout, f.read())
                status, report = EXAMPLE_ERRORS.get(name, (0, None))
                self.assertEqual(r.returncode, status, r.stderr)
                if report:
                    self.assertIn(report.encode(), r.stderr)
                else:
                    self.assertEqual(r.stderr, b"")


class Renumber(ProgramFiles):
    """tessel-renumber: the lines numbered anew, the jumps with them, or nothing written."""

    PROGRAM = b"5 gosub 7\n6 end\n7 print \"sub\"\n8 return\n"

    def test_to_standard_output_and_in_place(self):
        path = self.file("r.bas", self.PROGRAM)
        r = run([tool("tessel-renumber"), "--start", "100", "--step", "5", path])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, b'100 gosub 110\n105 end\n110 print "sub"\n115 return\n')
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.PROGRAM)
        r = run([tool("tessel-renumber"), "-i", path])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        with open(path, "rb") as f:
            renumbered = f.read()
        self.assertEqual(renumbered, b'10 gosub 30\n20 end\n30 print "sub"\n40 return\n')
        self.assertEqual(run([tool("tessel-run"), path]).stdout, run([tool("tessel-run"), self.file("o.bas", self.PROGRAM)]).stdout)

    def test_refusals_write_nothing(self):
        path = self.file("g.bas", b"10 goto a\n")
        r = run([tool("tessel-renumber"), "-i", path])
        self.assertEqual(r.returncode, exit_status.NOT_RENUMBERABLE)
        self.assertIn(b"g.bas: 1:9: a GOTO whose target is no plain line number", r.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"10 goto a\n")
        for options in (["--start", "0"], ["--step", "x"], ["--start"], ["-i", "-"], ["--bogus"]):
            self.assertEqual(run([tool("tessel-renumber"), *options, path]).returncode, exit_status.USAGE, options)



def as_nobody():
    """A preexec_fn that runs the tool as an unprivileged user (for a test run as root)."""
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


def file_size_limit(size, xfsz):
    """A preexec_fn that limits the files the tool writes to size bytes, SIGXFSZ
    set as given (ignored: the write that passes the limit fails)."""
    import resource
    import signal

    def limit():
        signal.signal(signal.SIGXFSZ, xfsz)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class RenumberInPlace(ProgramFiles):
    """tessel-renumber -i keeps what the file is: its mode, owner and line ends,
    a symbolic link to it, or it refuses with the file as it was and nothing
    left beside it, also when the write fails or a signal stops it."""

    BEFORE = b'5 gosub 7\n6 end\n7 print "sub"\n8 return\n'
    AFTER = b'10 gosub 30\n20 end\n30 print "sub"\n40 return\n'
    ROOT = os.geteuid() == 0

    def renumber(self, path, **popen):
        return subprocess.run([tool("tessel-renumber"), "-i", path], capture_output=True, timeout=60, **popen)

    def folder(self, name):
        """A fresh folder for one case, which anyone may enter."""
        os.chmod(self.dir.name, 0o755)
        path = os.path.join(self.dir.name, name.replace(" ", "_").replace(",", ""))
        os.mkdir(path)
        return path

    @staticmethod
    def listing(folder):
        return sorted(os.path.relpath(os.path.join(d, f), folder) for d, dirs, files in os.walk(folder)
                      for f in files + [x for x in dirs if os.path.islink(os.path.join(d, x))])

    @staticmethod
    def write(path, data, mode=0o644):
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)

    def test_line_ends_stay_those_of_the_file(self):
        cases = [
            ("LF", [], self.BEFORE, self.AFTER),
            ("CR LF", [], self.BEFORE.replace(b"\n", b"\r\n"), self.AFTER.replace(b"\n", b"\r\n")),
            # Each line keeps its own end.
            ("mixed", [], b"5 gosub 7\r\n6 end\n7 return\r\n", b"10 gosub 30\r\n20 end\n30 return\r\n"),
            ("no line end after the last line", [], b"5 goto 6\r\n6 end", b"10 goto 20\r\n20 end"),
            ("numbers that grow", ["--start", "100"], b"9 goto 9\r\n", b"100 goto 100\r\n"),
        ]
        for name, options, before, after in cases:
            with self.subTest(name):
                folder = self.folder(name)
                path = os.path.join(folder, "e.bas")
                self.write(path, before)
                r = run([tool("tessel-renumber"), *options, path])
                self.assertEqual((r.returncode, r.stdout), (0, after), r.stderr)
                r = run([tool("tessel-renumber"), *options, "-i", path])
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(read_bytes(path), after)
                self.assertEqual(self.listing(folder), ["e.bas"])

    def test_mode_owner_and_links_stay(self):
        cases = [
            # name, the file's mode, the links from links/ to the file, the
            # last one given
            ("0600", 0o600, []),
            ("0640", 0o640, []),
            ("0755", 0o755, []),
            ("through a link", 0o600, ["a.bas"]),
            ("through a chain of links", 0o640, ["a.bas", "b.bas"]),
        ]
        for name, mode, links in cases:
            with self.subTest(name):
                folder = self.folder(name)
                os.mkdir(os.path.join(folder, "real"))
                os.mkdir(os.path.join(folder, "links"))
                target = os.path.join(folder, "real", "p.bas")
                self.write(target, self.BEFORE, mode)
                # Only root can give a file away; another user keeps their own.
                owner = (65534, 65534) if self.ROOT else (os.getuid(), os.getgid())
                os.chown(target, *owner)
                path = target
                for link in links:
                    at = os.path.join(folder, "links", link)
                    os.symlink(os.path.relpath(path, os.path.dirname(at)), at)
                    path = at
                r = self.renumber(path)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(read_bytes(target), self.AFTER)
                st = os.stat(target)
                self.assertEqual((oct(st.st_mode & 0o7777), (st.st_uid, st.st_gid)), (oct(mode), owner))
                for link in links:
                    self.assertTrue(os.path.islink(os.path.join(folder, "links", link)), link)
                self.assertEqual(self.listing(folder), sorted(["real/p.bas", *("links/" + x for x in links)]))

    def test_a_file_that_may_not_be_written_is_refused_as_it_was(self):
        # name, the file's mode, whether it is given through a link, and when
        # the tool runs as another user (for a test run as root): the file's
        # owner and the folder's mode
        cases = [
            ("read-only", 0o444, False, None),
            ("read-only, through a link", 0o444, True, None),
            ("read-only and executable", 0o555, False, None),
        ]
        if self.ROOT:
            cases += [
                # The folder would let the user replace the file; the file
                # is not theirs to write.
                ("another user's file in a folder anyone may write", 0o644, False, ((0, 0), 0o777)),
                ("a file the user may write, in a folder the user may not", 0o644, False, ((65534, 65534), 0o755)),
            ]
        for name, mode, through_link, other_user in cases:
            with self.subTest(name):
                folder = self.folder(name)
                path = os.path.join(folder, "p.bas")
                self.write(path, self.BEFORE, mode)
                given, popen = path, {}
                if through_link:
                    given = os.path.join(folder, "l.bas")
                    os.symlink("p.bas", given)
                if other_user:
                    (uid, gid), folder_mode = other_user
                    os.chown(path, uid, gid)
                    os.chmod(folder, folder_mode)
                    popen = {"preexec_fn": as_nobody}
                before = os.stat(path)
                r = self.renumber(given, **popen)
                self.assertEqual(r.returncode, exit_status.UNWRITABLE, r.stderr)
                self.assertIn(os.path.basename(given).encode() + b": cannot be written: ", r.stderr)
                self.assertEqual(read_bytes(path), self.BEFORE)
                after = os.stat(path)
                self.assertEqual((after.st_ino, after.st_mode, after.st_mtime_ns),
                                 (before.st_ino, before.st_mode, before.st_mtime_ns))
                self.assertEqual(self.listing(folder), ["l.bas", "p.bas"] if through_link else ["p.bas"])

    def test_a_failed_or_interrupted_write_leaves_the_file_and_nothing_beside_it(self):
        import signal
        cases = [
            # A limit on the size of the files the tool writes: with SIGXFSZ
            # ignored the write that passes it fails; else that write brings
            # the signal, in the middle of the write.
            ("the write fails", signal.SIG_IGN, exit_status.UNWRITABLE),
            ("a signal stops the write", signal.SIG_DFL, -signal.SIGXFSZ),
        ]
        for name, xfsz, status in cases:
            with self.subTest(name):
                folder = self.folder(name)
                path = os.path.join(folder, "p.bas")
                self.write(path, self.BEFORE)
                r = self.renumber(path, preexec_fn=file_size_limit(8, xfsz))
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(read_bytes(path), self.BEFORE)
                self.assertEqual(self.listing(folder), ["p.bas"])

class ExitStatuses(unittest.TestCase):
    def test_python_and_cpp_agree(self):
        with open(os.path.join(ROOT, "tools", "host", "exit_status.h")) as f:
            header = f.read()
        cpp = {name: int(v) for name, v in re.findall(r"EXIT_(\w+) = (\d+);", header)}
        py = {name: getattr(exit_status, name) for name in cpp}
        self.assertEqual(py, cpp)
        self.assertEqual(len(cpp), 14)

    def test_error_names_agree_with_the_interpreter(self):
        with open(os.path.join(ROOT, "tessel", "tessel.h")) as f:
            header = f.read()
        table = re.search(r"TESSEL_ERROR_NAMES\[\] = \{(.*?)\};", header, re.S).group(1)
        self.assertEqual(tuple(re.findall(r'"([^"]*)"', table)), exit_status.ERROR_NAMES)
        codes = dict(re.findall(r"constexpr int (TESSEL_\w+) = (\d+);", header[:header.index("TESSEL_ERROR_NAMES")]))
        self.assertEqual(len(codes), 6)
        for name, code in codes.items():
            self.assertEqual(exit_status.ERROR_NAMES[int(code)], name)


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
