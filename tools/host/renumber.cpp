/*
 * Gives a program's numbered lines new numbers in steps and makes its GOTO and GOSUB targets
 * follow. renumber_program() first turns away text in which the check finds an error, then
 * collects two lists of edits from the program model, one for line numbers and one for jump
 * targets, and merges them by offset into the new text. The jumps are resolved through the
 * old-to-new pairs that the line pass fills, so that pass must come first. with_line_ends_of()
 * stands apart and puts a file's carriage returns back into a text.
 */
#include "renumber.h"

#include <algorithm>

#include "check/findings.h"
#include "check/program_model.h"
#include "exit_status.h"
#include "program_check.h"
#include "program_loader.h"
#include "tokenizer.h"

namespace tessel_tools {

namespace {

// Starts from a new Renumbered, so that a refusal halfway carries none of the edits or number
// pairs gathered so far.
Renumbered refused(int status, std::string why) {
  Renumbered r;
  r.status = status;
  r.error = std::move(why);
  return r;
}

std::string row_column(const std::string& text, std::size_t offset) {
  const TextSpot spot = spot_of(text, offset);
  return std::to_string(spot.row) + ":" + std::to_string(spot.column);
}

// One rewrite: the digits at offset (of length) become the number.
struct Edit {
  std::size_t offset;
  std::size_t length;
  int number;
};

// Counts leading zeros as well, so that "0010" is replaced as a whole; 0 where no digit stands.
std::size_t digits_at(const std::string& text, std::size_t offset) {
  std::size_t n = 0;
  while (offset + n < text.size() && text[offset + n] >= '0' && text[offset + n] <= '9') ++n;
  return n;
}

// The new number of the first line numbered old, or the end of the list.
std::vector<std::pair<int, int>>::const_iterator new_number(const Renumbered& r, int old) {
  return std::find_if(r.numbers.begin(), r.numbers.end(),
                      [old](const std::pair<int, int>& n) { return n.first == old; });
}

}  // namespace

Renumbered renumber_program(const std::string& text, int start, int step) {
  for (const Diagnostic& d : check_program(text)) {
    if (d.severity == Severity::error)
      return refused(EXIT_NOT_RENUMBERABLE,
                     row_column(text, d.offset) + ": the check finds an error (" + d.message +
                         "): tessel-renumber rewrites only a program that passes the check");
  }
  check::Findings ignored;
  const check::ProgramModel model(text, ignored);
  // Both in the text's order: the lines as the model lists them, the jumps
  // as the lexer meets them.
  std::vector<Edit> line_edits;
  std::vector<Edit> jump_edits;
  Renumbered r;
  long next = start;
  for (const check::Line& line : model.lines()) {
    // A line with a negative number gets no edit and uses up no number; its text is copied as it
    // stands.
    if (line.number < 0) continue;
    if (line.number == 0)
      return refused(EXIT_NOT_RENUMBERABLE,
                     row_column(text, line.start) +
                         ": a line numbered 0, which a run treats as no line number of its "
                         "own: give it a number first");
    // Tested when a line needs the number, not when it is stepped: from 99990 by 10 one line fits,
    // and a second is refused at 100000.
    if (next > 99999)
      return refused(EXIT_NOT_RENUMBERABLE, "the numbers would pass 99999: give a smaller --start or --step");
    const int number = static_cast<int>(next);
    line_edits.push_back({line.start, digits_at(text, line.start), number});
    // Of lines that share an old number only the first is recorded: 10, 20, 20 from 100 by 10
    // become 100, 110, 120, and GOTO 20 becomes GOTO 110.
    if (new_number(r, line.number) == r.numbers.end()) r.numbers.emplace_back(line.number, number);
    next += step;
  }
  for (const check::JumpReference& j : model.jumps()) {
    const char* keyword = j.keyword == TOKENIZER_GOTO ? "GOTO" : "GOSUB";
    if (j.target_token != TOKENIZER_NUMBER)
      return refused(EXIT_NOT_RENUMBERABLE,
                     row_column(text, j.target_at) + ": a " + std::string(keyword) +
                         " whose target is no plain line number, which a run reads as a line "
                         "no rewrite can follow");
    // What stands after the number must end the statement, or it may be
    // part of an expression the jump does not take whole.
    tokenizer_init(model.at_offset(j.target_at));
    // Steps over the target number itself, so that the token looked at is the one behind it.
    tokenizer_next();
    const int after = tokenizer_token();
    if (after != TOKENIZER_CR && after != TOKENIZER_ENDOFINPUT && after != TOKENIZER_ELSE)
      return refused(EXIT_NOT_RENUMBERABLE,
                     row_column(text, j.target_at) + ": a " + std::string(keyword) +
                         " with more after its line number, as if it took an expression");
    const auto to = new_number(r, j.value);
    if (to == r.numbers.end())
      return refused(EXIT_NOT_RENUMBERABLE, row_column(text, j.target_at) + ": a " + std::string(keyword) +
                                                " to a line that is not there");
    jump_edits.push_back({j.target_at, digits_at(text, j.target_at), to->second});
  }
  // The text written from its start, each rewrite where it stands: the two
  // lists merged as they go.
  std::size_t from = 0;
  std::size_t l = 0;
  std::size_t k = 0;
  while (l < line_edits.size() || k < jump_edits.size()) {
    const bool line_first =
        k == jump_edits.size() || (l < line_edits.size() && line_edits[l].offset < jump_edits[k].offset);
    const Edit& e = line_first ? line_edits[l++] : jump_edits[k++];
    // Needs edits in rising order that do not overlap, or the unsigned difference would wrap. From
    // 100 by 10, "10 GOTO 20" followed by "20 GOTO 10" has edits at 0, 8, 11 and 19 and becomes
    // "100 GOTO 110" and "110 GOTO 100".
    r.text.append(text, from, e.offset - from);
    r.text += std::to_string(e.number);
    from = e.offset + e.length;
  }
  r.text.append(text, from);
  // Longer numbers make the text grow, so a program that fitted before may not fit now.
  if (r.text.size() > max_program_text)
    return refused(EXIT_TOO_LARGE, "renumbered, the program would be " + std::to_string(r.text.size()) +
                                       " bytes, more than the " + std::to_string(max_program_text) +
                                       " the program buffer holds");
  r.ok = true;
  return r;
}

// Line feeds are matched by their count, since new numbers shift the offsets: if the file's first
// line ended in "\r\n" and its second in "\n", so do those of the result. The line feeds of text
// must have no carriage return before them yet, or it would be doubled; those beyond the file's
// count get none.
std::string with_line_ends_of(const std::string& file_bytes, const std::string& text) {
  std::vector<bool> had_cr;
  for (std::size_t i = 0; i < file_bytes.size(); ++i) {
    if (file_bytes[i] == '\n') had_cr.push_back(i > 0 && file_bytes[i - 1] == '\r');
  }
  std::string out;
  out.reserve(text.size() + had_cr.size());
  std::size_t line_feeds = 0;
  for (const char c : text) {
    if (c == '\n' && line_feeds < had_cr.size() && had_cr[line_feeds++]) out += '\r';
    out += c;
  }
  return out;
}

}  // namespace tessel_tools
