// Any bytes to tessel-lsp's message layer and the server behind it: it
// never aborts, what it sends is framed JSON, and (the input read as
// messages it frames itself) every request with an id is answered exactly
// once. Memory stays bounded: the runs set libFuzzer's -malloc_limit_mb, so
// a body declared huge must never be allocated at its size.
//
// The first byte chooses the form. Even: the rest, cut at each NUL (which
// no JSON text holds raw), is a list of message bodies the target frames
// itself, after an initialize request when bit 1 is set. Odd: the rest is
// the byte stream as it stands, handed over at most (second byte + 1)
// bytes a read, as a pipe might.
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framed_messages.h"
#include "lsp_server.h"

namespace {

using fuzz_support::messages_of;
using nlohmann::json;

// The nesting of arrays and objects in a value ("[]" is 1).
int depth_of(const json& value) {
  int deepest = 0;
  if (value.is_structured())
    for (const json& item : value) deepest = std::max(deepest, depth_of(item));
  return value.is_structured() ? deepest + 1 : 0;
}

// Whether the server ends at this body: an exit notification it accepts.
bool is_exit(const json& m) {
  if (!m.is_object() || m.contains("id") || m.value("method", json()) != "exit" ||
      m.value("jsonrpc", json()) != "2.0")
    return false;
  const json params = m.value("params", json());
  return params.is_null() || params.is_object() || params.is_array();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> sent;
  tessel_lsp::Server server([&](const std::string& framed) { sent.push_back(framed); },
                            [](const std::string&) {});
  std::string stream;
  std::size_t chunk = 4096;
  std::map<std::string, int> expected;  // the answers each id is owed
  if (data[0] % 2 == 1) {
    stream = input;
    if (!stream.empty()) {
      chunk = static_cast<unsigned char>(stream[0]) + 1u;
      stream.erase(0, 1);
    }
  } else {
    std::vector<std::string> bodies;
    if (data[0] & 2) bodies.emplace_back(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
    for (std::size_t at = 0;;) {
      const std::size_t nul = input.find('\0', at);
      bodies.push_back(input.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
      if (nul == std::string::npos) break;
      at = nul + 1;
    }
    for (const std::string& body : bodies) {
      stream += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      const json m = json::parse(body, nullptr, false);
      if (m.is_discarded() || !m.is_object() || depth_of(m) > tessel_protocol::max_depth) continue;
      if (is_exit(m)) break;
      const auto id = m.find("id");
      if (id == m.end() || !(id->is_string() || id->is_number_integer())) continue;
      if (!m.contains("method") && (m.contains("result") || m.contains("error"))) continue;
      ++expected[id->dump()];
    }
  }
  std::size_t at = 0;
  tessel_protocol::FrameReader reader([&](char* buffer, std::size_t n) {
    const std::size_t take = std::min({n, chunk, stream.size() - at});
    std::copy_n(stream.data() + at, take, buffer);
    at += take;
    return take;
  });
  while (!server.exited()) {
    const tessel_protocol::Frame frame = reader.next();
    if (frame.kind == tessel_protocol::Frame::Kind::end) break;
    server.receive(frame);
  }
  std::map<std::string, int> answered;
  for (const json& m : messages_of(sent))
    if (m.contains("id") && !m["id"].is_null() && (m.contains("result") || m.contains("error")))
      ++answered[m["id"].dump()];
  if (data[0] % 2 == 0 && answered != expected) __builtin_trap();
  return 0;
}
