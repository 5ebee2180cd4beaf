#!/usr/bin/env python3
"""The host build's copies of the tools for the other boards
(tessel_board_tools in cmake/boards.cmake), from its build graph: each copy
compiles for its board every file of it that reads a board's header, which
the compiler's own record of the folder's objects shows, and compiles
nothing else; the rest are the folder's own objects.

Usage: board_tools_test.py BUILD_DIR [unittest arguments]; --list names the
tests. The build must have been made (its objects' header lists are the
compiler's, written as it compiles).
"""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import script_support  # noqa: E402

ROOT = script_support.ROOT

BUILD = None  # set from the command line
TOOLS = ("tessel-bake", "tessel-facts", "tessel-run", "tessel-dap")
BOARD_HEADER = re.compile(re.escape(os.path.join(ROOT, "board")) + r"/([^/]+)/board\.h$")


def ninja(*args):
    return subprocess.run(["ninja", "-C", BUILD, *args], capture_output=True, text=True, check=True).stdout


def headers_read():
    """Each object the folder has built, with the board headers its
    compilation read (ninja -t deps)."""
    read, current = {}, None
    for line in ninja("-t", "deps").splitlines():
        if line and not line[0].isspace():
            current = line.split(":", 1)[0]
            read[current] = set()
        elif line.strip() and current is not None:
            header = BOARD_HEADER.search(os.path.normpath(os.path.join(BUILD, line.strip())))
            if header:
                read[current].add(header.group(1))
    return read


def linked(target, tool):
    """The objects that target's link puts into tool (its own and its
    archives' members), with each one's compilation, from the commands its
    build runs whether or not they are up to date (ninja -t commands)."""
    compiled, members, link = {}, {}, None
    for command in ninja("-t", "commands", target).splitlines():
        made = re.search(r" -o (\S+\.o) -c \S+$", command)
        archive = re.search(r" qc (\S+\.a) ((?:\s*\S+\.o)+)", command)
        if made:
            compiled[made.group(1)] = command
        elif archive:
            members[archive.group(1)] = archive.group(2).split()
        elif f" -o {tool} " in command:
            link = command.split()
    if link is None:
        raise AssertionError(f"{target} links no {tool}")
    objects = [arg for arg in link if arg.endswith(".o")]
    objects += [o for arg in link if arg.endswith(".a") for o in members[arg]]
    return [(o, compiled[o]) for o in objects]


class Copies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.read = headers_read()
        cls.own = script_support.cache_value(BUILD, "TESSEL_BOARD")
        cls.reads_header = {source_of(o) for o, boards_read in cls.read.items() if boards_read}

    def test_every_other_board_has_each_tool(self):
        targets = set(re.findall(r"^(\S+): ", ninja("-t", "targets", "all"), re.M))
        for board in script_support.board_folders():
            for tool in TOOLS:
                self.assertEqual(f"{tool}.{board}" in targets, board != self.own, f"{tool}.{board}")

    def test_a_copy_compiles_for_its_board_exactly_what_reads_the_header(self):
        for board in script_support.board_folders():
            if board == self.own:
                continue
            for tool in TOOLS:
                with self.subTest(f"{tool}.{board}"):
                    for obj, command in linked(f"{tool}.{board}", f"board-tools/{board}/{tool}"):
                        copied = re.search(r"\.([^./]+)\.dir/", obj)
                        if copied and copied.group(1) in script_support.board_folders():
                            self.assertEqual(copied.group(1), board, obj)
                            self.assertTrue(source_of(obj) in self.reads_header, f"{obj} reads no board's header")
                            self.assertIn(f'-DTESSEL_BOARD_HEADER=\\"{board}/board.h\\"', command)
                        else:
                            self.assertTrue(obj in self.read, f"{obj} is not built: build the folder first")
                            self.assertEqual(self.read[obj], set(), f"{tool}.{board} links {obj}, which reads "
                                             f"the header of {self.read[obj]}")

def source_of(obj):
    """The source of a CMake object file, by its name (DIR.dir/SOURCE.o)."""
    return obj.split(".dir/", 1)[1][:-2] if ".dir/" in obj else obj


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
