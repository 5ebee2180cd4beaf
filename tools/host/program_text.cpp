#include "program_text.h"

#include <string>

#include "tessel.h"
#include "tokenizer.h"

namespace tessel_tools {

TextPosition position_in(const std::string& text, std::size_t offset) {
  TextPosition p{1, 1};
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.row;
      p.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

const char* error_name(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(TESSEL_ERROR_NAMES))) return "an unknown error";
  return TESSEL_ERROR_NAMES[code];
}

std::vector<ProgramLine> program_lines(const std::string& text) {
  // The lexer finds the lines, as the interpreter's line search does: a line
  // feed inside a string literal starts no line. It reads a pre-parsed copy,
  // whose markers keep every offset.
  std::vector<ProgramLine> lines;
  std::string copy = text;
  (void)tokenizer_pre_parse(copy.data());
  tokenizer_init(copy.data());
  while (tokenizer_token() != TOKENIZER_ENDOFINPUT) {
    if (tokenizer_token() == TOKENIZER_LINENUM) {
      const auto start = static_cast<std::size_t>(tokenizer_position() - copy.data());
      const std::size_t end = text.find('\n', start);
      lines.push_back(
          {tokenizer_num(), text.substr(start, end == std::string::npos ? end : end - start), start});
    }
    const char* before = tokenizer_position();
    tokenizer_lineend();
    tokenizer_next();
    if (tokenizer_position() == before) break;  // a spot that begins no token, at a line start
  }
  return lines;
}

std::string line_text(const std::string& text, int line_number) {
  for (const ProgramLine& line : program_lines(text))
    if (line.number == line_number) return line.text;
  return "";
}

std::string report_escaped(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace tessel_tools
