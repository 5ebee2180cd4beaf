#!/usr/bin/env python3
"""Runs a command and compares its standard output, byte for byte, with a file."""
import argparse
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--expected", required=True)
    parser.add_argument("--exit-code", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    with open(args.expected, "rb") as f:
        expected = f.read()
    run = subprocess.run(command, stdout=subprocess.PIPE, timeout=args.timeout)
    ok = True
    if run.stdout != expected:
        print(f"output differs\n expected: {expected!r}\n      got: {run.stdout!r}", file=sys.stderr)
        ok = False
    if run.returncode != args.exit_code:
        print(f"exit code {run.returncode}, expected {args.exit_code}", file=sys.stderr)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
