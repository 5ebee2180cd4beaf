#!/usr/bin/env python3
"""Puts the page together in its folder: the page's own files, the
.wasm modules (the interpreter, the check), the examples (examples.json) and the prebuilt firmware
image (firmware.bin, .hex, .elf) when the firmware build has made one. It
prints the weight of what the page loads before its first run."""
import argparse
import gzip
import json
import os
import shutil


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--wasm", action="append", required=True)
    parser.add_argument("--firmware", required=True, help="the image's path without its extension")
    parser.add_argument("--examples", required=True)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for f in args.files:
        shutil.copyfile(f, os.path.join(args.out, os.path.basename(f)))
    for wasm in args.wasm:
        shutil.copyfile(wasm, os.path.join(args.out, os.path.basename(wasm)))
    examples = []
    for name in sorted(os.listdir(args.examples)):
        if name.endswith(".bas"):
            with open(os.path.join(args.examples, name), encoding="utf-8") as f:
                examples.append({"name": name, "text": f.read()})
    with open(os.path.join(args.out, "examples.json"), "w") as f:
        json.dump(examples, f, indent=1)
    images = []
    for ext in (".bin", ".hex", ".elf"):
        target = os.path.join(args.out, "firmware" + ext)
        if os.path.exists(args.firmware + ext):
            shutil.copyfile(args.firmware + ext, target)
            images.append(ext[1:])
        elif os.path.exists(target):
            os.remove(target)
    with open(os.path.join(args.out, "firmware.json"), "w") as f:
        json.dump({"formats": images}, f)
    # The weight of what the page loads before its first run: every file
    # but the service worker, the firmware images and the reference (a page
    # of its own), gzipped.
    apart = ("sw.js", "firmware.bin", "firmware.hex", "firmware.elf", "reference.html")
    loaded = [n for n in sorted(os.listdir(args.out)) if n not in apart]
    total = 0
    for name in loaded:
        with open(os.path.join(args.out, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    print(f"web: the page weighs {total / 1000:.1f} KB gzipped before its first run ({len(loaded)} files)")


if __name__ == "__main__":
    main()
