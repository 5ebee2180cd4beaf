#!/usr/bin/env python3
"""tessel-run --check's formats for machines: the warnings' names in every
form and the options that name them, the exit status in JSON, and JSON and
SARIF that stay valid whatever bytes the program or its file name holds.

Usage: formats_test.py BUILD_DIR [unittest arguments]; --list names the tests.
"""
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, ProgramFiles  # noqa: E402
import script_support  # noqa: E402
import exit_status  # noqa: E402

BUILD = None  # set from the command line

# Each warning kind the check has, with a program that draws it.
DRAWS = {
    "chained-string-comparison": b'10 if a$ = "x" = "y" then print 1\n',
    "computed-goto": b"10 a = 20\n20 goto a\n",
    "empty-row": b"10 end\n\n20 print 1\n",
    "else-after-gosub": b"10 gosub 30 else print 1\n20 end\n30 return\n",
    "fall-into-subroutine": b"10 gosub 20\n20 return\n",
    "for-without-next": b"10 for i = 1 to 3\n20 end\n",
    "gosub-recursion": b"10 if a = 0 then gosub 10\n",
    "ignored-text": b"10 end print 1\n",
    # Drawn only once 100 jump targets fill the table, more than a test program
    # holds in its 1023 bytes with room for a jump past them.
    "jump-past-table": None,
    "leading-blank": b"10 print 1\n 20 print 2\n",
    "line-order": b"20 print 1\n10 print 2\n",
    "literal-over-rows": b'10 print "a\n20 print "b"\n',
    "long-literal": b'10 print "' + b"x" * 90 + b'"\n',
    "nesting": b"10 if a = 1 then print ((((((((((1))))))))))\n",
    "next-before-else": b'10 for i = 1 to 2\n20 if i = 1 then next i else print "two"\n30 print "after"\n',
    "next-without-for": b"10 next i\n",
    "print-line-end": b"10 print 1 )",  # the text's end after it
    "repeated-line-number": b"10 print 1\n10 print 2\n",
    "return-without-gosub": b"10 if a = 1 then gosub 30\n20 return\n30 return\n",
    "right-count": b'10 if a = 1 then a$ = right$("abc", 0)\n',
    "string-condition": b'10 if "x" then print 1\n',
    "unreached-line": b"10 end\n20 print 1\n",
}

# Ill-formed UTF-8 of every sort, each after "10 print" and in a literal.
ILL_FORMED = {
    "surrogate": b"\xed\xa0\x80",
    "lone continuation bytes": b"\x80\xbf",
    "truncated two-byte": b"\xc3",
    "truncated three-byte": b"\xe2\x82",
    "truncated four-byte": b"\xf0\x9f\x98",
    "overlong slash": b"\xc0\xaf",
    "overlong three-byte": b"\xe0\x80\xaf",
    "overlong four-byte": b"\xf0\x80\x80\xaf",
    "past U+10FFFF": b"\xf4\x90\x80\x80",
    "bytes FE FF": b"\xfe\xff",
}


def run(args, stdin=b"", cwd=None):
    return subprocess.run(args, input=stdin, capture_output=True, timeout=60, cwd=cwd)


def help_names():
    out = run([os.path.join(BUILD, "tessel-run"), "--help"]).stdout.decode()
    listing = out[out.index("The warnings' names"):].split("\n")[1:]
    return [line.split()[0] for line in listing if line.startswith("  ") and not line.startswith("   ")]


def reference_names():
    with open(os.path.join(ROOT, "docs", "language.md"), encoding="utf-8") as f:
        doc = f.read()
    section = doc[doc.index("\n## Warnings and their names\n"):]
    section = section[:section.find("\n## ", 1)] if "\n## " in section[1:] else section
    return re.findall(r"^\| `([a-z-]+)` \|", section, re.M)


class Formats(ProgramFiles):
    def check(self, data, *options, name="p.bas"):
        return run([os.path.join(BUILD, "tessel-run"), "--check", *options, self.file(name, data)])


class WarningNames(Formats):
    def test_every_kind_has_a_program_that_draws_it_named_in_every_form(self):
        self.assertEqual(sorted(DRAWS), sorted(help_names()))
        for name, program in DRAWS.items():
            if program is None:
                continue
            with self.subTest(name=name):
                gcc = self.check(program).stderr.decode()
                warnings = [line for line in gcc.split("\n") if ": warning: " in line]
                self.assertIn(f" [{name}]", "\n".join(warnings))
                for line in warnings:
                    self.assertRegex(line, r" \[[a-z-]+\]$")
                report = json.loads(self.check(program, "--format=json").stdout)
                found = [d for d in report["diagnostics"] if d["severity"] == "warning"]
                self.assertIn(name, [d["name"] for d in found])
                for d in found:
                    self.assertEqual(d["rule"], d["name"])
                log = json.loads(self.check(program, "--format=sarif").stdout)
                [run_] = log["runs"]
                self.assertIn(name, [r["ruleId"] for r in run_["results"] if r["level"] == "warning"])

    def test_help_the_reference_and_the_sarif_rules_name_the_same_kinds(self):
        names = help_names()
        self.assertEqual(len(names), len(set(names)))
        self.assertEqual(sorted(reference_names()), sorted(names))
        log = json.loads(self.check(b"10 end\n", "--format=sarif").stdout)
        rules = log["runs"][0]["tool"]["driver"]["rules"]
        self.assertEqual([r["id"] for r in rules if r["defaultConfiguration"]["level"] == "warning"], names)
        self.assertEqual([r["id"] for r in rules if r["defaultConfiguration"]["level"] == "error"],
                         list(exit_status.ERROR_NAMES[1:]))

    def test_every_warning_of_the_shipped_programs_and_fixtures_is_named(self):
        names = set(help_names())
        seen = 0
        folders = [os.path.join(ROOT, d) for d in ("examples", "bench", "tests/programs", "fuzz/seeds/program",
                                                   "fuzz/regressions/check")]
        for folder in folders:
            for top, _, files in os.walk(folder):
                for f in files:
                    with open(os.path.join(top, f), "rb") as fh:
                        data = fh.read()
                    r = self.check(data, "--format=json")
                    if not r.stdout:
                        continue  # the loader refused it
                    for d in json.loads(r.stdout)["diagnostics"]:
                        if d["severity"] == "warning":
                            seen += 1
                            self.assertIn(d["name"], names, (f, d))
                        else:
                            self.assertIsNone(d["name"])
        self.assertGreater(seen, 0)

    def test_reference_anchors_stand_in_the_reference(self):
        with open(os.path.join(ROOT, "docs", "language.md"), encoding="utf-8") as f:
            headings = re.findall(r"^#+ (.*)$", f.read(), re.M)
        slugs = {re.sub(r"^-|-$", "", re.sub(r"[^a-z0-9]+", "-", h.lower())) for h in headings}
        log = json.loads(self.check(b"10 end\n", "--format=sarif").stdout)
        for rule in log["runs"][0]["tool"]["driver"]["rules"]:
            uri = rule["helpUri"]
            self.assertRegex(uri, r"^file:///.*/language\.md#")
            self.assertIn(uri.split("#")[1], slugs, rule["id"])


class WarningOptions(Formats):
    PROGRAM = b"10 next i\n20 end\n30 print 1\n"  # next-without-for, unreached-line

    def names(self, *options):
        report = json.loads(self.check(self.PROGRAM, "--format=json", *options).stdout)
        return [d["name"] for d in report["diagnostics"]], report["status"]

    def test_warn_off_silences_one_kind_in_every_form(self):
        self.assertEqual(self.names(), (["next-without-for", "unreached-line"], 0))
        self.assertEqual(self.names("--warn-off=unreached-line"), (["next-without-for"], 0))
        self.assertEqual(self.names("--warn-off=unreached-line", "--warn-off=next-without-for"), ([], 0))
        r = self.check(self.PROGRAM, "--warn-off=next-without-for")
        self.assertNotIn(b"NEXT i", r.stderr)
        self.assertTrue(r.stderr.endswith(b": 0 errors, 1 warning\n"), r.stderr)
        sarif = json.loads(self.check(self.PROGRAM, "--format=sarif", "--warn-off=unreached-line").stdout)
        self.assertEqual([r["ruleId"] for r in sarif["runs"][0]["results"]], ["next-without-for"])

    def test_werror_of_one_kind_fails_with_14_and_json_and_sarif_say_so(self):
        cases = [((), 0), (("--werror",), 14), (("--werror=unreached-line",), 14),
                 (("--werror=for-without-next",), 0),
                 (("--werror=unreached-line", "--warn-off=unreached-line"), 0),
                 (("--warn-off=unreached-line", "--werror=unreached-line"), 14),
                 (("--werror", "--warn-off=unreached-line", "--warn-off=next-without-for"), 0)]
        for options, status in cases:
            with self.subTest(options=options):
                self.assertEqual(self.check(self.PROGRAM, *options).returncode, status)
                json_run = self.check(self.PROGRAM, "--format=json", *options)
                self.assertEqual((json_run.returncode, json.loads(json_run.stdout)["status"]), (status, status))
                sarif_run = self.check(self.PROGRAM, "--format=sarif", *options)
                [invocation] = json.loads(sarif_run.stdout)["runs"][0]["invocations"]
                self.assertEqual((sarif_run.returncode, invocation["exitCode"], invocation["executionSuccessful"]),
                                 (status, status, True))

    def test_an_error_keeps_its_code_whatever_the_options(self):
        program = b"10 next i\n20 a = 1 +\n"
        for options in ((), ("--werror",), ("--werror=next-without-for",), ("--warn-off=next-without-for",)):
            r = self.check(program, "--format=json", *options)
            self.assertEqual((r.returncode, json.loads(r.stdout)["status"]), (2, 2), options)

    def test_unknown_names_and_options_without_check_are_usage_errors(self):
        for options in (("--check", "--warn-off=nope"), ("--check", "--werror="), ("--check", "--warn-off"),
                        ("--check", "--werror=UNREACHED-LINE"), ("--warn-off=unreached-line",),
                        ("--werror=unreached-line",)):
            with self.subTest(options=options):
                r = run([os.path.join(BUILD, "tessel-run"), *options, self.file("u.bas", b"10 end\n")])
                self.assertEqual(r.returncode, exit_status.USAGE, r.stderr)
                self.assertEqual(r.stdout, b"")
        r = run([os.path.join(BUILD, "tessel-run"), "--check", "--warn-off=nope", self.file("u.bas", b"10 end\n")])
        self.assertIn(b'not "nope"', r.stderr)
        for name in help_names():
            self.assertIn(name.encode(), r.stderr)


class IllFormedBytes(Formats):
    def reports(self, data, name="p.bas"):
        """The gcc run, and the JSON and SARIF (each must decode as strict UTF-8)."""
        gcc = self.check(data, name=name)
        out = []
        for form in ("json", "sarif"):
            r = self.check(data, f"--format={form}", name=name)
            self.assertEqual(r.returncode, gcc.returncode, (form, r.stderr))
            out.append(json.loads(r.stdout.decode("utf-8", errors="strict")))
        return gcc, out[0], out[1]

    def test_bytes_in_the_program_are_escaped_with_spots_and_status_unchanged(self):
        for what, bad in ILL_FORMED.items():
            for program in (b"10 print " + bad + b"\n", b'10 print "' + bad + b'"\n20 print 1 +\n',
                            b"10 rem " + bad + b"\n20 next i\n"):
                with self.subTest(what=what, program=program):
                    gcc, report, log = self.reports(program)
                    spots = re.findall(rb"p\.bas:(\d+):(\d+): (error|warning)", gcc.stderr)
                    self.assertEqual([(int(r), int(c), k.decode()) for r, c, k in spots],
                                     [(d["row"], d["column"], d["severity"]) for d in report["diagnostics"]])
                    self.assertEqual(report["status"], gcc.returncode)
                    results = log["runs"][0]["results"]
                    self.assertEqual([(r["locations"][0]["physicalLocation"]["region"]["startLine"],
                                       r["locations"][0]["physicalLocation"]["region"]["startColumn"])
                                      for r in results], [(d["row"], d["column"]) for d in report["diagnostics"]])
                    self.assertNotIn("\ufffd", json.dumps(report, ensure_ascii=False) + json.dumps(log))

    def test_surrogate_after_print_is_the_pre_pass_error_with_its_bytes_escaped(self):
        gcc, report, log = self.reports(b"10 print \xed\xa0\x80\n")
        self.assertEqual((gcc.returncode, report["status"]), (1, 1))
        [d] = report["diagnostics"]
        self.assertEqual((d["row"], d["column"], d["code"]), (1, 10, 1))
        self.assertIn("\\xED\\xA0\\x80", d["message"])
        self.assertEqual(log["runs"][0]["results"][0]["message"]["text"], d["message"])

    def test_well_formed_characters_stay_as_they_are(self):
        _, report, log = self.reports('10 print "é€😀" +\n'.encode())
        [d] = report["diagnostics"]
        self.assertEqual(d["column"], 16)  # a character a column
        region = log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"]
        self.assertEqual(region["startColumn"], 16)
        self.assertEqual(log["runs"][0]["columnKind"], "unicodeCodePoints")

    def test_file_names_of_any_bytes(self):
        program = b"10 next i\n20 a = 1 +\n"
        for name, shown, uri_tail in ((b"a\xffb.bas", "a\\xFFb.bas", "a%FFb.bas"),
                                      (b"with space.bas", "with space.bas", "with%20space.bas"),
                                      ("é.bas".encode(), "é.bas", "%C3%A9.bas"),
                                      (b"a:b#c?d%e.bas", "a:b#c?d%e.bas", "a%3Ab%23c%3Fd%25e.bas"),
                                      (b"\xc3.bas", "\\xC3.bas", "%C3.bas")):
            with self.subTest(name=name):
                gcc, report, log = self.reports(program, name=name)
                self.assertEqual(gcc.returncode, 2)
                self.assertTrue(report["file"].endswith("/" + shown), report["file"])
                uri = log["runs"][0]["artifacts"][0]["location"]["uri"]
                self.assertTrue(uri.startswith("file:///") and uri.endswith("/" + uri_tail), uri)
                self.assertRegex(uri, r"^[A-Za-z0-9\-._~/:%]+$")

    def test_relative_names_and_standard_input(self):
        program = b"10 next i\n"
        os.mkdir(os.path.join(self.dir.name, "sub dir"))
        with open(os.path.join(self.dir.name.encode(), b"sub dir", b"r\xe9.bas"), "wb") as f:
            f.write(program)
        tool = os.path.join(BUILD, "tessel-run")
        r = run([tool, "--check", "--format=sarif", b"sub dir/r\xe9.bas"], cwd=self.dir.name)
        run_ = json.loads(r.stdout)["runs"][0]
        location = run_["artifacts"][0]["location"]
        self.assertEqual(location, {"uri": "sub%20dir/r%E9.bas", "uriBaseId": "CWD"})
        base = run_["originalUriBaseIds"]["CWD"]["uri"]
        self.assertTrue(base.startswith("file:///") and base.endswith("/"), base)
        r = run([tool, "--check", "--format=sarif", "-"], stdin=program)
        run_ = json.loads(r.stdout)["runs"][0]
        self.assertNotIn("location", run_["artifacts"][0])
        self.assertEqual(run_["artifacts"][0]["description"]["text"], "standard input")
        self.assertEqual(run_["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"], {"index": 0})
        r = run([tool, "--check", "--format=json", "-"], stdin=program)
        self.assertEqual(json.loads(r.stdout)["file"], "<stdin>")


class Refusals(Formats):
    def test_a_program_the_loader_refuses_is_reported_unchecked_with_its_status(self):
        cases = ((b"10 print 1\n20 a\x00 = 1\n", "nul.bas", exit_status.BAD_BYTE),
                 (b"10 rem " + b"y" * 2100 + b"\n", "big.bas", exit_status.TOO_LARGE))
        tool = os.path.join(BUILD, "tessel-run")
        for data, name, status in cases + ((None, "none.bas", exit_status.UNREADABLE),):
            path = self.file(name, data) if data is not None else os.path.join(self.dir.name, name)
            with self.subTest(name=name):
                r = run([tool, "--check", "--format=json", path])
                report = json.loads(r.stdout)
                self.assertEqual((r.returncode, report["status"], report["diagnostics"]), (status, status, []))
                self.assertIn(name, report["refused"])
                self.assertIn(name.encode(), r.stderr)
                r = run([tool, "--check", "--format=sarif", path])
                [invocation] = json.loads(r.stdout)["runs"][0]["invocations"]
                self.assertEqual((r.returncode, invocation["exitCode"], invocation["executionSuccessful"]),
                                 (status, status, False))
                self.assertIn(name, invocation["toolExecutionNotifications"][0]["message"]["text"])


class Fixes(Formats):
    def samples(self, form, data, name="p.bas"):
        r = run([os.path.join(BUILD, "tests", "report_samples"), form, self.file(name, data)])
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout.decode("utf-8", errors="strict"))

    def test_json_and_sarif_give_each_fix_with_its_span(self):
        program = b'10 print "a" +\n20 next i\n'
        report = self.samples("json", program)
        d = report["diagnostics"][0]
        self.assertEqual(d["fixes"][0], {"offset": 13, "length": 1, "text": "\u00e9x\\xFF", "row": 1, "column": 14,
                                         "end_row": 1, "end_column": 15})
        self.assertEqual(d["fixes"][1], {"offset": 14, "length": 0, "text": " rem fixed", "row": 1, "column": 15,
                                         "end_row": 1, "end_column": 15})
        result = self.samples("sarif", program)["runs"][0]["results"][0]
        [fix] = result["fixes"]
        [change] = fix["artifactChanges"]
        self.assertEqual([(r["deletedRegion"], r["insertedContent"]["text"]) for r in change["replacements"]],
                         [({"startLine": 1, "startColumn": 14, "endLine": 1, "endColumn": 15}, "\u00e9x\\xFF"),
                          ({"startLine": 1, "startColumn": 15, "endLine": 1, "endColumn": 15}, " rem fixed")])


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
