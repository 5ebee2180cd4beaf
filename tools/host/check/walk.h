// The check of one line: every path through it, one choice at each IF,
// read as a run executes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "findings.h"
#include "program_model.h"

namespace tessel_tools::check {

// A failure a path meets that a run records whatever the variables hold.
struct CertainFailure {
  std::size_t offset;
  int code;  // 0 for none
  std::string message;
  std::optional<WarningName> kind;  // the warning's kind where only some paths meet it
  std::size_t recorded_at = 0;      // where the run records the code that stands
  bool code_known = true;
  bool weak = false;  // the values may leave it unmet: only ever a warning
};

// The paths followed through one line at most: each IF met on a path
// doubles them, so twelve reach the bound. The paths past it go unchecked.
inline constexpr int max_paths_per_line = 4096;

// Reports to findings every error a run of the line would record along some
// path, and the warnings met on the way. A line that holds a spot that
// begins no token is left to the pre-pass's report.
void check_line(const ProgramModel& model, Findings& findings, const Line& line);

}  // namespace tessel_tools::check
