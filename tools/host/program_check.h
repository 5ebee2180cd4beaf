// The static check of a BASIC program: every place where running a line
// would record an error whatever the variables hold, along every branch of
// IF/ELSE, found without running anything; and warnings for what runs but is
// surely not meant. It reads the program with the interpreter's own lexer and
// follows the interpreter's grammar token by token.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessel_tools {

enum class Severity { error, warning };

struct Diagnostic {
  Severity severity;
  std::size_t offset;      // the byte of the loaded text it points at
  int code;                // an error's code as a run records it (1 to 5); 0 for a warning
  int line;                // the line number a run names for it: the line's own, or for a
                           // line without one (or numbered 0) the line before it
  std::string message;     // begins with the BASIC line it is about
  std::string detail;      // the message without that beginning
  bool unreached = false;  // an error in a line no run reaches (which could not run as written)
};

// The diagnostics of a loaded program text (as load_program_text gives it),
// in the order of the text.
std::vector<Diagnostic> check_program(const std::string& text);

// The check's status: 1 when the pre-pass refuses the program, else what a
// run records for the first error in a line a run reaches, else (errors only
// in lines no run reaches) EXIT_NOT_RUNNABLE; 0 without errors.
int check_status(const std::vector<Diagnostic>& diagnostics);

std::size_t count_of(const std::vector<Diagnostic>& diagnostics, Severity severity);

// Whether a line that carries line_number holds the token, the line read as
// a run reads it: a literal whole, over its rows too, a comment unread. For
// the tests that hold the check against a run.
bool line_holds_token(const std::string& text, int line_number, int token);

// One diagnostic as compilers write them, so that editors link to the spot:
// "FILE:ROW:COLUMN: error: MESSAGE", then the line of the file with its
// control and non-ASCII bytes escaped, and a caret under the column. Row and
// column count from 1, the column in characters (a UTF-8 sequence is one).
std::string format_diagnostic(const std::string& file, const std::string& text, const Diagnostic& d);

}  // namespace tessel_tools
