// The kinds of the check's diagnostics, as options, formats and the
// reference name them: each warning's kind by its name, each error's by its
// code. A new warning is one row of warning_kinds; the check names its kind
// with a WarningName, which compiles only for a name of this table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic.h"
#include "tessel.h"

namespace tessel_tools {

struct DiagnosticKind {
  const char* name;         // as options and the formats name it
  const char* description;  // one line, for --help and SARIF's rules
  const char* anchor;       // its section of the reference, docs/language.md
};

// The section of the reference that lists the warnings' names.
inline constexpr const char* warnings_anchor = "warnings-and-their-names";

inline constexpr DiagnosticKind warning_kinds[] = {
    {"chained-string-comparison", "a string compared twice in one condition, which means OR",
     warnings_anchor},
    {"computed-goto", "GOTO of something other than a line number", warnings_anchor},
    {"empty-row", "an empty row that no run comes to, where one that did would stop", warnings_anchor},
    {"else-after-gosub", "ELSE after a GOSUB with no IF on the line: it never runs", warnings_anchor},
    {"fall-into-subroutine", "the line before a subroutine goes on into it, where RETURN has no GOSUB",
     warnings_anchor},
    {"for-without-next", "a FOR with no NEXT of its variable after it", warnings_anchor},
    {"gosub-recursion", "a GOSUB of its own line on some paths: the GOSUBs pile up to the bound",
     warnings_anchor},
    {"ignored-text", "text after GOTO, RETURN or END, which a run never reads", warnings_anchor},
    {"jump-past-table", "a jump to a missing line beyond the 100 the jump table holds: a run ends there",
     warnings_anchor},
    {"leading-blank", "a blank before a line's number, which a run refuses on the first row only",
     warnings_anchor},
    {"line-order", "a line number smaller than one before it", warnings_anchor},
    {"literal-over-rows", "a literal that runs on over its line's end: a closing quote missing?",
     warnings_anchor},
    {"long-literal", "a literal longer than a string holds: a run cuts it", warnings_anchor},
    {"nesting", "nesting past the interpreter's bound on some paths through the line", warnings_anchor},
    {"next-before-else", "NEXT before ELSE: where the NEXT ends its loop, a run records code 2",
     warnings_anchor},
    {"next-without-for", "a NEXT whose variable no FOR before it sets", warnings_anchor},
    {"print-line-end", "PRINT's items end in what PRINT does not take, and run only because a line follows",
     warnings_anchor},
    {"repeated-line-number", "a line number that an earlier line carries too: a jump goes to the first",
     warnings_anchor},
    {"return-without-gosub", "a RETURN that a run can come to with no GOSUB held", warnings_anchor},
    {"right-count", "RIGHT$ with a literal count under 1 on some paths through the line", warnings_anchor},
    {"string-condition", "a string alone as IF's condition, which is always false", warnings_anchor},
    {"unreached-line", "a line that no jump reaches and the line before it never goes on to",
     warnings_anchor},
};

// The errors' kinds by code (1 to 6, in order), named as the interpreter
// names them.
inline constexpr DiagnosticKind error_kinds[] = {
    {TESSEL_ERROR_NAMES[TESSEL_PREPARSE_ERR], "the pre-pass refuses the program: nothing runs",
     "1-the-pre-pass-refuses-the-program"},
    {TESSEL_ERROR_NAMES[TESSEL_UNEXPECTED_TOKEN],
     "a token the grammar does not take there: a run records code 2", "2-an-unexpected-token"},
    {TESSEL_ERROR_NAMES[TESSEL_INVALID_KEYWORD],
     "a line's statement begins with what begins no statement: a run records code 3", "3-no-statement"},
    {TESSEL_ERROR_NAMES[TESSEL_INVALID_DATA],
     "invalid data on every path through the line: a run records code 4", "4-invalid-data"},
    {TESSEL_ERROR_NAMES[TESSEL_OVERFLOW], "an overflow on every path through the line: a run records code 5",
     "5-overflow"},
    {TESSEL_ERROR_NAMES[TESSEL_OUT_OF_MEMORY], "out of memory: a run records code 6", "errors"},
};

namespace check_kinds_detail {
// Not constexpr: called in a constant evaluation, it makes the evaluation
// fail, and so the compile (a throw would do the same, but the page's build
// has no exceptions).
inline void no_warning_kind_of_this_name() {}

consteval std::size_t index_of(const char* name) {
  for (std::size_t i = 0; i < std::size(warning_kinds); ++i)
    if (std::string_view(warning_kinds[i].name) == name) return i;
  no_warning_kind_of_this_name();
  return 0;
}
}  // namespace check_kinds_detail

// A warning's kind, from a name of warning_kinds, checked when it compiles.
class WarningName {
 public:
  // Implicit, so that a call names the kind as the name itself.
  // cppcheck-suppress noExplicitConstructor
  consteval WarningName(const char* name) : index_(check_kinds_detail::index_of(name)) {}
  const DiagnosticKind& kind() const { return warning_kinds[index_]; }
  const char* name() const { return kind().name; }

 private:
  std::size_t index_;
};

// The kind of the name, or nullptr.
const DiagnosticKind* warning_kind(std::string_view name);

// The kind a diagnostic is of: its warning kind, or its error's code.
const DiagnosticKind* kind_of(const Diagnostic& d);

// What --warn-off=NAME and --werror=NAME ask, for the kinds they name.
struct WarningOptions {
  bool all_are_errors = false;         // --werror
  std::vector<std::string> off;        // --warn-off=NAME
  std::vector<std::string> as_errors;  // --werror=NAME
};

// The diagnostics without the kinds the options silence.
std::vector<Diagnostic> without_silenced(std::vector<Diagnostic> found, const WarningOptions& options);

// Whether a warning of a kind the options make errors stands among them.
bool fails_on_warnings(const std::vector<Diagnostic>& found, const WarningOptions& options);

// The check's exit status: check_status, else EXIT_WARNINGS where
// fails_on_warnings, else 0.
int check_exit_status(const std::vector<Diagnostic>& found, const WarningOptions& options);

// The reference's section of a kind as a URI: base (the installed
// reference's URI) and "#" and the anchor.
std::string help_uri(const std::string& base, const DiagnosticKind& kind);

}  // namespace tessel_tools
