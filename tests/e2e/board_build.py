#!/usr/bin/env python3
"""Builds the firmware for one board in a folder of its own, as make image
BOARD=NAME does (the firmware preset, the board chosen), and checks that the
build's facts name that board:

    board_build.py SOURCE_DIR BOARD BUILD_DIR [TARGET...]

tessel_fw is always built: with the built-in program its build checks the
footprint budget, so a board whose image does not fit fails here. The
build's own output is shown only when it fails.
"""
import json
import os
import subprocess
import sys


def step(command, cwd):
    run = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if run.returncode != 0:
        sys.stderr.write(run.stdout.decode(errors="replace"))
        raise SystemExit(f"board_build: {' '.join(command)} failed ({run.returncode})")


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, board, build, targets = argv[0], argv[1], argv[2], argv[3:]
    step(["cmake", "--preset", "firmware", "-B", build, f"-DTESSEL_BOARD={board}"], source)
    step(["cmake", "--build", build, "--target", "tessel_fw", "tessel_facts", *targets], source)
    with open(os.path.join(build, "tessel_facts.json")) as f:
        named = json.load(f)["board_words"]["NAME"]
    if named != board:
        raise SystemExit(f"board_build: the facts of {build} name the board {named!r}, not {board!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
