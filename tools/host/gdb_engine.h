// A program debugged on the emulated board or on a real one, through
// gdb-multiarch's machine interface: gdb is the engine, on the emulator's gdb
// stub or on a board's gdb server (openocd's). A hardware breakpoint where
// the interpreter starts a line holds the target at each line; there the
// engine reads what the Stepper needs (the line about to run, the GOSUB
// depth) and, at a stop, the interpreter's tables, by the symbols and
// offsets of interpreter_layout.h. It adds nothing to the image and leaves
// flash alone.
#pragma once

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>

#include "debugger.h"

namespace tessel_debug {

struct RemoteSetup {
  bool board = false;  // false: a new emulator of the image; true: attach to remote
  // The emulator's image (an .elf of this firmware with its symbols), or a
  // board's image, for its symbols.
  std::string image;
  // The emulator: bake the program into a copy of image (else the image's
  // slot must hold the program already).
  bool bake = false;
  std::string remote;  // a board: host:port of its gdb server
  std::string text;    // the program, as loaded
  long max_lines = -1;
  std::string gdb = "gdb-multiarch";
  std::string qemu = "qemu-system-arm";
};

// Why a target cannot be reached or was lost: one line, and the tools' exit
// status that says so.
class TargetError : public std::runtime_error {
 public:
  TargetError(const std::string& what, int status) : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Starts the emulator (or reaches the board), and gdb on it, and runs to the
// first line (a board: to the next line its run starts). Throws TargetError;
// nothing it started is left then.
std::unique_ptr<Engine> open_remote(const RemoteSetup& setup);

// Set by tessel-dap's signal handlers: a wait on the target gives up.
extern volatile std::sig_atomic_t remote_interrupted;

}  // namespace tessel_debug
