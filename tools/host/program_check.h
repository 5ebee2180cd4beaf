// The static check of a BASIC program, found without running anything along
// every branch of IF/ELSE: text that cannot be read as the language, an
// error wherever it stands; a run-time certainty, an error where every run
// meets it and a warning where only some may; and warnings for what runs but
// is surely not meant. It reads the program with the interpreter's own lexer
// and follows the interpreter's grammar token by token, reading on after a
// fault as a run does, so that an error carries the code a run records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check/diagnostic.h"
#include "check/output.h"

namespace tessel_tools {

// The diagnostics of a loaded program text (as load_program_text gives it),
// in the order of the text.
std::vector<Diagnostic> check_program(const std::string& text);

// The offset where the line that holds offset begins, as a run finds the
// lines (a literal's line feeds begin none); 0 before the first line. For the
// tests that hold the check against a run, which knows the lines that ran by
// their starts.
std::size_t line_start_of(const std::string& text, std::size_t offset);

// Whether a line that carries line_number holds the token, the line read as
// a run reads it: a literal whole, over its rows too, a comment unread. For
// the tests that hold the check against a run.
bool line_holds_token(const std::string& text, int line_number, int token);
// Whether the token stands between line_start, the start of a line, and
// offset, read as a run reads the text from there (a statement may read on
// over its line's end).
bool token_before_in_line(const std::string& text, std::size_t line_start, std::size_t offset, int token);

}  // namespace tessel_tools
