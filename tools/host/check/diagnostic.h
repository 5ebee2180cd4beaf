// What the static check finds: a diagnostic, its severity, the spots it
// points to besides its own and the edit that mends it. Every part of the
// check and every tool that shows its findings reads them from here.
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

}  // namespace tessel_tools
