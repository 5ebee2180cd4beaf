#!/usr/bin/env python3
"""Puts an image's files where the tools read them, the set together.

    publish_image.py FROM_DIR TO_DIR FILE...

The link and its conversions write into FROM_DIR (a staging folder the build
keeps, so that nothing is linked again without cause); this copies each FILE
to a temporary name beside its place in TO_DIR, then renames them all into
place with interruptions held off, so that a reader never meets a new .elf
beside an old .bin or .lines, nor a file cut short.
"""
import os
import shutil
import signal
import sys

import output_path


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 7
    source, target, names = argv[0], argv[1], argv[2:]
    # The files are renamed into target, over whatever their names are there
    # (a link included), so the folder is all that can reach the system's.
    if output_path.in_system_folder(target):
        print(f"publish_image: {target}: is in a system folder (/dev, /proc, /sys), where no image is put",
              file=sys.stderr)
        return 17
    os.makedirs(target, exist_ok=True)
    temps = []
    try:
        for name in names:
            temp = os.path.join(target, f".{name}.publishing")
            shutil.copy2(os.path.join(source, name), temp)
            temps.append((temp, os.path.join(target, name)))
        held = {s: signal.signal(s, signal.SIG_IGN) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
        for temp, final in temps:
            os.replace(temp, final)
        temps = []
        for s, handler in held.items():
            signal.signal(s, handler)
    except OSError as e:
        print(f"publish_image: {e}", file=sys.stderr)
        return 17
    finally:
        for temp, _ in temps:
            try:
                os.remove(temp)
            except OSError:
                pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
