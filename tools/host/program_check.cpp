// The check's parts, in the order a run meets what they find: the text read
// as the pre-pass reads it (the model), the pre-pass's jump targets, every
// path through each line, and the warnings about the whole program.
#include "program_check.h"

#include "check/findings.h"
#include "check/passes.h"
#include "check/program_model.h"
#include "check/walk.h"
#include "tokenizer.h"

namespace tessel_tools {

// The model is built first because every pass below reads it, and building it may already record
// findings. All passes add to the one Findings, so their order here does not decide the order of
// the result. An empty text yields no diagnostics.
std::vector<Diagnostic> check_program(const std::string& text) {
  if (text.empty()) return {};
  check::Findings findings;
  const check::ProgramModel model(text, findings);
  check::check_jump_targets(model, findings);
  for (const check::Line& line : model.lines()) check::check_line(model, findings, line);
  check::warn_about_literals(model, findings);
  check::warn_about_unpaired_loops(model, findings);
  check::warn_about_leading_blanks(model, findings);
  check::warn_about_line_order(model, findings);
  check::warn_about_unreached_lines(model, findings);
  check::warn_about_subroutines(model, findings);
  std::vector<Diagnostic> found = findings.take_in_text_order();
  // This works on the list already taken in text order, so it comes after every pass has recorded.
  check::mark_unreached_errors(model, found);
  for (Diagnostic& d : found) {
    // A finding recorded without a line gets the start of the line that holds its offset, or 0
    // where no line does.
    if (d.line_start != check::Findings::no_line) continue;
    const check::Line* line = model.line_at(d.offset);
    d.line_start = line != nullptr ? line->start : 0;
  }
  return found;
}

std::size_t line_start_of(const std::string& text, std::size_t offset) {
  if (text.empty()) return 0;
  check::Findings ignored;
  const check::ProgramModel model(text, ignored);
  const check::Line* line = model.line_at(offset);
  return line != nullptr ? line->start : 0;
}

// The lexer holds a single current position, which tokenizer_init sets anew. A token that begins
// exactly at offset is not counted.
bool token_before_in_line(const std::string& text, std::size_t line_start, std::size_t offset, int token) {
  if (text.empty() || line_start > text.size()) return false;
  check::Findings ignored;
  const check::ProgramModel model(text, ignored);
  tokenizer_init(model.at_offset(line_start));
  while (model.offset_of(tokenizer_position()) < offset) {
    const int t = tokenizer_token();
    // Compared before the stops below, so that a search for TOKENIZER_REM itself succeeds.
    if (t == token) return true;
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR || t == TOKENIZER_REM) break;
    tokenizer_next();
  }
  return false;
}

bool line_holds_token(const std::string& text, int line_number, int token) {
  if (text.empty()) return false;
  check::Findings ignored;
  const check::ProgramModel model(text, ignored);
  for (const check::Line& line : model.lines()) {
    if (line.number != line_number) continue;
    tokenizer_init(model.at_offset(line.start));
    while (model.offset_of(tokenizer_position()) < line.end) {
      const int t = tokenizer_token();
      if (t == token) return true;
      // This leaves only the inner loop: a later line with the same number is still searched.
      if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR || t == TOKENIZER_REM) break;
      tokenizer_next();
    }
  }
  return false;
}

}  // namespace tessel_tools
