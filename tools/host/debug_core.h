// The debugger's rules and its run on the interpreter, in code that needs no
// library: the host's tools and the page's module build the same file.
//
// Stepper holds the rules: where a run that was resumed in a mode stands
// still again, and which line made each GOSUB held. It knows nothing of how
// lines run, so a target that only breaks where the interpreter starts a line
// (the board, through a debug probe) asks it too. Run drives this process's
// interpreter with it, a line at a time.
#pragma once

#include "stm32_qx_tessel.h"
#include "tessel.h"

namespace tessel_debug {

// How a resume goes on.
enum class Mode {
  run,   // to a breakpoint or the end
  step,  // one line
  over,  // one line, a GOSUB it makes run whole
  out,   // until the GOSUB that is running returns (with none held, as run)
};

// Why the run stands still, or that it does not.
enum class Stop {
  none,        // the budget of lines was spent: resume again to go on
  entry,       // at the first line, before it ran
  step,        // the step asked for is done
  breakpoint,  // the next line carries a breakpoint
  pause,       // pause was asked
  failed,      // the run recorded an error: the state is as it stood then
  ended,       // END ran or the text is exhausted
  line_limit,  // the run has executed its most lines
};

// Names of a stop, as a debug adapter gives them ("breakpoint", "step", ...).
const char* stop_name(Stop stop);

// As many breakpoints as a text can hold lines: a line is a digit and its
// line feed at the least.
inline constexpr int max_breakpoints = static_cast<int>(BASIC_TEXT_MAX / 2) + 1;

class Stepper {
 public:
  // A new run: no GOSUB held, no mode begun, no pause asked. The breakpoints
  // stay.
  void reset();

  // Replaces the breakpoints with these line numbers (at most
  // max_breakpoints of them; any past that are dropped, which no text can
  // need). Duplicates are harmless.
  void set_breakpoints(const int* lines, int count);
  bool has_breakpoint(int line) const;

  // Starts a resume in this mode from where the run stands.
  void begin(Mode mode);
  void pause() { pause_asked_ = true; }

  // Asked before the next line runs: the stop that holds there, or
  // Stop::none to run it. A resume runs one line before it can stop again,
  // so that a continue from a breakpoint leaves it; a pause holds at once.
  Stop before_line(int next_line);
  // Told after a line ran: that line and the GOSUB depth the interpreter
  // holds now (a depth past what it can hold is taken as its most).
  void after_line(int ran_line, int depth);

  int depth() const { return depth_; }
  // The line that made the GOSUB held at this index (the oldest is 0).
  int caller(int index) const { return index >= 0 && index < depth_ ? callers_[index] : 0; }

 private:
  int breakpoints_[max_breakpoints] = {};
  int breakpoint_count_ = 0;
  int callers_[TESSEL_MAX_GOSUBS] = {};
  int depth_ = 0;
  Mode mode_ = Mode::run;
  int depth_at_begin_ = 0;
  bool moved_ = false;  // a line has run since begin()
  bool pause_asked_ = false;
};

// A run's count of lines and its end, as a resume keeps them.
// The counts are long long so that a target whose long is 32 bits (the
// page's wasm32) counts as far as the host does.
struct Progress {
  long long max_lines = -1;  // below 0: no bound
  long long lines_run = 0;
  bool over = true;
  Stop outcome = Stop::none;
};

// Runs at most budget lines of the mode begun on stepper, over a target that
// runs a line at a time: Run's, this process's interpreter, and a board's
// through a debugger, so that the two stop alike. The target gives
// next_line() (the line that runs next), run_line() (runs it, and whether the
// run is over now), depth() (the GOSUBs held) and failed() (whether the run
// recorded an error). Stop::none while the run goes on. Where may_go_on is
// given, the run goes on only while it says yes before each line (a bound of
// the caller's, such as the room left for output).
template <class Target>
Stop resume_lines(Stepper& stepper, Target& target, Progress& progress, long long budget,
                  bool (*may_go_on)() = nullptr) {
  if (progress.over) return progress.outcome;
  for (long long n = 0;; ++n) {
    const int line = target.next_line();
    const Stop why = stepper.before_line(line);
    if (why != Stop::none) return progress.outcome = why;
    if (n >= budget || (may_go_on != nullptr && !may_go_on())) return Stop::none;
    if (progress.max_lines >= 0 && progress.lines_run >= progress.max_lines) {
      progress.over = true;
      return progress.outcome = Stop::line_limit;
    }
    const bool finished = target.run_line();
    ++progress.lines_run;
    stepper.after_line(line, target.depth());
    if (finished) {
      progress.over = true;
      return progress.outcome = target.failed() ? Stop::failed : Stop::ended;
    }
  }
}

// The stop before the first line of a run that goes on in mode run: a
// resume runs a line before it can stop, so a breakpoint on the first line
// is asked for here, on any target. Stop::breakpoint, or Stop::none (after a
// line has run, too).
template <class Target>
Stop first_stop(const Stepper& stepper, const Target& target, const Progress& progress) {
  return !progress.over && progress.lines_run == 0 && stepper.has_breakpoint(target.next_line())
             ? Stop::breakpoint
             : Stop::none;
}

// A program run on this process's interpreter under a Stepper. The program
// buffer is the caller's, and stays in use until the run is over: the
// pre-pass writes its markers into it.
class Run {
 public:
  // Starts a run of the NUL-terminated text in program from the zero state.
  // After a failed pre-pass the run is over at once: outcome() is
  // Stop::failed. A max_lines below 0 is no bound.
  void start(char* program, long long max_lines);

  // Runs at most budget lines of the mode begun (stepper().begin()), and
  // only while may_go_on (if given) says yes before each line. Stop::none
  // while it goes on; any other stop ends the mode.
  Stop resume(long long budget, bool (*may_go_on)() = nullptr);

  // first_stop() of this run.
  Stop first_stop() const { return tessel_debug::first_stop(stepper_, *this, progress_); }

  Stepper& stepper() { return stepper_; }
  const Stepper& stepper() const { return stepper_; }

  // Whether the run is over (ended, failed or at its line limit).
  bool over() const { return progress_.over; }
  Stop outcome() const { return progress_.outcome; }
  long long lines_run() const { return progress_.lines_run; }
  // The line that runs next; after the end, the last line run.
  int next_line() const;

  // resume_lines's target: the interpreter.
  bool run_line();
  int depth() const;
  bool failed() const;

 private:
  Stepper stepper_;
  Progress progress_;
};

}  // namespace tessel_debug
