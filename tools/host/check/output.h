// What the check's diagnostics come to: the status a run would record, the
// counts, and each one as compilers write them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "diagnostic.h"

namespace tessel_tools {

// The check's status: 1 when the pre-pass refuses the program, else what a
// run records for the first error in a line a run may reach, else (errors
// only in lines no run reaches, a computed jump counted as reaching every
// line) EXIT_NOT_RUNNABLE; 0 without errors.
int check_status(const std::vector<Diagnostic>& diagnostics);

std::size_t count_of(const std::vector<Diagnostic>& diagnostics, Severity severity);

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
