#include "program_model.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "tokenizer.h"
#include "wording.h"

namespace tessel_tools::check {

ProgramModel::ProgramModel(const std::string& text, Findings& findings) : text_(text) {
  buffer_ = std::make_unique<char[]>(text_.size() + 1);
  std::memcpy(buffer_.get(), text_.data(), text_.size());
  buffer_[text_.size()] = '\0';
  start_ = buffer_.get();
  // The lexer is given the text from its first byte that is no blank: a
  // blank there is an error of its own, reported once.
  if (*start_ == ' ') {
    findings.add(Severity::error, 0, 1, 0, "the first line: ",
                 "the text begins with a blank, and must begin with the first line's number");
    skip_blanks();
  }
  pre_pass(findings);
  find_lines();
  find_jumps();
  find_reached_lines();
}

// Where a jump to number lands, as the interpreter's jump finds it: the
// table's line, else the first line with the number in a search from the
// start, which stops at the first row without a number. lines_.size() where
// the search runs off the end (the run ends there).
std::size_t ProgramModel::landing(int number) const {
  if (in_table(number)) {
    const std::vector<const Line*> target = lines_numbered(number);
    if (!target.empty()) return static_cast<std::size_t>(target[0] - lines_.data());
  }
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].number < 0 || lines_[i].number == number) return i;
  return lines_.size();
}

void ProgramModel::find_reached_lines() {
  // What each jump reads as its target, a computed one too: the number the
  // text there begins with ("goto a" goes to line 0, "goto" to the number on
  // the next row). A RETURN and a NEXT that goes on come back to the number
  // that the text after the GOSUB's or FOR's line begins with (empty rows
  // passed over), 0 where none stands there.
  std::vector<Jump> going;
  for (const JumpReference& j : jumps_) {
    const Line* from = line_at(j.keyword_at);
    if (from == nullptr) continue;
    // A GOSUB of no number records its fault before it jumps: the run ends.
    if (j.keyword == TOKENIZER_GOSUB && j.target_token != TOKENIZER_NUMBER) continue;
    going.push_back({static_cast<std::size_t>(from - lines_.data()), j.value, j.keyword == TOKENIZER_GOSUB,
                     j.target_token == TOKENIZER_NUMBER});
  }
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!lines_[i].holds_return_point) continue;
    tokenizer_init(at_offset(lines_[i].end));
    going.push_back({i, tokenizer_num(), false, false});
  }
  reached_ = lines_reached(going, Reach::named);
  entered_ = lines_reached(going, Reach::run);
  reached_holding_none_ = lines_reached(going, Reach::holding_no_gosub);
  find_surely_reached_lines();
}

// Lines reached by a fall or a jump, until a pass adds no jump's landing.
std::vector<bool> ProgramModel::lines_reached(const std::vector<Jump>& going, Reach how) const {
  std::vector<bool> reach;
  std::vector<bool> landed(lines_.size(), false);
  // Named: every line that carries a jump's number, from any line; a row
  // without a number does not stop the fall to the line after it.
  if (how == Reach::named)
    for (const Jump& j : going)
      if (j.literal)
        for (std::size_t i = 0; i < lines_.size(); ++i)
          if (lines_[i].number == j.number) landed[i] = true;
  for (;;) {
    reach.clear();
    bool falls = true;     // the run enters the next row from the line before it
    bool resumes = false;  // a RETURN comes back to the next numbered line
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      // An untaken branch that read the row before as its own.
      const bool falls_past = i > 1 && lines_[i - 2].number >= 0 && reach[i - 2] && lines_[i - 2].runs_over;
      const bool here = falls || landed[i] || (line.number >= 0 && resumes) || falls_past;
      reach.push_back(here);
      if (line.number < 0) {
        if (how != Reach::named) falls = false;
        if (line.first_token != TOKENIZER_CR) resumes = false;
        continue;
      }
      const int t = line.statement_token;
      falls =
          here && t != TOKENIZER_END && t != TOKENIZER_GOTO && t != TOKENIZER_RETURN && t != TOKENIZER_GOSUB;
      resumes = here && t == TOKENIZER_GOSUB;
    }
    bool more = false;
    for (const Jump& j : going) {
      if ((how != Reach::named && !reach[j.from]) || (j.call && how == Reach::holding_no_gosub)) continue;
      const std::size_t to = landing(j.number);
      if (to < lines_.size() && !landed[to]) {
        landed[to] = true;
        more = true;
      }
    }
    if (!more) return reach;
  }
}

void ProgramModel::find_surely_reached_lines() {
  surely_reached_.assign(lines_.size(), false);
  if (pre_pass_result_ != 0) return;
  std::size_t i = 0;
  while (i < lines_.size() && !surely_reached_[i]) {
    const Line& line = lines_[i];
    surely_reached_[i] = true;
    if (line.number < 0 || line.unreadable || (line.holds_if && (line.holds_jump || line.runs_over))) return;
    const int t = line.statement_token;
    if (t == TOKENIZER_LET || t == TOKENIZER_VARIABLE || t == TOKENIZER_STRINGVAR || t == TOKENIZER_PRINT ||
        t == TOKENIZER_FOR || t == TOKENIZER_REM || t == TOKENIZER_IF) {
      ++i;
      continue;
    }
    if (t != TOKENIZER_GOTO) return;
    // The line's own GOTO is its first jump; what follows it on the line
    // (a GOSUB the lexer reads in "stegosub 40") is never run.
    const JumpReference* jump = nullptr;
    for (const JumpReference& j : jumps_) {
      if (j.keyword_at >= line.start && j.keyword_at < line.end) {
        jump = &j;
        break;
      }
    }
    if (jump == nullptr || jump->keyword != TOKENIZER_GOTO || jump->target_token != TOKENIZER_NUMBER ||
        !in_table(jump->value))
      return;
    const std::vector<const Line*> target = lines_numbered(jump->value);
    if (target.empty()) return;
    i = static_cast<std::size_t>(target[0] - lines_.data());
  }
}

bool ProgramModel::reached(const Line& line) const {
  return reached_[static_cast<std::size_t>(&line - lines_.data())];
}

bool ProgramModel::entered(const Line& line) const {
  return entered_[static_cast<std::size_t>(&line - lines_.data())];
}

bool ProgramModel::reached_holding_no_gosub(const Line& line) const {
  return reached_holding_none_[static_cast<std::size_t>(&line - lines_.data())];
}

bool ProgramModel::surely_reached(const Line& line) const {
  return surely_reached_[static_cast<std::size_t>(&line - lines_.data())];
}

void ProgramModel::skip_blanks() {
  while (*start_ == ' ') ++start_;
}

// The pre-pass's first pass, as the run's pre-pass does it; each spot that
// begins no token is reported, then blanked out to its line's end so that
// the pass can read on and the rest of the program still be checked.
void ProgramModel::pre_pass(Findings& findings) {
  for (;;) {
    const int result = tokenizer_pre_parse(start_);
    if (result != 1) {
      pre_pass_result_ = result;
      return;
    }
    const char* spot = tokenizer_position();
    const std::size_t at = offset_of(spot);
    const int line = tokenizer_linenum();
    const std::string prefix = line > 0 ? "line " + std::to_string(line) + ": " : "the first line: ";
    findings.add(Severity::error, at, 1, line, prefix, lexer_failure(text_, at), {},
                 lexer_failure_fixes(text_, at));
    unreadable_.push_back(at);
    char* p = at_offset(at);
    while (*p != '\n' && *p != '\0') *p++ = ' ';
    skip_blanks();
  }
}

// The lines as the interpreter finds them: a line feed inside a literal
// begins no line, a comment is passed over unread.
void ProgramModel::find_lines() {
  tokenizer_init(start_);
  int run_line = 0;
  while (tokenizer_token() != TOKENIZER_ENDOFINPUT && tokenizer_token() != TOKENIZER_ERROR) {
    Line line{};
    line.start = offset_of(tokenizer_position());
    line.first_token = tokenizer_token();
    line.number = line.first_token == TOKENIZER_LINENUM ? tokenizer_num() : -1;
    line.statement_token = -1;
    if (line.number > 0) run_line = line.number;
    line.run_line = run_line;
    const char* before = tokenizer_position();
    tokenizer_lineend();
    line.end = offset_of(tokenizer_position());
    // A spot belongs to the line that ends first after it.
    for (const std::size_t u : unreadable_)
      if (u <= line.end && (lines_.empty() || u > lines_.back().end)) line.unreadable = true;
    lines_.push_back(line);
    tokenizer_next();
    if (tokenizer_position() == before) break;
  }
  for (Line& line : lines_) read_line(line);
}

namespace {

bool begins_statement(int t) {
  switch (t) {
    case TOKENIZER_LET:
    case TOKENIZER_PRINT:
    case TOKENIZER_IF:
    case TOKENIZER_FOR:
    case TOKENIZER_NEXT:
    case TOKENIZER_GOTO:
    case TOKENIZER_GOSUB:
    case TOKENIZER_RETURN:
    case TOKENIZER_END:
    case TOKENIZER_REM: return true;
    default: return false;
  }
}

}  // namespace

// What the line holds, its tokens read as a run reads them (a comment
// unread). The lexer is left anywhere.
void ProgramModel::read_line(Line& line) const {
  tokenizer_init(at_offset(line.start));
  line.return_at = std::string::npos;
  bool first = true;
  int last = -1;
  bool after_if = false;  // a THEN or a statement's keyword after the last IF
  while (offset_of(tokenizer_position()) < line.end) {
    const int t = tokenizer_token();
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) break;
    if (!first && line.statement_token < 0 && line.number >= 0) line.statement_token = t;
    first = false;
    if (t == TOKENIZER_IF) {
      line.holds_if = true;
      after_if = false;
    } else if (line.holds_if && (t == TOKENIZER_THEN || begins_statement(t))) {
      after_if = true;
    }
    last = t;
    if (t == TOKENIZER_GOSUB || t == TOKENIZER_FOR) line.holds_return_point = true;
    if (t == TOKENIZER_GOTO || t == TOKENIZER_GOSUB || t == TOKENIZER_RETURN || t == TOKENIZER_END ||
        t == TOKENIZER_NEXT)
      line.holds_jump = true;
    if (t == TOKENIZER_RETURN && line.return_at == std::string::npos)
      line.return_at = offset_of(tokenizer_position());
    if (t == TOKENIZER_REM) break;
    tokenizer_next();
  }
  line.runs_over = line.holds_if && (last == TOKENIZER_THEN || !after_if);
}

// Every GOTO and GOSUB with what follows it, read as the pre-pass reads
// them: comments passed over.
void ProgramModel::find_jumps() {
  tokenizer_init(start_);
  for (;;) {
    int t = tokenizer_token();
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) return;
    if (t == TOKENIZER_GOTO || t == TOKENIZER_GOSUB) {
      JumpReference j{};
      j.keyword = t;
      j.keyword_at = offset_of(tokenizer_position());
      tokenizer_next();
      t = tokenizer_token();
      j.target_token = t;
      j.target_at = offset_of(tokenizer_position());
      j.value = tokenizer_num();
      jumps_.push_back(j);
      if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) return;
    }
    if (t == TOKENIZER_REM)
      tokenizer_skipline();
    else
      tokenizer_next();
  }
}

bool ProgramModel::has_gosub() const {
  for (const JumpReference& j : jumps_)
    if (j.keyword == TOKENIZER_GOSUB) return true;
  return false;
}

const Line* ProgramModel::line_at(std::size_t offset) const {
  const Line* found = nullptr;
  for (const Line& line : lines_) {
    if (line.start > offset) break;
    found = &line;
  }
  return found;
}

std::vector<const Line*> ProgramModel::lines_numbered(int number) const {
  std::vector<const Line*> found;
  for (const Line& line : lines_)
    if (line.number == number) found.push_back(&line);
  return found;
}

int ProgramModel::row_of(std::size_t offset) const {
  return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<long>(offset), '\n'));
}

bool ProgramModel::in_table(int number) {
  int count = 0;
  const linenum_buffer* table = tokenizer_linenum_table(&count);
  for (int i = 0; i < count; ++i)
    if (table[i].line_nr == number) return true;
  return false;
}

// A numbered line is passed over to its end, a line without a number token
// by token, its comment too (where a literal can hide the lines after it).
// The pass stops at a spot that begins no token.
std::vector<Carrier> ProgramModel::carriers_of_the_last_pass() const {
  std::vector<Carrier> carriers;
  tokenizer_init(start_);
  for (;;) {
    const int t = tokenizer_token();
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) return carriers;
    if (t == TOKENIZER_LINENUM) {
      carriers.push_back({tokenizer_num(), offset_of(tokenizer_position())});
      tokenizer_lineend();
    }
    tokenizer_next();
  }
}

std::string ProgramModel::about(const Line& line) {
  if (line.number >= 0) return "line " + std::to_string(line.number) + ": ";
  if (line.run_line > 0) return "after line " + std::to_string(line.run_line) + ": ";
  return "the first line: ";
}

}  // namespace tessel_tools::check
