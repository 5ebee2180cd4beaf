#include "walk.h"

#include <string>
#include <vector>

#include "program_text.h"
#include "tessel.h"
#include "tokenizer.h"
#include "wording.h"

namespace tessel_tools::check {

namespace {

// Reads a line as tessel_run executes it, making the same lexer calls in the
// same order, for one choice at each IF (true or false). Like the
// interpreter, the walk reads on after a fault to the statement's end, each
// fault recorded over the one before (the last stands), and runs no further
// statement; the nesting bound records its fault and ends the line. The path
// ends at a jump and at END; else where the statement leaves the lexer must
// be the next line's start.
class Walk {
 public:
  Walk(const ProgramModel& model, Findings& findings, const Line& line, std::vector<bool>& choices)
      : m_(model), findings_(findings), line_(line), choices_(choices), surely_(model.surely_reached(line)) {}

  std::size_t choices_taken() const { return taken_; }
  // Whether the path meets text that cannot be read as the language.
  bool errored() const { return reported_; }
  // The first run-time certainty the path meets (a literal RIGHT$ count
  // under 1, the nesting bound, RETURN where no GOSUB can be held, a GOSUB of
  // its own line), with the code and the spot of the path's last fault, or
  // code 0 when it meets none. Such a failure is the line's error when every
  // run executes the line and every path through it meets one, else a
  // warning.
  CertainFailure certain() const {
    if (certain_.code == 0) return certain_;
    CertainFailure c = certain_;
    c.code = last_code_;
    c.recorded_at = last_at_;
    c.code_known = code_known_;
    return c;
  }

  void run() {
    tokenizer_init(m_.at_offset(line_.start));
    next();  // the line number
    statement();
    end_of_statement();
    if (reported_)
      findings_.add_recorded(report_at_, last_code_ != 0 ? last_code_ : TESSEL_UNEXPECTED_TOKEN,
                             line_.run_line, ProgramModel::about(line_), report_, std::move(report_related_),
                             last_at_, false, code_known_, line_.start, std::move(report_fixes_));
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
    prev_value_ = prev_ == TOKENIZER_HEXNUM ? tokenizer_hexnum() : tokenizer_num();
    ++consumed_;
    tokenizer_next();
  }

  void warn(WarningName kind, std::size_t offset, const std::string& message, std::vector<FixIt> fixes = {}) {
    if (!over_)
      findings_.warn(kind, offset, line_.run_line, ProgramModel::about(line_), message, {}, std::move(fixes));
  }

  // A fault the run records here: it stands over the faults before it, and
  // the statement reads on. Once the nesting bound has tripped, nothing more
  // is recorded.
  void fault(int code, std::size_t recorded_at) {
    if (over_ || frozen_) return;
    faulted_ = true;
    last_code_ = code;
    last_at_ = recorded_at;
    code_known_ = true;
  }
  // A fault that the values decide (a count of a variable, a string that
  // outgrows its buffer, a stack that is full): the walk goes on as if none
  // were recorded, but the code of a fault before it is no longer known.
  void maybe_fault(int code, std::size_t recorded_at) {
    if (over_ || frozen_) return;
    maybe_seen_ = true;
    if (!faulted_) {
      last_code_ = code;
      last_at_ = recorded_at;
    }
    code_known_ = false;
  }
  // What the path reports: its first text that cannot be read as the
  // language, said where it stands (which need not be where the run
  // records its fault). A "did you mean" in the message is mended by the
  // keyword it names.
  void report(std::size_t offset, const std::string& message, std::vector<RelatedSpot> related = {},
              std::vector<FixIt> fixes = {}) {
    if (over_ || frozen_ || reported_) return;
    reported_ = true;
    report_at_ = offset;
    report_ = message;
    report_related_ = std::move(related);
    report_fixes_ = fixes.empty() ? meant_keyword_fixes(m_.text(), offset, message) : std::move(fixes);
  }
  // name: the warning's kind where only some paths meet it; recorded_at:
  // where the run records the fault.
  void certain_failure(WarningName kind, std::size_t offset, int code, const std::string& message,
                       std::size_t recorded_at, bool statement = false) {
    if (over_ || frozen_) return;
    // A statement's certainty is one no longer where a fault that the values
    // decide may have come before it: a run then executes no statement.
    if (certain_.code == 0)
      certain_ = {offset, code, message, kind, 0, true, unrun_ || (statement && maybe_seen_)};
    fault(code, recorded_at);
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
  // Text that cannot be read as the language, where the run records its
  // fault: the first of a path is reported, and the run reads on.
  void error(int code, const std::string& message, std::vector<RelatedSpot> related = {},
             std::vector<FixIt> fixes = {}) {
    report(at(), message, std::move(related), std::move(fixes));
    fault(code, at());
  }

  void accept(int token, const std::string& wanted, std::vector<RelatedSpot> related = {}) {
    if (tok() == token) {
      next();
      return;
    }
    error(TESSEL_UNEXPECTED_TOKEN, "expected " + wanted + ", found " + found(), std::move(related));
  }
  // The ")" that closes the "(" at open_at, or npos where none was read.
  void close_paren(const std::string& wanted, std::size_t open_at) {
    std::vector<RelatedSpot> related;
    if (open_at != std::string::npos && tok() != TOKENIZER_RIGHTPAREN)
      related.push_back({open_at, "to match this \"(\""});
    accept(TOKENIZER_RIGHTPAREN, wanted, std::move(related));
  }
  // Where the "(" that accept reads next stands, or npos where it is none.
  std::size_t paren_at() const { return tok() == TOKENIZER_LEFTPAREN ? at() : std::string::npos; }

  // Why the line feed that closes a statement is not where the lexer stands.
  std::string no_line_end(const std::string& after_what) const {
    if (tok() == TOKENIZER_ENDOFINPUT)
      return "the text ends with no line feed after the last line, which a run needs here";
    if (is_comparison(tok()))
      return found() + " is a comparison, which " + after_what +
             " does not take: comparisons stand only in IF";
    if (tok() == TOKENIZER_RIGHTPAREN) return "an unmatched \")\": no \"(\" before it is open";
    return "expected the line's end after " + after_what + ", found " + found();
  }

  // The line feed that closes a statement.
  void line_end(const std::string& after_what) {
    if (tok() == TOKENIZER_CR) {
      next();
      return;
    }
    error(TESSEL_UNEXPECTED_TOKEN, no_line_end(after_what));
  }

  // One level of nesting, as the interpreter counts it.
  class Level {
   public:
    explicit Level(Walk& w) : w_(w) {
      // A run records TESSEL_OVERFLOW, which then stands, and passes over
      // the rest of the line.
      if (w_.nesting_ >= TESSEL_MAX_NESTING) {
        w_.certain_failure("nesting", w_.at(), TESSEL_OVERFLOW,
                           "nested deeper than " + std::to_string(TESSEL_MAX_NESTING) +
                               " levels (parentheses, ABS, RIGHT$ and IF counted together): a run records "
                               "TESSEL_OVERFLOW here",
                           w_.at());
        w_.frozen_ = true;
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
        const std::size_t open_at = at();
        next();
        expr();
        if (is_comparison(tok()))
          error(TESSEL_UNEXPECTED_TOKEN,
                found() +
                    " inside parentheses: a comparison cannot stand in them (write "
                    "\"if 1 < 2 then\", not \"if (1 < 2) then\")",
                {{open_at, "to match this \"(\""}});
        close_paren("\")\" to close the \"(\"", open_at);
        return;
      }
      case TOKENIZER_ABS: {
        const Level level(*this);
        next();
        const std::size_t open_at = paren_at();
        accept(TOKENIZER_LEFTPAREN, "\"(\" after \"abs\"");
        expr();
        close_paren("\")\" to close \"abs(\"", open_at);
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
      const bool before = faulted_;
      strpart();
      // The part is dropped, and TESSEL_OVERFLOW recorded, where the two
      // outgrow a string.
      if (faulted_ == before) maybe_fault(TESSEL_OVERFLOW, at());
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
    const std::size_t open_at = paren_at();
    accept(TOKENIZER_LEFTPAREN, "\"(\" after \"right$\"");
    strexpr();
    accept(TOKENIZER_COMMA, "\",\" and a count after right$'s string");
    const std::size_t count_at = at();
    const int consumed = consumed_;
    expr();
    // The count's value where the text alone gives it: a number, a negated
    // one, or nothing read (a missing operand stands for 0).
    const int count_tokens = consumed_ - consumed;
    const bool literal = prev_ == TOKENIZER_NUMBER || prev_ == TOKENIZER_HEXNUM;
    const bool under_1 =
        count_tokens == 0 || (literal && ((count_tokens == 1 && prev_value_ == 0) ||
                                          (count_tokens == 2 && before_prev_ == TOKENIZER_MINUS)));
    if (under_1)
      certain_failure("right-count", count_at, TESSEL_INVALID_DATA,
                      "RIGHT$ takes a count of 1 or more: a run records TESSEL_INVALID_DATA here", at());
    else if (count_tokens != 1 || !literal)
      maybe_fault(TESSEL_INVALID_DATA, at());
    close_paren("\")\" to close \"right$(\"", open_at);
  }

  // ---- Statements

  void statement() {
    // After a fault a run executes no statement.
    if (faulted_) return;
    if (maybe_seen_) unrun_ = true;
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
      case TOKENIZER_RETURN: return_statement(); return;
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

  // A jump; with no GOSUB in the whole program, or before any GOSUB has run,
  // a run holds none.
  void return_statement() {
    const std::size_t keyword_at = at();
    next();
    ignored_after("RETURN");
    if (!m_.has_gosub())
      certain_failure("return-without-gosub", keyword_at, TESSEL_UNEXPECTED_TOKEN,
                      "RETURN in a program without GOSUB: there is nothing to return to", at(), true);
    else if (surely_)
      certain_failure("return-without-gosub", keyword_at, TESSEL_UNEXPECTED_TOKEN,
                      "RETURN before any GOSUB has run: there is nothing to return to", at(), true);
    else
      maybe_fault(TESSEL_UNEXPECTED_TOKEN, at());
    end_path();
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
            {}, {{at(), 0, m_.text()[at() - 1] == ' ' ? "goto " : " goto "}});
    if (t == TOKENIZER_ERROR)
      error(TESSEL_INVALID_KEYWORD, "a spot that begins no token, where a statement must");
    error(TESSEL_INVALID_KEYWORD, found() + " begins no statement");
  }

  // let -> variable '=' expr | stringvar '=' strexpr
  void let() {
    // A word where a statement stands: "input a", "while a", "prnt 1".
    if (tok() == TOKENIZER_VARIABLE || tok() == TOKENIZER_STRINGVAR) {
      const std::string word = word_at(m_.text(), at());
      // The run reads on, the word as variables, and records its fault after them.
      if (!word.empty() && prev_ != TOKENIZER_LET && m_.text().compare(at(), word.size(), word) == 0)
        report(at(), "no statement begins " + describe_word(word));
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
    if (!at_line_end(tok()) && !faulted_) {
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
    // The run stores the start value in the variable that the letter here
    // names: with no letter, in none, which records TESSEL_INVALID_DATA.
    const int variable = tokenizer_variable_num();
    accept(TOKENIZER_VARIABLE, "a variable after \"for\"");
    accept(TOKENIZER_EQ, "\"=\" after the loop variable");
    expr();
    if (variable < 0 || variable >= TESSEL_VARIABLES) fault(TESSEL_INVALID_DATA, at());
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
    maybe_fault(TESSEL_OVERFLOW, at());  // a fifth loop held at once
  }

  // next -> NEXT variable CR; a loop that goes on jumps, which ends the path
  // without an error, so only the path that leaves the loop is followed. A
  // loop that goes on reads nothing after the variable: what stands there
  // is read only where the loop ends (or where no loop of the variable is
  // held), which the values decide. In a THEN, NEXT before ELSE is a form
  // of the language; a run that ends the loop there records its fault at
  // the ELSE.
  void next_statement() {
    next();
    accept(TOKENIZER_VARIABLE, "the loop's variable after \"next\"");
    if (tok() == TOKENIZER_CR) {
      next();
      return;
    }
    if (faulted_) {
      fault(TESSEL_UNEXPECTED_TOKEN, at());
      end_path();
      return;
    }
    if (tok() == TOKENIZER_ELSE && branch_depth_ > 0)
      warn("next-before-else", at(),
           "NEXT before ELSE: where this NEXT ends its loop, a run reads the ELSE as the line's end and "
           "records TESSEL_UNEXPECTED_TOKEN");
    else
      report(at(), no_line_end("NEXT's variable"));
    maybe_fault(TESSEL_UNEXPECTED_TOKEN, at());
    end_path();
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
    const int target = tokenizer_num();
    const std::size_t target_at = at();
    if (tok() == TOKENIZER_NUMBER)
      next();
    else
      error(TESSEL_UNEXPECTED_TOKEN, "GOSUB takes a line number, found " + found());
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
    // until the run can hold no more: in an IF too, whose condition reads
    // the same values each time.
    const std::vector<const Line*> called = m_.lines_numbered(target);
    if (!faulted_ && !called.empty() && called[0] == &line_)
      certain_failure("gosub-recursion", target_at, TESSEL_OVERFLOW,
                      "GOSUB " + std::to_string(target) +
                          " calls its own line again and again: a run records "
                          "TESSEL_OVERFLOW once it holds " +
                          std::to_string(TESSEL_MAX_GOSUBS) + " GOSUBs",
                      at(), true);
    else
      maybe_fault(TESSEL_OVERFLOW, at());  // an eleventh GOSUB held at once
    end_path();
  }

  // Where the statement leaves the lexer the next line runs: it must be a
  // line start. After a line feed it is one whatever stands there (a line
  // without a number is that line's own error).
  // A run that stops there records its fault in the next call of the line's
  // step, where the lexer stands: the line named is this one.
  void end_of_statement() {
    if (over_ || faulted_) return;
    const bool at_next_line =
        prev_ == TOKENIZER_CR || tok() == TOKENIZER_LINENUM || tok() == TOKENIZER_ENDOFINPUT;
    if (!suspect_.empty()) {
      if (at_next_line) {
        warn("print-line-end", suspect_at_, suspect_ + " (it runs only because of what follows)",
             suspect_fixes_);
        return;
      }
      report(suspect_at_, suspect_, {}, suspect_fixes_);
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
  bool over_ = false;     // the path has ended
  const bool surely_;     // every run executes the line, with no GOSUB held
  int branch_depth_ = 0;  // IFs whose THEN or ELSE part the walk is in
  bool seen_if_ = false;  // an IF stood on the line
  // The run's record along the path: a fault recorded (the last stands),
  // where and what, and whether the values could change it.
  bool faulted_ = false;
  bool frozen_ = false;  // the nesting bound tripped: nothing more is recorded
  int last_code_ = 0;
  std::size_t last_at_ = 0;
  bool code_known_ = true;
  bool maybe_seen_ = false;  // a fault the values decide may have been recorded
  bool unrun_ = false;       // so the statement being read may not run at all
  // The path's first text that cannot be read as the language.
  bool reported_ = false;
  std::size_t report_at_ = 0;
  std::string report_;
  std::vector<RelatedSpot> report_related_;
  std::vector<FixIt> report_fixes_;
  CertainFailure certain_{};
};

}  // namespace

void check_line(const ProgramModel& model, Findings& findings, const Line& line) {
  if (line.unreadable) return;
  if (line.number < 0) {
    // A run that comes to it records TESSEL_UNEXPECTED_TOKEN at its start. An
    // empty row is an error only where a run can come to it; a jump's search
    // and RETURN pass over it.
    const bool empty = line.first_token == TOKENIZER_CR;
    if (empty && !model.entered(line)) {
      findings.warn("empty-row", line.start, line.run_line, ProgramModel::about(line),
                    "an empty row: no run comes to it here, but one that did would stop (every line begins "
                    "with its number)");
      return;
    }
    findings.add_recorded(line.start, TESSEL_UNEXPECTED_TOKEN, line.run_line, ProgramModel::about(line),
                          empty ? "an empty line, where a run stops: every line begins with its number"
                                : "a line without a line number, where a run stops",
                          {}, line.start, false, true, line.start);
    return;
  }
  // Every choice at every IF: the choices of the last path, the last true
  // one turned false. Past the bound the line's other paths go unchecked.
  std::vector<bool> choices;
  std::vector<CertainFailure> met;
  bool every_path_fails = true;
  const auto report = [&]() {
    // Certain when every run executes the line and every path through it
    // meets a certainty; else only a warning, the values decide.
    const bool certain = every_path_fails && !met.empty() && model.surely_reached(line);
    for (const CertainFailure& f : met) {
      if (certain)
        findings.add_recorded(f.offset, f.code, line.run_line, ProgramModel::about(line), f.message, {},
                              f.recorded_at, true, f.code_known, line.start);
      else
        findings.warn(*f.kind, f.offset, line.run_line, ProgramModel::about(line), f.message);
    }
  };
  for (int paths = 0; paths < max_paths_per_line; ++paths) {
    Walk walk(model, findings, line, choices);
    walk.run();
    // A path with text that cannot be read is that error's, whatever else
    // it meets; a run may take it rather than a certainty's.
    const CertainFailure certain = walk.certain();
    if (!walk.errored() && certain.code != 0) met.push_back(certain);
    if (walk.errored() || certain.code == 0 || certain.weak) every_path_fails = false;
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
