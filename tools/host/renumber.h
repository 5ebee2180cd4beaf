// Renumbering a program: every line a new number, and every jump to a line
// rewritten to its new number, or a refusal where a jump cannot be known.
#pragma once

#include <string>
#include <vector>

namespace tessel_tools {

struct Renumbered {
  bool ok = false;
  std::string text;   // the renumbered program
  std::string error;  // why not, for a message after the file name
  int status = 0;     // the exit status of a refusal
  // Old line number -> new, for every numbered line (a repeated number maps
  // to the first line's new one, which is where a jump goes).
  std::vector<std::pair<int, int>> numbers;
};

// The program text (as the loader gives it) with its lines numbered start,
// start + step, ... Refused: a program in which the check finds an error; a
// GOTO or GOSUB whose target is not a plain line number (a variable, a
// hexadecimal number, a sign, nothing, or a number with more after it), which
// a run reads as a line no rewrite could follow; a line numbered 0; numbers
// past 99999; a text that would grow past the program buffer.
Renumbered renumber_program(const std::string& text, int start, int step);

// The text, as the loader gave it from file_bytes and then changed without
// adding or removing a line feed, with the file's own line ends: the loader
// drops the carriage return of each CR LF, and the n-th line feed of the text
// gets back the one the n-th line feed of the file had. A file that mixes LF
// and CR LF keeps each line's own end.
std::string with_line_ends_of(const std::string& file_bytes, const std::string& text);

}  // namespace tessel_tools
