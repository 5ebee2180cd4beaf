// Runs a BASIC program text on the interpreter as the host glue does: the
// pre-pass, then tessel_run until tessel_finished, within a line budget. The
// text (at most BASIC_TEXT_MAX bytes of it) lies in a heap block of
// exactly its size and its NUL, so that a read past the end is caught under
// the address sanitizer; a larger zeroed buffer would hide it.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "stm32_qx_tessel.h"
#include "support/serial_capture.h"
#include "tessel.h"

struct BasicRun {
  std::string bytes;  // what went out on USART2
  int code = 0;       // tessel_failed()
  int line = 0;       // tessel_linenum()
  int lines = 0;      // tessel_run calls
  bool finished = false;
};

class BasicRunner {
 public:
  // The text must leave room for its NUL in the buffer.
  BasicRun run(std::string_view program, int mode = 0, int line_budget = 100000) {
    serial_capture::clear();
    const std::size_t n = program.size() < BASIC_TEXT_MAX ? program.size() : BASIC_TEXT_MAX;
    ram_ = std::make_unique<char[]>(n + 1);
    std::memcpy(ram_.get(), program.data(), n);
    ram_[n] = '\0';
    tessel_init(ram_.get(), mode);
    BasicRun r;
    if (tessel_failed() == 0) {
      do {
        tessel_run();
        ++r.lines;
      } while (tessel_finished() == 0 && r.lines < line_budget);
    }
    r.bytes = serial_capture::bytes();
    r.code = tessel_failed();
    r.line = tessel_linenum();
    r.finished = tessel_finished() != 0;
    return r;
  }

 private:
  std::unique_ptr<char[]> ram_;  // kept until the next run: the interpreter points into it
};
