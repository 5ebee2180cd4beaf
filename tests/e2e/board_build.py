#!/usr/bin/env python3
"""Builds the firmware for one board in a folder of its own, as make image
BOARD=NAME does (the firmware preset, the board chosen), and checks that the
build's facts name that board:

    board_build.py SOURCE_DIR BOARD BUILD_DIR [TARGET...]

tessel_fw is always built: with the built-in program its build checks the
footprint budget, so a board whose image does not fit fails here. The
build's own output is shown only when it fails.

Where TESSEL_HOST_TOOLS_DIR names the host build whose tools the build takes
(cmake/host_tool.cmake), it also checks that the tools it took are that
folder's copies for the board, and that the folder compiled nothing for it
but the copies' own objects: the board-independent ones are the folder's.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import board_folders, cache_value  # noqa: E402


def step(command, cwd):
    run = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if run.returncode != 0:
        sys.stderr.write(run.stdout.decode(errors="replace"))
        raise SystemExit(f"board_build: {' '.join(command)} failed ({run.returncode})")


def objects(folder):
    """Each object file under folder, with the time it was last written."""
    found = {}
    for top, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".o"):
                path = os.path.join(top, name)
                try:
                    found[os.path.relpath(path, folder)] = os.stat(path).st_mtime_ns
                except FileNotFoundError:
                    pass  # gone while another build ran there
    return found


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def check_served(source, board, build, folder, before):
    """The tools of build are folder's for board; what the build had the
    folder compile (with the other boards' builds that ran beside it) lies
    in the board copies' own object folders (TARGET.BOARD.dir)."""
    copies = tuple(f".{name}.dir" for name in board_folders(source))
    compiled = [path for path, written in objects(folder).items() if before.get(path) != written]
    shared = [path for path in compiled if not any(part.endswith(copies) for part in path.split(os.sep))]
    if shared:
        raise SystemExit(f"board_build: the build for {board} had {folder} compile again objects that are no "
                         f"board's copies: {', '.join(sorted(shared))}")
    if cache_value(folder, "TESSEL_BOARD") == board:
        return
    # tessel-words reads no board's header: the folder's own serves.
    for tool in sorted(set(os.listdir(os.path.join(build, "host-tools"))) - {"tessel-words"}):
        copy = os.path.join(folder, "board-tools", board, tool)
        if not os.path.isfile(copy) or contents(copy) != contents(os.path.join(build, "host-tools", tool)):
            raise SystemExit(f"board_build: {build}'s {tool} is not the copy of {folder} for {board}")


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, board, build, targets = argv[0], argv[1], argv[2], argv[3:]
    step(["cmake", "--preset", "firmware", "-B", build, f"-DTESSEL_BOARD={board}"], source)
    # The folder the configuration took, if any.
    folder = cache_value(build, "TESSEL_HOST_TOOLS_SERVED_BY")
    before = objects(folder) if folder else {}
    step(["cmake", "--build", build, "--target", "tessel_fw", "tessel_facts", *targets], source)
    with open(os.path.join(build, "tessel_facts.json")) as f:
        named = json.load(f)["board_words"]["NAME"]
    if named != board:
        raise SystemExit(f"board_build: the facts of {build} name the board {named!r}, not {board!r}")
    if folder:
        check_served(source, board, build, folder, before)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
