// Shared by the message layers' fuzz targets (tessel-lsp's, tessel-dap's):
// what a session sent, read back as messages.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fuzz_support {

// The sent bytes as messages; traps unless each is a well-framed JSON object.
inline std::vector<nlohmann::json> messages_of(const std::vector<std::string>& sent) {
  std::vector<nlohmann::json> messages;
  for (const std::string& s : sent) {
    const std::string head = "Content-Length: ";
    const std::size_t blank = s.find("\r\n\r\n");
    if (s.rfind(head, 0) != 0 || blank == std::string::npos) __builtin_trap();
    if (std::stoul(s.substr(head.size(), blank - head.size())) != s.size() - blank - 4) __builtin_trap();
    nlohmann::json m = nlohmann::json::parse(s.substr(blank + 4), nullptr, false);
    if (m.is_discarded() || !m.is_object()) __builtin_trap();
    messages.push_back(std::move(m));
  }
  return messages;
}

}  // namespace fuzz_support
