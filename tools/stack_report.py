#!/usr/bin/env python3
"""Worst-case stack of the firmware image, from GCC's own figures.

The image's link writes, for its one link-time partition, each function's
frame (-fstack-usage: IMAGE.elf.ltrans0.ltrans.su) and the calls each makes
(-fcallgraph-info=su: the .ci beside it). The report takes the frames from the
.su and the calls from the .ci, and holds the two files to each other: a
function that one of them lists and the other does not, or a frame they
disagree on, fails it.

The walks start at the image's vector table: the reset vector's function is the
main thread, and every other vector's an exception that may interrupt it (one
at a time: the handlers share one priority).

Recursion is allowed only where the interpreter counts it. A function whose
first call is the constructor of the interpreter's Nesting takes one level, and
at most the facts' max_nesting levels are held at once; a function past the
bound makes only its Nesting's calls (which record the overflow and move the
lexer to the line's end) and returns. The formatter's digit writers call
themselves once per digit of a 32-bit value. Any other cycle fails the report,
and so do a Nesting constructed after another call, an indirect call, a callee
of no known frame, a dynamic frame and a total over the stack.

Library functions (the C library's string routines) have no call graph: their
frames are read from the image's disassembly, and they must be leaves.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
from functools import lru_cache

import build_facts
import output_path
from qemu_session import stack_of

# Cortex-M4 exception entry without floating-point context: eight words, and
# four bytes more when the stack is realigned to eight.
EXCEPTION_FRAME = 8 * 4 + 4
# Self-recursion of the formatter's writers: one level a digit of a 32-bit value.
DIGIT_WRITERS = {"PutUnsignedInt": 10, "PutSignedInt": 10, "PutHexa": 8}
# The interpreter's level of nesting, by its demangled constructor and destructor.
NESTING_CONSTRUCTOR = re.compile(r"(?:^|::)Nesting::Nesting\(")
NESTING_MEMBER = re.compile(r"(?:^|::)Nesting::~?Nesting\(")
# GCC's placeholder for a call through a pointer.
INDIRECT_CALL = "__indirect_call"

SU_LINE = re.compile(r"(.*):(\d+):(\d+):(.*)\t(\d+)\t(\S+)")
GRAPH_LINE = re.compile(r'graph: \{ title: "[^"]*"')
NODE = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"( shape : ellipse)? \}')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"(?: label: "([^"]*)")? \}')
LOCATION = re.compile(r"(.*):(\d+):(\d+)")
FRAME = re.compile(r"(\d+) bytes \(([^)]*)\)")


class Refused(Exception):
    """The image's stack cannot be bounded: the reason, for the build's log."""


def symbol_of(title):
    """The symbol of a graph's title: a link-time optimised graph titles its
    functions "unit:symbol", others by the symbol alone."""
    return title.rsplit(":", 1)[-1]


def location(text):
    m = LOCATION.fullmatch(text or "")
    return (m.group(1), int(m.group(2)), int(m.group(3))) if m else None


def frame_allowed(name, qualifier):
    """A frame of a size known at compile time: static, or dynamic but bounded
    (the figure is then the most it takes)."""
    kinds = set(qualifier.split(","))
    if "dynamic" in kinds and "bounded" not in kinds:
        raise Refused(f"{name} has a dynamic frame")


def read_stack_usage(path):
    """The .su's functions: (file, line, column, name) -> [(bytes, qualifier)]."""
    usage = collections.defaultdict(list)
    try:
        with open(path) as f:
            for number, line in enumerate(f, 1):
                m = SU_LINE.fullmatch(line.rstrip("\n"))
                if not m:
                    raise Refused(f"{path}:{number}: not a line of -fstack-usage")
                file, row, column, name, size, qualifier = m.groups()
                usage[(file, int(row), int(column), name)].append((int(size), qualifier))
    except FileNotFoundError:
        raise Refused(f"no stack usage {path} (built without -fstack-usage?)") from None
    return usage


class Function:
    """A function the call graph defines: GCC's name, where, and its frame."""

    def __init__(self, name, where, size, qualifier):
        self.name, self.where, self.size, self.qualifier = name, where, size, qualifier


def read_call_graph(path):
    """The .ci's functions and calls: ({title: Function}, {title: label} of
    the functions only declared, {title: [(callee, call site or None)]})."""
    defined, declared, calls = {}, {}, collections.defaultdict(list)
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        raise Refused(f"no call graph {path} (built without -fcallgraph-info?)") from None
    for number, line in enumerate(lines, 1):
        node, edge = NODE.fullmatch(line), EDGE.fullmatch(line)
        if node:
            title, label, external = node.groups()
            if external:
                declared[title] = label
                continue
            parts = label.split("\\n")
            where = location(parts[1]) if len(parts) == 3 else None
            frame = FRAME.fullmatch(parts[2]) if len(parts) == 3 else None
            if where is None or frame is None:
                raise Refused(f"{path}:{number}: no place or frame for {title}")
            defined[title] = Function(parts[0], where, int(frame.group(1)), frame.group(2))
        elif edge:
            source, target, site = edge.groups()
            calls[source].append((target, location(site)))
        elif not (GRAPH_LINE.fullmatch(line) or line == "}"):
            raise Refused(f"{path}:{number}: not a line of -fcallgraph-info")
    return defined, declared, calls


def compare_usage(defined, usage, ci_path, su_path):
    """The two files list the same functions with the same frames."""
    from_graph = collections.Counter((f.where + (f.name,), (f.size, f.qualifier)) for f in defined.values())
    from_usage = collections.Counter((key, frame) for key, frames in usage.items() for frame in frames)
    for extra, has, lacks in ((from_graph - from_usage, ci_path, su_path), (from_usage - from_graph, su_path, ci_path)):
        for (file, line, _, name), (size, _) in sorted(extra):
            raise Refused(f"{has} has {name} at {file}:{line} with {size} bytes; {lacks} has not")


def library_frames(elf, objdump):
    """Frame of each function in the image, from its pushes and stack
    adjustments, and whether it calls: {name: (bytes, calls)}."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf], check=True, capture_output=True,
                          text=True).stdout
    frames, current = {}, None
    for line in text.splitlines():
        m = re.match(r"[0-9a-f]+ <([^>]+)>:", line)
        if m:
            current = m.group(1)
            frames[current] = [0, False]
            continue
        if current is None:
            continue
        m = re.search(r"\tpush(?:\.w)?\t\{([^}]*)\}", line) or re.search(r"\tstmdb(?:\.w)?\tsp!, \{([^}]*)\}", line)
        if m:
            regs = 0
            for part in m.group(1).split(","):
                part = part.strip()
                r = re.match(r"r(\d+)-r(\d+)", part)
                regs += int(r.group(2)) - int(r.group(1)) + 1 if r else 1
            frames[current][0] += 4 * regs
        m = re.search(r"\tsub(?:\.w)?\tsp, (?:sp, )?#(\d+)", line)
        if m:
            frames[current][0] += int(m.group(1))
        if re.search(r"\tbl(x)?\t", line):
            frames[current][1] = True
    return {name: tuple(frame) for name, frame in frames.items()}


def vector_table(elf, objdump, nm):
    """The image's exception vectors, in order: for each, the names of the
    function it points to (an empty tuple for a vector left at zero)."""
    dump = subprocess.run([objdump, "-s", "-j", ".isr_vector", elf], check=True, capture_output=True,
                          text=True).stdout
    data = bytearray()
    for line in dump.splitlines():
        m = re.match(r" [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    if len(data) < 8 or len(data) % 4:
        raise Refused(f"{elf}: no vector table (.isr_vector)")
    listing = subprocess.run([nm, "--defined-only", elf], check=True, capture_output=True, text=True).stdout
    at = collections.defaultdict(list)
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTwW":
            at[int(parts[0], 16)].append(parts[2])
    words = [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data), 4)]
    vectors = []
    for number, word in enumerate(words[1:], 1):  # the first word is the initial stack pointer
        if word == 0:
            vectors.append(())
            continue
        names = tuple(at.get(word & ~1, ()))
        if not names:
            raise Refused(f"{elf}: vector {number} (0x{word:08x}) points to no function")
        vectors.append(names)
    return vectors


def demangle(symbols, cxxfilt):
    out = subprocess.run([cxxfilt], input="\n".join(symbols) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    if len(out) != len(symbols):
        raise Refused(f"{cxxfilt} gave {len(out)} names for {len(symbols)} symbols")
    return dict(zip(symbols, out))


class CallGraph:
    """The image's functions: their frames, their calls and their names."""

    def __init__(self, graphs, cxxfilt, library=None):
        """graphs: (.ci, .su) paths; library: {name: (bytes, calls)} of the
        functions of the image the graphs do not define."""
        self.functions, self.declared, self.calls = {}, {}, collections.defaultdict(list)
        for ci_path, su_path in graphs:
            defined, declared, calls = read_call_graph(ci_path)
            compare_usage(defined, read_stack_usage(su_path), ci_path, su_path)
            for title in defined:
                if title in self.functions:
                    raise Refused(f"{title} is defined twice")
            self.functions.update(defined)
            self.declared.update(declared)
            for title, sites in calls.items():
                self.calls[title].extend(sites)
        self.library = library or {}
        self.by_symbol = collections.defaultdict(list)
        for title in self.functions:
            self.by_symbol[symbol_of(title)].append(title)
        titles = sorted(set(self.functions) | set(self.declared) | {c for s in self.calls.values() for c, _ in s})
        names = demangle([symbol_of(t) for t in titles], cxxfilt)
        self.names = {t: names[symbol_of(t)] for t in titles}

    def short(self, title):
        return self.names.get(title, title)

    def callees(self, title):
        return [self.resolved(callee) for callee, _ in self.calls.get(title, [])]

    def resolved(self, title):
        """A callee only declared in its caller's graph, as another graph
        defines it."""
        if title in self.functions:
            return title
        found = self.by_symbol.get(symbol_of(title), [])
        return found[0] if len(found) == 1 else title

    def title_of(self, names):
        """The graph's function of one of the symbols names, or None."""
        found = sorted(t for name in names for t in self.by_symbol.get(name, []))
        return found[0] if found else None

    def frame_of(self, title):
        if title in self.functions:
            f = self.functions[title]
            frame_allowed(self.short(title), f.qualifier)
            return f.size
        symbol = symbol_of(title)
        if symbol in self.library:
            size, calls = self.library[symbol]
            if calls:
                raise Refused(f"library function {symbol} is not a leaf")
            return size
        raise Refused(f"no frame for {self.short(title)}")

    def nesting_functions(self):
        """The functions that take a level of nesting: those whose first call
        constructs a Nesting, in their own body (after their definition and
        before the next function's of the same file)."""
        constructors = {t for t in self.functions if NESTING_CONSTRUCTOR.search(self.short(t))}
        members = {t for t in self.functions if NESTING_MEMBER.search(self.short(t))}
        starts = collections.defaultdict(list)
        for f in self.functions.values():
            starts[f.where[0]].append(f.where[1:])
        guards = set()
        for title, sites in self.calls.items():
            sites = [(self.resolved(callee), site) for callee, site in sites]
            if title in members or not any(callee in constructors for callee, _ in sites):
                continue  # a constructor that calls another (its base) takes no level of its own
            name, (callee, site) = self.short(title), sites[0]
            if callee not in constructors:
                raise Refused(f"{name} constructs a Nesting after another call: its level cannot be counted")
            own = self.functions[title].where
            following = [s for s in starts[own[0]] if s > own[1:]]
            body_end = min(following) if following else None
            if site is None or site[0] != own[0] or site[1:] < own[1:] or (body_end and site[1:] >= body_end):
                raise Refused(f"{name} constructs a Nesting outside its own body: its level cannot be counted")
            guards.add(title)
        return guards


class StackBound:
    """The deepest stack from a function down, with the nesting levels a
    line may open: each nesting function takes one, recursion is bounded by
    them alone."""

    def __init__(self, graph):
        self.graph = graph
        self.guards = graph.nesting_functions()
        self.members = {t for t in graph.functions if NESTING_MEMBER.search(graph.short(t))}
        self.worst = lru_cache(maxsize=None)(self._worst)

    def _writer_depth(self, title):
        for name, depth in DIGIT_WRITERS.items():
            if name in self.graph.short(title):
                return depth
        return None

    def _worst(self, title, levels, on_path):
        """(bytes, path) of the deepest stack below and including title, with
        `levels` nesting levels left."""
        g = self.graph
        callees = g.callees(title)
        mark = ""
        if title in self.guards:
            if levels == 0:
                # Refused: the Nesting records the overflow, and the function returns.
                callees = [c for c in callees if c in self.members]
                mark = " [bound]"
            else:
                levels -= 1
                on_path = frozenset()  # the levels bound what recursion follows
        path = on_path | {title}
        best, best_path = 0, ()
        for callee in callees:
            if callee == INDIRECT_CALL:
                raise Refused(f"indirect call in {g.short(title)}")
            if callee == title and self._writer_depth(title):
                continue  # the digit writers' own recursion, added below
            if callee in path and callee not in self.guards:
                raise Refused(f"unbounded recursion through {g.short(callee)} from {g.short(title)}"
                              " (no function of the cycle opens a Nesting)")
            depth, sub = self.worst(callee, levels, path)
            if depth > best:
                best, best_path = depth, sub
        own = g.frame_of(title)
        repeat = self._writer_depth(title) or 1
        step = f"{g.short(title)} {own}" + (f" x{repeat}" if repeat > 1 else "") + mark
        return own * repeat + best, (step,) + best_path

    def from_function(self, names, nesting):
        """The deepest stack of a walk from the function of one of the symbols
        names."""
        title = self.graph.title_of(names)
        if title is None:
            symbol = next((n for n in names if n in self.graph.library), None)
            if symbol is None:
                raise Refused(f"{names[0]} is in no call graph")
            return self.graph.frame_of(symbol), (f"{symbol} {self.graph.frame_of(symbol)}",)
        return self.worst(title, nesting, frozenset())

    def main_thread(self, vectors, nesting):
        if not vectors or not vectors[0]:
            raise Refused("no reset vector")
        return self.from_function(vectors[0], nesting)

    def deepest_exception(self, vectors, nesting):
        walks = [self.from_function(names, nesting) for names in sorted(set(vectors[1:])) if names]
        return max(walks, key=lambda d: d[0], default=(0, ()))


def report(nesting, stack_bytes, main, irq, guards):
    """The report's text, and the total."""
    total = main[0] + EXCEPTION_FRAME + irq[0]
    lines = [f"Worst-case stack with nesting bound {nesting}: {total} of {stack_bytes} bytes",
             f"  main thread: {main[0]} bytes"]
    lines += [f"    {step}" for step in main[1]]
    lines += [f"  exception entry: {EXCEPTION_FRAME} bytes", f"  interrupt: {irq[0]} bytes"]
    lines += [f"    {step}" for step in irq[1]]
    lines += ["  nesting functions (one level each):"] + [f"    {name}" for name in sorted(guards)]
    return "\n".join(lines) + "\n", total


def graph_files(path):
    """The (.ci, .su) pair of an object, or of a graph named directly. GCC
    writes each object's beside it (x.cpp.obj -> x.cpp.ci, x.cpp.su); the
    link-time optimised image writes its own, which are named directly."""
    stem = path[:-3] if path.endswith(".ci") else re.sub(r"\.(o|obj)$", "", path)
    return stem + ".ci", stem + ".su"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("elf", help="the image")
    parser.add_argument("graphs", nargs="+", help="the image's call graphs (.ci), or objects with theirs beside them")
    parser.add_argument("--output", help="also write the report to this file")
    parser.add_argument("--objdump", default="arm-none-eabi-objdump")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--cxxfilt", default="arm-none-eabi-c++filt")
    parser.add_argument("--nesting", type=int, default=None, help="nesting bound (the build's facts give it)")
    args = parser.parse_args()

    # The report is renamed onto --output (and removed once stale), so the
    # folder is what must not be the system's: --output /dev/stdout would
    # replace the link.
    if args.output and output_path.in_system_folder(os.path.dirname(args.output)):
        print(f"stack_report: {args.output}: is in a system folder (/dev, /proc, /sys): give a file elsewhere",
              file=sys.stderr)
        return 17
    nesting = build_facts.section("max_nesting") if args.nesting is None else args.nesting
    stack_bytes = stack_of(args.elf, args.nm)[1]
    try:
        graph = CallGraph([graph_files(p) for p in args.graphs], args.cxxfilt,
                          library_frames(args.elf, args.objdump))
        bound = StackBound(graph)
        vectors = vector_table(args.elf, args.objdump, args.nm)
        text, total = report(nesting, stack_bytes, bound.main_thread(vectors, nesting),
                             bound.deepest_exception(vectors, nesting), map(graph.short, bound.guards))
    except Refused as e:
        # The last report no longer speaks for this image.
        if args.output and os.path.exists(args.output):
            os.remove(args.output)
        print(f"stack_report: {e}", file=sys.stderr)
        return 1
    sys.stdout.write(text)
    if args.output:
        partial = args.output + ".partial"
        try:
            with open(partial, "w") as f:
                f.write(text)
            os.replace(partial, args.output)
        finally:
            if os.path.exists(partial):
                os.remove(partial)
    if total > stack_bytes:
        print(f"stack_report: {total} bytes exceed the {stack_bytes}-byte stack", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
