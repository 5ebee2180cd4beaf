#include "run_report.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "check/wording.h"
#include "program_text.h"
#include "tokenizer.h"

namespace tessel_tools {

namespace {

using check::describe;
using check::is_comparison;
using check::is_operator;
using check::quoted;
using check::token_text;

struct Token {
  int token;
  std::size_t at;
  int value;  // a line number's
};

// The program's tokens as a run reads them, from a pre-parsed copy (whose
// markers keep every offset), to the end of the text, which is the last
// token. Comments are passed over unread, but for one whose text holds the
// offset spot: a run that reads on after REM (as PRINT does, taking it for
// the line's end) reads that text token by token.
std::vector<Token> tokens_of(std::string& copy, std::size_t spot = std::string::npos) {
  std::vector<Token> tokens;
  tokenizer_init(copy.data());
  for (;;) {
    const int t = tokenizer_token();
    const auto at = static_cast<std::size_t>(tokenizer_position() - copy.data());
    tokens.push_back({t, at, t == TOKENIZER_LINENUM ? tokenizer_num() : 0});
    if (t == TOKENIZER_ENDOFINPUT) break;
    const std::size_t row_end = copy.find('\n', at);
    const std::size_t comment_end = row_end == std::string::npos ? copy.size() : row_end;
    const bool spot_in_comment = t == TOKENIZER_REM && at < spot && spot < comment_end;
    if ((t == TOKENIZER_REM && !spot_in_comment) || t == TOKENIZER_ERROR)
      tokenizer_skipline();
    else
      tokenizer_next();
  }
  return tokens;
}

bool at_line_end(int t) { return t == TOKENIZER_CR || t == TOKENIZER_ENDOFINPUT; }

// What a token can begin, as the interpreter's expression readers take it.
bool begins_number(int t) {
  return t == TOKENIZER_NUMBER || t == TOKENIZER_VARIABLE || t == TOKENIZER_MINUS || t == TOKENIZER_HEXNUM ||
         t == TOKENIZER_ABS || t == TOKENIZER_LEFTPAREN;
}
bool begins_string(int t) {
  return t == TOKENIZER_STRING || t == TOKENIZER_STRINGVAR || t == TOKENIZER_RIGHTSTR;
}

// An ordinal with its article: "an 11th", "a 5th".
std::string an_ordinal(int n) {
  const std::string digits = std::to_string(n);
  const int last_two = n % 100;
  const char* suffix = last_two >= 11 && last_two <= 13 ? "th"
                       : n % 10 == 1                    ? "st"
                       : n % 10 == 2                    ? "nd"
                       : n % 10 == 3                    ? "rd"
                                                        : "th";
  const bool vowel = digits[0] == '8' || n == 11 || n == 18;
  return std::string(vowel ? "an " : "a ") + digits + suffix;
}

// An open parenthesis of the statement: its own, ABS's or RIGHT$'s, and for
// RIGHT$ whether its comma has been read.
struct Open {
  int opener;
  bool comma;
};

// What the tokens of the failing statement before the spot say: the
// statement's keyword, the parentheses still open, the IFs passed.
struct Context {
  const Token* before = nullptr;       // the token the run read last
  const Token* before_that = nullptr;  // and the one before it
  int keyword = -1;                    // the statement's first token (a variable: an assignment)
  std::vector<Open> open;
  int ifs = 0;
  bool to_seen = false;
  bool step_seen = false;
  bool before_ends_string = false;       // the last token read closed a string value
  bool before_that_ends_string = false;  // the one before it did
};

// The context at tokens[spot] from the start of its row (the row where the
// statement began: a statement never reads past the line feed that ends it).
Context context_at(const std::vector<Token>& tokens, std::size_t spot) {
  Context c;
  std::size_t begin = spot;
  while (begin > 0 && tokens[begin - 1].token != TOKENIZER_CR) --begin;
  bool statement_starts = true;
  int last = -1;
  bool last_ends_string = false;
  for (std::size_t i = begin; i < spot; ++i) {
    const int t = tokens[i].token;
    bool ends_string = t == TOKENIZER_STRING || t == TOKENIZER_STRINGVAR;
    if (statement_starts && t != TOKENIZER_LINENUM) {
      c.keyword = t;
      c.to_seen = false;
      c.step_seen = false;
    }
    statement_starts = t == TOKENIZER_LINENUM || t == TOKENIZER_THEN || t == TOKENIZER_ELSE;
    if (t == TOKENIZER_IF) ++c.ifs;
    if (t == TOKENIZER_TO) c.to_seen = true;
    if (t == TOKENIZER_STEP) c.step_seen = true;
    // ABS and RIGHT$ open their level at their keyword, their "(" or not.
    if (t == TOKENIZER_ABS || t == TOKENIZER_RIGHTSTR ||
        (t == TOKENIZER_LEFTPAREN && last != TOKENIZER_ABS && last != TOKENIZER_RIGHTSTR))
      c.open.push_back({t, false});
    if (t == TOKENIZER_COMMA && !c.open.empty() && c.open.back().opener == TOKENIZER_RIGHTSTR)
      c.open.back().comma = true;
    if (t == TOKENIZER_RIGHTPAREN && !c.open.empty()) {
      ends_string = c.open.back().opener == TOKENIZER_RIGHTSTR;
      c.open.pop_back();
    }
    c.before_that_ends_string = last_ends_string;
    last_ends_string = ends_string;
    last = t;
  }
  c.before_ends_string = last_ends_string;
  if (spot > 0) c.before = &tokens[spot - 1];
  if (spot > 1) c.before_that = &tokens[spot - 2];
  return c;
}

// An operand is complete after this token: what may follow it is an
// operator or whatever ends the expression.
bool ends_operand(int t) {
  return t == TOKENIZER_NUMBER || t == TOKENIZER_HEXNUM || t == TOKENIZER_VARIABLE ||
         t == TOKENIZER_STRINGVAR || t == TOKENIZER_STRING || t == TOKENIZER_RIGHTPAREN;
}

class Reason {
 public:
  Reason(const std::string& text, const std::vector<Token>& tokens, std::size_t spot, const RunFailure& f)
      : text_(text), tokens_(tokens), spot_(spot), f_(f), t_(tokens[spot]), c_(context_at(tokens, spot)) {}

  // Where the statement that failed stands, when that is not the spot's row.
  std::size_t statement_at() const { return statement_at_; }

  std::string why() const {
    switch (f_.code) {
      case TESSEL_UNEXPECTED_TOKEN: return unexpected();
      case TESSEL_INVALID_KEYWORD: return no_statement();
      case TESSEL_INVALID_DATA: return invalid_data();
      case TESSEL_OVERFLOW: return overflow();
      default: return "";
    }
  }

 private:
  int before() const { return c_.before ? c_.before->token : -1; }
  std::string before_text() const { return quoted(token_text(text_, c_.before->at, c_.before->token)); }
  std::string found() const { return describe(text_, t_.at, t_.token); }

  std::string unexpected() const {
    const int b = before();
    if (b == TOKENIZER_RETURN && f_.gosub_depth == 0) return "RETURN with no GOSUB held";
    if (b == -1 || b == TOKENIZER_CR) {
      // The run reads a line number at the start of every line.
      if (t_.token == TOKENIZER_CR)
        return "an empty line, where a run stops: every line begins with its number";
      return "a line without a line number, where a run stops";
    }
    if (std::string took = print_took_for_the_end(); !took.empty()) return took;
    const Wanted wanted = expected();
    if (t_.token == TOKENIZER_ENDOFINPUT && wanted.what.rfind("the line's end", 0) == 0)
      return "the text ends with no line feed after the last line, which a run needs here";
    if (wanted.what.empty())
      return "found " + found() + " after " + before_text() + ", which the run does not take there";
    std::string s = "expected " + wanted.what + ", found " + found();
    const bool word = !check::word_at(text_, t_.at).empty();
    if (!word &&
        ((wanted.operand == Operand::number && begins_string(t_.token)) ||
         (wanted.operand == Operand::string && begins_number(t_.token) && t_.token != TOKENIZER_LEFTPAREN)))
      s += ": strings and numbers do not mix";
    return s;
  }

  // A PRINT's items end at the first token that continues none of them, and
  // the run passes over that token as if it were the line's end: the next
  // line then begins where it stood.
  std::string print_took_for_the_end() const {
    if (c_.keyword != TOKENIZER_PRINT || !c_.open.empty() || spot_ < 2) return "";
    const int b = before();
    const int bb = tokens_[spot_ - 2].token;
    const int bbb = spot_ >= 3 ? tokens_[spot_ - 3].token : -1;
    if (b == TOKENIZER_COMMA || b == TOKENIZER_SEMICOLON || b == TOKENIZER_ELSE || at_line_end(b) ||
        begins_number(b) || begins_string(b))
      return "";
    // An operator goes on with a number; "+" with a string, but for a
    // literal that is an item of its own.
    if (is_operator(b) && ends_operand(bb) && !c_.before_that_ends_string) return "";
    if (b == TOKENIZER_PLUS && c_.before_that_ends_string &&
        (bb != TOKENIZER_STRING || bbb == TOKENIZER_PLUS))
      return "";
    std::string s = "PRINT took " + before_text() +
                    " for the line's end, and the next line's number should stand here, found " + found();
    if (is_comparison(b))
      s += ": PRINT takes no comparison, which stands only in IF";
    else if (b == TOKENIZER_PLUS && bb == TOKENIZER_STRING)
      s += ": PRINT joins no literal with \"+\", write \";\" between the items";
    return s;
  }

  // What the run would have taken at the spot, from the token it read last
  // and the statement around it; empty where that does not tell.
  enum class Operand { none, number, string };
  struct Wanted {
    std::string what;
    Operand operand = Operand::none;  // an operand of this kind
  };
  Wanted expected() const {
    const int b = before();
    switch (b) {
      case TOKENIZER_IF: return {"a condition after \"if\""};
      case TOKENIZER_LET: return {"a variable after \"let\""};
      case TOKENIZER_FOR: return {"a variable after \"for\""};
      case TOKENIZER_NEXT: return {"the loop's variable after \"next\""};
      case TOKENIZER_GOSUB: return {"a line number after \"gosub\""};
      case TOKENIZER_ABS: return {"\"(\" after \"abs\""};
      case TOKENIZER_RIGHTSTR: return {"\"(\" after \"right$\""};
      case TOKENIZER_REM: return {"the line's end after the comment"};
      default: break;
    }
    const int bb = c_.before_that ? c_.before_that->token : -1;
    if ((b == TOKENIZER_VARIABLE || b == TOKENIZER_STRINGVAR) &&
        (bb == TOKENIZER_LINENUM || bb == TOKENIZER_LET || bb == TOKENIZER_THEN || bb == TOKENIZER_ELSE ||
         bb == TOKENIZER_FOR))
      return {"\"=\" after the variable " + token_text(text_, c_.before->at, b)};
    if (is_operator(b) || is_comparison(b) || b == TOKENIZER_LEFTPAREN || b == TOKENIZER_TO ||
        b == TOKENIZER_STEP || b == TOKENIZER_COMMA) {
      if ((b == TOKENIZER_LEFTPAREN && bb == TOKENIZER_RIGHTSTR) ||
          ((b == TOKENIZER_PLUS || is_comparison(b)) && c_.before_that_ends_string))
        return {"a string after " + before_text(), Operand::string};
      return {"a number, a variable, \"(\" or \"abs\" after " + before_text(), Operand::number};
    }
    if (!ends_operand(b)) return {};
    if (!c_.open.empty()) {
      const Open& o = c_.open.back();
      if (o.opener == TOKENIZER_RIGHTSTR)
        return {o.comma ? "\")\" to close \"right$(\"" : "\",\" and a count after right$'s string"};
      return {o.opener == TOKENIZER_ABS ? "\")\" to close \"abs(\"" : "\")\" to close the \"(\""};
    }
    switch (c_.keyword) {
      case TOKENIZER_FOR:
        if (!c_.to_seen) return {"\"to\" after the start value"};
        return {c_.step_seen ? "the line's end after the step"
                             : "the line's end (or \"step\") after the end value"};
      case TOKENIZER_GOSUB: return {"the line's end after GOSUB's line number"};
      case TOKENIZER_NEXT: return {"the line's end after NEXT's variable"};
      case TOKENIZER_LET:
      case TOKENIZER_VARIABLE:
      case TOKENIZER_STRINGVAR: return {"the line's end after an assignment"};
      default: return {};
    }
  }

  std::string no_statement() const {
    const int b = before();
    if (at_line_end(t_.token)) {
      if (b == TOKENIZER_THEN || b == TOKENIZER_ELSE)
        return "nothing after " + before_text() + ": a statement must follow it";
      if (b == TOKENIZER_LINENUM) return "a line number with no statement after it";
      return "nothing after the condition: a statement must follow it";
    }
    if (t_.token == TOKENIZER_NUMBER && b == TOKENIZER_THEN) {
      const std::string n = token_text(text_, t_.at, t_.token);
      return quoted("then " + n) + " jumps nowhere: write " + quoted("then goto " + n);
    }
    return found() + " begins no statement";
  }

  std::string invalid_data() const {
    for (auto o = c_.open.rbegin(); o != c_.open.rend(); ++o)
      if (o->opener == TOKENIZER_RIGHTSTR) return "RIGHT$'s count is under 1: it takes a count of 1 or more";
    if (c_.keyword == TOKENIZER_FOR)
      return "FOR with no variable: a loop counts in one of the variables a to z";
    if (c_.keyword == TOKENIZER_NEXT) return "NEXT with no variable: it names the loop's variable, a to z";
    return "a variable outside a to z";
  }

  std::string overflow() const {
    // GOSUB and FOR hold their line once they have read its line feed: the
    // spot is then where the next line begins, or the end of the text after
    // the last line. Only they record 5 there.
    const bool after_line_feed = before() == TOKENIZER_CR;
    std::string held;
    if (after_line_feed || t_.token == TOKENIZER_ENDOFINPUT) {
      std::size_t begin = after_line_feed ? spot_ - 1 : spot_;
      while (begin > 0 && tokens_[begin - 1].token != TOKENIZER_CR) --begin;
      bool gosub = false;
      bool loop = false;
      for (std::size_t i = begin; i < spot_; ++i) {
        gosub = gosub || tokens_[i].token == TOKENIZER_GOSUB;
        loop = loop || tokens_[i].token == TOKENIZER_FOR;
      }
      if (gosub && f_.gosub_depth >= TESSEL_MAX_GOSUBS)
        held =
            an_ordinal(TESSEL_MAX_GOSUBS + 1) + " GOSUB: " + std::to_string(TESSEL_MAX_GOSUBS) + " at most";
      else if (loop && f_.for_depth >= TESSEL_MAX_FOR_LOOPS)
        held = an_ordinal(TESSEL_MAX_FOR_LOOPS + 1) + " FOR loop: " + std::to_string(TESSEL_MAX_FOR_LOOPS) +
               " at most";
    }
    if (!held.empty()) {
      if (after_line_feed) statement_at_ = c_.before->at;
      return held;
    }
    const int t = t_.token;
    if ((t == TOKENIZER_LEFTPAREN || t == TOKENIZER_ABS || t == TOKENIZER_RIGHTSTR || t == TOKENIZER_IF) &&
        c_.ifs + static_cast<int>(c_.open.size()) >= TESSEL_MAX_NESTING)
      return "nested deeper than " + std::to_string(TESSEL_MAX_NESTING) +
             " levels, parentheses, ABS, RIGHT$ and IF counted together";
    if (c_.before_ends_string)
      return "a string longer than " + std::to_string(TESSEL_STRING_MAX) +
             " characters: the part that does not fit is dropped";
    return "";
  }

  const std::string& text_;
  const std::vector<Token>& tokens_;
  std::size_t spot_;
  const RunFailure& f_;
  Token t_;
  Context c_;
  mutable std::size_t statement_at_ = std::string::npos;
};

// ---- A refused pre-pass ----------------------------------------------------------------

struct PrePassFault {
  std::size_t offset;
  std::string why;
  int pass = 0;  // the pass that failed
};

// The first fault, in the order of the text, that the line-number table of
// a pre-pass whose last pass failed at the end of the text shows: a jump
// target that no line carries (at the jump's target), or a number that two
// lines carry (at the second). The copy is as that pre-pass left it.
PrePassFault table_fault(const std::string& text, std::string& copy) {
  int count = 0;
  const linenum_buffer* table = tokenizer_linenum_table(&count);
  std::vector<std::pair<int, bool>> targets;  // each entry's number, and whether a line carries it
  for (int i = 0; i < count; ++i) targets.emplace_back(table[i].line_nr, table[i].lineptr != nullptr);
  const auto entry = [&targets](int n) -> std::pair<int, bool>* {
    for (auto& e : targets)
      if (e.first == n) return &e;
    return nullptr;
  };
  PrePassFault best{text.size(), "", 3};
  // The second row that carries a number of the table, read as the last
  // pass reads: the first token of each row, and a numbered row to its end.
  std::vector<std::pair<int, std::size_t>> carried;
  tokenizer_init(copy.data());
  while (tokenizer_token() != TOKENIZER_ENDOFINPUT && tokenizer_token() != TOKENIZER_ERROR) {
    if (tokenizer_token() == TOKENIZER_LINENUM) {
      const int n = tokenizer_num();
      const auto at = static_cast<std::size_t>(tokenizer_position() - copy.data());
      if (entry(n) != nullptr) {
        for (const auto& [number, first] : carried) {
          if (number == n && at < best.offset) {
            best.offset = at;
            best.why = "line number " + std::to_string(n) + " stands here and on row " +
                       std::to_string(position_in(text, first).row) +
                       ", and a jump goes to it: the jump could not tell the lines apart, number them apart";
            break;
          }
        }
        carried.emplace_back(n, at);
      }
      tokenizer_lineend();
    }
    tokenizer_next();
  }
  // The jump whose target no line carries, read as the pass that collects
  // the targets reads: GOTO's and GOSUB's number, and after GOSUB and FOR
  // the next line's number.
  tokenizer_init(copy.data());
  bool next_line_comes_back = false;
  int jump = 0;
  while (tokenizer_token() != TOKENIZER_ENDOFINPUT && tokenizer_token() != TOKENIZER_ERROR) {
    const int t = tokenizer_token();
    const auto at = static_cast<std::size_t>(tokenizer_position() - copy.data());
    int named = -1;
    if (t == TOKENIZER_LINENUM) {
      if (next_line_comes_back) named = tokenizer_num();
      next_line_comes_back = false;
    } else if (jump != 0 && t == TOKENIZER_NUMBER) {
      named = tokenizer_num();
      if (jump == TOKENIZER_GOSUB) next_line_comes_back = true;
    } else if (t == TOKENIZER_FOR) {
      next_line_comes_back = true;
    }
    if (named >= 0 && at < best.offset) {
      const auto* e = entry(named);
      if (e != nullptr && !e->second) {
        const std::string n = std::to_string(named);
        best.offset = at;
        best.why = jump != 0 ? std::string(jump == TOKENIZER_GOTO ? "GOTO " : "GOSUB ") + n + ": no line " + n
                             : "line " + n + ", where the run comes back to, is no line the pre-pass finds";
      }
    }
    jump = t == TOKENIZER_GOTO || t == TOKENIZER_GOSUB ? t : 0;
    if (t == TOKENIZER_REM)
      tokenizer_skipline();
    else
      tokenizer_next();
  }
  return best;
}

// Where a refused pre-pass stopped and why, its spot the run's own, or
// after a last pass that read to the end of the text the table's.
PrePassFault pre_pass_fault(const std::string& text, std::size_t offset) {
  std::string copy = text;
  const int pass = tokenizer_pre_parse(copy.data());
  if (offset < text.size() || pass != 3) {
    if (offset == 0 && !text.empty() && text[0] == ' ')
      return {offset, "the text begins with a blank, and must begin with the first line's number", pass};
    if (offset >= text.size()) return {offset, "", pass};
    const std::string what = check::lexer_failure(text, offset);
    if (pass == 3)
      return {offset,
              "the pre-pass reads a row without a line number token by token, and cannot read past " + what,
              pass};
    return {offset, what, pass};
  }
  return table_fault(text, copy);
}

// The line a run names at offset: the last line number not 0 before it, as
// the pre-pass notes the lines it passes.
int line_named_at(const std::string& text, std::size_t offset) {
  std::string copy = text;
  (void)tokenizer_pre_parse(copy.data());
  int line = 0;
  for (const Token& t : tokens_of(copy)) {
    if (t.at > offset) break;
    if (t.token == TOKENIZER_LINENUM && t.value != 0) line = t.value;
  }
  return line;
}

// The row (from 1) of the byte at offset, and that row's text.
std::pair<int, std::string> row_at(const std::string& text, std::size_t offset) {
  int row = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++row;
      start = i + 1;
    }
  }
  const std::size_t end = text.find('\n', start);
  return {row, text.substr(start, end == std::string::npos ? std::string::npos : end - start)};
}

// Whether a row begins with the line number n (n not 0), as a run reads it.
bool row_carries(const std::string& row, int n) {
  std::size_t i = row.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  const std::size_t digits = i;
  long value = 0;
  while (i < row.size() && i - digits < 6 && row[i] >= '0' && row[i] <= '9')
    value = value * 10 + (row[i++] - '0');
  return n != 0 && i > digits && i - digits <= 5 && value == n;
}

}  // namespace

FailureReport failure_report(const std::string& text, const RunFailure& failure) {
  FailureReport report;
  std::size_t offset = std::min(failure.offset, text.size());
  int line_number = failure.line;
  std::string why;
  // GOSUB and FOR hold their line once they have read its line feed: the
  // statement is then on the row before the spot, and that row is quoted.
  std::size_t statement_at = std::string::npos;
  if (failure.code == TESSEL_PREPARSE_ERR) {
    const PrePassFault fault = pre_pass_fault(text, offset);
    // The last pass notes no line: the run names none after it.
    if (fault.pass == 3) line_number = line_named_at(text, fault.offset);
    offset = fault.offset;
    why = fault.why;
  } else {
    std::string copy = text;
    (void)tokenizer_pre_parse(copy.data());
    const std::vector<Token> tokens = tokens_of(copy, offset);
    std::size_t spot = 0;
    while (spot + 1 < tokens.size() && tokens[spot].at < offset) ++spot;
    if (tokens[spot].at == offset) {
      const Reason reason(text, tokens, spot, failure);
      why = reason.why();
      statement_at = reason.statement_at();
    }
  }
  // The end of a text whose last line has its line feed is no row of its
  // own: the spot is given at that line feed.
  if (offset == text.size() && !text.empty() && text.back() == '\n') --offset;
  report.offset = offset;
  const TextPosition at = position_in(text, offset);
  report.row = at.row;
  report.column = at.column;

  std::string s = std::string(error_name(failure.code)) + " (" + std::to_string(failure.code) + ")";
  const auto [row, row_text] = row_at(text, statement_at != std::string::npos ? statement_at : offset);
  if (!row_carries(row_text, line_number)) {
    s += line_number == 0 ? " in row " : " after line " + std::to_string(line_number) + ", in row ";
    s += std::to_string(row);
    if (!row_text.empty()) s += ": " + report_escaped(row_text);
  } else {
    s += " in line " + std::to_string(line_number) + ": " +
         report_escaped(row_text.substr(row_text.find_first_not_of(' ')));
  }
  if (!why.empty()) s += " (" + why + ")";
  report.text = s;
  return report;
}

std::string recorded_failure_report(const std::string& text, int code, int line) {
  std::string s =
      std::string(error_name(code)) + " (" + std::to_string(code) + ") in line " + std::to_string(line);
  for (const ProgramLine& l : program_lines(text)) {
    if (l.number == line) {
      s += ": " + report_escaped(l.text.substr(l.text.find_first_not_of(' ')));
      break;
    }
  }
  return s +
         " (a run of this text on the host does not fail so: the board's firmware may be of another build)";
}

}  // namespace tessel_tools
