/*
 * Checks the program as a whole: the passes read one ProgramModel and add what they find to
 * Findings. Some work from the model's lists of lines and jumps, others run the lexer over the
 * text again. The lexer has one position, shared by its callers, so such a pass begins with
 * tokenizer_init and must not let another reader move it midway. check_jump_targets explains a
 * pre-pass result of 3, while warn_about_subroutines goes on only with 0. mark_unreached_errors
 * instead changes diagnostics already found, and has to run before check_status, which reads the
 * mark it sets.
 */
#include "passes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tessel.h"
#include "tokenizer.h"
#include "wording.h"

namespace tessel_tools::check {

namespace {

// What a pass reads of a token: its code and where it stands.
struct Use {
  int token;
  int variable;  // FOR's and NEXT's variable
  // For a loop this is the offset of the variable, not of FOR or NEXT, and the warning points
  // there.
  std::size_t at;
};

// Every token of the program, comments passed over, in the order of the text.
template <typename Visit>
void each_token(const ProgramModel& model, Visit visit) {
  tokenizer_init(model.start());
  for (;;) {
    const int t = tokenizer_token();
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) return;
    // visit must leave the lexer on this token, because the loop steps on from wherever it then
    // stands.
    visit(t, model.offset_of(tokenizer_position()));
    if (t == TOKENIZER_REM)
      tokenizer_skipline();
    else
      tokenizer_next();
  }
}

std::string about_line_at(const ProgramModel& model, std::size_t at) {
  const Line* line = model.line_at(at);
  return line ? ProgramModel::about(*line) : "";
}

}  // namespace

void check_jump_targets(const ProgramModel& model, Findings& findings) {
  // Gathered once, since it runs the lexer over the whole text. It can hold fewer lines than
  // model.lines(), and the pre-pass is judged by these.
  const std::vector<Carrier> carriers = model.carriers_of_the_last_pass();
  auto carried = [&carriers](int number) {
    std::vector<std::size_t> at;
    for (const Carrier& c : carriers)
      if (c.number == number) at.push_back(c.at);
    return at;
  };
  const int result = model.pre_pass_result();
  bool named = false;
  if (result == 3) {
    int count = 0;
    const linenum_buffer* table = tokenizer_linenum_table(&count);
    for (int i = 0; i < count; ++i) {
      const int target = table[i].line_nr;
      const std::vector<std::size_t> at = carried(target);
      // One carrier is what the rule asks for; a target with none is reported below, at the jumps
      // that name it.
      if (at.size() < 2) continue;
      const Line* second = model.line_at(at[1]);
      // The error stands at the second carrier, so the list of rows leaves that one out. With
      // carriers on rows 2, 5, 8 and 9 it stands on row 5 and rows becomes "2, 8 and 9".
      std::string rows = std::to_string(model.row_of(at[0]));
      for (std::size_t k = 2; k < at.size(); ++k)
        rows += (k + 1 == at.size() ? " and " : ", ") + std::to_string(model.row_of(at[k]));
      std::vector<RelatedSpot> others;
      for (std::size_t k = 0; k < at.size(); ++k)
        if (k != 1) others.push_back({at[k], "line number " + std::to_string(target) + " stands here too"});
      findings.add(Severity::error, at[1], 1, second ? second->run_line : target, "",
                   "line number " + std::to_string(target) + " stands here and on row" +
                       (at.size() > 2 ? "s " : " ") + rows +
                       ", and a jump goes to it: the jump could not tell the lines apart (number them apart)",
                   std::move(others));
      named = true;
    }
  }
  for (const JumpReference& j : model.jumps()) {
    // A computed target has no number to look up here.
    if (j.target_token != TOKENIZER_NUMBER || !carried(j.value).empty()) continue;
    const Line* line = model.line_at(j.keyword_at);
    const std::string what = std::string(j.keyword == TOKENIZER_GOTO ? "GOTO " : "GOSUB ") +
                             std::to_string(j.value) + ": no line " + std::to_string(j.value);
    // A missing number that is in the table is an error of the pre-pass; one outside it shows only
    // when a run takes the jump, hence a warning.
    if (ProgramModel::in_table(j.value)) {
      if (result != 3) continue;
      findings.add(Severity::error, j.target_at, 1, line ? line->run_line : 0,
                   about_line_at(model, j.keyword_at), what);
      named = true;
    } else if (model.lines_numbered(j.value).empty()) {
      findings.warn("jump-past-table", j.target_at, 0, about_line_at(model, j.keyword_at),
                    what + " (beyond the 100 jump targets the table holds, so a run ends there)");
    }
  }
  // named is still false only where neither a clash nor a missing target accounts for the failure.
  if (result == 3 && !named) {
    // The last pass stopped at a spot that begins no token, in the text of
    // a line without a number.
    for (const Line& line : model.lines()) {
      if (line.number < 0) {
        findings.add(Severity::error, line.start, 1, line.run_line, ProgramModel::about(line),
                     "the pre-pass cannot read past this line without a line number");
        break;
      }
    }
  }
}

void warn_about_literals(const ProgramModel& model, Findings& findings) {
  each_token(model, [&](int t, std::size_t at) {
    if (t != TOKENIZER_STRING) return;
    const std::string literal = token_text(model.text(), at, t);
    // The two quotes are not part of the string, so a literal of 12 bytes with its quotes has
    // length 10.
    const std::size_t length = literal.size() - 2;
    if (length > static_cast<std::size_t>(TESSEL_STRING_MAX))
      findings.warn("long-literal", at, 0, about_line_at(model, at),
                    "a literal of " + std::to_string(length) + " characters: a run cuts it to " +
                        std::to_string(TESSEL_STRING_MAX));
    // A literal with no closing quote runs on to the next quote in the text, often the opening one
    // of a later literal. The last byte is that quote, and its row is the one named. One literal
    // can get both warnings.
    if (literal.find('\n') != std::string::npos)
      findings.warn("literal-over-rows", at, 0, about_line_at(model, at),
                    "this literal runs on over the line's end to row " +
                        std::to_string(model.row_of(at + literal.size() - 1)) +
                        ": is a closing quote missing?");
  });
}

// A FOR with no NEXT of its variable after it, a NEXT with no FOR before it.
void warn_about_unpaired_loops(const ProgramModel& model, Findings& findings) {
  // All uses are gathered before any is judged, since a FOR is paired by a NEXT that comes later.
  // each_token does not serve here: the variable is the token after the keyword, and a visitor may
  // not step on.
  std::vector<Use> loops;
  tokenizer_init(model.start());
  for (;;) {
    const int t = tokenizer_token();
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) break;
    if (t == TOKENIZER_REM) {
      tokenizer_skipline();
      continue;
    }
    // Stepping on before the test puts the lexer on the token after FOR or NEXT. The next turn
    // reads that token in its own right, so none is passed over.
    tokenizer_next();
    if ((t == TOKENIZER_FOR || t == TOKENIZER_NEXT) && tokenizer_token() == TOKENIZER_VARIABLE)
      loops.push_back({t, tokenizer_variable_num(), model.offset_of(tokenizer_position())});
  }
  for (const Use& u : loops) {
    const Line* line = model.line_at(u.at);
    // Nothing is reported on a line the lexer could not read in full, but what was read of it
    // still pairs loops on other lines.
    if (line == nullptr || line->unreadable) continue;
    const std::string v(1, static_cast<char>('a' + u.variable));
    bool paired = false;
    for (const Use& other : loops) {
      if (other.variable != u.variable || other.token == u.token) continue;
      // Pairing goes by variable and place in the text, not by the path of a run, and one NEXT can
      // serve several: in FOR a, FOR a, NEXT a both FORs are paired.
      if (u.token == TOKENIZER_NEXT ? other.at < u.at : other.at > u.at) paired = true;
    }
    if (paired) continue;
    const std::string about = ProgramModel::about(*line);
    if (u.token == TOKENIZER_NEXT)
      findings.warn("next-without-for", u.at, 0, about, "NEXT " + v + ", but no FOR before it sets " + v);
    else
      findings.warn("for-without-next", u.at, 0, about, "FOR " + v + " with no NEXT " + v + " after it");
  }
}

// A blank before a line's number: a run passes over it on every row but the
// first, where it is the pre-pass's error.
void warn_about_leading_blanks(const ProgramModel& model, Findings& findings) {
  const std::string& text = model.text();
  for (const Line& line : model.lines()) {
    // The test for 0 also keeps line.start - 1 inside the text.
    if (line.start == 0 || line.number < 0 || text[line.start - 1] != ' ') continue;
    std::size_t row = line.start;
    while (row > 0 && text[row - 1] == ' ') --row;
    if (row == 0 || text[row - 1] != '\n') continue;
    findings.warn(
        "leading-blank", row, 0, ProgramModel::about(line),
        "a blank before the line number: a run passes over it here, but refuses it on the first row");
  }
}

// Line numbers in order, each once; a jump goes to the first line that
// carries its number.
void warn_about_line_order(const ProgramModel& model, Findings& findings) {
  // The line with the largest number so far, not simply the one above: in 10, 50, 20, 30 both 20
  // and 30 are reported as coming after 50.
  const Line* before = nullptr;
  for (const Line& line : model.lines()) {
    if (line.number < 0) continue;
    if (before != nullptr && line.number <= before->number) {
      const std::vector<const Line*> same = model.lines_numbered(line.number);
      // Lines are told apart by address, so line must be a reference into the model's own list and
      // not a copy. A repeated number that is in the jump table is left to check_jump_targets.
      if (same.size() > 1 && same[0] != &line) {
        if (!ProgramModel::in_table(line.number))
          findings.warn("repeated-line-number", line.start, 0, ProgramModel::about(line),
                        "the line number again (also row " + std::to_string(model.row_of(same[0]->start)) +
                            "): a jump goes to the first");
      } else if (same.size() == 1) {
        findings.warn("line-order", line.start, 0, ProgramModel::about(line),
                      "comes after line " + std::to_string(before->number) + ": line numbers out of order");
      }
    }
    if (before == nullptr || line.number > before->number) before = &line;
  }
}

// A line after END, GOTO or RETURN runs only when a jump reaches it. Only
// the first of a run of lines that nothing reaches is named.
void warn_about_unreached_lines(const ProgramModel& model, Findings& findings) {
  // Whether the last numbered line was unreached. With 10 GOTO 50, 20, 30 and 50 only 20 is
  // reported; rows without a number leave the flag as it is.
  bool named = false;
  for (const Line& line : model.lines()) {
    if (line.number < 0) continue;
    const bool reached = model.reached(line);
    if (!reached && !named)
      findings.warn("unreached-line", line.start, 0, ProgramModel::about(line),
                    "no jump reaches this line, and the line before it never goes on to it");
    named = !reached;
  }
}

// A subroutine that the line before it goes on into, and a RETURN that a run
// can come to with no GOSUB held: there a run records TESSEL_UNEXPECTED_TOKEN.
void warn_about_subroutines(const ProgramModel& model, Findings& findings) {
  const std::vector<Line>& lines = model.lines();
  if (model.pre_pass_result() != 0 || !model.has_gosub()) return;  // the walk says so of each RETURN
  const auto returns_holding_none = [&](const Line& line) {
    return line.number >= 0 && line.return_at != std::string::npos && !model.surely_reached(line) &&
           model.reached_holding_no_gosub(line);
  };
  // Falling into a subroutine matters only if a RETURN can then find no GOSUB, so without such a
  // RETURN neither warning is given.
  if (std::none_of(lines.begin(), lines.end(), returns_holding_none)) return;
  std::vector<bool> named(lines.size(), false);
  for (const JumpReference& j : model.jumps()) {
    if (j.keyword != TOKENIZER_GOSUB || j.target_token != TOKENIZER_NUMBER) continue;
    const std::vector<const Line*> called = model.lines_numbered(j.value);
    if (called.empty()) continue;
    // The index comes from the pointer's distance to the start of the list, which holds because
    // lines_numbered points into that same list. The first line with the number is taken, as the
    // one a jump goes to.
    const auto k = static_cast<std::size_t>(called[0] - lines.data());
    if (k == 0 || named[k]) continue;
    const Line& before = lines[k - 1];
    // A GOSUB is not among the statements that stop the fall: its RETURN comes back to the line
    // after it.
    const int t = before.statement_token;
    if (before.number < 0 || !model.reached(before) || t == TOKENIZER_END || t == TOKENIZER_GOTO ||
        t == TOKENIZER_RETURN)
      continue;
    // One warning for each subroutine, however many GOSUBs call it; the note shows the first of
    // them.
    named[k] = true;
    findings.warn("fall-into-subroutine", called[0]->start, 0, ProgramModel::about(*called[0]),
                  "the line before this subroutine (GOSUB " + std::to_string(j.value) +
                      " calls it) goes on into it, and there a RETURN has no GOSUB to go back to: end what "
                      "comes before it with END or GOTO",
                  {{j.keyword_at, "the GOSUB that calls it"}});
  }
  for (const Line& line : lines) {
    if (!returns_holding_none(line) || named[static_cast<std::size_t>(&line - lines.data())]) continue;
    findings.warn("return-without-gosub", line.return_at, 0, ProgramModel::about(line),
                  "a run can come to this RETURN with no GOSUB held, and there it records "
                  "TESSEL_UNEXPECTED_TOKEN");
  }
}

void mark_unreached_errors(const ProgramModel& model, std::vector<Diagnostic>& found) {
  for (Diagnostic& d : found) {
    const Line* line = model.line_at(d.offset);
    // An error of the pre-pass keeps its full weight even in an unreached line, since it stops the
    // whole program. An error before the first line has no line to judge by and stays as it is.
    if (d.severity != Severity::error || d.code == TESSEL_PREPARSE_ERR || line == nullptr ||
        model.reached(*line))
      continue;
    // check_status passes over marked errors when it looks for the first code. The text is
    // appended, so a second call on the same list would add it twice.
    d.unreached = true;
    const std::string why = " (no run reaches this line, but it could not run as written)";
    d.message += why;
    d.detail += why;
  }
}

}  // namespace tessel_tools::check
