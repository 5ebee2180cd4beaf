#!/usr/bin/env python3
"""Puts the page together in its folder: the page's own files, the
.wasm modules (the interpreter, the check), the examples (examples.json), the boards' facts and
each board's prebuilt firmware image where a firmware build has made one: the default board's as
firmware.bin, .hex, .elf, another's as firmware-NAME.bin and so on. firmware.json lists the
boards, each with the formats the page has of its image.

The scripts, the style sheet and the modules get their content's hash in
their names (assets.json maps each plain name to its hashed one), so that a
host may keep them for ever while index.html is asked for anew; the service
worker learns their names and what the first visit keeps. It prints the
weight of the first visit: what the page and its first run load."""
import argparse
import gzip
import hashlib
import json
import os
import re
import shutil
import struct
import zlib

# Hashed, in this order: a file's name may stand in those after it. The
# page script's chunks come before it (bundle_chunks).
HASHED = ["worker.js", "tessel.wasm", "check.wasm", "report.wasm", "bake.wasm", "style.css", "app.js"]
# Loaded only when first asked for: not part of the first visit.
LATER = {"report.wasm", "bake.wasm"}
# Where each hashed name is written, quoted as the file writes it.
REFERENCES = {
    "app.js": ['"worker.js"', '"tessel.wasm"', '"check.wasm"', '"report.wasm"', '"bake.wasm"'],
    "index.html": ['"style.css"', '"app.js"'],
    "reference.html": ['"style.css"'],
}
ICON_SIZES = (192, 512)
# The hash esbuild gives a chunk's name ("shared-3T5SGSQ5.js"), which the
# content's own hash stands for here.
BUNDLER_HASH = re.compile(r"-[A-Z0-9]{8}$")


def hashed_name(name, data):
    stem, ext = os.path.splitext(name)
    return f"{BUNDLER_HASH.sub('', stem)}.{hashlib.sha256(data).hexdigest()[:12]}{ext}"


def bundle_chunks(path, entry):
    """The chunks of the page script's bundle, from esbuild's list of what
    it wrote (its metafile): each chunk's name, the names it imports, and
    whether the entry loads it at once (imports it, or a chunk it loads at
    once does) or only when asked for (a dynamic import). In the order to
    hash them: each after what it imports."""
    with open(path, encoding="utf-8") as f:
        outputs = json.load(f)["outputs"]
    imports = {}
    for out_path, output in outputs.items():
        if out_path.endswith(".js"):
            imports[os.path.basename(out_path)] = [(os.path.basename(i["path"]), i["kind"]) for i in output["imports"]]
    if entry not in imports:
        raise SystemExit(f"assemble.py: the bundle's list has no {entry}")
    at_once = set()
    pending = [entry]
    while pending:
        for name, kind in imports[pending.pop()]:
            if kind == "import-statement" and name not in at_once:
                at_once.add(name)
                pending.append(name)
    order = []
    while len(order) < len(imports) - 1:
        ready = [n for n in sorted(imports) if n != entry and n not in order and all(i in order for i, _ in imports[n])]
        if not ready:
            raise SystemExit("assemble.py: the bundle's chunks import one another in a ring")
        order += ready
    return order, {n: [i for i, _ in imports[n]] for n in imports}, at_once


def png(size):
    """The app's icon: a tessellation of four tiles on the page's blue."""
    colours = [(0x0B, 0x5C, 0xAD), (0x6C, 0xB2, 0xFF), (0xFF, 0xFF, 0xFF), (0x1C, 0x1D, 0x1F)]
    margin, gap = size // 8, size // 32
    tile = (size - 2 * margin - gap) // 2
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            colour = colours[0]
            tx, ty = x - margin, y - margin
            if 0 <= tx < 2 * tile + gap and 0 <= ty < 2 * tile + gap:
                col, r = (0 if tx < tile else 1 if tx >= tile + gap else -1), (0 if ty < tile else 1 if ty >= tile + gap else -1)
                if col >= 0 and r >= 0:
                    colour = colours[1 + (col + r) % 2] if (col, r) != (1, 1) else colours[3]
            row += bytes(colour)
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--wasm", action="append", required=True)
    parser.add_argument("--default-board", required=True)
    parser.add_argument("--board", action="append", required=True, metavar="NAME=FACTS.json",
                        help="a board the page offers, with its facts")
    parser.add_argument("--board-firmware", action="append", default=[], metavar="NAME=PATH",
                        help="where a board's image may be, without its extension; the first that has one is taken")
    parser.add_argument("--examples", required=True)
    parser.add_argument("--bundle-list", required=True, metavar="META.json",
                        help="esbuild's list of the page script's bundle: its chunks")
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
    boards = []
    for spec in args.board:
        name, facts = spec.split("=", 1)
        with open(facts, encoding="utf-8") as f:
            board = json.load(f)
        if board.get("name") != name:
            raise SystemExit(f"assemble.py: the facts in {facts} are not the board {name}'s")
        stem = "firmware" if name == args.default_board else f"firmware-{name}"
        places = [p.split("=", 1)[1] for p in args.board_firmware if p.split("=", 1)[0] == name]
        source = next((p for p in places if any(os.path.exists(p + e) for e in (".bin", ".hex", ".elf"))), None)
        formats = []
        for ext in (".bin", ".hex", ".elf"):
            target = os.path.join(args.out, stem + ext)
            if source is not None and os.path.exists(source + ext):
                shutil.copyfile(source + ext, target)
                formats.append(ext[1:])
            elif os.path.exists(target):
                os.remove(target)
        boards.append({**board, "file": stem, "formats": formats, "default": name == args.default_board})
    if sum(b["default"] for b in boards) != 1:
        raise SystemExit(f"assemble.py: no board {args.default_board} among the boards given")
    boards.sort(key=lambda b: (not b["default"], b["name"]))
    default = boards[0]
    # formats: the default board's, as the page read them before it had a
    # choice of boards.
    with open(os.path.join(args.out, "firmware.json"), "w") as f:
        json.dump({"formats": default["formats"], "default": default["name"], "boards": boards}, f, separators=(",", ":"))
    for size in ICON_SIZES:
        with open(os.path.join(args.out, f"icon-{size}.png"), "wb") as f:
            f.write(png(size))

    out = lambda name: os.path.join(args.out, name)  # noqa: E731
    chunks, chunk_imports, at_once = bundle_chunks(args.bundle_list, "app.js")
    hashed = HASHED[:-1] + chunks + HASHED[-1:]
    references = {**REFERENCES, **{n: [f'"./{i}"' for i in chunk_imports[n]] for n in chunks}}
    references["app.js"] = REFERENCES["app.js"] + [f'"./{i}"' for i in chunk_imports["app.js"]]
    later = LATER | {n for n in chunks if n not in at_once}
    assets = {}
    for name in hashed:
        with open(out(name), "rb") as f:
            data = f.read()
        for plain in references.get(name, []):
            data = refer(data, plain, assets, name)
        assets[name] = hashed_name(name, data)
        with open(out(assets[name]), "wb") as f:
            f.write(data)
        os.remove(out(name))
    for name in ("index.html", "reference.html"):
        with open(out(name), "rb") as f:
            data = f.read()
        for plain in REFERENCES[name]:
            data = refer(data, plain, assets, name)
        with open(out(name), "wb") as f:
            f.write(data)
    # The hashed files of earlier builds go.
    current = set(assets.values())
    pattern = re.compile(r"^(%s)\.[0-9a-f]{12}\.(js|css|wasm)$" % "|".join(
        BUNDLER_HASH.sub("", os.path.splitext(n)[0]) for n in hashed))
    for name in os.listdir(args.out):
        if pattern.match(name) and name not in current:
            os.remove(out(name))
    with open(out("assets.json"), "w") as f:
        json.dump(assets, f, indent=1)

    # What the first visit keeps: the page, what it loads before the first
    # run, and what the run loads; the reference, the firmware images, the
    # report and baking modules, the search chunk, the hover texts and the
    # icons wait until they are asked for. (The page is kept as "./", the address it is loaded by.)
    kept = [*[assets[n] for n in hashed if n not in later], "examples.json", "firmware.json", "manifest.json"]
    digest = hashlib.sha256()
    for name in ["index.html", *kept]:
        with open(out(name), "rb") as f:
            digest.update(name.encode() + b"\0" + f.read())
    with open(out("sw.js"), encoding="utf-8") as f:
        worker = f.read()
    if '"@FILES@"' not in worker or '"tessel-@CACHE@"' not in worker:
        raise SystemExit("assemble.py: sw.js has no place for its lists")
    worker = worker.replace('"tessel-@CACHE@"', json.dumps(f"tessel-{digest.hexdigest()[:12]}"))
    worker = worker.replace('"@FILES@"', ", ".join(json.dumps(n) for n in kept))
    with open(out("sw.js"), "w", encoding="utf-8") as f:
        f.write(worker)

    total = 0
    for name in ["index.html", *kept, "sw.js"]:
        with open(out(name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    print(f"web: the first visit weighs {total / 1000:.1f} KB gzipped ({len(kept) + 2} files)")


def refer(data, plain, assets, where):
    """data with the quoted plain name put as its hashed one; the build
    stops where the file names it nowhere, as the page would then load a
    name no host keeps."""
    name = plain.strip('"')
    # A module's import keeps its "./", without which it names a package.
    prefix = "./" if name.startswith("./") else ""
    if data.count(plain.encode()) == 0:
        raise SystemExit(f"assemble.py: {where} names no {plain}")
    return data.replace(plain.encode(), json.dumps(prefix + assets[name[len(prefix):]]).encode())


if __name__ == "__main__":
    main()
