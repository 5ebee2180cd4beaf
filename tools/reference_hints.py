#!/usr/bin/env python3
"""The hover text of each keyword (keyword -> {form, section}), from the
interpreter's keyword table, held to the language reference's tables of
statements and functions.

  reference_hints.py LANGUAGE_MD --words WORDS_JSON (--json OUT | --cpp OUT)

WORDS_JSON is what `tessel-words --json` writes from the keyword table: each
keyword's kind, the statement it belongs to and its form. A row of the
reference's tables ("| [PRINT](#print) | `form` |") tells of the keyword its
form begins with and links to the heading that tells of it, which becomes
the hint's section. The two agree both ways, or this stops the build: every
statement and function of the table has its row, with the table's form, and
every row is a statement's or a function's of the table, linking to a heading
of the reference. A word of a statement's form (THEN, TO) shows its
statement's hint. --cpp writes the JSON as a C++ string literal.
"""
import argparse
import json
import re
import sys

# The table of each kind, by its header row.
TABLES = {"statement": "| Statement | Form |", "function": "| Function | Form |"}
ROW = re.compile(r"^\| \[([^]]+)\]\(#([a-z0-9-]+)\) \| (.*) \|$")


def slug(heading):
    """A heading's id, as the reference page gives it."""
    return re.sub(r"^-|-$", "", re.sub(r"[^a-z0-9]+", "-", re.sub(r"<[^>]*>", "", heading.lower())))


def rows_of(text, header):
    """The rows of the table under header: [(line, section, form)], the form
    as it reads (no code marks, "\\|" a bar)."""
    lines = text.splitlines()
    try:
        at = lines.index(header) + 2
    except ValueError:
        return None
    rows = []
    while at < len(lines) and lines[at].startswith("|"):
        m = ROW.match(lines[at])
        form = m and m.group(3).replace("`", "").replace("\\|", "|")
        rows.append((lines[at], m and m.group(2), form))
        at += 1
    return rows


def first_word(form):
    m = re.match(r"[A-Za-z]+\$?", form or "")
    return m.group(0).lower() if m else None


def hints_of(text, words):
    """(hints, faults): the hints, and what stops the build, each a line."""
    faults = []
    headings = {slug(h) for h in re.findall(r"^#+ (.*)$", text, re.M)}
    hints = {}
    for kind, header in TABLES.items():
        rows = rows_of(text, header)
        if rows is None:
            faults.append(f"no table {header}")
            continue
        for line, section, form in rows:
            word = first_word(form)
            if section is None:
                faults.append(f"a row with no link to its section: {line}")
            elif word not in words or words[word]["kind"] != kind:
                faults.append(f"a row for no {kind} of the keyword table: {line}")
            elif words[word]["form"] != form:
                faults.append(f"{word}: the keyword table's form is {words[word]['form']!r}, the reference's {form!r}")
            elif section not in headings:
                faults.append(f"{word}: no heading #{section}")
            elif word in hints:
                faults.append(f"{word}: two rows")
            else:
                hints[word] = {"form": form, "section": section}
    for word, entry in words.items():
        owner = entry["owner"]
        if entry["kind"] == "part":
            if owner in hints:
                hints[word] = hints[owner]
        elif word not in hints and not any(f.startswith(word + ":") for f in faults):
            faults.append(f"{word}: no row in the {entry['kind']}s' table")
    return hints, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("reference")
    parser.add_argument("--words", required=True)
    parser.add_argument("--json")
    parser.add_argument("--cpp")
    args = parser.parse_args()
    with open(args.reference, encoding="utf-8") as f:
        text = f.read()
    with open(args.words, encoding="utf-8") as f:
        words = json.load(f)
    hints, faults = hints_of(text, words)
    if faults:
        for fault in faults:
            print(f"reference_hints: {args.reference}: {fault}", file=sys.stderr)
        return 1
    data = json.dumps(hints, sort_keys=True)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            f.write(data)
    if args.cpp:
        with open(args.cpp, "w", encoding="utf-8") as f:
            f.write(f'// Written by the build from the keyword table and the language reference.\nR"hints({data})hints"\n')
    return 0


if __name__ == "__main__":
    sys.exit(main())
