// The framing of LSP and of the debug adapter protocol: messages over a byte
// stream, each a block of headers ("Content-Length: N", a blank line) and N
// bytes of JSON. Every byte is treated as hostile: a header block the reader
// cannot trust is refused and the reader finds the next one; a declared
// length over the bound is refused and its body read past in small chunks,
// never held; and what is sent is valid JSON whatever bytes its strings hold.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace tessel_protocol {

using nlohmann::json;

// The largest body a message may declare.
inline constexpr std::size_t max_body = std::size_t{16} << 20;
// The longest header line; the rest of a longer one is read past.
inline constexpr std::size_t max_header_line = 1024;
// How deeply a message's arrays and objects may nest.
inline constexpr int max_depth = 64;

// Reads up to n bytes into buffer; 0 at the end of the input.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t n)>;

struct Frame {
  enum class Kind { body, refused, end };
  Kind kind = Kind::end;
  std::string body;     // Kind::body: the message's bytes
  std::string refusal;  // Kind::refused: why the header block was refused
};

class FrameReader {
 public:
  explicit FrameReader(ByteSource source) : source_(std::move(source)) {}

  // The next message, or the refusal of a header block, or the end.
  Frame next();
  // Whether bytes of the input are read and not yet handed out, so that a
  // caller who polls the input before next() does not miss a message.
  bool holds_bytes() const { return at_ < end_ || has_carried_; }

 private:
  int get();  // the next byte, or -1 at the end
  // A header line without its line end, at most max_header_line bytes of it
  // kept; false at the end of the input.
  bool read_line(std::string& line, bool& too_long);
  // Reads past n bytes; false when the input ends first.
  bool skip(std::size_t n);
  // Reads on to the next "Content-Length:" and leaves the rest of its line
  // as the next header line. False at the end of the input.
  bool resynchronise();

  ByteSource source_;
  std::array<char, 4096> buffer_{};
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::string carried_;  // a header line found by resynchronise()
  bool has_carried_ = false;
  bool lost_ = false;  // the last block's body could not be found: look for the next header
};

// A message's body as sent: compact JSON; a string's ill-formed UTF-8 becomes
// U+FFFD, so that the output stays valid.
std::string dump(const json& message);
// The message framed for sending.
std::string framed(const json& message);

// A body read as JSON. Not valid JSON (or nested deeper than max_depth): a
// discarded value, and why in error.
json parse(const std::string& body, std::string& error);

}  // namespace tessel_protocol
