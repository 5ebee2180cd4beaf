#include "program_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "program_loader.h"
#include "tessel.h"
#include "tokenizer.h"

namespace tessel_tools {

namespace {

// ---- Tokens as messages name them ---------------------------------------------------

// The text of a token whose spelling is fixed, as a program writes it; null
// for the tokens whose text varies.
const char* spelling(int token) {
  switch (token) {
    case TOKENIZER_LET: return "let";
    case TOKENIZER_PRINT: return "print";
    case TOKENIZER_IF: return "if";
    case TOKENIZER_THEN: return "then";
    case TOKENIZER_ELSE: return "else";
    case TOKENIZER_FOR: return "for";
    case TOKENIZER_TO: return "to";
    case TOKENIZER_NEXT: return "next";
    case TOKENIZER_GOTO: return "goto";
    case TOKENIZER_GOSUB: return "gosub";
    case TOKENIZER_RETURN: return "return";
    case TOKENIZER_END: return "end";
    case TOKENIZER_STEP: return "step";
    case TOKENIZER_REM: return "rem";
    case TOKENIZER_ABS: return "abs";
    case TOKENIZER_RIGHTSTR: return "right$";
    case TOKENIZER_COMMA: return ",";
    case TOKENIZER_SEMICOLON: return ";";
    case TOKENIZER_PLUS: return "+";
    case TOKENIZER_MINUS: return "-";
    case TOKENIZER_AND: return "&";
    case TOKENIZER_OR: return "|";
    case TOKENIZER_XOR: return "^";
    case TOKENIZER_ASTR: return "*";
    case TOKENIZER_SLASH: return "/";
    case TOKENIZER_MOD: return "%";
    case TOKENIZER_LEFTPAREN: return "(";
    case TOKENIZER_RIGHTPAREN: return ")";
    case TOKENIZER_LT: return "<";
    case TOKENIZER_GT: return ">";
    case TOKENIZER_EQ: return "=";
    default: return nullptr;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }

bool is_comparison(int t) { return t == TOKENIZER_LT || t == TOKENIZER_GT || t == TOKENIZER_EQ; }
bool at_line_end(int t) { return t == TOKENIZER_CR || t == TOKENIZER_ENDOFINPUT; }
bool is_operator(int t) { return (t >= TOKENIZER_PLUS && t <= TOKENIZER_MOD) || t == TOKENIZER_XOR; }

// The token's text at offset of text.
std::string token_text(const std::string& text, std::size_t at, int token) {
  if (const char* s = spelling(token)) return s;
  std::size_t n = 1;
  switch (token) {
    case TOKENIZER_NUMBER:
    case TOKENIZER_LINENUM:
      n = 0;
      while (at + n < text.size() && is_digit(text[at + n])) ++n;
      break;
    case TOKENIZER_HEXNUM:
      n = 2;
      while (at + n < text.size() && is_hex_digit(text[at + n])) ++n;
      break;
    case TOKENIZER_STRING: {
      const std::size_t close = text.find('"', at + 1);
      n = close == std::string::npos ? text.size() - at : close - at + 1;
      break;
    }
    case TOKENIZER_STRINGVAR: n = 2; break;
    case TOKENIZER_ENDOFINPUT: n = 0; break;
    default: break;
  }
  return text.substr(at, n);
}

// What was found, for "found ...".
std::string describe(const std::string& text, std::size_t at, int token) {
  switch (token) {
    case TOKENIZER_CR: return "the line's end";
    case TOKENIZER_ENDOFINPUT: return "the end of the text";
    case TOKENIZER_STRING: return "a literal";
    case TOKENIZER_NUMBER:
    case TOKENIZER_HEXNUM: return "the number " + token_text(text, at, token);
    case TOKENIZER_VARIABLE:
    case TOKENIZER_STRINGVAR: return "the variable " + token_text(text, at, token);
    case TOKENIZER_LINENUM: return "the line number " + token_text(text, at, token);
    case TOKENIZER_ERROR: return "a spot that begins no token";
    default: return "\"" + token_text(text, at, token) + "\"";
  }
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// What the character at a spot that begins no token began, as the lexer's
// rules refuse it.
std::string lexer_failure(const std::string& text, std::size_t at) {
  const char c = text[at];
  const auto byte = static_cast<unsigned char>(c);
  if (c == '"') return "a literal with no closing quote";
  if (is_digit(c)) {
    if (c == '0' && at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        is_hex_digit(text[at + 2])) {
      std::size_t n = 0;
      while (at + 2 + n < text.size() && is_hex_digit(text[at + 2 + n])) ++n;
      return "a hexadecimal number of " + std::to_string(n) + " digits: it takes at most four";
    }
    std::size_t n = 0;
    while (at + n < text.size() && is_digit(text[at + n])) ++n;
    return "a number of " + std::to_string(n) + " digits: numbers take at most five";
  }
  if (is_upper(c)) {
    std::size_t n = 0;
    while (at + n < text.size() && (is_letter(text[at + n]) || text[at + n] == '$')) ++n;
    std::string word = text.substr(at, n);
    std::string lower = word;
    for (char& ch : lower)
      if (is_upper(ch)) ch = static_cast<char>(ch - 'A' + 'a');
    if (n == 1 || (n == 2 && word[1] == '$'))
      return "upper-case letters are not BASIC here: write " + quoted(lower);
    return quoted(word) + " is no keyword, and upper-case letters name no variable: variables are a to z";
  }
  if (c == '\t') return "a tab: only blanks stand between tokens";
  if (c == ':') return "\":\" begins no token: a line holds one statement";
  if (c == '\r') return "a carriage return with no line feed after it";
  if (byte >= 0x80) return "the byte " + report_escaped(text.substr(at, 1)) + " outside a literal or comment";
  if (byte < 0x20 || byte == 0x7F) return "the control byte " + report_escaped(text.substr(at, 1));
  return quoted(std::string(1, c)) + " begins no token";
}

// ---- The program's lines -------------------------------------------------------------

struct Line {
  std::size_t start;  // offset of the line's first token
  std::size_t end;    // offset of its line feed, or of the end of the text
  int first_token;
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

class Checker {
 public:
  explicit Checker(const std::string& text) : text_(text) {}

  std::vector<Diagnostic> run() {
    if (text_.empty()) return {};
    buffer_ = std::make_unique<char[]>(text_.size() + 1);
    std::memcpy(buffer_.get(), text_.data(), text_.size());
    buffer_[text_.size()] = '\0';
    start_ = buffer_.get();
    if (*start_ == ' ') {
      add(Severity::error, 0, 1, 0,
          "the first line: ", "the text begins with a blank, and must begin with the first line's number");
      skip_blanks();
    }
    pre_pass();
    find_lines();
    find_jumps();
    check_jump_targets();
    for (const Line& line : lines_) check_line(line);
    warn_about_the_program();
    std::stable_sort(out_.begin(), out_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.offset < b.offset; });
    return std::move(out_);
  }

 private:
  friend class Walk;

  // Offsets in the text from positions in the buffer the lexer reads.
  std::size_t offset_of(const char* p) const { return static_cast<std::size_t>(p - buffer_.get()); }
  char* at_offset(std::size_t offset) const { return buffer_.get() + offset; }

  // The lexer is given the text from its first byte that is no blank: a
  // blank there is an error of its own, reported once.
  void skip_blanks() {
    while (*start_ == ' ') ++start_;
  }

  // prefix names the line ("line 40: "), detail says what is wrong there.
  void add(Severity severity, std::size_t offset, int code, int line, const std::string& prefix,
           const std::string& detail) {
    const std::string message = prefix + detail;
    if (!seen_.insert({offset, message}).second) return;
    out_.push_back(Diagnostic{severity, offset, code, line, message, detail});
  }

  const Line* line_at(std::size_t offset) const {
    const Line* found = nullptr;
    for (const Line& line : lines_) {
      if (line.start > offset) break;
      found = &line;
    }
    return found;
  }

  // "line 40: " or, for a line without a number, the line before it.
  static std::string about(const Line& line) {
    if (line.number >= 0) return "line " + std::to_string(line.number) + ": ";
    if (line.run_line > 0) return "after line " + std::to_string(line.run_line) + ": ";
    return "the first line: ";
  }

  // The pre-pass's first pass, as the run's pre-pass does it; each spot that
  // begins no token is reported, then blanked out to its line's end so that
  // the pass can read on and the rest of the program still be checked.
  void pre_pass() {
    for (;;) {
      const int result = tokenizer_pre_parse(start_);
      if (result != 1) {
        pre_pass_result_ = result;
        return;
      }
      const char* spot = tokenizer_position();
      const std::size_t at = offset_of(spot);
      const int line = tokenizer_linenum();
      std::string message = line > 0 ? "line " + std::to_string(line) + ": " : "the first line: ";
      add(Severity::error, at, 1, line, message, lexer_failure(text_, at));
      unreadable_.push_back(at);
      char* p = at_offset(at);
      while (*p != '\n' && *p != '\0') *p++ = ' ';
      skip_blanks();
    }
  }

  // The lines as the interpreter finds them: a line feed inside a literal
  // begins no line, a comment is passed over unread.
  void find_lines() {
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
  void find_jumps() {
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

  bool in_table(int number) const {
    int count = 0;
    const linenum_buffer* table = tokenizer_linenum_table(&count);
    for (int i = 0; i < count; ++i)
      if (table[i].line_nr == number) return true;
    return false;
  }

  std::vector<const Line*> lines_numbered(int number) const {
    std::vector<const Line*> found;
    for (const Line& line : lines_)
      if (line.number == number) found.push_back(&line);
    return found;
  }

  int row_of(std::size_t offset) const {
    return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<long>(offset), '\n'));
  }

  struct Carrier {
    int number;
    std::size_t at;
  };

  // The line numbers the pre-pass's last pass sees, read as it reads them: a
  // numbered line is passed over to its end, a line without a number token
  // by token, its comment too (where a literal can hide the lines after it).
  // It stops at a spot that begins no token.
  std::vector<Carrier> carriers_of_the_last_pass() const {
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

  // The pre-pass's last pass: every jump target it collected must be carried
  // by exactly one line it sees. Reported only when the pass failed, naming
  // each target that broke the rule.
  void check_jump_targets() {
    const std::vector<Carrier> carriers = carriers_of_the_last_pass();
    auto carried = [&carriers](int number) {
      std::vector<std::size_t> at;
      for (const Carrier& c : carriers)
        if (c.number == number) at.push_back(c.at);
      return at;
    };
    bool named = false;
    if (pre_pass_result_ == 3) {
      int count = 0;
      const linenum_buffer* table = tokenizer_linenum_table(&count);
      for (int i = 0; i < count; ++i) {
        const int target = table[i].line_nr;
        const std::vector<std::size_t> at = carried(target);
        if (at.size() < 2) continue;
        const Line* second = line_at(at[1]);
        const std::string times = at.size() == 2 ? "twice" : std::to_string(at.size()) + " times";
        add(Severity::error, at[1], 1, second ? second->run_line : target, "",
            "line " + std::to_string(target) + " carries a jump target " + times + " (also row " +
                std::to_string(row_of(at[0])) + "): a jump could not tell which line it goes to");
        named = true;
      }
    }
    for (const JumpReference& j : jumps_) {
      if (j.target_token != TOKENIZER_NUMBER || !carried(j.value).empty()) continue;
      const Line* line = line_at(j.keyword_at);
      const std::string what = std::string(j.keyword == TOKENIZER_GOTO ? "GOTO " : "GOSUB ") +
                               std::to_string(j.value) + ": no line " + std::to_string(j.value);
      if (in_table(j.value)) {
        if (pre_pass_result_ != 3) continue;
        add(Severity::error, j.target_at, 1, line ? line->run_line : 0, line ? about(*line) : "", what);
        named = true;
      } else if (lines_numbered(j.value).empty()) {
        add(Severity::warning, j.target_at, 0, 0, line ? about(*line) : "",
            what + " (beyond the 100 jump targets the table holds, so a run ends there)");
      }
    }
    if (pre_pass_result_ == 3 && !named) {
      // The last pass stopped at a spot that begins no token, in the text of
      // a line without a number.
      for (const Line& line : lines_) {
        if (line.number < 0) {
          add(Severity::error, line.start, 1, line.run_line, about(line),
              "the pre-pass cannot read past this line without a line number");
          break;
        }
      }
    }
  }

  void check_line(const Line& line);
  void warn_about_the_program();

  const std::string& text_;
  std::unique_ptr<char[]> buffer_;  // what the lexer reads: the text, its keywords made markers
  char* start_ = nullptr;           // where the lexer is given it
  int pre_pass_result_ = 0;
  std::vector<std::size_t> unreadable_;
  std::vector<Line> lines_;
  std::vector<JumpReference> jumps_;
  std::vector<Diagnostic> out_;
  std::set<std::pair<std::size_t, std::string>> seen_;
};

// ---- One path through a line ------------------------------------------------------------

// Reads a line as tessel_run executes it, making the same lexer calls in the
// same order, for one choice at each IF (true or false). The path ends at
// the first error it records, at a jump and at END; else where the statement
// leaves the lexer must be the next line's start.
class Walk {
 public:
  Walk(Checker& checker, const Line& line, std::vector<bool>& choices)
      : c_(checker), line_(line), choices_(choices) {}

  std::size_t choices_taken() const { return taken_; }

  void run() {
    tokenizer_init(c_.at_offset(line_.start));
    next();  // the line number
    statement();
    end_of_statement();
  }

 private:
  // Once the path is over, the lexer is not moved again and the walk sees
  // the end of the text, where every rule of the grammar comes to its end:
  // the walk unwinds with nothing more recorded.
  void end_path() { over_ = true; }
  int tok() const { return over_ ? TOKENIZER_ENDOFINPUT : tokenizer_token(); }
  std::size_t at() const { return c_.offset_of(tokenizer_position()); }
  std::string found() const { return describe(c_.text_, at(), tok()); }
  std::string previous() const { return quoted(token_text(c_.text_, prev_at_, prev_)); }

  void next() {
    if (over_) return;
    before_prev_ = prev_;
    prev_ = tok();
    prev_at_ = at();
    prev_value_ = tokenizer_num();
    ++consumed_;
    tokenizer_next();
  }

  void note(Severity severity, std::size_t offset, int code, const std::string& message) {
    if (!over_) c_.add(severity, offset, code, line_.run_line, Checker::about(line_), message);
  }
  // The first error ends the path: it is where a run records it.
  void error(int code, const std::string& message) { error_at(at(), code, message); }
  void error_at(std::size_t offset, int code, const std::string& message) {
    note(Severity::error, offset, code, message);
    end_path();
  }

  void accept(int token, const std::string& wanted) {
    if (tok() == token) {
      next();
      return;
    }
    error(TESSEL_UNEXPECTED_TOKEN, "expected " + wanted + ", found " + found());
  }

  // The line feed that closes a statement.
  void line_end(const std::string& after_what) {
    if (tok() == TOKENIZER_CR) {
      next();
      return;
    }
    if (tok() == TOKENIZER_ENDOFINPUT)
      error(TESSEL_UNEXPECTED_TOKEN,
            "the text ends with no line feed after the last line, which a run needs here");
    if (is_comparison(tok()))
      error(TESSEL_UNEXPECTED_TOKEN, found() + " is a comparison, which " + after_what +
                                         " does not take: comparisons stand only in IF");
    error(TESSEL_UNEXPECTED_TOKEN, "expected the line's end after " + after_what + ", found " + found());
  }

  // One level of nesting, as the interpreter counts it.
  class Level {
   public:
    explicit Level(Walk& w) : w_(w) {
      // A run records TESSEL_OVERFLOW and passes over the rest of the line.
      if (w_.nesting_ >= TESSEL_MAX_NESTING) {
        w_.note(Severity::warning, w_.at(), 0,
                "nested deeper than " + std::to_string(TESSEL_MAX_NESTING) +
                    " levels (parentheses, ABS, RIGHT$ and IF counted together): a run records "
                    "TESSEL_OVERFLOW here");
        w_.end_path();
      }
      ++w_.nesting_;
    }
    ~Level() { --w_.nesting_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    Walk& w_;
  };

  bool branch() {
    if (over_) return false;
    if (taken_ == choices_.size()) choices_.push_back(true);
    return choices_[taken_++];
  }

  // ---- Numeric expressions

  // factor -> ['-'] operand
  void factor() {
    if (tok() == TOKENIZER_MINUS) next();
    switch (tok()) {
      case TOKENIZER_VARIABLE:
      case TOKENIZER_NUMBER:
      case TOKENIZER_HEXNUM: next(); return;
      case TOKENIZER_LEFTPAREN: {
        const Level level(*this);
        next();
        expr();
        accept(TOKENIZER_RIGHTPAREN, "\")\" to close the \"(\"");
        return;
      }
      case TOKENIZER_ABS: {
        const Level level(*this);
        next();
        accept(TOKENIZER_LEFTPAREN, "\"(\" after \"abs\"");
        expr();
        accept(TOKENIZER_RIGHTPAREN, "\")\" to close \"abs(\"");
        return;
      }
      default: break;
    }
    if (is_comparison(prev_) && is_comparison(tok()) && prev_at_ + 1 == at())
      error(TESSEL_UNEXPECTED_TOKEN,
            "there is no " +
                quoted(token_text(c_.text_, prev_at_, prev_) + token_text(c_.text_, at(), tok())) +
                ": compare with \"<\", \">\" or \"=\" alone");
    std::string message =
        "expected a number, a variable, \"(\" or \"abs\" after " + previous() + ", found " + found();
    if (tokenizer_is_expr() == 2) message += ": strings and numbers do not mix";
    error(TESSEL_UNEXPECTED_TOKEN, message);
  }

  // expr -> term { ('+' | '-' | '&' | '|' | '^') term }
  // term -> factor { ('*' | '/' | '%') factor }
  void expr() {
    for (;;) {
      factor();
      if (!is_operator(tok())) return;
      next();
    }
  }

  // relation -> expr { ('<' | '>' | '=') expr }
  void relation() {
    expr();
    while (is_comparison(tok())) {
      next();
      expr();
    }
  }

  // ---- String expressions

  // strpart -> string | stringvar | rightstr
  void strpart() {
    switch (tok()) {
      case TOKENIZER_STRINGVAR:
      case TOKENIZER_STRING: next(); return;
      case TOKENIZER_RIGHTSTR: rightstr(); return;
      default: break;
    }
    std::string message = prev_ == TOKENIZER_PLUS ? "expected a string after \"+\", found " + found()
                                                  : "expected a string, found " + found();
    if (tokenizer_is_expr() == 1) message += ": strings and numbers do not mix";
    error(TESSEL_UNEXPECTED_TOKEN, message);
  }

  // strexpr -> strpart { '+' strpart }
  void strexpr() {
    strpart();
    while (tok() == TOKENIZER_PLUS) {
      next();
      strpart();
    }
  }

  // strrelation -> strexpr { ('<' | '>' | '=') strexpr }
  void strrelation() {
    strexpr();
    while (is_comparison(tok())) {
      next();
      strexpr();
    }
  }

  // rightstr -> RIGHT$ '(' strexpr ',' expr ')'
  void rightstr() {
    const Level level(*this);
    next();
    accept(TOKENIZER_LEFTPAREN, "\"(\" after \"right$\"");
    strexpr();
    accept(TOKENIZER_COMMA, "\",\" and a count after right$'s string");
    const std::size_t count_at = at();
    const int consumed = consumed_;
    expr();
    const int count_tokens = consumed_ - consumed;
    if (prev_ == TOKENIZER_NUMBER &&
        ((count_tokens == 1 && prev_value_ == 0) || (count_tokens == 2 && before_prev_ == TOKENIZER_MINUS)))
      note(Severity::warning, count_at, 0,
           "RIGHT$ takes a count of 1 or more: a run records TESSEL_INVALID_DATA here");
    accept(TOKENIZER_RIGHTPAREN, "\")\" to close \"right$(\"");
  }

  // ---- Statements

  void statement() {
    switch (tok()) {
      case TOKENIZER_LET:
        next();
        let();
        return;
      case TOKENIZER_VARIABLE:
      case TOKENIZER_STRINGVAR: let(); return;
      case TOKENIZER_PRINT: print(); return;
      case TOKENIZER_IF: if_statement(); return;
      case TOKENIZER_FOR: for_statement(); return;
      case TOKENIZER_NEXT: next_statement(); return;
      case TOKENIZER_GOTO: goto_statement(); return;
      case TOKENIZER_GOSUB: gosub_statement(); return;
      case TOKENIZER_RETURN:  // a jump, or with no GOSUB held the run's own error
      case TOKENIZER_END:
        next();
        end_path();
        return;
      case TOKENIZER_REM:
        tokenizer_skipline();
        line_end("the comment");
        return;
      default: no_statement();
    }
  }

  void no_statement() {
    const int t = tok();
    if (at_line_end(t)) {
      if (prev_ == TOKENIZER_THEN || prev_ == TOKENIZER_ELSE)
        error(TESSEL_INVALID_KEYWORD, "nothing after " + previous() + ": a statement must follow it");
      if (prev_ == TOKENIZER_LINENUM)
        error(TESSEL_INVALID_KEYWORD, "a line number with no statement after it");
      error(TESSEL_INVALID_KEYWORD, "nothing after the condition: a statement must follow it");
    }
    if (t == TOKENIZER_NUMBER && prev_ == TOKENIZER_THEN)
      error(TESSEL_INVALID_KEYWORD, quoted("then " + token_text(c_.text_, at(), t)) +
                                        " jumps nowhere: write " +
                                        quoted("then goto " + token_text(c_.text_, at(), t)));
    if (t == TOKENIZER_ERROR)
      error(TESSEL_INVALID_KEYWORD, "a spot that begins no token, where a statement must");
    error(TESSEL_INVALID_KEYWORD, found() + " begins no statement");
  }

  // let -> variable '=' expr | stringvar '=' strexpr
  void let() {
    if (tok() == TOKENIZER_VARIABLE) {
      next();
      accept(TOKENIZER_EQ, "\"=\" after the variable " + token_text(c_.text_, prev_at_, prev_));
      expr();
    } else if (tok() == TOKENIZER_STRINGVAR) {
      next();
      accept(TOKENIZER_EQ, "\"=\" after the variable " + token_text(c_.text_, prev_at_, prev_));
      strexpr();
    } else {
      error(TESSEL_UNEXPECTED_TOKEN, "expected a variable after \"let\", found " + found());
    }
    if (tok() != TOKENIZER_ELSE) line_end("an assignment");
  }

  // print -> PRINT { string | expr | strexpr | ',' | ';' }
  void print() {
    next();
    int last = 0;
    do {
      const int t = tok();
      if (t == TOKENIZER_STRING) {
        next();
      } else if (tokenizer_is_expr() == 1 || t == TOKENIZER_LEFTPAREN) {
        expr();
      } else if (tokenizer_is_expr() == 2) {
        strexpr();
      } else if (t == TOKENIZER_COMMA || t == TOKENIZER_SEMICOLON) {
        next();
      } else {
        break;
      }
      last = t;
    } while (!at_line_end(tok()));
    if (tok() == TOKENIZER_ELSE) return;
    // PRINT takes what stands after its items for the line's end.
    if (!at_line_end(tok())) {
      std::string message;
      if (is_comparison(tok()))
        message = found() + " is a comparison, which PRINT does not take: comparisons stand only in IF";
      else if (tok() == TOKENIZER_PLUS && last == TOKENIZER_STRING)
        message = "PRINT joins no literal with \"+\": write \";\" between the items";
      else
        message = "expected \";\", \",\" or the line's end after PRINT's items, found " + found();
      suspect_at_ = at();
      suspect_ = message;
    }
    next();
  }

  // if -> IF (relation | strrelation) [THEN] statement [ELSE statement]
  void if_statement() {
    const Level level(*this);
    next();
    if (tokenizer_is_expr() == 1 || tok() == TOKENIZER_LEFTPAREN)
      relation();
    else if (tokenizer_is_expr() == 2)
      strrelation();
    else
      error(TESSEL_UNEXPECTED_TOKEN, "expected a condition after \"if\", found " + found());
    if (tok() == TOKENIZER_THEN) next();
    if (branch()) {
      statement();
      if (tok() == TOKENIZER_ELSE) skipelse();
      return;
    }
    pass_token();
    while (tok() != TOKENIZER_ELSE && !at_line_end(tok())) pass_token();
    if (tok() == TOKENIZER_ELSE) {
      next();
      statement();
    } else if (tok() == TOKENIZER_CR) {
      next();
    }
  }

  void pass_token() {
    if (tok() == TOKENIZER_REM || tok() == TOKENIZER_ERROR)
      tokenizer_skipline();
    else
      next();
  }

  void skipelse() {
    pass_token();
    while (!at_line_end(tok())) pass_token();
    if (tok() == TOKENIZER_CR) next();
  }

  // for -> FOR variable '=' expr TO expr [STEP expr] (CR | ELSE ...)
  void for_statement() {
    next();
    accept(TOKENIZER_VARIABLE, "a variable after \"for\"");
    accept(TOKENIZER_EQ, "\"=\" after the loop variable");
    expr();
    accept(TOKENIZER_TO, "\"to\" after the start value");
    expr();
    if (tok() == TOKENIZER_ELSE) {
      skipelse();
    } else if (tok() == TOKENIZER_STEP) {
      next();
      expr();
      if (tok() == TOKENIZER_ELSE)
        skipelse();
      else
        line_end("the step");
    } else {
      line_end("the end value (or \"step\")");
    }
  }

  // next -> NEXT variable CR; a loop that goes on jumps, which ends the path
  // without an error, so only the path that leaves the loop is followed.
  void next_statement() {
    next();
    accept(TOKENIZER_VARIABLE, "the loop's variable after \"next\"");
    line_end("NEXT's variable");
  }

  // goto -> GOTO number
  void goto_statement() {
    next();
    if (tok() != TOKENIZER_NUMBER) {
      const int target = tokenizer_num();
      std::string what = tok() == TOKENIZER_VARIABLE ? "a variable"
                         : tok() == TOKENIZER_HEXNUM ? "a hexadecimal number"
                         : at_line_end(tok())        ? "nothing"
                                                     : found();
      note(Severity::warning, at(), 0,
           "GOTO takes a line number, not " + what + ": a run reads it as line " + std::to_string(target));
    }
    end_path();
  }

  // gosub -> GOSUB number (CR | ELSE ...)
  void gosub_statement() {
    next();
    if (tok() != TOKENIZER_NUMBER)
      error(TESSEL_UNEXPECTED_TOKEN, "GOSUB takes a line number, found " + found());
    next();
    if (tok() == TOKENIZER_ELSE)
      skipelse();
    else
      line_end("GOSUB's line number");
    end_path();
  }

  // Where the statement leaves the lexer the next line runs: it must be a
  // line start. After a line feed it is one whatever stands there (a line
  // without a number is that line's own error).
  void end_of_statement() {
    if (over_) return;
    const bool at_next_line =
        prev_ == TOKENIZER_CR || tok() == TOKENIZER_LINENUM || tok() == TOKENIZER_ENDOFINPUT;
    if (!suspect_.empty()) {
      if (at_next_line) {
        note(Severity::warning, suspect_at_, 0, suspect_ + " (it runs only because of what follows)");
        return;
      }
      error_at(suspect_at_, TESSEL_UNEXPECTED_TOKEN, suspect_);
    }
    if (at_next_line) return;
    if (tok() == TOKENIZER_ELSE)
      error(TESSEL_UNEXPECTED_TOKEN,
            "\"else\" where the line should end: an ELSE belongs to the first IF before it");
    error(TESSEL_UNEXPECTED_TOKEN, "expected the line's end, found " + found());
  }

  Checker& c_;
  const Line& line_;
  std::vector<bool>& choices_;
  std::size_t taken_ = 0;
  int nesting_ = 0;
  int prev_ = -1;  // the token last passed over, and where it stood
  std::size_t prev_at_ = 0;
  int prev_value_ = 0;
  int before_prev_ = -1;
  int consumed_ = 0;     // tokens passed over
  std::string suspect_;  // what PRINT took for the line's end, when it was not one
  std::size_t suspect_at_ = 0;
  bool over_ = false;  // the path has ended
};

void Checker::check_line(const Line& line) {
  if (line.unreadable) return;
  if (line.number < 0) {
    const std::string what = line.first_token == TOKENIZER_CR
                                 ? "an empty line, where a run stops: every line begins with its number"
                                 : "a line without a line number, where a run stops";
    add(Severity::error, line.start, TESSEL_UNEXPECTED_TOKEN, line.run_line, about(line), what);
    return;
  }
  // Every choice at every IF: the choices of the last path, the last true
  // one turned false.
  std::vector<bool> choices;
  for (int paths = 0; paths < 4096; ++paths) {
    Walk walk(*this, line, choices);
    walk.run();
    choices.resize(walk.choices_taken());
    while (!choices.empty() && !choices.back()) choices.pop_back();
    if (choices.empty()) return;
    choices.back() = false;
  }
}

// What runs but is surely not meant.
void Checker::warn_about_the_program() {
  struct Use {
    int token;
    int variable;
    std::size_t at;
  };
  std::vector<Use> loops;  // FOR and NEXT with their variables
  std::vector<std::size_t> returns;
  bool has_gosub = false;
  tokenizer_init(start_);
  for (;;) {
    const int t = tokenizer_token();
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) break;
    const std::size_t at = offset_of(tokenizer_position());
    if (t == TOKENIZER_STRING) {
      const std::string literal = token_text(text_, at, t);
      const Line* line = line_at(at);
      const std::size_t length = literal.size() - 2;
      if (length > static_cast<std::size_t>(TESSEL_STRING_MAX))
        add(Severity::warning, at, 0, 0, line ? about(*line) : "",
            "a literal of " + std::to_string(length) + " characters: a run cuts it to " +
                std::to_string(TESSEL_STRING_MAX));
      if (literal.find('\n') != std::string::npos)
        add(Severity::warning, at, 0, 0, line ? about(*line) : "",
            "this literal runs on over the line's end to row " +
                std::to_string(row_of(at + literal.size() - 1)) + ": is a closing quote missing?");
    }
    if (t == TOKENIZER_GOSUB) has_gosub = true;
    if (t == TOKENIZER_RETURN) returns.push_back(at);
    if (t == TOKENIZER_REM) {
      tokenizer_skipline();
      continue;
    }
    tokenizer_next();
    if ((t == TOKENIZER_FOR || t == TOKENIZER_NEXT) && tokenizer_token() == TOKENIZER_VARIABLE)
      loops.push_back({t, tokenizer_variable_num(), offset_of(tokenizer_position())});
  }
  for (const Use& u : loops) {
    const Line* line = line_at(u.at);
    if (line == nullptr || line->unreadable) continue;
    const std::string v(1, static_cast<char>('a' + u.variable));
    bool paired = false;
    for (const Use& other : loops) {
      if (other.variable != u.variable || other.token == u.token) continue;
      if (u.token == TOKENIZER_NEXT ? other.at < u.at : other.at > u.at) paired = true;
    }
    if (paired) continue;
    if (u.token == TOKENIZER_NEXT)
      add(Severity::warning, u.at, 0, 0, about(*line), "NEXT " + v + ", but no FOR before it sets " + v);
    else
      add(Severity::warning, u.at, 0, 0, about(*line), "FOR " + v + " with no NEXT " + v + " after it");
  }
  if (!has_gosub) {
    for (const std::size_t at : returns) {
      const Line* line = line_at(at);
      add(Severity::warning, at, 0, 0, line ? about(*line) : "",
          "RETURN in a program without GOSUB: a run records TESSEL_UNEXPECTED_TOKEN here");
    }
  }

  // Line numbers in order, each once; a jump goes to the first line that
  // carries its number.
  std::set<int> targets;
  for (const JumpReference& j : jumps_)
    if (j.target_token == TOKENIZER_NUMBER) targets.insert(j.value);
  const Line* before = nullptr;
  for (const Line& line : lines_) {
    if (line.number < 0) continue;
    if (before != nullptr && line.number <= before->number) {
      const std::vector<const Line*> same = lines_numbered(line.number);
      if (same.size() > 1 && same[0] != &line) {
        if (!in_table(line.number))
          add(Severity::warning, line.start, 0, 0, about(line),
              "the line number again (also row " + std::to_string(row_of(same[0]->start)) +
                  "): a jump goes to the first");
      } else if (same.size() == 1) {
        add(Severity::warning, line.start, 0, 0, about(line),
            "comes after line " + std::to_string(before->number) + ": line numbers out of order");
      }
    }
    if (before == nullptr || line.number > before->number) before = &line;
  }

  // A line after END, GOTO or RETURN runs only when a jump reaches it. Only
  // the first of a run of lines that nothing reaches is named.
  bool reached = true;
  bool named = false;
  for (const Line& line : lines_) {
    if (line.number < 0) continue;
    if (targets.count(line.number) != 0) reached = true;
    if (!reached && !named)
      add(Severity::warning, line.start, 0, 0, about(line),
          "no jump reaches this line, and the line before it never goes on to it");
    named = !reached;
    tokenizer_init(at_offset(line.start));
    tokenizer_next();
    const int t = tokenizer_token();
    if (reached && (t == TOKENIZER_END || t == TOKENIZER_GOTO || t == TOKENIZER_RETURN)) {
      reached = false;
      named = false;
    }
  }
}

}  // namespace

std::vector<Diagnostic> check_program(const std::string& text) { return Checker(text).run(); }

int check_status(const std::vector<Diagnostic>& diagnostics) {
  int first = 0;
  for (const Diagnostic& d : diagnostics) {
    if (d.severity != Severity::error) continue;
    if (d.code == TESSEL_PREPARSE_ERR) return TESSEL_PREPARSE_ERR;
    if (first == 0) first = d.code;
  }
  return first;
}

std::size_t count_of(const std::vector<Diagnostic>& diagnostics, Severity severity) {
  return static_cast<std::size_t>(
      std::count_if(diagnostics.begin(), diagnostics.end(),
                    [severity](const Diagnostic& d) { return d.severity == severity; }));
}

std::string format_diagnostic(const std::string& file, const std::string& text, const Diagnostic& d) {
  const std::size_t offset = std::min(d.offset, text.size());
  const std::size_t row_start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
  std::size_t row_end = text.find('\n', offset);
  if (row_end == std::string::npos) row_end = text.size();
  int row = 1;
  for (std::size_t i = 0; i < row_start; ++i)
    if (text[i] == '\n') ++row;
  int column = 1;
  for (std::size_t i = row_start; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  const std::string shown_before = report_escaped(text.substr(row_start, offset - row_start));
  std::string s = file + ":" + std::to_string(row) + ":" + std::to_string(column) + ": " +
                  (d.severity == Severity::error ? "error: " : "warning: ") + d.message + "\n";
  s += "  " + report_escaped(text.substr(row_start, row_end - row_start)) + "\n";
  s += "  " + std::string(shown_before.size(), ' ') + "^\n";
  return s;
}

}  // namespace tessel_tools
