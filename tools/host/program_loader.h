// Loading a BASIC program file as the board gets it: one loader for the host
// runner and for baking a program into the firmware image.
#pragma once

#include <string>
#include <vector>

#include "stm32_qx_tessel.h"

namespace tessel_tools {

struct LoadedProgram {
  bool ok = false;
  std::string text;   // the program text, without its NUL
  std::string error;  // why it was refused, for a message after the file name
  int status = 0;     // the exit status for the refusal
  int row = 0;        // where in the text a refused byte stands (from 1), or 0
  int column = 0;
};

// Where an offset of a text stands: row and column from 1, the column in
// characters (a UTF-8 sequence is one).
struct TextPosition {
  int row;
  int column;
};
TextPosition position_in(const std::string& text, std::size_t offset);

// A refusal as a tool writes it after its name: "FILE:ROW:COL: why" for a
// refused byte, as compilers give a spot, else "FILE: why".
std::string refusal_of(const std::string& file, const LoadedProgram& p);

// A refusal: the status and why, for a message after the file name.
LoadedProgram refused_program(int status, std::string error);

// The text the program buffer holds at most, its NUL not counted.
inline constexpr std::size_t max_program_text = BASIC_TEXT_MAX;

// Carriage returns that stand right before a line feed are removed (a file
// written with CR LF line ends loads as with LF). Refused: a text over
// max_program_text bytes, and a NUL or 0x01 byte, which cannot stand in a
// program text (the first ends it, the second opens a keyword marker).
LoadedProgram load_program_text(const std::string& bytes);

// The most a program file can hold: every line feed with a carriage return
// before it. A reader takes one byte more, to know a file holds more.
inline constexpr std::size_t max_program_file = 2 * max_program_text;

// The bytes read of a file, which what names ("the file", "standard input"),
// loaded: refused when they are more than max_program_file.
LoadedProgram load_program_bytes(const std::string& bytes, const std::string& what);

// Reads the file (or standard input for "-") and loads it.
LoadedProgram load_program_file(const std::string& path);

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
