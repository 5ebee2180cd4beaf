/*
 * Decides between lines whether a resumed program stands still, and drives the process's
 * interpreter by those decisions. Run::start resets the Stepper and hands over the program;
 * Run::resume then loops in resume_lines, which asks before_line, runs one line and tells
 * after_line the new GOSUB depth. Stepper::begin notes the depth that over and out are measured
 * from.
 */
#include "debug_core.h"

#include "tokenizer.h"

namespace tessel_debug {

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

void Stepper::reset() {
  depth_ = 0;
  mode_ = Mode::run;
  depth_at_begin_ = 0;
  moved_ = false;
  pause_asked_ = false;
}

void Stepper::set_breakpoints(const int* lines, int count) {
  breakpoint_count_ = 0;
  for (int i = 0; i < count && breakpoint_count_ < max_breakpoints; ++i)
    breakpoints_[breakpoint_count_++] = lines[i];
}

bool Stepper::has_breakpoint(int line) const {
  for (int i = 0; i < breakpoint_count_; ++i)
    if (breakpoints_[i] == line) return true;
  return false;
}

void Stepper::begin(Mode mode) {
  mode_ = mode;
  depth_at_begin_ = depth_;
  moved_ = false;
}

Stop Stepper::before_line(int next_line) {
  Stop why = Stop::none;
  if (pause_asked_) {
    pause_asked_ = false;
    why = Stop::pause;
  } else if (moved_) {
    // With over begun at depth 1, a GOSUB raises the depth to 2 and the lines run on until RETURN
    // brings it back to 1; out waits for depth 0. Begun at depth 0, out finds no smaller depth and
    // goes on as run does.
    if (mode_ == Mode::step)
      why = Stop::step;
    else if (has_breakpoint(next_line))
      why = Stop::breakpoint;
    else if ((mode_ == Mode::over && depth_ <= depth_at_begin_) ||
             (mode_ == Mode::out && depth_ < depth_at_begin_))
      why = Stop::step;
  }
  if (why != Stop::none) moved_ = false;
  return why;
}

// The interpreter holds only where each RETURN goes back to; the line that
// made a GOSUB is known here, as the line that raised the depth.
void Stepper::after_line(int ran_line, int depth) {
  moved_ = true;
  if (depth < 0) depth = 0;
  if (depth > TESSEL_MAX_GOSUBS) depth = TESSEL_MAX_GOSUBS;
  while (depth_ < depth) callers_[depth_++] = ran_line;
  // After a RETURN the loop above does nothing and this lowers the depth; the old entry stays
  // until the next GOSUB overwrites it.
  depth_ = depth;
}

void Run::start(char* program, long long max_lines) {
  stepper_.reset();
  progress_ = Progress{max_lines, 0, false, Stop::entry};
  tessel_init(program, 0);
  // The interpreter can be finished before a line has run; without this, resume_lines would still
  // call tessel_run.
  if (tessel_finished() != 0) {
    progress_.over = true;
    progress_.outcome = failed() ? Stop::failed : Stop::ended;
  }
}

Stop Run::resume(long long budget, bool (*may_go_on)()) {
  return resume_lines(stepper_, *this, progress_, budget, may_go_on);
}

bool Run::run_line() {
  tessel_run();
  return tessel_finished() != 0;
}

int Run::depth() const { return tessel_gosub_depth(); }

bool Run::failed() const { return tessel_failed() != 0; }

int Run::next_line() const {
  if (!progress_.over && tokenizer_token() == TOKENIZER_LINENUM) return tokenizer_num();
  return tessel_linenum();
}

}  // namespace tessel_debug
