"""The fuzz build's check of what it builds for clang's warnings alone
(cmake/fuzz_warnings.cmake, scripts/warnings_only.sh), on a scratch project
set up as the fuzz build is: clang, the project's warnings, a program that
is linked (as a fuzz target is), a library it shares with a unit test, and
the unit test, which is only checked.

Run by CTest as fuzz_build_test.py BUILD_DIR TEST, or --list to name the tests."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import script_support  # noqa: E402

BUILD = None  # set from the command line
ROOT = script_support.ROOT
WARNINGS = "-Wall -Wextra -Werror -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast"

PROJECT = f"""cmake_minimum_required(VERSION 3.25)
project(scratch CXX)
set(CMAKE_CXX_STANDARD 20)
include({ROOT}/cmake/fuzz_warnings.cmake)
add_compile_options({WARNINGS})
add_library(shared STATIC shared.cpp)
add_executable(program program.cpp)
target_link_libraries(program PRIVATE shared)
tessel_fuzz_programs(program)
add_subdirectory(tests)
"""
TESTS = """add_library(test_support STATIC support.cpp)
add_executable(unit_tests unit_test.cpp)
target_link_libraries(unit_tests PRIVATE shared test_support)
"""
SOURCES = {
    "CMakeLists.txt": PROJECT,
    "shared.h": "int shared_value();\n",
    "shared.cpp": '#include "shared.h"\nint shared_value() { return 42; }\n',
    "program.cpp": '#include <cstdio>\n#include "shared.h"\nint main() { std::printf("%d\\n", shared_value()); }\n',
    "tests/CMakeLists.txt": TESTS,
    "tests/support.cpp": "int support_value() { return 1; }\n",
    "tests/unit_test.cpp": '#include "../shared.h"\nint main() { return shared_value() == 42 ? 0 : 1; }\n',
}
# A field nothing reads: -Wunused-private-field, which -Wall turns on in clang
# and GCC does not have.
PLANTED = """#include "../shared.h"
class Held {
  int never_read_ = 0;
 public:
  int value() const { return shared_value(); }
};
int main() { return Held().value() == 42 ? 0 : 1; }
"""


class ScratchFuzzBuild(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.source = os.path.join(self.dir.name, "source")
        self.build = os.path.join(self.dir.name, "build")
        for name, text in SOURCES.items():
            self.write(name, text)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def configure(self):
        return subprocess.run(["cmake", "-G", "Ninja", "-S", self.source, "-B", self.build,
                               "-DCMAKE_CXX_COMPILER=clang++"], capture_output=True, text=True)

    def ninja(self, *args):
        return subprocess.run(["ninja", "-C", self.build, *args], capture_output=True, text=True)

    def built(self):
        configured = self.configure()
        self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
        run = self.ninja()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run

    def path(self, name):
        return os.path.join(self.build, name)

    def test_a_clang_only_warning_in_a_unit_test_fails_the_build(self):
        self.write("tests/unit_test.cpp", PLANTED)
        gcc = subprocess.run(["g++", "-std=c++20", *WARNINGS.split(), "-fsyntax-only",
                              os.path.join(self.source, "tests/unit_test.cpp")], capture_output=True, text=True)
        self.assertEqual(gcc.returncode, 0, "GCC warns too: the planted warning is not clang's alone\n" + gcc.stderr)
        self.assertEqual(self.configure().returncode, 0)
        run = self.ninja()
        self.assertNotEqual(run.returncode, 0)
        self.assertRegex(run.stdout, r"unit_test\.cpp:3:7: error: private field 'never_read_' is not used "
                                     r"\[-Werror,-Wunused-private-field\]")
        self.assertFalse(os.path.exists(self.path("tests/CMakeFiles/unit_tests.dir/unit_test.cpp.o")))

    def test_the_program_is_linked_and_the_rest_only_checked(self):
        self.built()
        shown = subprocess.run([self.path("program")], capture_output=True, text=True)
        self.assertEqual((shown.returncode, shown.stdout), (0, "42\n"))
        for name in ("tests/unit_tests", "tests/CMakeFiles/unit_tests.dir/unit_test.cpp.o",
                     "tests/CMakeFiles/test_support.dir/support.cpp.o"):
            with self.subTest(name=name):
                self.assertEqual(os.path.getsize(self.path(name)), 0)
        self.assertFalse(os.access(self.path("tests/unit_tests"), os.X_OK))
        self.assertGreater(os.path.getsize(self.path("CMakeFiles/shared.dir/shared.cpp.o")), 0)

    def test_a_second_build_does_nothing_until_a_header_changes(self):
        self.built()
        self.assertIn("no work to do", self.ninja("-n").stdout)
        self.write("shared.h", "int shared_value();\nint shared_value(int x);\n")
        explained = self.ninja("-n", "-d", "explain")
        self.assertIn("tests/CMakeFiles/unit_tests.dir/unit_test.cpp.o is dirty", explained.stderr)
        rebuilt = self.ninja()
        self.assertEqual(rebuilt.returncode, 0, rebuilt.stdout)
        self.assertIn("no work to do", self.ninja("-n").stdout)

    def test_a_precompiled_header_is_built_for_the_checks_that_read_it(self):
        self.write("tests/CMakeLists.txt", TESTS + "target_precompile_headers(unit_tests PRIVATE <vector>)\n")
        self.built()
        self.assertGreater(os.path.getsize(self.path("tests/CMakeFiles/unit_tests.dir/cmake_pch.hxx.pch")), 0)
        self.assertEqual(os.path.getsize(self.path("tests/CMakeFiles/unit_tests.dir/unit_test.cpp.o")), 0)
        self.write("tests/unit_test.cpp", PLANTED)
        run = self.ninja()
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("[-Werror,-Wunused-private-field]", run.stdout)

    def test_a_program_named_that_is_no_target_is_refused(self):
        self.write("CMakeLists.txt", PROJECT + "tessel_fuzz_programs(no_such_program)\n")
        configured = self.configure()
        self.assertNotEqual(configured.returncode, 0)
        self.assertIn("The fuzz build names no_such_program a program to link, but it is no target",
                      configured.stderr)


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
