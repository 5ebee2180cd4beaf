#!/usr/bin/env python3
"""The files the build writes from the interpreter's keyword table: the
editors' grammars read a comment where the interpreter reads REM, and the
reference's tables are held to the table both ways.

Run by CTest as language_words_test.py BUILD_DIR TEST, or --list to name the tests."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, WAIT  # noqa: E402
import script_support  # noqa: E402

BUILD = None  # set from the command line
REFERENCE = os.path.join(ROOT, "docs", "language.md")
HINTS = os.path.join(ROOT, "tools", "reference_hints.py")

# Rows and the column where the interpreter reads REM in each (None: nowhere):
# the lines of the tokenizer's test rem_where_the_words_read_it, and a few
# that only a grammar could get wrong.
COMMENTS = [
    ("1 remark", 2),
    ("2 print arem", 9),
    ("3 theremark", 5),
    ("4 forem", None),
    ('5 print "rem" + a$', None),
    ("6 REMark", 2),
    ("7 gosub 20rem", 10),
    ("8 print right$(a$, 1)rem", 21),
]


def generated(*parts):
    return os.path.join(BUILD, "generated", *parts)


def textmate_scopes(grammar, line):
    """[(start, end, scope)] of line as a TextMate editor reads it: at each
    place the pattern whose match begins first, of those the first listed."""
    patterns = [(p["name"], re.compile(p.get("match") or p["begin"]), p.get("end")) for p in grammar["patterns"]]
    found, at = [], 0
    while at < len(line):
        best = None
        for name, pattern, end in patterns:
            m = pattern.search(line, at)
            if m and (best is None or m.start() < best[1].start()):
                best = (name, m, end)
        if best is None:
            break
        name, m, end = best
        stop = m.end()
        if end is not None:
            closing = re.compile(end).search(line, stop)
            stop = closing.end() if closing else len(line)
        found.append((m.start(), stop, name))
        at = max(stop, m.start() + 1)
    return found


class Grammars(unittest.TestCase):
    """The grammars the build writes begin a comment where the interpreter
    reads REM, and nowhere else."""

    def test_textmate(self):
        with open(generated("editors", "textmate", "tessel-basic.tmLanguage.json")) as f:
            grammar = json.load(f)
        for line, column in COMMENTS:
            with self.subTest(line=line):
                starts = [s for s, _, name in textmate_scopes(grammar, line) if name.startswith("comment.")]
                self.assertEqual(starts, [] if column is None else [column])

    def test_vim(self):
        with tempfile.TemporaryDirectory() as d:
            program = os.path.join(d, "c.bas")
            with open(program, "w") as f:
                f.write("".join(line + "\n" for line, _ in COMMENTS))
            out = os.path.join(d, "seen.json")
            # Each row's columns that the comment group colours, from 0.
            probe = ("lua local seen = {} for row = 1, vim.fn.line('$') do local cols = {} "
                     "for col = 1, #vim.fn.getline(row) do "
                     "if vim.fn.synIDattr(vim.fn.synID(row, col, 1), 'name') == 'tesselComment' then "
                     "table.insert(cols, col - 1) end end table.insert(seen, cols) end "
                     "vim.fn.writefile({vim.fn.json_encode(seen)}, " + json.dumps(out) + ")")
            subprocess.run(["nvim", "--headless", "--clean", "--cmd", f"set rtp^={generated('editors', 'vim')}",
                            "-c", f"edit {program}", "-c", probe, "-c", "qa!"], check=True, timeout=WAIT,
                           stdin=subprocess.DEVNULL, capture_output=True)
            with open(out) as f:
                seen = json.load(f)
        for (line, column), cols in zip(COMMENTS, seen):
            with self.subTest(line=line):
                self.assertEqual(cols, [] if column is None else list(range(column, len(line))))


class ReferenceTables(unittest.TestCase):
    """reference_hints.py stops the build where the reference's tables of
    statements and functions and the keyword table disagree, either way."""

    def hints(self, reference_text, words=None):
        with tempfile.TemporaryDirectory() as d:
            reference = os.path.join(d, "language.md")
            with open(reference, "w", encoding="utf-8") as f:
                f.write(reference_text)
            words_file = generated("keywords.json")
            if words is not None:
                words_file = os.path.join(d, "keywords.json")
                with open(words_file, "w") as f:
                    json.dump(words, f)
            out = os.path.join(d, "hints.json")
            r = subprocess.run([sys.executable, HINTS, reference, "--words", words_file, "--json", out],
                               capture_output=True, text=True, timeout=WAIT)
            hints = None
            if r.returncode == 0:
                with open(out) as f:
                    hints = json.load(f)
            return r.returncode, r.stderr, hints

    def setUp(self):
        with open(REFERENCE, encoding="utf-8") as f:
            self.text = f.read()
        with open(generated("keywords.json")) as f:
            self.words = json.load(f)

    def test_the_reference_as_it_is(self):
        status, err, hints = self.hints(self.text)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(sorted(hints), sorted(self.words))
        for word, entry in self.words.items():
            owner = entry["owner"]
            self.assertEqual(hints[word]["form"], self.words[owner]["form"], word)
        self.assertEqual(hints["to"], hints["for"])
        self.assertEqual(hints["let"]["section"], "assignment")

    def test_each_disagreement_stops_the_build(self):
        row = "| [GOTO](#goto-gosub-and-return) | `GOTO number` |"
        self.assertIn(row, self.text)
        words_with_wait = {**self.words, "wait": {"kind": "statement", "owner": "wait", "form": "WAIT expr"}}
        cases = [
            ("a statement with no row", self.text.replace(row + "\n", ""), None, "goto: no row"),
            ("another form", self.text.replace(row, "| [GOTO](#goto-gosub-and-return) | `GOTO expr` |"), None,
             "the keyword table's form is 'GOTO number'"),
            ("a row for no keyword", self.text.replace(row, row + "\n| [WAIT](#end-and-rem) | `WAIT expr` |"), None,
             "a row for no statement"),
            ("a keyword with no row", self.text, words_with_wait, "wait: no row"),
            ("a function in the statements' table",
             self.text.replace(row, row + "\n| [ABS](#strings) | `ABS(expr)`: the number without its sign |"), None,
             "a row for no statement"),
            ("a link to no heading", self.text.replace(row, row.replace("(#goto-gosub-and-return)", "(#goto)")),
             None, "goto: no heading #goto"),
            ("a row with no link", self.text.replace(row, "| GOTO | `GOTO number` |"), None, "no link"),
        ]
        for name, text, words, said in cases:
            with self.subTest(name):
                status, err, _ = self.hints(text, words)
                self.assertEqual(status, 1)
                self.assertIn(said, err)


class Installed(unittest.TestCase):
    def test_make_install_puts_the_grammars_under_the_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            r = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True, text=True,
                               timeout=WAIT)
            self.assertEqual(r.returncode, 0, r.stderr)
            editors = os.path.join(prefix, "share", "tessel", "editors")
            for path in ("vim/syntax/tesselbasic.vim", "vim/ftdetect/tesselbasic.vim",
                         "textmate/tessel-basic.tmLanguage.json"):
                with open(os.path.join(editors, path)) as installed, open(generated("editors", path)) as built:
                    self.assertEqual(installed.read(), built.read(), path)


class BuildToolsArguments(unittest.TestCase):
    """The build's generators write only the outputs they are given: a word
    that looks like an option is never taken as a file's name."""

    CASES = [
        (["tessel-facts", "--help"], 0),
        (["tessel-facts", "-o"], 7),
        (["tessel-facts", "--version"], 7),
        (["tessel-facts"], 7),
        (["tessel-words", "--help"], 0),
        (["tessel-words", "--js"], 7),
        (["tessel-words", "--js", "-"], 7),
        (["tessel-words", "--vim", "--json"], 7),
    ]

    def test_help_and_bad_arguments_write_nothing(self):
        for argv, status in self.CASES:
            with self.subTest(argv=argv), tempfile.TemporaryDirectory() as where:
                r = subprocess.run([os.path.join(BUILD, argv[0])] + argv[1:], cwd=where, capture_output=True,
                                   text=True, timeout=WAIT)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(os.listdir(where), [])
                self.assertIn("usage: " + argv[0], r.stdout if status == 0 else r.stderr)


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
