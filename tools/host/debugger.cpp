#include "debugger.h"

#include <cstring>

#include "program_loader.h"
#include "program_text.h"
#include "tokenizer.h"

namespace tessel_debug {

void Debugger::start(const std::string& text, long max_lines) {
  text_ = text;
  // Exactly the text and its NUL: the pre-pass writes its markers in place,
  // and a read past the end is the sanitizers' to see.
  buffer_ = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(buffer_.get(), text.data(), text.size());
  buffer_[text.size()] = '\0';
  lines_.clear();
  for (const tessel_tools::ProgramLine& line : tessel_tools::program_lines(text))
    lines_.emplace_back(line.number, tessel_tools::position_in(text, line.start).row);
  callers_.clear();
  max_lines_ = max_lines;
  lines_run_ = 0;
  mode_ = Mode::run;
  depth_at_begin_ = 0;
  moved_ = false;
  pause_asked_ = false;
  over_ = false;
  outcome_ = Stop::entry;
  tessel_init(buffer_.get(), 0);
  if (tessel_finished() != 0) end_of_run();
}

Placement Debugger::place(int row) const {
  for (const auto& [number, line_row] : lines_)
    if (line_row >= row) return {true, number, line_row};
  return {};
}

int Debugger::row_of(int line) const {
  for (const auto& [number, line_row] : lines_)
    if (number == line) return line_row;
  return 0;
}

void Debugger::begin(Mode mode) {
  mode_ = mode;
  depth_at_begin_ = callers_.size();
  moved_ = false;
}

Stop Debugger::resume(long budget) {
  if (over_) return outcome_;
  const auto stop = [this](Stop why) {
    moved_ = false;
    outcome_ = why;
    return why;
  };
  for (long n = 0;; ++n) {
    if (pause_asked_) {
      pause_asked_ = false;
      return stop(Stop::pause);
    }
    // A resume from a stop runs one line before it can stop again, so that
    // a continue from a breakpoint leaves it.
    if (moved_) {
      const std::size_t depth = callers_.size();
      if (mode_ == Mode::step) return stop(Stop::step);
      if (breakpoints_.contains(next_line())) return stop(Stop::breakpoint);
      if ((mode_ == Mode::over && depth <= depth_at_begin_) ||
          (mode_ == Mode::out && depth < depth_at_begin_))
        return stop(Stop::step);
    }
    if (n >= budget) return Stop::none;
    if (lines_run_ >= max_lines_) {
      over_ = true;
      return stop(Stop::line_limit);
    }
    const int line = next_line();
    tessel_run();
    ++lines_run_;
    moved_ = true;
    note_gosubs(line);
    if (tessel_finished() != 0) return end_of_run();
  }
}

// The interpreter holds only where each RETURN goes back to; the line that
// made the GOSUB is known here, as the line that raised the depth.
void Debugger::note_gosubs(int ran_line) {
  const auto depth = static_cast<std::size_t>(tessel_gosub_depth());
  while (callers_.size() > depth) callers_.pop_back();
  while (callers_.size() < depth) callers_.push_back(ran_line);
}

Stop Debugger::end_of_run() {
  over_ = true;
  moved_ = false;
  outcome_ = tessel_failed() != 0 ? Stop::failed : Stop::ended;
  return outcome_;
}

int Debugger::next_line() const {
  if (!over_ && tokenizer_token() == TOKENIZER_LINENUM) return tokenizer_num();
  return tessel_linenum();
}

State Debugger::state() const {
  State s;
  for (int v = 0; v < TESSEL_VARIABLES; ++v) {
    s.numbers[static_cast<std::size_t>(v)] = tessel_get_int_var(v);
    s.strings[static_cast<std::size_t>(v)] = tessel_get_str_var(v);
  }
  const int gosubs = tessel_gosub_depth();
  for (int i = 0; i < gosubs; ++i) {
    const auto at = static_cast<std::size_t>(i);
    s.gosubs.push_back({at < callers_.size() ? callers_[at] : 0, tessel_gosub_return_line(i)});
  }
  const int loops = tessel_for_depth();
  for (int i = 0; i < loops; ++i) {
    ForLoop loop{};
    loop.line = tessel_for_loop(i, &loop.variable, &loop.limit, &loop.step);
    s.loops.push_back(loop);
  }
  s.line = next_line();
  s.lines_run = lines_run_;
  s.outcome = outcome_;
  s.error = tessel_failed();
  return s;
}

const char* stop_name(Stop stop) {
  switch (stop) {
    case Stop::none: return "running";
    case Stop::entry: return "entry";
    case Stop::step: return "step";
    case Stop::breakpoint: return "breakpoint";
    case Stop::pause: return "pause";
    case Stop::failed: return "exception";
    case Stop::ended: return "ended";
    case Stop::line_limit: return "line limit";
  }
  return "running";
}

}  // namespace tessel_debug
