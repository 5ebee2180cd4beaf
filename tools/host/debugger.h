// The debugger on the host: a program run line by line on the host's
// interpreter, stopped where a client asks (a breakpoint on a line, one line,
// over a GOSUB, out of one, a pause) and looked at between lines. Its rules
// and its run are debug_core.h's, which the page builds too; this adds the
// text's rows and a view of the state in the standard library's terms. It
// stands on the interpreter's one-line call and on what the interpreter
// already gives a debugger's view (its variables, GOSUBs and FOR loops);
// nothing of it reaches the firmware.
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
#include <utility>
#include <vector>

#include "debug_core.h"
#include "tessel.h"

namespace tessel_debug {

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

// The lines of a text and the rows they start on.
class LineRows {
 public:
  LineRows() = default;
  explicit LineRows(const std::string& text);
  // The line a breakpoint on this row (from 1) stops at: the first line that
  // starts on it or after it; past the last line, none.
  Placement place(int row) const;
  // The row a line number starts on, or 0 for none.
  int row_of(int line) const;

 private:
  std::vector<std::pair<int, int>> lines_;  // each line's number and row, in the text's order
};

// The failure a run recorded, worded as tessel-run words it.
struct FailureView {
  std::string text;  // the one-line report
  int row = 1;       // its spot (from 1)
  int column = 1;
};

// What a debug session runs a program on: this process's interpreter
// (Debugger) or a target a debugger drives (gdb_engine.h). Both stop by one
// Stepper and resume_lines, so they stop alike.
class Engine {
 public:
  virtual ~Engine() = default;
  // The breakpoints, by line number; replaces those held.
  virtual void set_breakpoints(const std::set<int>& lines) = 0;
  // Sets how the next resume goes; a mode set while one runs replaces it.
  virtual void begin(Mode mode) = 0;
  // Runs at most budget lines of the mode begun. Stop::none while it goes
  // on; a stop other than none ends the mode (begin() again to go on). A
  // target may run fewer lines than the budget before it answers.
  virtual Stop resume(long budget) = 0;
  // The next resume stops at once, with Stop::pause.
  virtual void pause() = 0;
  // Before the run's first line: Stop::breakpoint where one stands there
  // (a resume runs a line before it can stop), else Stop::none.
  virtual Stop first_stop() const = 0;
  virtual bool over() const = 0;
  virtual Stop outcome() const = 0;
  virtual State state() = 0;
  // Once the run has failed: its report.
  virtual FailureView failure() = 0;
  // The serial bytes the program sent since the last call that this engine
  // gathers itself (the host's go to the process's port instead).
  virtual std::string take_serial() { return {}; }
};

class Debugger : public Engine {
 public:
  // Starts a run of the text (as loaded: at most BASIC_TEXT_MAX bytes, no NUL)
  // from the zero state (a max_lines below 0 is no bound). After a failed pre-pass the run is over at once:
  // outcome() is Stop::failed.
  void start(const std::string& text, long max_lines = -1);

  // The breakpoints, by line number; replaces those held.
  void set_breakpoints(const std::set<int>& lines) override;
  // The line a breakpoint on this row (from 1) stops at: the first line that
  // starts on it or after it; past the last line, none.
  Placement place(int row) const { return rows_.place(row); }
  // The row a line number starts on, or 0 for none.
  int row_of(int line) const { return rows_.row_of(line); }

  // Sets how the next resume goes; a mode set while one runs replaces it.
  void begin(Mode mode) override { run_.stepper().begin(mode); }
  // Runs at most budget lines of the mode begun. Stop::none while it goes
  // on; a stop other than none ends the mode (begin() again to go on).
  Stop resume(long budget = std::numeric_limits<long>::max()) override;
  // The next resume stops at once, with Stop::pause.
  void pause() override { run_.stepper().pause(); }

  // Whether the run is over (ended, failed or at its line limit).
  bool over() const override { return run_.over(); }
  Stop first_stop() const override { return run_.first_stop(); }
  Stop outcome() const override { return run_.outcome(); }
  int next_line() const { return run_.next_line(); }
  State state() const;
  State state() override { return std::as_const(*this).state(); }
  FailureView failure() override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::unique_ptr<char[]> buffer_;
  LineRows rows_;
  Run run_;
};

}  // namespace tessel_debug
