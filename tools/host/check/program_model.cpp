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

void ProgramModel::find_reached_lines() {
  std::set<int> targets;
  for (const JumpReference& j : jumps_)
    if (j.target_token == TOKENIZER_NUMBER) targets.insert(j.value);
  bool goes_on = true;
  for (const Line& line : lines_) {
    if (line.number >= 0 && targets.count(line.number) != 0) goes_on = true;
    reached_.push_back(goes_on);
    if (line.number < 0) continue;
    tokenizer_init(at_offset(line.start));
    tokenizer_next();
    const int t = tokenizer_token();
    if (goes_on && (t == TOKENIZER_END || t == TOKENIZER_GOTO || t == TOKENIZER_RETURN)) goes_on = false;
  }
}

bool ProgramModel::reached(const Line& line) const {
  return reached_[static_cast<std::size_t>(&line - lines_.data())];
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
