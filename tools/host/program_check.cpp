// The check's parts, in the order a run meets what they find: the text read
// as the pre-pass reads it (the model), the pre-pass's jump targets, every
// path through each line, and the warnings about the whole program.
#include "program_check.h"

#include "check/findings.h"
#include "check/passes.h"
#include "check/program_model.h"
#include "check/walk.h"

namespace tessel_tools {

std::vector<Diagnostic> check_program(const std::string& text) {
  if (text.empty()) return {};
  check::Findings findings;
  const check::ProgramModel model(text, findings);
  check::check_jump_targets(model, findings);
  for (const check::Line& line : model.lines()) check::check_line(model, findings, line);
  check::warn_about_literals(model, findings);
  check::warn_about_unpaired_loops(model, findings);
  check::warn_about_return_without_gosub(model, findings);
  check::warn_about_line_order(model, findings);
  check::warn_about_unreached_lines(model, findings);
  return findings.take_in_text_order();
}

}  // namespace tessel_tools
