/*
 * Cuts a byte stream into header-framed messages, and turns JSON values into such messages and
 * back. FrameReader::next() takes header lines from read_line(), which draws on the buffer that
 * get() refills, and then collects the body, skips it or gives the block up. A refusal with a
 * known body length leaves the reader at the following block; one without sets lost_, and the next
 * call searches for a Content-Length header, which resynchronise() hands on in carried_. parse()
 * and framed() work on whole bodies and share no state with the reader.
 */
#include "framing.h"

#include <algorithm>
#include <cstdint>

namespace tessel_protocol {

namespace {

constexpr const char* length_field = "content-length";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A header name's byte: a token character of HTTP's grammar.
bool token_char(char c) {
  // Unsigned, so that bytes from 0x80 up fall under the second bound. A space is refused too:
  // "Content-Length : 5" is no valid header line.
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

// Only a is lowered, so b must already be in lower case, as length_field is.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What a header's value says, shown in a refusal: its first bytes.
std::string shown(std::string_view value) {
  constexpr std::size_t most = 24;
  std::string s(value.substr(0, most));
  if (value.size() > most) s += "...";
  return "\"" + s + "\"";
}

// The deepest nesting of arrays and objects in a JSON text, counted without
// building anything (a string's brackets are not counted).
int depth_of(const std::string& body) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // Passes over the escaped byte, so that \" does not end the string: ["a\"[",{}] counts 2
      // levels.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

int FrameReader::get() {
  if (at_ == end_) {
    at_ = 0;
    // Bounded by the buffer's size, so that a source reporting more than it was asked for cannot
    // move end_ past the buffer.
    end_ = std::min(source_(buffer_.data(), buffer_.size()), buffer_.size());
    if (end_ == 0) return -1;
  }
  // Through unsigned char, so that a byte 0xFF comes out as 255 and not as the -1 that marks the
  // end.
  return static_cast<unsigned char>(buffer_[at_++]);
}

bool FrameReader::read_line(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  for (;;) {
    const int c = get();
    if (c < 0) return false;
    if (c == '\n') break;
    if (line.size() < max_header_line)
      line += static_cast<char>(c);
    else
      too_long = true;
  }
  // A line may end in "\r\n" or in "\n" alone; either way a blank line comes out empty, which is
  // how next() knows the end of the block.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool FrameReader::skip(std::size_t n) {
  while (n > 0) {
    if (at_ == end_) {
      // get() is called for its refill; the byte it consumed is given back by stepping at_ down,
      // so that the count below includes it.
      if (get() < 0) return false;
      --at_;
    }
    const std::size_t take = std::min(n, end_ - at_);
    at_ += take;
    n -= take;
  }
  return true;
}

bool FrameReader::resynchronise() {
  const std::string_view pattern = "content-length:";
  // The pattern's first letter stands nowhere else in it: a mismatch starts
  // the match afresh at the byte that broke it.
  std::size_t matched = 0;
  while (matched < pattern.size()) {
    const int c = get();
    if (c < 0) return false;
    const char l = lower(static_cast<char>(c));
    // On "cocontent-length:" the second c breaks a match of 2 and counts as a new match of 1, so
    // the header is still found.
    matched = l == pattern[matched] ? matched + 1 : l == pattern[0] ? 1 : 0;
  }
  std::string rest;
  bool too_long = false;
  if (!read_line(rest, too_long)) return false;
  carried_ = "Content-Length:" + rest;
  // A line that was cut has no length to rely on: it is not carried, and lost_ sends next() on to
  // search again.
  has_carried_ = !too_long;
  if (too_long) lost_ = true;
  return true;
}

Frame FrameReader::next() {
  for (;;) {
    if (lost_) {
      lost_ = false;
      if (!resynchronise()) return {};
      if (lost_) continue;
    }
    std::string refusal;
    std::uint64_t length = 0;
    int lengths = 0;
    bool length_known = true;  // every Content-Length read is a number, and they agree
    bool any = false;
    std::string line;
    for (;;) {
      bool too_long = false;
      if (has_carried_) {
        line = std::move(carried_);
        has_carried_ = false;
      } else if (!read_line(line, too_long)) {
        return {};
      }
      if (line.empty() && !too_long) {
        if (any) break;
        continue;  // blank lines between messages are passed over
      }
      any = true;
      if (too_long) {
        // The first reason found is the one reported. Reading goes on to the blank line, since a
        // Content-Length further down still tells how much body to skip.
        if (refusal.empty())
          refusal = "a header line longer than " + std::to_string(max_header_line) + " bytes";
        continue;
      }
      const std::size_t colon = line.find(':');
      const std::string_view name = std::string_view(line).substr(0, colon);
      if (colon == std::string::npos || name.empty() || !std::all_of(name.begin(), name.end(), token_char)) {
        if (refusal.empty()) refusal = "a header line that is no \"Name: value\"";
        continue;
      }
      if (!same_name(name, length_field)) continue;
      ++lengths;
      const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
      std::uint64_t n = 0;
      bool number = !value.empty() && value.size() <= 19;  // 19 digits always fit in 64 bits
      for (const char c : value) {
        if (c < '0' || c > '9') {
          number = false;
          break;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (!number) {
        length_known = false;
        if (refusal.empty())
          refusal = "Content-Length " + shown(value) + " is no decimal number of at most 19 digits";
      } else if (lengths > 1 && n != length) {
        // Lengths 5 and 7 leave the body's end unknown, so the block is given up; 5 and 5 are
        // refused as well, but their 5 bytes can be skipped.
        length_known = false;
      }
      length = n;
    }
    if (lengths == 0) {
      lost_ = true;
      return {Frame::Kind::refused, "", "a header block without Content-Length"};
    }
    // Set before length_known is looked at, so that lengths which disagree are refused with a
    // reason too.
    if (lengths > 1 && refusal.empty())
      refusal = "Content-Length given " + std::to_string(lengths) + " times";
    if (!length_known) {
      lost_ = true;
      return {Frame::Kind::refused, "", refusal};
    }
    if (length > max_body && refusal.empty())
      refusal = "Content-Length " + std::to_string(length) + " is over the bound of " +
                std::to_string(max_body) + " bytes";
    if (!refusal.empty()) {
      // The body stands where it says: read past it, a buffer at a time.
      if (!skip(length)) return {};
      return {Frame::Kind::refused, "", refusal};
    }
    // Held as it arrives, never allocated at the size declared ahead of it.
    Frame frame{Frame::Kind::body, "", ""};
    while (frame.body.size() < length) {
      if (at_ == end_) {
        if (get() < 0) return {};
        --at_;
      }
      const std::size_t take = std::min<std::uint64_t>(length - frame.body.size(), end_ - at_);
      frame.body.append(buffer_.data() + at_, take);
      at_ += take;
    }
    return frame;
  }
}

std::string dump(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string framed(const json& message) {
  // Serialised first, because the header counts bytes, not characters: {"a":1} is sent after
  // "Content-Length: 7" and a blank line.
  const std::string body = dump(message);
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

json parse(const std::string& body, std::string& error) {
  // Checked ahead of the parser, so that a deeply nested body is turned away before any value is
  // built from it.
  if (depth_of(body) > max_depth) {
    error = "the message nests deeper than " + std::to_string(max_depth) + " levels";
    return json(json::value_t::discarded);
  }
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) error = "the message is no valid JSON";
  return message;
}

}  // namespace tessel_protocol
