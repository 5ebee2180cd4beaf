// A run of a BASIC program text on the host's interpreter that records what
// the static check is held to: the line starts the run executed (where the
// lexer stood before each step), and the spot where the error that stands
// was recorded. The text lies in a heap block of exactly its size and its
// NUL, so that a read past the end is caught under the address sanitizer.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tessel.h"
#include "tokenizer.h"

struct TracedRun {
  static constexpr std::size_t nowhere = static_cast<std::size_t>(-1);
  int code = 0;                      // tessel_failed()
  int line = 0;                      // tessel_linenum()
  bool ended = false;                // it came to its end (END, the text's end, an error) within the bound
  std::size_t steps = 0;             // tessel_run calls
  std::size_t failure_at = nowhere;  // tessel_failure_position(), as an offset of the text
  std::vector<std::size_t> starts;   // the offset the lexer stood at before each step, in order
  std::set<std::size_t> ran;         // the same, each once
};

// Runs text from the zero state (mode 0: every variable 0 or empty) for at
// most line_bound steps, so that an endless program stops.
inline TracedRun traced_run(const std::string& text, std::size_t line_bound) {
  const auto buffer = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(buffer.get(), text.data(), text.size());
  buffer[text.size()] = '\0';
  tessel_init(buffer.get(), 0);
  TracedRun r;
  while (tessel_finished() == 0 && r.steps < line_bound) {
    const auto at = static_cast<std::size_t>(tokenizer_position() - buffer.get());
    r.starts.push_back(at);
    r.ran.insert(at);
    tessel_run();
    ++r.steps;
  }
  r.ended = tessel_finished() != 0;
  r.code = tessel_failed();
  r.line = tessel_linenum();
  if (const char* p = tessel_failure_position(); p != nullptr)
    r.failure_at = static_cast<std::size_t>(p - buffer.get());
  return r;
}
