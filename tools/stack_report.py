#!/usr/bin/env python3
"""Worst-case stack of the firmware image, from GCC's call graphs.

Reads the .ci files (-fcallgraph-info=su) beside the image's objects, which
the build names, and follows every call path from the reset handler, and from
each serial interrupt handler, adding the frames. Recursion is allowed only
where the interpreter counts it: one call of a nesting function is one
level, and at most TESSEL_MAX_NESTING levels are active at once; the
formatter's digit writers recurse once per digit. Any other cycle, a frame of
unknown size or a total over the stack fails the report.

Library functions (the C library's string routines) have no call graph: their
frames are read from the image's disassembly, and they must be leaves.
"""
import argparse
import os
import re
import subprocess
import sys
from functools import lru_cache

import build_facts
from qemu_session import stack_of

# Cortex-M4 exception entry without floating-point context: eight words, and
# four bytes more when the stack is realigned to eight.
EXCEPTION_FRAME = 8 * 4 + 4
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A nesting function is one whose body opens with a Nesting level.
NESTING_DEFINITION = re.compile(r"\b(\w+)\(\) \{\n\s*const Nesting level;")


def nesting_functions(source=os.path.join(ROOT, "tessel", "tessel.cpp")):
    """The interpreter's functions that take a nesting level, as "name()"."""
    with open(source) as f:
        found = tuple(f"{name}()" for name in NESTING_DEFINITION.findall(f.read()))
    if not found:
        raise SystemExit(f"stack_report: no nesting function in {source}")
    return found
# Self-recursion of the formatter's writers: one level a digit of a 32-bit value.
DIGIT_WRITERS = {"PutUnsignedInt": 10, "PutSignedInt": 10, "PutHexa": 8}
INTERRUPT_ROOTS = ("USART1_IRQHandler", "USART2_IRQHandler", "USART3_IRQHandler", "UART4_IRQHandler",
                   "UART5_IRQHandler", "USART6_IRQHandler", "Default_Handler")

NODE = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"(.*)\}')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')


def read_graphs(objects):
    frames, names, edges = {}, {}, {}
    for obj in objects:
        # GCC writes each object's call graph beside it: x.cpp.obj -> x.cpp.ci;
        # a link-time optimised image has one of its own, named directly.
        path = obj if obj.endswith(".ci") else re.sub(r"\.(o|obj)$", "", obj) + ".ci"
        if not os.path.exists(path):
            raise SystemExit(f"stack_report: no call graph {path} (built without -fcallgraph-info?)")
        with open(path) as ci:
            for line in ci:
                m = NODE.search(line)
                if m:
                    title, label, rest = m.groups()
                    parts = label.split("\\n")
                    if "(" not in parts[0]:
                        parts[0] = title  # GCC leaves some labels without the name
                    names.setdefault(title, parts[0])
                    if "shape : ellipse" in rest:
                        continue  # declared here, defined elsewhere
                    size = re.match(r"(\d+) bytes \(([^)]*)\)", parts[2] if len(parts) > 2 else "")
                    if not size:
                        raise SystemExit(f"stack_report: no frame size for {parts[0]}")
                    if "dynamic" in size.group(2) and "bounded" not in size.group(2):
                        raise SystemExit(f"stack_report: {parts[0]} has a dynamic frame")
                    frames[title] = int(size.group(1))
                    names[title] = parts[0]
                    continue
                m = EDGE.search(line)
                if m:
                    edges.setdefault(m.group(1), []).append(m.group(2))
    return frames, names, edges


def library_frames(elf, objdump):
    """Frame of each leaf function in the image, from its pushes and stack adjustments."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf], check=True, capture_output=True,
                          text=True).stdout
    frames, calls, current = {}, {}, None
    for line in text.splitlines():
        m = re.match(r"[0-9a-f]+ <([^>]+)>:", line)
        if m:
            current = m.group(1)
            frames[current] = 0
            calls[current] = False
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
            frames[current] += 4 * regs
        m = re.search(r"\tsub(?:\.w)?\tsp, (?:sp, )?#(\d+)", line)
        if m:
            frames[current] += int(m.group(1))
        if re.search(r"\tbl(x)?\t", line):
            calls[current] = True
    return frames, calls


def stack_size(elf, nm):
    """The bytes of the image's stack, as the linker script sizes it."""
    return stack_of(elf, nm)[1]


class CallGraph:
    """The image's functions: their frames, their calls and their names."""

    def __init__(self, elf, objects, objdump, cxxfilt):
        self.frames, self.names, self.edges = read_graphs(objects)
        self.lib_frames, self.lib_calls = library_frames(elf, objdump)
        # A link-time optimised graph labels functions by their bare names and
        # titles them "unit:mangled": the demangled symbol is the name to go by.
        bare = [t for t in self.names if "(" not in self.names[t] and ":" in t]
        if bare:
            mangled = [t.rsplit(":", 1)[1] for t in bare]
            out = subprocess.run([cxxfilt], input="\n".join(mangled), capture_output=True, text=True,
                                 check=True).stdout.splitlines()
            self.names.update(zip(bare, out))

    def short(self, title):
        return self.names.get(title, title)

    def title_of(self, function):
        """The graph's title of a C function of the image, or None."""
        for t in self.frames:
            s = self.short(t)
            if t == function or s in (function, f"void {function}()") or s.startswith(f"void {function}("):
                return t
        return None

    def frame_of(self, title):
        if title in self.frames:
            return self.frames[title]
        if title in self.lib_frames:
            if self.lib_calls[title]:
                raise SystemExit(f"stack_report: library function {title} is not a leaf")
            return self.lib_frames[title]
        raise SystemExit(f"stack_report: no frame for {self.short(title)}")


class StackBound:
    """The deepest stack from a function down, with the nesting levels a
    line may open: each nesting function takes one, recursion is bounded by
    them alone."""

    def __init__(self, graph):
        self.graph = graph
        guarded = nesting_functions()
        self.guards = {t for t in graph.frames if any(graph.short(t).endswith("::" + g) for g in guarded)}
        if len(self.guards) != len(guarded):
            found = sorted(map(graph.short, self.guards))
            raise SystemExit(f"stack_report: nesting functions not found out of line: {found}")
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
        if title in self.guards:
            if levels == 0:
                return g.frame_of(title), (g.short(title) + " [bound]",)  # refuses, calls nothing deeper
            levels -= 1
            on_path = frozenset()  # the levels bound what recursion follows
        path = on_path | {title}
        best, best_path = 0, ()
        for callee in g.edges.get(title, []):
            if callee == "__indirect_call":
                raise SystemExit(f"stack_report: indirect call in {g.short(title)}")
            if callee == title and self._writer_depth(title):
                continue  # the digit writers' own recursion, added below
            if callee in path and callee not in self.guards:
                raise SystemExit(f"stack_report: unbounded recursion through {g.short(callee)} from {g.short(title)}")
            depth, sub = self.worst(callee, levels, path)
            if depth > best:
                best, best_path = depth, sub
        own = g.frame_of(title)
        repeat = self._writer_depth(title) or 1
        return own * repeat + best, (f"{g.short(title)} {own}" + (f" x{repeat}" if repeat > 1 else ""),) + best_path

    def main_thread(self, nesting):
        reset = self.graph.title_of("Default_Reset_Handler")
        if reset is None:
            raise SystemExit("stack_report: no reset handler in the call graph")
        return self.worst(reset, nesting, frozenset())

    def deepest_interrupt(self, nesting):
        deepest = (0, ())
        for root in INTERRUPT_ROOTS:
            title = self.graph.title_of(root)
            if title is not None:
                deepest = max(deepest, self.worst(title, nesting, frozenset()), key=lambda d: d[0])
        return deepest


def report(nesting, stack_bytes, main, irq):
    """The report's text, and the total."""
    total = main[0] + EXCEPTION_FRAME + irq[0]
    lines = [f"Worst-case stack with nesting bound {nesting}: {total} of {stack_bytes} bytes",
             f"  main thread: {main[0]} bytes"]
    lines += [f"    {step}" for step in main[1]]
    lines += [f"  exception entry: {EXCEPTION_FRAME} bytes", f"  interrupt: {irq[0]} bytes"]
    lines += [f"    {step}" for step in irq[1]]
    return "\n".join(lines) + "\n", total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("elf", help="the image")
    parser.add_argument("objects", nargs="+", help="the image's objects, whose call graphs lie beside them")
    parser.add_argument("--output", help="also write the report to this file")
    parser.add_argument("--objdump", default="arm-none-eabi-objdump")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--cxxfilt", default="arm-none-eabi-c++filt")
    parser.add_argument("--nesting", type=int, default=None, help="nesting bound (the build's facts give it)")
    args = parser.parse_args()

    nesting = build_facts.section("max_nesting") if args.nesting is None else args.nesting
    stack_bytes = stack_size(args.elf, args.nm)
    bound = StackBound(CallGraph(args.elf, args.objects, args.objdump, args.cxxfilt))
    text, total = report(nesting, stack_bytes, bound.main_thread(nesting), bound.deepest_interrupt(nesting))
    sys.stdout.write(text)
    if args.output:
        with open(args.output, "w") as f:
            f.write(text)
    if total > stack_bytes:
        print(f"stack_report: {total} bytes exceed the {stack_bytes}-byte stack", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
