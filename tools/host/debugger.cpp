/*
 * Runs a program text on the process's interpreter and turns what it holds between lines into
 * standard library values. Debugger::start keeps text_ as given, for the failure report, and lets
 * the run write into a buffer of its own. LineRows ties editor rows to line numbers, and
 * breakpoints and resumes pass through to the Run.
 */
#include "debugger.h"

#include <cstring>

#include "program_loader.h"
#include "program_text.h"
#include "run_report.h"

namespace tessel_debug {

void Debugger::start(const std::string& text, long max_lines) {
  text_ = text;
  // Exactly the text and its NUL: the pre-pass writes its markers in place,
  // and a read past the end is the sanitizers' to see.
  buffer_ = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(buffer_.get(), text.data(), text.size());
  buffer_[text.size()] = '\0';
  rows_ = LineRows(text);
  run_.start(buffer_.get(), max_lines);
}

void Debugger::set_breakpoints(const std::set<int>& lines) {
  // The set leaves no duplicates to fill the Stepper's slots, and the Stepper copies the numbers,
  // so this vector may go on return.
  const std::vector<int> held(lines.begin(), lines.end());
  run_.stepper().set_breakpoints(held.data(), static_cast<int>(held.size()));
}

LineRows::LineRows(const std::string& text) {
  for (const tessel_tools::ProgramLine& line : tessel_tools::program_lines(text))
    lines_.emplace_back(line.number, tessel_tools::position_in(text, line.start).row);
}

Placement LineRows::place(int row) const {
  // With lines starting on rows 1, 2 and 5, row 3 lands on the line at row 5, and row 6 gets an
  // unverified Placement.
  for (const auto& [number, line_row] : lines_)
    if (line_row >= row) return {true, number, line_row};
  return {};
}

int LineRows::row_of(int line) const {
  for (const auto& [number, line_row] : lines_)
    if (number == line) return line_row;
  return 0;
}

Stop Debugger::resume(long budget) { return run_.resume(budget); }

FailureView Debugger::failure() {
  const tessel_tools::FailureReport report =
      tessel_tools::failure_report(text_, tessel_tools::failure_of_run());
  return {report.text, report.row, report.column};
}

State Debugger::state() const {
  State s;
  for (int v = 0; v < TESSEL_VARIABLES; ++v) {
    s.numbers[static_cast<std::size_t>(v)] = tessel_get_int_var(v);
    s.strings[static_cast<std::size_t>(v)] = tessel_get_str_var(v);
  }
  const int gosubs = tessel_gosub_depth();
  // Index i means the same GOSUB on both sides, the oldest being 0: the Stepper knows who called,
  // the interpreter where RETURN goes.
  for (int i = 0; i < gosubs; ++i)
    s.gosubs.push_back({run_.stepper().caller(i), tessel_gosub_return_line(i)});
  const int loops = tessel_for_depth();
  for (int i = 0; i < loops; ++i) {
    ForLoop loop{};
    loop.line = tessel_for_loop(i, &loop.variable, &loop.limit, &loop.step);
    s.loops.push_back(loop);
  }
  s.line = next_line();
  s.lines_run = run_.lines_run();
  s.outcome = run_.outcome();
  s.error = tessel_failed();
  return s;
}

}  // namespace tessel_debug
