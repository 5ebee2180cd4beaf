#include "walk.h"

#include <string>
#include <vector>

#include "program_loader.h"
#include "tessel.h"
#include "tokenizer.h"
#include "wording.h"

namespace tessel_tools::check {

namespace {

// Reads a line as tessel_run executes it, making the same lexer calls in the
// same order, for one choice at each IF (true or false). The path ends at
// the first error it records, at a jump and at END; else where the statement
// leaves the lexer must be the next line's start.
class Walk {
 public:
  Walk(const ProgramModel& model, Findings& findings, const Line& line, std::vector<bool>& choices)
      : m_(model), findings_(findings), line_(line), choices_(choices) {}

  std::size_t choices_taken() const { return taken_; }
  // Whether the path ended at an error a run records there.
  bool errored() const { return errored_; }
  // The first failure the path meets that a run records whatever the values
  // (TESSEL_INVALID_DATA of a literal count, TESSEL_OVERFLOW of the nesting
  // bound), or code 0 when it meets none. Such a failure is the line's error
  // when every path through it meets one, else a warning.
  const CertainFailure& certain() const { return certain_; }

  void run() {
    tokenizer_init(m_.at_offset(line_.start));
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
  std::size_t at() const { return m_.offset_of(tokenizer_position()); }
  std::string found() const { return describe(m_.text(), at(), tok()); }
  std::string previous() const { return quoted(token_text(m_.text(), prev_at_, prev_)); }

  void next() {
    if (over_) return;
    before_prev_ = prev_;
    prev_ = tok();
    prev_at_ = at();
    prev_value_ = tokenizer_num();
    ++consumed_;
    tokenizer_next();
  }

  // A "did you mean" in the message is mended by the keyword it names.
  void note(Severity severity, std::size_t offset, int code, const std::string& message,
            std::vector<FixIt> fixes = {}) {
    if (over_) return;
    if (fixes.empty()) fixes = meant_keyword_fixes(m_.text(), offset, message);
    findings_.add(severity, offset, code, line_.run_line, ProgramModel::about(line_), message, {},
                  std::move(fixes));
    if (severity == Severity::error) errored_ = true;
  }
  void warn(WarningName kind, std::size_t offset, const std::string& message, std::vector<FixIt> fixes = {}) {
    if (!over_)
      findings_.warn(kind, offset, line_.run_line, ProgramModel::about(line_), message, {}, std::move(fixes));
  }
  // name: the warning's kind where only some paths meet it.
  void certain_failure(WarningName kind, std::size_t offset, int code, const std::string& message) {
    if (!over_ && certain_.code == 0) certain_ = {offset, code, message, kind};
  }
  // What follows a statement after which a run reads nothing of its line:
  // a warning unless it is the ELSE of an IF the statement stands in.
  void ignored_after(const std::string& what) {
    if (over_ || at_line_end(tok()) || (tok() == TOKENIZER_ELSE && branch_depth_ > 0)) return;
    const std::string& text = m_.text();
    std::size_t end = text.find('\n', at());
    if (end == std::string::npos) end = text.size();
    warn("ignored-text", at(),
         quoted(report_escaped(text.substr(at(), end - at()))) + " after " + what +
             " is never read: a run ignores the rest of the line");
  }
  // The first error ends the path: it is where a run records it.
  void error(int code, const std::string& message, std::vector<FixIt> fixes = {}) {
    error_at(at(), code, message, std::move(fixes));
  }
  void error_at(std::size_t offset, int code, const std::string& message, std::vector<FixIt> fixes = {}) {
    note(Severity::error, offset, code, message, std::move(fixes));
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
    if (tok() == TOKENIZER_RIGHTPAREN)
      error(TESSEL_UNEXPECTED_TOKEN, "an unmatched \")\": no \"(\" before it is open");
    error(TESSEL_UNEXPECTED_TOKEN, "expected the line's end after " + after_what + ", found " + found());
  }

  // One level of nesting, as the interpreter counts it.
  class Level {
   public:
    explicit Level(Walk& w) : w_(w) {
      // A run records TESSEL_OVERFLOW and passes over the rest of the line.
      if (w_.nesting_ >= TESSEL_MAX_NESTING) {
        w_.certain_failure("nesting", w_.at(), TESSEL_OVERFLOW,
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
        if (is_comparison(tok()))
          error(TESSEL_UNEXPECTED_TOKEN, found() +
                                             " inside parentheses: a comparison cannot stand in them (write "
                                             "\"if 1 < 2 then\", not \"if (1 < 2) then\")");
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
                quoted(token_text(m_.text(), prev_at_, prev_) + token_text(m_.text(), at(), tok())) +
                ": compare with \"<\", \">\" or \"=\" alone");
    std::string message =
        "expected a number, a variable, \"(\" or \"abs\" after " + previous() + ", found " + found();
    if (tokenizer_is_expr() == 2 && word_at(m_.text(), at()).empty())
      message += ": strings and numbers do not mix";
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
    if (tokenizer_is_expr() == 1 && word_at(m_.text(), at()).empty())
      message += ": strings and numbers do not mix";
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
    const std::size_t condition_at = at();
    strexpr();
    int comparisons = 0;
    while (is_comparison(tok())) {
      if (++comparisons == 2)
        warn("chained-string-comparison", at(),
             "a chained string comparison: each compares the first string, and the condition holds when any "
             "does (an OR)");
      next();
      strexpr();
    }
    if (comparisons == 0)
      warn("string-condition", condition_at,
           "a string alone is no condition: the IF is always false (compare it, as in if a$ = \"x\")");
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
      certain_failure("right-count", count_at, TESSEL_INVALID_DATA,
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
      case TOKENIZER_RETURN:
        // A jump; with no GOSUB in the whole program, a run can hold none.
        if (!m_.has_gosub())
          error(TESSEL_UNEXPECTED_TOKEN, "RETURN in a program without GOSUB: there is nothing to return to");
        next();
        ignored_after("RETURN");
        end_path();
        return;
      case TOKENIZER_END:
        next();
        ignored_after("END");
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
      error(TESSEL_INVALID_KEYWORD,
            quoted("then " + token_text(m_.text(), at(), t)) + " jumps nowhere: write " +
                quoted("then goto " + token_text(m_.text(), at(), t)),
            {{at(), 0, m_.text()[at() - 1] == ' ' ? "goto " : " goto "}});
    if (t == TOKENIZER_ERROR)
      error(TESSEL_INVALID_KEYWORD, "a spot that begins no token, where a statement must");
    error(TESSEL_INVALID_KEYWORD, found() + " begins no statement");
  }

  // let -> variable '=' expr | stringvar '=' strexpr
  void let() {
    // A word where a statement stands: "input a", "while a", "prnt 1".
    if (tok() == TOKENIZER_VARIABLE || tok() == TOKENIZER_STRINGVAR) {
      const std::string word = word_at(m_.text(), at());
      if (!word.empty() && prev_ != TOKENIZER_LET && m_.text().compare(at(), word.size(), word) == 0) {
        error(TESSEL_UNEXPECTED_TOKEN, "no statement begins " + describe_word(word));
        return;
      }
    }
    if (tok() == TOKENIZER_VARIABLE) {
      next();
      accept(TOKENIZER_EQ, "\"=\" after the variable " + token_text(m_.text(), prev_at_, prev_));
      expr();
    } else if (tok() == TOKENIZER_STRINGVAR) {
      next();
      accept(TOKENIZER_EQ, "\"=\" after the variable " + token_text(m_.text(), prev_at_, prev_));
      strexpr();
    } else {
      error(TESSEL_UNEXPECTED_TOKEN, "expected a variable after \"let\", found " + found());
    }
    if (tok() != TOKENIZER_ELSE) line_end("an assignment");
  }

  // print -> PRINT { string | expr | strexpr | ',' | ';' }
  void print() {
    // PRINT written into a word: "printer" reads as PRINT e r.
    std::string word = word_at(m_.text(), at());
    if (word.size() <= std::string(tokenizer_spelling(TOKENIZER_PRINT)).size()) word.clear();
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
      suspect_ = word.empty() ? message : describe_word(word) + ": " + message;
      if (word.empty() && tok() == TOKENIZER_PLUS && last == TOKENIZER_STRING)
        suspect_fixes_ = {{at(), 1, ";"}};
    }
    next();
  }

  // if -> IF (relation | strrelation) [THEN] statement [ELSE statement]
  void if_statement() {
    seen_if_ = true;
    const Level level(*this);
    next();
    if (tokenizer_is_expr() == 1 || tok() == TOKENIZER_LEFTPAREN)
      relation();
    else if (tokenizer_is_expr() == 2)
      strrelation();
    else
      error(TESSEL_UNEXPECTED_TOKEN, "expected a condition after \"if\", found " + found());
    if (tok() == TOKENIZER_THEN) next();
    ++branch_depth_;
    if (branch()) {
      statement();
      if (tok() == TOKENIZER_ELSE) skipelse();
      --branch_depth_;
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
    --branch_depth_;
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
      warn("computed-goto", at(),
           "GOTO takes a line number, not " + what + ": a run reads it as line " + std::to_string(target));
    } else {
      const std::string target = token_text(m_.text(), at(), tok());
      next();
      ignored_after("GOTO " + target);
    }
    end_path();
  }

  // gosub -> GOSUB number (CR | ELSE ...)
  void gosub_statement() {
    next();
    if (tok() != TOKENIZER_NUMBER)
      error(TESSEL_UNEXPECTED_TOKEN, "GOSUB takes a line number, found " + found());
    const int target = tokenizer_num();
    const std::size_t target_at = at();
    next();
    if (tok() == TOKENIZER_ELSE) {
      if (branch_depth_ == 0)
        warn("else-after-gosub", at(),
             "\"else\" after GOSUB, with no IF on the line: a run never runs what follows it (RETURN comes "
             "back "
             "to the next line)");
      skipelse();
    } else {
      line_end("GOSUB's line number");
    }
    // A line whose own statement calls it again holds more GOSUBs each time
    // until the run can hold no more.
    const std::vector<const Line*> called = m_.lines_numbered(target);
    if (branch_depth_ == 0 && !called.empty() && called[0] == &line_)
      error_at(target_at, TESSEL_OVERFLOW,
               "GOSUB " + std::to_string(target) +
                   " calls its own line again and again: a run records "
                   "TESSEL_OVERFLOW once it holds " +
                   std::to_string(TESSEL_MAX_GOSUBS) + " GOSUBs");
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
        warn("print-line-end", suspect_at_, suspect_ + " (it runs only because of what follows)",
             suspect_fixes_);
        return;
      }
      error_at(suspect_at_, TESSEL_UNEXPECTED_TOKEN, suspect_, suspect_fixes_);
    }
    if (at_next_line) return;
    if (tok() == TOKENIZER_ELSE && !seen_if_)
      error(TESSEL_UNEXPECTED_TOKEN, "\"else\" with no IF on the line: an ELSE belongs to an IF");
    if (tok() == TOKENIZER_ELSE)
      error(TESSEL_UNEXPECTED_TOKEN,
            "\"else\" where the line should end: an ELSE belongs to the first IF before it");
    if (tok() == TOKENIZER_RIGHTPAREN)
      error(TESSEL_UNEXPECTED_TOKEN, "an unmatched \")\": no \"(\" before it is open");
    error(TESSEL_UNEXPECTED_TOKEN, "expected the line's end, found " + found());
  }

  const ProgramModel& m_;
  Findings& findings_;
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
  // The edit that mends it: ";" for a "+" that joins nothing.
  std::vector<FixIt> suspect_fixes_;
  bool over_ = false;  // the path has ended
  bool errored_ = false;
  int branch_depth_ = 0;  // IFs whose THEN or ELSE part the walk is in
  bool seen_if_ = false;  // an IF stood on the line
  CertainFailure certain_{};
};

}  // namespace

void check_line(const ProgramModel& model, Findings& findings, const Line& line) {
  if (line.unreadable) return;
  if (line.number < 0) {
    const std::string what = line.first_token == TOKENIZER_CR
                                 ? "an empty line, where a run stops: every line begins with its number"
                                 : "a line without a line number, where a run stops";
    findings.add(Severity::error, line.start, TESSEL_UNEXPECTED_TOKEN, line.run_line,
                 ProgramModel::about(line), what);
    return;
  }
  // Every choice at every IF: the choices of the last path, the last true
  // one turned false. Past the bound the line's other paths go unchecked.
  std::vector<bool> choices;
  std::vector<CertainFailure> met;
  bool every_path_fails = true;
  const auto report = [&]() {
    // Certain when every path fails; else only a warning, the values decide.
    const bool certain = every_path_fails && !met.empty();
    for (const CertainFailure& f : met) {
      if (certain)
        findings.add(Severity::error, f.offset, f.code, line.run_line, ProgramModel::about(line), f.message);
      else
        findings.warn(*f.kind, f.offset, line.run_line, ProgramModel::about(line), f.message);
    }
  };
  for (int paths = 0; paths < max_paths_per_line; ++paths) {
    Walk walk(model, findings, line, choices);
    walk.run();
    if (walk.certain().code != 0)
      met.push_back(walk.certain());
    else if (!walk.errored())
      every_path_fails = false;
    choices.resize(walk.choices_taken());
    while (!choices.empty() && !choices.back()) choices.pop_back();
    if (choices.empty()) {
      report();
      return;
    }
    choices.back() = false;
  }
  // Past the bound not every path is known.
  every_path_fails = false;
  report();
}

}  // namespace tessel_tools::check
