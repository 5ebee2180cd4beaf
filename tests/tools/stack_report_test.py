"""The worst-case stack report (tools/stack_report.py): the bound it works out
from GCC's stack usage and call graph, and what it refuses. Small graphs
written as GCC writes them, and a scratch program built by the image's
compiler with the image's stack flags.

Run by CTest as stack_report_test.py BUILD_DIR TEST, or --list to name the tests."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT  # noqa: E402
import script_support  # noqa: E402
import stack_report  # noqa: E402

BUILD = None  # set from the command line
REPORT = os.path.join(ROOT, "tools", "stack_report.py")
SOURCE = "/src/tessel/tessel.cpp"
CXXFILT = shutil.which("arm-none-eabi-c++filt") or shutil.which("c++filt")

# The symbols of the graphs below, as the compiler mangles them.
RESET = "Reset"
STATEMENT = "_ZN12_GLOBAL__N_19statementEv"
EXPR = "_ZN12_GLOBAL__N_14exprEv"
ABS = "_ZN12_GLOBAL__N_17cmd_absEi"  # cmd_abs(int): a nesting function with a parameter
CONSTRUCTOR = "_ZN12_GLOBAL__N_17NestingC2Ev.isra.0"
DESTRUCTOR = "_ZN12_GLOBAL__N_17NestingD2Ev.isra.0"
LINEEND = "tokenizer_lineend"
HEXA = "_ZN12tessel_stdio7PutHexaEPccihj.constprop.0"


class Link:
    """A link's -fcallgraph-info=su and -fstack-usage files, line for line
    as GCC writes them for a link-time optimised image."""

    def __init__(self, unit="/tmp/ccQ3xTnb.ltrans0.o"):
        self.unit = unit
        self.functions, self.declared, self.calls = [], [], []

    def function(self, symbol, name, line, size, qualifier="static"):
        self.functions.append((symbol, name, line, size, qualifier))
        return self

    def declare(self, symbol, label=None):
        self.declared.append((symbol, label or symbol))
        return self

    def call(self, caller, callee, line=None):
        self.calls.append((caller, callee, line))
        return self

    def title(self, symbol):
        return symbol if symbol == stack_report.INDIRECT_CALL else f"{self.unit}:{symbol}"

    def write(self, folder, drop_from_su=(), su_size=None):
        """The (.ci, .su) pair in folder; drop_from_su leaves functions out of
        the .su, su_size gives one a frame of its own there."""
        ci = [f'graph: {{ title: "{self.unit}"']
        su = []
        for symbol, name, line, size, qualifier in self.functions:
            ci.append(f'node: {{ title: "{self.title(symbol)}" label: "{name}\\n{SOURCE}:{line}:5\\n'
                      f'{size} bytes ({qualifier})" }}')
            if name not in drop_from_su:
                su.append(f"{SOURCE}:{line}:5:{name}\t{(su_size or {}).get(name, size)}\t{qualifier}")
        for symbol, label in self.declared:
            ci.append(f'node: {{ title: "{self.title(symbol)}" label: "{label}" shape : ellipse }}')
        for caller, callee, line in self.calls:
            site = f' label: "{SOURCE}:{line}:9"' if line else ""
            ci.append(f'edge: {{ sourcename: "{self.title(caller)}" targetname: "{self.title(callee)}"{site} }}')
        ci.append("}")
        stem = os.path.join(folder, os.path.basename(self.unit))
        paths = stem + ".ci", stem + ".su"
        for path, lines in zip(paths, (ci, su)):
            with open(path, "w") as f:
                f.write("\n".join(lines) + "\n")
        return paths


def expression_link():
    """A reset that runs a statement whose expression nests through cmd_abs(int):
    expr -> cmd_abs -> expr, each cmd_abs opening with a Nesting."""
    return (Link().function(RESET, "Reset", 10, 8).function(STATEMENT, "statement", 20, 32)
            .function(EXPR, "expr", 30, 32).function(ABS, "cmd_abs", 40, 16)
            .function(CONSTRUCTOR, "__ct_base .isra", 2, 8).function(DESTRUCTOR, "__dt_base .isra", 5, 0)
            .function(LINEEND, "tokenizer_lineend", 90, 8)
            .call(RESET, STATEMENT, 11).call(STATEMENT, EXPR, 21).call(EXPR, ABS, 31)
            .call(ABS, CONSTRUCTOR, 41).call(ABS, EXPR, 42).call(ABS, DESTRUCTOR, 44)
            .call(CONSTRUCTOR, LINEEND, 3))


# Reset 8 + statement 32 + expr 32, then per level cmd_abs 16 + expr 32, and
# the refused cmd_abs past the bound with its Nesting's work: 16 + 8 + 8.
def expected_bound(levels):
    return 8 + 32 + 32 + levels * (16 + 32) + 16 + 8 + 8


class FromTheGraph(unittest.TestCase):
    """What the report works out from a graph it accepts."""

    def bound(self, link, levels=8, library=None, **write):
        with tempfile.TemporaryDirectory() as folder:
            graph = stack_report.CallGraph([link.write(folder, **write)], CXXFILT, library)
        bound = stack_report.StackBound(graph)
        return bound, bound.main_thread([(RESET,)], levels)

    def test_a_nesting_function_with_a_parameter_takes_one_level_a_call(self):
        for levels in (0, 1, 8):
            with self.subTest(levels=levels):
                bound, (total, path) = self.bound(expression_link(), levels)
                self.assertEqual([bound.graph.short(t) for t in bound.guards], ["(anonymous namespace)::cmd_abs(int)"])
                self.assertEqual(total, expected_bound(levels))
                self.assertEqual(sum(step.startswith("(anonymous namespace)::cmd_abs(int)") for step in path),
                                 levels + 1)
                self.assertIn("(anonymous namespace)::cmd_abs(int) 16 [bound]", path)

    def test_a_constructor_that_calls_another_takes_no_level(self):
        complete = "_ZN12_GLOBAL__N_17NestingC1Ev"
        link = expression_link().function(complete, "Nesting", 2, 0).call(complete, CONSTRUCTOR, 2)
        link.calls[3] = (ABS, complete, 41)
        bound, (total, _) = self.bound(link)
        self.assertEqual(len(bound.guards), 1)
        self.assertEqual(total, expected_bound(8))

    def test_every_frame_is_counted(self):
        # A library leaf by its disassembled frame, the hex writer once per
        # digit, and a bounded dynamic frame at its figure.
        link = (Link().function(RESET, "Reset", 10, 8).function(HEXA, "PutHexa.constprop", 20, 24)
                .function(STATEMENT, "statement", 30, 40, "dynamic,bounded").declare("memcpy")
                .call(RESET, HEXA, 11).call(HEXA, HEXA, 21).call(RESET, STATEMENT, 12).call(STATEMENT, "memcpy", 31))
        cases = [({"memcpy": (4, False)}, 8 + 24 * 8), ({"memcpy": (400, False)}, 8 + 40 + 400)]
        for library, total in cases:
            with self.subTest(library=library):
                self.assertEqual(self.bound(link, library=library)[1][0], total)

    def test_a_callee_of_another_graph_is_followed_there(self):
        caller = Link("main.o").function(RESET, "Reset", 10, 8).declare("serve").call(RESET, "serve", 11)
        callee = Link("uart.o").function("serve", "serve", 20, 40).function(LINEEND, "tokenizer_lineend", 30, 8)
        callee.call("serve", LINEEND, 21)
        with tempfile.TemporaryDirectory() as folder:
            graph = stack_report.CallGraph([caller.write(folder), callee.write(folder)], CXXFILT)
        self.assertEqual(stack_report.StackBound(graph).main_thread([(RESET,)], 8)[0], 8 + 40 + 8)

    def test_the_deepest_exception_is_added_once(self):
        link = expression_link().function("Serial", "Serial", 60, 24).function("Other", "Other", 70, 8)
        bound, _ = self.bound(link)
        vectors = [(RESET,), ("Serial", "Alias"), (), ("Other",), ("Serial", "Alias")]
        self.assertEqual(bound.deepest_exception(vectors, 8)[0], 24)


class Refusals(unittest.TestCase):
    """Graphs the report refuses, with the reason it gives."""

    def refusal(self, link, library=None, **write):
        with tempfile.TemporaryDirectory() as folder, self.assertRaises(stack_report.Refused) as caught:
            graph = stack_report.CallGraph([link.write(folder, **write)], CXXFILT, library)
            stack_report.StackBound(graph).main_thread([(RESET,)], 8)
        return str(caught.exception)

    def test_what_cannot_be_bounded_is_refused(self):
        no_level = Link().function(RESET, "Reset", 10, 8).function(EXPR, "expr", 30, 32).function(
            ABS, "cmd_abs", 40, 16).call(RESET, EXPR, 11).call(EXPR, ABS, 31).call(ABS, EXPR, 41)
        late_level = expression_link()
        late_level.calls.insert(3, (ABS, LINEEND, 41))  # a call before the Nesting
        level_elsewhere = expression_link()
        level_elsewhere.calls[3] = (ABS, CONSTRUCTOR, 35)  # the constructor's call lies in expr's text
        cases = [
            ("a cycle with no level", no_level, {}, "unbounded recursion"),
            ("a level taken after a call", late_level, {}, "constructs a Nesting after another call"),
            ("a level outside the function", level_elsewhere, {}, "constructs a Nesting outside its own body"),
            ("an indirect call", expression_link().declare(stack_report.INDIRECT_CALL, "Indirect Call Placeholder")
             .call(STATEMENT, stack_report.INDIRECT_CALL, 22), {}, "indirect call in (anonymous namespace)::statement()"),
            ("a callee of no frame", expression_link().declare("memcpy").call(EXPR, "memcpy", 32), {},
             "no frame for memcpy"),
            ("a library callee that calls", expression_link().declare("memcpy").call(EXPR, "memcpy", 32),
             {"memcpy": (8, True)}, "library function memcpy is not a leaf"),
            ("an unbounded dynamic frame", expression_link().function("_Z5spillv", "spill", 80, 16, "dynamic")
             .call(STATEMENT, "_Z5spillv", 23), {}, "spill() has a dynamic frame"),
        ]
        for what, link, library, reason in cases:
            with self.subTest(what):
                self.assertIn(reason, self.refusal(link, library))

    def test_the_two_files_must_agree(self):
        cases = [({"drop_from_su": ("cmd_abs",)}, "has cmd_abs at /src/tessel/tessel.cpp:40 with 16 bytes"),
                 ({"su_size": {"expr": 24}}, "has expr at /src/tessel/tessel.cpp:30 with")]
        for write, reason in cases:
            with self.subTest(write=write):
                self.assertIn(reason, self.refusal(expression_link(), **write))

    def test_an_unread_line_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            ci, su = expression_link().write(folder)
            with open(ci, "a") as f:
                f.write('node: { title: "x" }\n')
            with self.assertRaisesRegex(stack_report.Refused, r"\.ci:\d+: not a line of -fcallgraph-info"):
                stack_report.CallGraph([(ci, su)], CXXFILT)


# A scratch program in the image's form: a reset vector, a serial handler, and
# a nesting function with a parameter, whose Nesting stays out of line as the
# image's does.
SCRATCH = r"""
namespace {
int depth = 0;
volatile int sink;
const char* volatile cursor;
[[gnu::noinline]] void to_line_end() { cursor = nullptr; sink = 1; }
class Nesting {
 public:
  [[gnu::noinline]] Nesting() : entered_(depth < 8) {
    if (entered_) ++depth; else to_line_end();
  }
  ~Nesting() { if (entered_) --depth; }
  bool entered() const { return entered_; }
 private:
  bool entered_;
};
int value(int scale);
[[gnu::noinline]] int nested(int scale) {
  const Nesting level;
  if (!level.entered()) return 0;
  volatile char room[40];
  room[scale & 31] = static_cast<char>(scale);
  return room[3] + value(scale + 1);
}
[[gnu::noinline]] int value(int scale) {
  if (*cursor == '(') { ++cursor; return nested(scale) * 2; }
  return *cursor++;
}
}
extern "C" void Reset() { sink = value(sink); for (;;) {} }
extern "C" void Serial() { volatile int words[6]; words[sink & 3] = 1; sink = words[1]; }
extern "C" const unsigned vectors[] __attribute__((section(".isr_vector"), used)) = {
  0x20001000u, reinterpret_cast<unsigned>(&Reset), reinterpret_cast<unsigned>(&Serial), 0};
"""
FLAGS = ["-mcpu=cortex-m4", "-mthumb", "-Os", "-flto", "-flto-partition=one", "-ffreestanding", "-fno-exceptions",
         "-fno-rtti", "-nostdlib", "-nostartfiles", "-fstack-usage", "-fcallgraph-info=su", "-Wl,-e,Reset",
         "-Wl,--defsym,__stack_start=0x20000000", "-Wl,--defsym,__stack_size=0x800"]


class FromTheCompiler(unittest.TestCase):
    """The report over what arm-none-eabi-gcc writes for a scratch program."""

    @classmethod
    def setUpClass(cls):
        cxx = shutil.which("arm-none-eabi-g++")
        if cxx is None:
            raise AssertionError("arm-none-eabi-g++ is missing (scripts/install-deps.sh installs it)")
        cls.folder = tempfile.TemporaryDirectory()
        source = os.path.join(cls.folder.name, "scratch.cpp")
        with open(source, "w") as f:
            f.write(SCRATCH)
        cls.elf = os.path.join(cls.folder.name, "scratch.elf")
        subprocess.run([cxx, *FLAGS, source, "-o", cls.elf], cwd=cls.folder.name, check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def report(self, levels):
        run = subprocess.run([sys.executable, REPORT, self.elf, self.elf + ".ltrans0.ltrans.ci", "--nesting",
                              str(levels)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def test_each_level_costs_one_call_of_the_nesting_function(self):
        frames = {}
        with open(self.elf + ".ltrans0.ltrans.su") as f:
            for line in f:
                where, size, _ = line.rstrip("\n").split("\t")
                frames[where.rsplit(":", 1)[1]] = int(size)
        totals = {}
        for levels in (2, 3):
            text = self.report(levels)
            self.assertIn("nesting functions (one level each):\n    (anonymous namespace)::nested(int)", text)
            self.assertEqual(text.count("(anonymous namespace)::nested(int) "), levels + 1)
            self.assertIn(f"(anonymous namespace)::nested(int) {frames['nested']} [bound]", text)
            totals[levels] = int(re.search(r"nesting bound \d+: (\d+) of 2048 bytes", text).group(1))
        self.assertEqual(totals[3] - totals[2], frames["nested"] + frames["value"])

    def test_the_serial_handler_is_added_from_the_vector_table(self):
        text = self.report(1)
        self.assertRegex(text, r"interrupt: \d+ bytes\n    Serial \d+\n")


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
