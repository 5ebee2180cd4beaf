// The debugger's core: a program run line by line on the host's interpreter,
// stopped where a client asks (a breakpoint on a line, one line, over a
// GOSUB, out of one, a pause) and looked at between lines. It stands on the
// interpreter's one-line call and on what the interpreter already gives a
// debugger's view (its variables, GOSUBs and FOR loops); nothing of it
// reaches the firmware.
//
// The interpreter is one per process, so is a run of this core: a second
// Debugger that starts takes the interpreter over. The serial bytes the run
// sends go to the process's port (QX_Uart_SendByte), not through here.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
  pause,       // pause() was asked
  failed,      // the run recorded an error: the state is as it stood then
  ended,       // END ran or the text is exhausted
  line_limit,  // the run has executed its most lines
};

// A GOSUB held: the line that made it, and the line its RETURN resumes at.
struct GosubFrame {
  int call_line;
  int return_line;
};

// A FOR loop held.
struct ForLoop {
  int variable;  // 0 for "a"
  int limit;
  int step;
  int line;  // the line NEXT goes back to
};

struct State {
  std::array<int, TESSEL_VARIABLES> numbers{};
  std::array<std::string, TESSEL_VARIABLES> strings;
  std::vector<GosubFrame> gosubs;  // the oldest first
  std::vector<ForLoop> loops;      // the outermost first
  int line = 0;                    // the line that runs next (after the end, the last line run)
  long lines_run = 0;
  Stop outcome = Stop::none;  // the last stop
  int error = 0;              // tessel_failed()
};

// Where a breakpoint asked for on a row of the text lands.
struct Placement {
  bool verified = false;
  int line = 0;  // the line number it stops at
  int row = 0;   // the row that line starts on (from 1)
};

class Debugger {
 public:
  // Starts a run of the text (as loaded: at most BASIC_TEXT_MAX bytes, no NUL)
  // from the zero state. After a failed pre-pass the run is over at once:
  // outcome() is Stop::failed.
  void start(const std::string& text, long max_lines = std::numeric_limits<long>::max());

  // The breakpoints, by line number; replaces those held.
  void set_breakpoints(const std::set<int>& lines) { breakpoints_ = lines; }
  // The line a breakpoint on this row (from 1) stops at: the first line that
  // starts on it or after it; past the last line, none.
  Placement place(int row) const;
  // The row a line number starts on, or 0 for none.
  int row_of(int line) const;

  // Sets how the next resume goes; a mode set while one runs replaces it.
  void begin(Mode mode);
  // Runs at most budget lines of the mode begun. Stop::none while it goes
  // on; a stop other than none ends the mode (begin() again to go on).
  Stop resume(long budget = std::numeric_limits<long>::max());
  // The next resume stops at once, with Stop::pause.
  void pause() { pause_asked_ = true; }

  // Whether the run is over (ended, failed or at its line limit).
  bool over() const { return over_; }
  Stop outcome() const { return outcome_; }
  int next_line() const;
  State state() const;
  const std::string& text() const { return text_; }

 private:
  void note_gosubs(int ran_line);
  Stop end_of_run();

  std::string text_;
  std::unique_ptr<char[]> buffer_;
  std::vector<std::pair<int, int>> lines_;  // each line's number and row, in the text's order
  std::set<int> breakpoints_;
  std::vector<int> callers_;  // the line of each GOSUB held
  long max_lines_ = 0;
  long lines_run_ = 0;
  Mode mode_ = Mode::run;
  std::size_t depth_at_begin_ = 0;
  bool moved_ = false;  // a line has run since begin()
  bool pause_asked_ = false;
  bool over_ = true;
  Stop outcome_ = Stop::none;
};

// Names of a stop, as a debug adapter gives them ("breakpoint", "step", ...).
const char* stop_name(Stop stop);

}  // namespace tessel_debug
