// tessel-dap's session: the debug adapter protocol's requests, answered on
// the debugger core (debugger.h), over the framing tessel-lsp uses
// (protocol/framing.h). A message that cannot be read, or a request out of
// its order, is answered with an error and the session goes on.
//
// The run goes in slices: receive() answers a request at once, and while the
// program runs (work_pending()) the caller hands work() a budget of lines
// between reads, so that a pause or a disconnect is heard while it runs.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "debugger.h"
#include "protocol/framing.h"

namespace tessel_dap {

using nlohmann::json;

// What the emulator and board targets start: the image the emulator bakes
// the program into when a launch names none, and the programs run.
struct Options {
  std::string image;
  std::string gdb = "gdb-multiarch";
  std::string qemu = "qemu-system-arm";
};

class Server {
 public:
  using Send = std::function<void(const std::string& framed)>;
  using Log = std::function<void(const std::string& line)>;

  Server(Send send, Log log, Options options = {})
      : send_(std::move(send)), log_(std::move(log)), options_(std::move(options)) {}

  void receive(const tessel_protocol::Frame& frame);
  void receive(const std::string& body);

  // A byte the program sent on its serial line (the port's byte send), when
  // it runs here; a remote target's come from its engine.
  void serial_byte(char byte) {
    if (local_) serial_ += byte;
  }

  // Whether a resume is under way.
  bool work_pending() const { return running_; }
  // Runs at most budget lines of it, and sends what came of them.
  void work(long budget);

  // disconnect was answered: the session is over.
  bool done() const { return done_; }

 private:
  json handle(const std::string& command, const json& arguments);
  json launch(const json& arguments);
  json set_breakpoints(const json& arguments);
  json stack_trace(const json& arguments);
  json variables(const json& arguments);
  json evaluate(const json& arguments);
  json resume(tessel_debug::Mode mode);
  void start_run();
  void stopped(tessel_debug::Stop why);
  void finish(int status);
  void lost_target(const std::string& why, int status);
  void flush_output(bool all);
  void output(const std::string& category, const std::string& text);
  void event(const std::string& name, const json& body);
  void respond(const json& request_seq, const std::string& command, bool success, const std::string& message,
               const json& body);

  Send send_;
  Log log_;
  Options options_;
  long long seq_ = 0;
  bool initialized_ = false;
  bool launched_ = false;
  bool configured_ = false;
  bool started_ = false;
  bool running_ = false;
  bool failure_shown_ = false;  // the stop at a failure was sent; a resume ends the session
  bool terminated_ = false;
  bool done_ = false;
  bool stop_on_entry_ = false;
  std::string program_path_;
  bool local_ = true;   // the program runs on this process's interpreter
  std::string serial_;  // bytes sent and not yet given as output
  std::string text_;
  tessel_debug::LineRows rows_;
  std::unique_ptr<tessel_debug::Engine> engine_;
};

}  // namespace tessel_dap
