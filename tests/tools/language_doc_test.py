#!/usr/bin/env python3
"""docs/language.md runs as it reads: each program in a basic block is run
with tessel-run, and the blocks after it (output, report, check) must be what
the tools give, with the exit status they state.

Usage: language_doc_test.py BUILD_DIR [unittest arguments]; --list names the tests.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT  # noqa: E402
import script_support  # noqa: E402

BUILD = None  # set from the command line
DOC = os.path.join(ROOT, "docs", "language.md")
FENCE = re.compile(r"^```(\w+)(?: status=(\d+))?\n(.*?)^```\n", re.S | re.M)


def examples():
    """Each program with the blocks that follow it: (row, program, [(kind, status, text)])."""
    with open(DOC, encoding="utf-8") as f:
        doc = f.read()
    found = []
    for m in FENCE.finditer(doc):
        kind, status, text = m.group(1), m.group(2), m.group(3)
        if kind in ("basic", "basic_unended"):
            # An unended program is the block without its last line feed.
            found.append((doc.count("\n", 0, m.start()) + 1, text if kind == "basic" else text[:-1], []))
        elif found:
            found[-1][2].append((kind, int(status or 0), text))
    return found


class LanguageReference(unittest.TestCase):
    def run_tool(self, program, *options):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "example.bas"), "w", encoding="utf-8") as f:
                f.write(program)
            return subprocess.run([os.path.join(BUILD, "tessel-run"), *options, "example.bas"], cwd=d,
                                  capture_output=True, timeout=60)

    def test_every_example_states_what_it_gives(self):
        found = examples()
        self.assertGreater(len(found), 15)
        for row, _, blocks in found:
            with self.subTest(row=row):
                kinds = [k for k, _, _ in blocks]
                self.assertTrue(kinds, "a program with nothing stated about it")
                self.assertLessEqual(set(kinds), {"output", "report", "check"})

    def test_every_example_gives_what_it_states(self):
        for row, program, blocks in examples():
            kinds = {k: (status, text) for k, status, text in blocks}
            with self.subTest(row=row):
                run = self.run_tool(program)
                status, report = kinds.get("report", (0, ""))
                self.assertEqual(run.stdout.decode().replace("\r\n", "\n"), kinds.get("output", (0, ""))[1])
                self.assertEqual(run.stderr.decode(), report)
                self.assertEqual(run.returncode, status)
                if "check" in kinds:
                    status, text = kinds["check"]
                    check = self.run_tool(program, "--check")
                    self.assertEqual(check.stderr.decode(), text)
                    self.assertEqual(check.returncode, status)


class Tables(unittest.TestCase):
    def test_every_row_has_its_header_s_cells(self):
        # A bar inside a cell ("{ a | b }") splits it unless written "\\|":
        # the reference would show half a form.
        bar = re.compile(r"(?<!\\)\|")
        with open(DOC, encoding="utf-8") as f:
            rows = f.read().split("\n")
        header = None
        for number, row in enumerate(rows, 1):
            if not row.startswith("|"):
                header = None
                continue
            cells = len(bar.findall(row))
            if header is None:
                header = cells
            with self.subTest(line=number):
                self.assertEqual(cells, header, row)


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
