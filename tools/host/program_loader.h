// Loading a BASIC program file as the board gets it: one loader for the host
// runner and for baking a program into the firmware image.
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace tessel_tools
