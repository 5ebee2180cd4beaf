#!/usr/bin/env python3
"""tessel-run --check --format=sarif is valid against the SARIF 2.1.0 schema:
a fixture with warnings, errors, related notes, fixes, odd file names and
ill-formed UTF-8, validated by the schema and validator that tests/sarif's
lock file pins (installed into the build by npm ci).

Usage: sarif_schema_test.py BUILD_DIR [unittest arguments]; --list names the tests.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT  # noqa: E402
import script_support  # noqa: E402

BUILD = None  # set from the command line

# Warnings, errors with related notes (a repeated jump target), an error in a
# line no run reaches, ill-formed UTF-8 in a literal, a comment and the text.
FIXTURE = (b'10 goto 20\n20 next i\n20 end\n30 print "a\xc3" +\n40 if "x" then print 1\n'
           b'50 rem \xed\xa0\x80 \x80\n60 for j = 1 to 2\n70 print \xf0\x9f\n')
NAMES = [b"fixture.bas", b"with space.bas", b"a\xffb.bas", "\u00e9t\u00e9 \u20ac.bas".encode(), b"a:b#c?d%e[f].bas",
         b"\xc0\xaf.bas"]


class SarifSchema(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.logs = []

    def tearDown(self):
        self.dir.cleanup()

    def keep(self, stdout, label):
        path = os.path.join(self.dir.name, f"{len(self.logs)}.sarif")
        with open(path, "wb") as f:
            f.write(stdout)
        self.logs.append((path, label))

    def validate(self):
        packages = os.path.join(BUILD, "sarif-check")
        self.assertTrue(os.path.isdir(os.path.join(packages, "node_modules")), "npm ci of tests/sarif did not run")
        r = subprocess.run(["node", os.path.join(ROOT, "tests", "sarif", "validate.mjs"), packages,
                            *[p for p, _ in self.logs]], capture_output=True, timeout=120)
        labels = dict(self.logs)
        report = r.stdout.decode()
        for path, label in labels.items():
            report = report.replace(path, repr(label))
        self.assertEqual(r.returncode, 0, report + r.stderr.decode())

    def test_the_fixture_under_odd_names_absolute_relative_and_from_standard_input(self):
        tool = os.path.join(BUILD, "tessel-run")
        folder = os.path.join(self.dir.name.encode(), b"sub dir")
        os.mkdir(folder)
        for name in NAMES:
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(FIXTURE)
            for options in ((), ("--werror",), ("--warn-off=unreached-line",)):
                r = subprocess.run([tool, "--check", "--format=sarif", *options, path], capture_output=True,
                                   timeout=60)
                self.assertNotEqual(r.returncode, 0)
                self.keep(r.stdout, (name, options))
            r = subprocess.run([tool, "--check", "--format=sarif", b"sub dir/" + name], capture_output=True,
                               timeout=60, cwd=self.dir.name)
            self.keep(r.stdout, (b"relative", name))
            r = subprocess.run([os.path.join(BUILD, "tests", "report_samples"), "sarif", path], capture_output=True,
                               timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.keep(r.stdout, (b"with fixes", name))
        r = subprocess.run([tool, "--check", "--format=sarif", "-"], input=FIXTURE, capture_output=True, timeout=60)
        self.keep(r.stdout, "standard input")
        for refused in (b"10 print 1\n20 a\x00 \xff\n", None):
            path = os.path.join(folder, b"refused \xff.bas")
            if refused is not None:
                with open(path, "wb") as f:
                    f.write(refused)
            else:
                os.remove(path)
            r = subprocess.run([tool, "--check", "--format=sarif", path], capture_output=True, timeout=60)
            self.keep(r.stdout, ("refused", refused))
        r = subprocess.run([tool, "--check", "--format=sarif", os.path.join(folder, NAMES[0])], capture_output=True)
        [run] = json.loads(r.stdout)["runs"]
        self.assertTrue(any("relatedLocations" in result for result in run["results"]))
        self.assertEqual({result["level"] for result in run["results"]}, {"error", "warning"})
        self.validate()

    def test_the_validator_refuses_what_breaks_the_schema(self):
        # The check above would pass on a validator that passes everything.
        r = subprocess.run([os.path.join(BUILD, "tessel-run"), "--check", "--format=sarif", "-"], input=FIXTURE,
                           capture_output=True, timeout=60)
        good = json.loads(r.stdout)
        for breakage in ("columnKind", "uri", "exitCode"):
            log = json.loads(r.stdout)
            run = log["runs"][0]
            if breakage == "columnKind":
                run["columnKind"] = "characters"
            elif breakage == "uri":
                run["artifacts"][0]["location"] = {"uri": "a b c"}
            else:
                run["invocations"][0]["exitCode"] = "2"
            self.keep(json.dumps(log).encode(), breakage)
        packages = os.path.join(BUILD, "sarif-check")
        for path, label in self.logs:
            done = subprocess.run(["node", os.path.join(ROOT, "tests", "sarif", "validate.mjs"), packages, path],
                                  capture_output=True, timeout=120)
            self.assertEqual(done.returncode, 1, (label, done.stdout, done.stderr))
        self.assertEqual(good["version"], "2.1.0")


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
