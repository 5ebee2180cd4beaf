// The program as the check sees it: the text pre-parsed by the interpreter's
// own tokenizer, its lines as a run finds them and its jumps as the pre-pass
// collects them. Every other part of the check reads this model.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "findings.h"

namespace tessel_tools::check {

struct Line {
  std::size_t start;  // offset of the line's first token
  std::size_t end;    // offset of its line feed, or of the end of the text
  int first_token;
  int statement_token;      // the token after its line number (-1 without one)
  bool holds_if;            // an IF stands in it (read as a run reads it)
  bool holds_return_point;  // a GOSUB or FOR, which comes back to the text after the line
  std::size_t return_at;    // where its first RETURN stands, or npos
  // An IF's branch may begin with the line feed (nothing after THEN or the
  // condition): the untaken branch passes over it and reads the next row
  // as its own, to the row after it.
  bool runs_over;
  bool holds_jump;  // a GOTO, GOSUB, RETURN, END or NEXT, which may leave the line elsewhere
  int number;       // its line number, or -1 without one
  int run_line;     // the line number a run names while on it
  bool unreadable;  // it holds a spot that begins no token
};

struct JumpReference {
  int keyword;  // GOTO or GOSUB
  std::size_t keyword_at;
  int target_token;  // the token after the keyword
  std::size_t target_at;
  int value;  // what the interpreter reads as the target
};

// A line number as the pre-pass's last pass sees it, and where it stands.
struct Carrier {
  int number;
  std::size_t at;
};

class ProgramModel {
 public:
  // Reads a non-empty text. A blank at its start and each spot that begins
  // no token are reported to findings as they are met: the pre-pass cannot
  // read past them, so the model blanks them out to their line's end and
  // reads on, and one check finds them all.
  ProgramModel(const std::string& text, Findings& findings);

  const std::string& text() const { return text_; }
  // The pre-pass's result on the text so read: 0, or the pass that failed.
  int pre_pass_result() const { return pre_pass_result_; }
  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<JumpReference>& jumps() const { return jumps_; }
  // Whether the program holds a GOSUB anywhere a run could read one.
  bool has_gosub() const;
  // Whether a run may reach the line, as far as the check can tell: a jump
  // names it (from any line), or lands on it where the interpreter's does (a
  // computed target is the number its text begins with; a target that the
  // table does not hold is searched for from the start, a search that stops
  // at the first row without a number), or the line before it goes on to it
  // (it is reached and does not begin with END, GOTO or RETURN; a GOSUB comes
  // back past empty rows to the next numbered line).
  bool reached(const Line& line) const;
  // Whether a run can come to the line: as reached(), but only by the jumps
  // of lines a run can come to, and a row without a number stops the fall.
  bool entered(const Line& line) const;
  // Whether every run from the program's start executes the line (unless it
  // failed before): the first line, and the line after one that surely goes
  // on to it (an assignment, PRINT, FOR, a comment, or an IF of those whose
  // branches end on its row) or that a GOTO of a number sends there. No
  // GOSUB runs before such a line.
  bool surely_reached(const Line& line) const;
  // Whether a run can reach the line with no GOSUB held: as reached(), but
  // no subroutine entered (a GOSUB's line goes on to the next numbered line
  // as its RETURN would).
  bool reached_holding_no_gosub(const Line& line) const;

  // Where the lexer is given the text, and offsets in the text from
  // positions in the buffer it reads and back.
  char* start() const { return start_; }
  std::size_t offset_of(const char* p) const { return static_cast<std::size_t>(p - buffer_.get()); }
  char* at_offset(std::size_t offset) const { return buffer_.get() + offset; }

  // The line that holds offset, or null before the first.
  const Line* line_at(std::size_t offset) const;
  std::vector<const Line*> lines_numbered(int number) const;
  // The text's row of offset, from 1.
  int row_of(std::size_t offset) const;
  // Whether the pre-pass collected number as a jump target.
  static bool in_table(int number);
  // The line numbers the pre-pass's last pass sees, read as it reads them.
  std::vector<Carrier> carriers_of_the_last_pass() const;

  // "line 40: " or, for a line without a number, the line before it.
  static std::string about(const Line& line);

 private:
  void skip_blanks();
  void pre_pass(Findings& findings);
  void find_lines();
  void find_jumps();
  void find_reached_lines();
  void find_surely_reached_lines();
  void read_line(Line& line) const;
  struct Jump {
    std::size_t from;  // the line it stands in
    int number;        // the line it goes to
    bool call;         // a GOSUB's
    bool literal;      // its number written as one
  };
  enum class Reach { named, run, holding_no_gosub };
  std::vector<bool> lines_reached(const std::vector<Jump>& going, Reach how) const;
  std::size_t landing(int number) const;

  const std::string& text_;
  std::unique_ptr<char[]> buffer_;  // what the lexer reads: the text, its keywords made markers
  char* start_ = nullptr;
  int pre_pass_result_ = 0;
  std::vector<std::size_t> unreadable_;
  std::vector<Line> lines_;
  std::vector<JumpReference> jumps_;
  std::vector<bool> reached_;  // by line, as reached() tells
  std::vector<bool> surely_reached_;
  std::vector<bool> reached_holding_none_;
  std::vector<bool> entered_;
};

}  // namespace tessel_tools::check
