// The program files the project holds, loaded as the tools load them, for
// the tests that hold a tool or the check to every one of them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "program_loader.h"
#include "support/program_files.h"

struct HeldProgram {
  std::filesystem::path path;
  tessel_tools::LoadedProgram loaded;
};

// Every regular file of the folders, by name (a folder that is not there is
// passed over), or with an extension only the files that have it.
inline std::vector<HeldProgram> programs_in(std::initializer_list<const char*> folders,
                                            std::string_view extension = {}) {
  std::vector<std::filesystem::path> paths;
  for (const char* folder : folders) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
        paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<HeldProgram> programs;
  for (const std::filesystem::path& path : paths)
    programs.push_back({path, tessel_tools::load_program_text(read_file(path.string()))});
  return programs;
}

#if defined(TESSEL_EXAMPLES) && defined(TESSEL_BENCH_PROGRAMS)
// The programs the project ships: the examples and the benchmarks'.
inline std::vector<HeldProgram> shipped_programs() {
  return programs_in({TESSEL_EXAMPLES, TESSEL_BENCH_PROGRAMS, TESSEL_BENCH_PROGRAMS "/reset"}, ".bas");
}
#endif

#if defined(TESSEL_FUZZ_SEEDS) && defined(TESSEL_FUZZ_REGRESSIONS) && defined(TESSEL_CHECK_REGRESSIONS) && \
    defined(TESSEL_EXAMPLES) && defined(TESSEL_BENCH_PROGRAMS)
// Every file of programs the project holds: the fuzzers' inputs and the
// regressions they found, the test programs and the shipped ones, whether
// the loader takes them or not.
inline std::vector<HeldProgram> every_held_program() {
  return programs_in({TESSEL_FUZZ_SEEDS, TESSEL_FUZZ_REGRESSIONS, TESSEL_CHECK_REGRESSIONS,
                      TESSEL_TEST_PROGRAMS, TESSEL_EXAMPLES, TESSEL_BENCH_PROGRAMS,
                      TESSEL_BENCH_PROGRAMS "/reset"});
}
#endif
