// The one-line report of a run that failed, as tessel-run and the page give
// it: where the run recorded its error, the code, the line and why, all from
// what the run itself knows. It reads the program only with the lexer, and
// never asks the static check.
#pragma once

#include <cstddef>
#include <string>

#include "tessel.h"

namespace tessel_tools {

// What a failed run knows of its failure.
struct RunFailure {
  int code = 0;            // tessel_failed()
  int line = 0;            // tessel_linenum(): the line the run names
  std::size_t offset = 0;  // where the lexer stood when the error that stands was recorded
  int gosub_depth = 0;     // the GOSUBs the run held then
  int for_depth = 0;       // and the FOR loops
};

// The failure of the run the interpreter has just ended (it has recorded an
// error), its spot as an offset of the text tessel_init was given.
inline RunFailure failure_of_run() {
  RunFailure f;
  f.code = tessel_failed();
  f.line = tessel_linenum();
  const char* at = tessel_failure_position();
  f.offset = at != nullptr && program_ptr != nullptr ? static_cast<std::size_t>(at - program_ptr) : 0;
  f.gosub_depth = tessel_gosub_depth();
  f.for_depth = tessel_for_depth();
  return f;
}

// The report: "TESSEL_UNEXPECTED_TOKEN (2) in line 20: 20 a = 1 + (why)", or,
// where the spot's row does not carry the line named (a row numbered 0 or
// without a number, which the run names by the line before it), "... after
// line 10, in row 2: 0 return (why)"; and the spot, for FILE:ROW:COL.
//
// The spot is where the run recorded the error. A pre-pass that failed
// because a jump target stands on no line, or on two, stops at the end of
// the text: the spot is then the jump's target (or the second row that
// carries the number), as the tokenizer's line-number table tells. A spot at
// the very end of a text whose last line has its line feed is given at that
// line feed, so that it names a row the text has.
struct FailureReport {
  std::string text;
  std::size_t offset = 0;
  int row = 1;     // from 1
  int column = 1;  // from 1, in characters
};

// The tokenizer's state is the report's to use: call it once the run is over.
FailureReport failure_report(const std::string& text, const RunFailure& failure);

// The report of a failure known only by what a board records of it, its code
// and the line the run named, where no run of the text on the host failed so:
// failure_report's words, with the first row that carries the line quoted
// (none where no row does), and why the spot and the reason are not given.
std::string recorded_failure_report(const std::string& text, int code, int line);

}  // namespace tessel_tools
