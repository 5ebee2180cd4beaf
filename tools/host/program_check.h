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

namespace tessel_tools {

enum class Severity { error, warning };

// One replacement that mends a diagnostic where its advice is that one
// edit: the bytes [offset, offset + length) of the loaded text become text.
struct FixIt {
  std::size_t offset;
  std::size_t length;
  std::string text;
};

// A spot a diagnostic points to besides its own, with what stands there.
struct RelatedSpot {
  std::size_t offset;
  std::string message;
};

struct Diagnostic {
  Severity severity;
  std::size_t offset;                // the byte of the loaded text it points at
  int code;                          // an error's code as a run records it (1 to 5); 0 for a warning
  int line;                          // the line number a run names for it: the line's own, or for a
                                     // line without one (or numbered 0) the line before it
  std::string message;               // begins with the BASIC line it is about
  std::string detail;                // the message without that beginning
  bool unreached = false;            // an error in a line no run reaches (which could not run as written)
  std::vector<RelatedSpot> related;  // written as notes after it
  std::string name;                  // a warning's kind ("unreached-line"), as options name it; empty
                                     // for an error
  std::vector<FixIt> fixes;          // the edit that mends it, where its advice is one
  // An error's kind: a run-time certainty (RETURN with no GOSUB held, a GOSUB
  // of its own line, the nesting bound, a literal RIGHT$ count under 1),
  // which is an error only where every run meets it; else the text cannot be
  // read as the language, which is an error wherever it stands.
  bool certainty = false;
  // Where the lexer stands when a run of the path the error was found on
  // records its code: at the statement's last fault, which is the one that
  // stands. code_known is false where the values could add a later fault
  // (a RIGHT$ count of a variable, a string that outgrows its buffer).
  std::size_t recorded_at = 0;
  bool code_known = true;
  // Where the line it is about begins: for an error of a statement that
  // reads on over its line's end, the line of the statement.
  std::size_t line_start = 0;
};

// The diagnostics of a loaded program text (as load_program_text gives it),
// in the order of the text.
std::vector<Diagnostic> check_program(const std::string& text);

// The check's status: 1 when the pre-pass refuses the program, else what a
// run records for the first error in a line a run may reach, else (errors
// only in lines no run reaches, a computed jump counted as reaching every
// line) EXIT_NOT_RUNNABLE; 0 without errors.
int check_status(const std::vector<Diagnostic>& diagnostics);

// The offset where the line that holds offset begins, as a run finds the
// lines (a literal's line feeds begin none); 0 before the first line. For the
// tests that hold the check against a run, which knows the lines that ran by
// their starts.
std::size_t line_start_of(const std::string& text, std::size_t offset);

std::size_t count_of(const std::vector<Diagnostic>& diagnostics, Severity severity);

// Whether a line that carries line_number holds the token, the line read as
// a run reads it: a literal whole, over its rows too, a comment unread. For
// the tests that hold the check against a run.
bool line_holds_token(const std::string& text, int line_number, int token);
// Whether the token stands between line_start, the start of a line, and
// offset, read as a run reads the text from there (a statement may read on
// over its line's end).
bool token_before_in_line(const std::string& text, std::size_t line_start, std::size_t offset, int token);

// Where an offset of the text stands: row and column from 1, the column in
// characters (a UTF-8 sequence is one), and the characters of the token
// there (at least 1).
struct TextSpot {
  int row;
  int column;
  int length;
};
TextSpot spot_of(const std::string& text, std::size_t offset);

// One diagnostic as compilers write them, so that editors link to the spot:
// "FILE:ROW:COLUMN: error: MESSAGE", then the row of the file after a gutter
// of its number and "|" (its control and non-ASCII bytes escaped), and a
// caret under the column with the token underlined; then a "note:" for each
// related spot. color: the terminal's colours for the kinds and the caret.
std::string format_diagnostic(const std::string& file, const std::string& text, const Diagnostic& d,
                              bool color = false);

// The diagnostic's fix-its as gcc's -fdiagnostics-parseable-fixits writes
// them, a line each: fix-it:"FILE":{ROW:COL-ROW:COL}:"TEXT", the bytes from
// the first spot up to (not including) the second become TEXT. Unlike the
// diagnostic's column, which counts characters, these count bytes from 1,
// as gcc's do, so that a tool edits the file's bytes without decoding it;
// FILE and TEXT are escaped as gcc escapes them (\\, \", \n, \t, and any
// other byte outside printable ASCII as three octal digits). Empty for a
// diagnostic without one.
std::string format_fixits(const std::string& file, const std::string& text, const Diagnostic& d);

// The rule a diagnostic breaks, for machines: the error's name
// ("TESSEL_UNEXPECTED_TOKEN"), or the warning's kind ("unreached-line").
std::string rule_of(const Diagnostic& d);

}  // namespace tessel_tools
