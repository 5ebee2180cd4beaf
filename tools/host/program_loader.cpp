/*
 * Turns the raw bytes of a program file into the text the program buffer takes, or into a refusal.
 * load_program_bytes limits the raw size and hands over to load_program_text, which drops carriage
 * returns and then checks the bytes and the size of what is left. Refusals come back as a
 * LoadedProgram with ok false, which refusal_of makes into a message.
 */
#include "program_loader.h"

#include <string>
#include <utility>

#include "exit_status.h"
#include "program_text.h"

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

// Row stays 0, which tells refusal_of that there is no position to print.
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
    // Only the return directly before a line feed goes: \r\r\n becomes \r\n, and a lone \r stays.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return refused_at(text, i, "a NUL byte, which no program text may hold");
    if (text[i] == '\x01')
      return refused_at(text, i,
                        "a 0x01 byte, which no program text may hold (it would open a keyword marker)");
  }
  // Measured after the returns are gone, so a CR LF file over the limit on disk may still fit.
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

std::string refusal_of(const std::string& file, const LoadedProgram& p) {
  if (p.row == 0) return file + ": " + p.error;
  return file + ":" + std::to_string(p.row) + ":" + std::to_string(p.column) + ": " + p.error;
}

LoadedProgram load_program_bytes(const std::string& bytes, const std::string& what) {
  // Dropping returns can at most halve the bytes, so anything larger could not fit and is refused
  // before it is copied.
  if (bytes.size() > max_program_file) {
    return refused_program(EXIT_TOO_LARGE, what + " holds more than " + std::to_string(max_program_file) +
                                               " bytes, far more than the " +
                                               std::to_string(max_program_text) +
                                               " the program buffer holds");
  }
  return load_program_text(bytes);
}

}  // namespace tessel_tools
