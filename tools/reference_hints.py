#!/usr/bin/env python3
"""The hover text of each keyword, from the language reference's tables of
statements and functions ("| PRINT | `form` |"): keyword -> {form, section},
section being the id of the reference's heading that tells of it. The page's
editor and the language server show it, so both say what the reference says.

  reference_hints.py LANGUAGE_MD --keywords LANGUAGE_JS (--json OUT | --cpp OUT)

LANGUAGE_JS is the build's module of the language's words: every keyword must
have its hint, and every hint's section must be a heading of the reference,
or this stops the build. --cpp writes the JSON as a C++ string literal.
"""
import argparse
import json
import re
import sys

# Where each statement or function is told, when its own name is no heading.
SECTION = {"let": "assignment", "for": "for-and-next", "next": "for-and-next", "goto": "goto-gosub-and-return",
           "gosub": "goto-gosub-and-return", "return": "goto-gosub-and-return", "end": "end-and-rem",
           "rem": "end-and-rem", "abs": "numbers-and-expressions", "right$": "strings"}
# The words that belong to a statement's form.
PART_OF = {"then": "if", "else": "if", "to": "for", "step": "for"}


def slug(heading):
    """A heading's id, as the reference page gives it."""
    return re.sub(r"^-|-$", "", re.sub(r"[^a-z0-9]+", "-", re.sub(r"<[^>]*>", "", heading.lower())))


def hints_of(text):
    hints = {}
    for m in re.finditer(r"^\| (assignment|[A-Z$]+) \| (.*) \|$", text, re.M):
        name = "let" if m.group(1) == "assignment" else m.group(1).lower()
        form = m.group(2).replace("`", "").replace("\\|", "|")
        hints[name] = {"form": form, "section": SECTION.get(name, slug(m.group(1)))}
    for word, owner in PART_OF.items():
        if owner in hints:
            hints[word] = hints[owner]
    return hints


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("reference")
    parser.add_argument("--keywords", required=True)
    parser.add_argument("--json")
    parser.add_argument("--cpp")
    args = parser.parse_args()
    with open(args.reference, encoding="utf-8") as f:
        text = f.read()
    with open(args.keywords, encoding="utf-8") as f:
        keywords = json.loads(re.search(r"KEYWORDS = (\[.*?\]);", f.read()).group(1))
    hints = hints_of(text)
    headings = {slug(h) for h in re.findall(r"^#+ (.*)$", text, re.M)}
    missing = [k for k in keywords if k not in hints]
    unlinked = sorted({h["section"] for h in hints.values() if h["section"] not in headings})
    if missing or unlinked:
        print(f"reference_hints: {args.reference}: no form for {', '.join(missing) or '-'}; "
              f"no heading {', '.join(unlinked) or '-'}", file=sys.stderr)
        return 1
    data = json.dumps(hints, sort_keys=True)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            f.write(data)
    if args.cpp:
        with open(args.cpp, "w", encoding="utf-8") as f:
            f.write(f'// Written by the build from the language reference.\nR"hints({data})hints"\n')
    return 0


if __name__ == "__main__":
    sys.exit(main())
