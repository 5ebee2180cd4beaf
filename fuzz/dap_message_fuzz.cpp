// Any bytes to tessel-dap's message layer and the session behind it: it
// never aborts, what it sends is framed JSON, and every frame it reads gets
// exactly one answer (a client's response, which it ignores, none). The
// first byte is how many bytes a read hands over, less one, as a pipe
// might. A launch runs a fixed program, whatever file it names, so that the
// input names no file of the machine's, and on the host, whatever target it
// names, so that it starts no emulator or gdb; a run is bounded in lines.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dap_server.h"
#include "framed_messages.h"

namespace {

using fuzz_support::messages_of;
using nlohmann::json;

constexpr const char* program_text =
    "10 a$ = \"x\"\n20 for i = 1 to 3\n30 gosub 100\n40 next i\n50 print 1 +\n100 print i\n110 return\n";

// The fixed program's file, written once and removed at the exit. A plain
// array, which no destructor ends before the exit's handlers run.
char program_path[64];

const char* program_file() {
  if (program_path[0] == '\0') {
    std::snprintf(program_path, sizeof program_path, "/tmp/tessel-dap-fuzz-%ld.bas",
                  static_cast<long>(getpid()));
    if (FILE* f = std::fopen(program_path, "wb")) {
      std::fputs(program_text, f);
      std::fclose(f);
    }
    std::atexit([] { std::remove(program_path); });
  }
  return program_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] + 1u;
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> sent;
  tessel_dap::Server server([&](const std::string& framed) { sent.push_back(framed); },
                            [](const std::string&) {});
  std::size_t at = 0;
  tessel_protocol::FrameReader reader([&](char* buffer, std::size_t n) {
    const std::size_t take = std::min({n, chunk, stream.size() - at});
    std::copy_n(stream.data() + at, take, buffer);
    at += take;
    return take;
  });
  std::size_t owed = 0;
  long lines = 0;
  while (!server.done()) {
    const tessel_protocol::Frame frame = reader.next();
    if (frame.kind == tessel_protocol::Frame::Kind::end) break;
    if (frame.kind == tessel_protocol::Frame::Kind::body) {
      json m = json::parse(frame.body, nullptr, false);
      const bool object = !m.is_discarded() && m.is_object();
      if (!object || m.value("type", json()) != "response") ++owed;
      if (object && m.value("command", json()) == "launch" && m.contains("arguments") &&
          m["arguments"].is_object() && m["arguments"].contains("program") &&
          m["arguments"]["program"].is_string()) {
        m["arguments"]["program"] = program_file();
        const auto target = m["arguments"].find("target");
        if (target != m["arguments"].end() && (*target == "emulator" || *target == "board")) *target = "host";
        server.receive(m.dump());
      } else {
        server.receive(frame);
      }
    } else {
      ++owed;
      server.receive(frame);
    }
    for (; server.work_pending() && lines < 100000; lines += 1000) server.work(1000);
  }
  std::size_t answers = 0;
  for (const json& m : messages_of(sent)) {
    const json type = m.value("type", json());
    if (type == "response") ++answers;
    if (type != "response" && type != "event") __builtin_trap();
  }
  if (answers != owed) __builtin_trap();
  return 0;
}
