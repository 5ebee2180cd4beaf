#include "program_loader.h"

#include <string>
#include <utility>

#include "exit_status.h"
#include "tessel.h"
#include "tokenizer.h"

namespace tessel_tools {

namespace {

// A refusal at the byte at offset of text: its row and column from 1, the
// column in characters (a UTF-8 sequence is one), as the check counts them.
LoadedProgram refused_at(const std::string& text, std::size_t offset, std::string error) {
  LoadedProgram p = refused_program(EXIT_BAD_BYTE, std::move(error));
  const TextPosition at = position_in(text, offset);
  p.row = at.row;
  p.column = at.column;
  return p;
}

}  // namespace

LoadedProgram refused_program(int status, std::string error) {
  LoadedProgram p;
  p.status = status;
  p.error = std::move(error);
  return p;
}

LoadedProgram load_program_text(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return refused_at(text, i, "a NUL byte, which no program text may hold");
    if (text[i] == '\x01')
      return refused_at(text, i,
                        "a 0x01 byte, which no program text may hold (it would open a keyword marker)");
  }
  if (text.size() > max_program_text) {
    return refused_program(EXIT_TOO_LARGE, "the program is " + std::to_string(text.size()) + " bytes, " +
                                               std::to_string(text.size() - max_program_text) +
                                               " more than the " + std::to_string(max_program_text) +
                                               " the program buffer holds");
  }
  LoadedProgram p;
  p.ok = true;
  p.text = std::move(text);
  return p;
}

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

std::string refusal_of(const std::string& file, const LoadedProgram& p) {
  if (p.row == 0) return file + ": " + p.error;
  return file + ":" + std::to_string(p.row) + ":" + std::to_string(p.column) + ": " + p.error;
}

LoadedProgram load_program_bytes(const std::string& bytes, const std::string& what) {
  if (bytes.size() > max_program_file) {
    return refused_program(EXIT_TOO_LARGE, what + " holds more than " + std::to_string(max_program_file) +
                                               " bytes, far more than the " +
                                               std::to_string(max_program_text) +
                                               " the program buffer holds");
  }
  return load_program_text(bytes);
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
