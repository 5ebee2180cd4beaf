"""Where the board tools may put an output: never in /dev, /proc or /sys.

/dev/stdout is a link to whatever the process has open as fd 1: a file
renamed onto it, or made in its place, replaces the system's link, and every
later write to /dev/stdout by name lands in that file.
"""
import os

SYSTEM_FOLDERS = ("/dev", "/proc", "/sys")


def in_system_folder(folder):
    """Whether folder is, or lies within, /dev, /proc or /sys, by its real
    path (a link to /dev is /dev)."""
    real = os.path.realpath(folder or ".")
    return any(real == top or real.startswith(top + "/") for top in SYSTEM_FOLDERS)
