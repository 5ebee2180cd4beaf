// What the tools need to say where something stands in a program text and
// to quote it: an offset's row and column, the lines as the interpreter finds
// them, bytes escaped for a report, and the interpreter's error names. Below
// the loader and the check, which both use it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessel_tools {

// Where an offset of a text stands: row and column from 1, the column in
// characters (a UTF-8 sequence is one).
struct TextPosition {
  int row;
  int column;
};
TextPosition position_in(const std::string& text, std::size_t offset);

// Name of an interpreter error code, such as "TESSEL_PREPARSE_ERR".
const char* error_name(int code);

// The lines of a program text as the interpreter finds them: each line's
// number, its text up to its first line feed, and where it starts.
struct ProgramLine {
  int number;
  std::string text;
  std::size_t start;
};
std::vector<ProgramLine> program_lines(const std::string& text);

// The text of the first line of the program that carries the line number,
// without its line feed; empty when no line does.
std::string line_text(const std::string& text, int line_number);

// Bytes as a report quotes them: printable ASCII as it is, a tab and a
// carriage return as \t and \r, any other byte as \xHH, so that no byte of a
// program can upset a terminal or an encoding.
std::string report_escaped(const std::string& bytes);

}  // namespace tessel_tools
