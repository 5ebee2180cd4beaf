// Any bytes as a program text: the static check ends, and agrees with a run
// within a line budget. A run that records a failed pre-pass is one the check
// reports so, and only then; a run that records TESSEL_UNEXPECTED_TOKEN or
// TESSEL_INVALID_KEYWORD at a line is one the check rejects at that line,
// unless only a run could know (RETURN with no GOSUB held, a jump that
// stops at a line without a number).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "program_check.h"
#include "program_loader.h"
#include "tessel.h"
#include "tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tessel_tools::LoadedProgram program =
      tessel_tools::load_program_text(std::string(reinterpret_cast<const char*>(data), size));
  if (!program.ok) return 0;
  const std::vector<tessel_tools::Diagnostic> found = tessel_tools::check_program(program.text);
  bool preparse_error = false;
  bool numberless_line = false;
  for (const tessel_tools::Diagnostic& d : found) {
    if (d.severity != tessel_tools::Severity::error) continue;
    if (d.code == TESSEL_PREPARSE_ERR) preparse_error = true;
    if (d.detail.find("line without a line number") != std::string::npos ||
        d.detail.find("an empty line") != std::string::npos)
      numberless_line = true;
  }
  auto text = fuzz_support::exact_text(reinterpret_cast<const std::uint8_t*>(program.text.data()),
                                       program.text.size());
  tessel_init(text.get(), 0);
  fuzz_support::run_with_budget();
  const int code = tessel_failed();
  if (preparse_error != (code == TESSEL_PREPARSE_ERR)) __builtin_trap();
  if (tessel_finished() == 0 || (code != TESSEL_UNEXPECTED_TOKEN && code != TESSEL_INVALID_KEYWORD)) return 0;
  const int line = tessel_linenum();
  if (numberless_line) return 0;
  // RETURN with no GOSUB held, in the line named or in a line 0 (which
  // leaves the line named as it was), asked of the check's own model of the
  // lines.
  if (tessel_tools::line_holds_token(program.text, line, TOKENIZER_RETURN) ||
      tessel_tools::line_holds_token(program.text, 0, TOKENIZER_RETURN))
    return 0;
  // A line numbered 0 leaves the line named as it was: its error is named
  // by the line that ran before it.
  for (const tessel_tools::Diagnostic& d : found)
    if (d.severity == tessel_tools::Severity::error &&
        (d.line == line || d.message.rfind("line 0: ", 0) == 0))
      return 0;
  __builtin_trap();
}
