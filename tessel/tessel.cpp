#include "tessel.h"

#include <cstddef>

#include "built_for_speed.h"
#include "printf.h"
#include "stm32_qx_uart.h"
#include "tokenizer.h"

extern "C" {
[[gnu::used]] tessel_outcome tessel_state = {0, 0, -1};
char* program_ptr = nullptr;
char strbuf1[TESSEL_STRING_SIZE];
char strbuf2[TESSEL_STRING_SIZE];
}

namespace {

constexpr int variable_count = TESSEL_VARIABLES;
constexpr int max_gosub_depth = TESSEL_MAX_GOSUBS;
constexpr int max_for_depth = TESSEL_MAX_FOR_LOOPS;

// Run state.
std::int32_t int_var[variable_count];              // a to z
char str_var[variable_count][TESSEL_STRING_SIZE];  // a$ to z$
char string[TESSEL_STRING_SIZE];                   // literal text, variable copy, PRINT piece
std::int32_t gosub_stack[max_gosub_depth];         // lines RETURN resumes at
int gosub_stack_ptr = 0;                           // entries in gosub_stack
for_state for_stack[max_for_depth];                // active loops, innermost on top
int for_stack_ptr = 0;                             // entries in for_stack
int ended = 0;                                     // END has run
// The run's record (tessel_state), by the names the interpreter uses.
int& failed = tessel_state.failed;     // error code of the run
int& akt_linenum = tessel_state.line;  // line being executed
int nesting = 0;                       // active levels of (), ABS, RIGHT$, IF
bool nesting_exceeded = false;         // the nesting bound tripped in this run
#if TESSEL_WATCHES_FAILURES
const char* failure_position = nullptr;  // where the lexer stood at the error that stands
#endif

// Off the chip, the tools learn where each recorded error stood; the image
// keeps nothing of it.
inline void note_failure_position() {
#if TESSEL_WATCHES_FAILURES
  failure_position = tokenizer_position();
#endif
}

// Every error site records through here. Once the nesting bound has tripped,
// the statement unwinds over a line it no longer reads, and the errors of
// that unwinding are not the program's: TESSEL_OVERFLOW stays until the line
// is over (tessel_run), after which errors record as they always do.
void fail(int code) {
  if (nesting_exceeded) return;
  failed = code;
  note_failure_position();
}

// One level of nesting, counted on entry and released on exit. Past the
// bound no deeper call is made: the overflow is recorded and the lexer put on
// the line's end, so that the statement finishes at once.
class Nesting {
 public:
  Nesting() : entered_(nesting < TESSEL_MAX_NESTING) {
    if (entered_) {
      ++nesting;
    } else {
      fail(TESSEL_OVERFLOW);
      nesting_exceeded = true;
      tokenizer_lineend();
    }
  }
  ~Nesting() {
    if (entered_) --nesting;
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// The few string routines the interpreter needs, as small loops of its own:
// the C library's are tuned for speed on long strings and cost far more flash
// than strings of at most 84 characters are worth.
std::size_t string_length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Compares as strcmp does: by the bytes as unsigned values.
int compare_strings(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// A string value never exceeds TESSEL_STRING_MAX characters.
void copy_string(char* dest, const char* src) {
  std::size_t n = 0;
  while (n < TESSEL_STRING_MAX && src[n] != '\0') {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = '\0';
}

// Most tokens are read here: built for speed in the image, like the lexer it
// calls, for the few bytes of flash that costs.
TESSEL_BUILT_FOR_SPEED void accept(int token) {
  if (tokenizer_token() == token) {
    tokenizer_advance();
    return;
  }
  tokenizer_error_print();
  fail(TESSEL_UNEXPECTED_TOKEN);
}

void statement();
std::int32_t expr();

// A statement's keyword, which statement() dispatched on and so is current:
// nothing to check.
void pass_keyword() { tokenizer_advance(); }

bool valid_variable(int varnum) { return varnum >= 0 && varnum < variable_count; }

// The numeric variable varnum := value, where varnum is 0 to 25; any other
// number records TESSEL_INVALID_DATA. Inline: every assignment comes here.
[[gnu::always_inline]] inline void store_int_var(int varnum, std::int32_t value) {
  if (!valid_variable(varnum)) {
    fail(TESSEL_INVALID_DATA);
    return;
  }
  int_var[varnum] = value;
}

// ---- Numeric expressions ----------------------------------------------------

// Quotient truncated toward zero; by zero it is 0, and the most negative
// number divided by -1 is itself.
std::int32_t divide(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
  return a / b;
}

// a - (a / b) * b with that division: the sign of the dividend, a itself by zero.
std::int32_t remainder(std::int32_t a, std::int32_t b) {
  const std::uint32_t q = static_cast<std::uint32_t>(divide(a, b));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - q * static_cast<std::uint32_t>(b));
}

// The functions that take a nesting level stay out of line, so that the
// build's stack report (tools/stack_report.py) can count one call of any of
// them as one level; it knows them by the compiler's call graph, in which
// their first call constructs the Nesting (GCC keeps that constructor out of
// line in the image; merged, it would leave the report a recursion with no
// bound, which it refuses).

// abs -> ABS '(' expr ')'
[[gnu::noinline]] std::int32_t cmd_abs() {
  const Nesting level;
  if (!level.entered()) return 0;
  accept(TOKENIZER_ABS);
  accept(TOKENIZER_LEFTPAREN);
  const std::int32_t value = expr();
  accept(TOKENIZER_RIGHTPAREN);
  return value < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value)) : value;
}

// '(' expr ')'
[[gnu::noinline]] std::int32_t parenthesised() {
  const Nesting level;
  if (!level.entered()) return 0;
  accept(TOKENIZER_LEFTPAREN);
  const std::int32_t value = expr();
  accept(TOKENIZER_RIGHTPAREN);
  return value;
}

// factor -> ['-'] operand
// operand -> number | hexnum | '(' expr ')' | variable | abs
// One function for both: a factor is read in one call. A missing operand
// records the error and stands for 0, consuming nothing.
std::uint32_t factor() {
  // 1 or -1 (wrapping): a multiplication is one instruction on the chip,
  // and a test of a flag two.
  std::uint32_t sign = 1;
  int t = tokenizer_token();
  if (t == TOKENIZER_MINUS) {
    tokenizer_advance();
    sign = 0u - 1u;
    t = tokenizer_token();
  }
  std::uint32_t value = 0;
  if (t == TOKENIZER_VARIABLE) {
    // A variable token is one lower-case letter: its number is 0 to 25.
    value = static_cast<std::uint32_t>(int_var[tokenizer_variable_num()]);
    tokenizer_advance();
  } else if (t == TOKENIZER_NUMBER || t == TOKENIZER_HEXNUM) {
    value = static_cast<std::uint32_t>(tokenizer_value());
    tokenizer_advance();
  } else if (t == TOKENIZER_LEFTPAREN) {
    value = static_cast<std::uint32_t>(parenthesised());
  } else if (t == TOKENIZER_ABS) {
    value = static_cast<std::uint32_t>(cmd_abs());
  } else {
    fail(TESSEL_UNEXPECTED_TOKEN);
  }
  return value * sign;
}

bool is_term_operator(int op) { return static_cast<unsigned>(op - TOKENIZER_ASTR) <= 2u; }  // * / %

bool is_expr_operator(int op) {  // + - & | ^
  return static_cast<unsigned>(op - TOKENIZER_PLUS) <= 3u || op == TOKENIZER_XOR;
}

// expr -> term { ('+' | '-' | '&' | '|' | '^') term }
// term -> factor { ('*' | '/' | '%') factor }
// Both levels in one loop that reads each factor at one place: product is
// the term being built, sum the terms before it, each joined to the next
// value by the operator pending for it (a term starts as 1 times its first
// factor). The arithmetic wraps (unsigned).
TESSEL_BUILT_FOR_SPEED std::int32_t expr() {
  std::uint32_t sum = 0;
  int sum_op = TOKENIZER_PLUS;
  std::uint32_t product = 1;
  int product_op = TOKENIZER_ASTR;
  for (;;) {
    const std::uint32_t f = factor();
    if (product_op == TOKENIZER_ASTR)
      product *= f;
    else if (product_op == TOKENIZER_SLASH)
      product = static_cast<std::uint32_t>(
          divide(static_cast<std::int32_t>(product), static_cast<std::int32_t>(f)));
    else
      product = static_cast<std::uint32_t>(
          remainder(static_cast<std::int32_t>(product), static_cast<std::int32_t>(f)));
    const int op = tokenizer_token();
    if (is_term_operator(op)) {
      product_op = op;
    } else {
      if (sum_op == TOKENIZER_PLUS)
        sum += product;
      else if (sum_op == TOKENIZER_MINUS)
        sum -= product;
      else if (sum_op == TOKENIZER_AND)
        sum &= product;
      else if (sum_op == TOKENIZER_OR)
        sum |= product;
      else
        sum ^= product;
      if (!is_expr_operator(op)) return static_cast<std::int32_t>(sum);
      sum_op = op;
      product = 1;
      product_op = TOKENIZER_ASTR;
    }
    tokenizer_advance();
  }
}

bool is_comparison(int token) {
  return token == TOKENIZER_LT || token == TOKENIZER_GT || token == TOKENIZER_EQ;
}

// relation -> expr { ('<' | '>' | '=') expr }
std::int32_t relation() {
  std::int32_t r1 = expr();
  while (is_comparison(tokenizer_token())) {
    const int op = tokenizer_token();
    tokenizer_advance();
    const std::int32_t r2 = expr();
    if (op == TOKENIZER_LT)
      r1 = r1 < r2 ? 1 : 0;
    else if (op == TOKENIZER_GT)
      r1 = r1 > r2 ? 1 : 0;
    else
      r1 = r1 == r2 ? 1 : 0;
  }
  return r1;
}

// ---- String expressions -----------------------------------------------------

const char* cmd_rightstr();

// strpart -> string | stringvar | rightstr
const char* strpart() {
  switch (tokenizer_token()) {
    case TOKENIZER_STRINGVAR: {
      const char* value = tessel_get_str_var(tokenizer_variable_num());
      tokenizer_advance();
      return value;
    }
    case TOKENIZER_RIGHTSTR: return cmd_rightstr();
    case TOKENIZER_STRING:
      tokenizer_string(string, TESSEL_STRING_MAX);
      tokenizer_advance();
      return string;
    default: fail(TESSEL_UNEXPECTED_TOKEN); return "";
  }
}

// Appends part to the value in s1 when the two fit in a string; else the part
// is dropped (a later one may still fit) and the overflow recorded.
[[gnu::noinline]] void append_part(char* s1, const char* part) {
  const std::size_t len1 = string_length(s1);
  if (len1 + string_length(part) > TESSEL_STRING_MAX) {
    fail(TESSEL_OVERFLOW);
    return;
  }
  copy_string(s1 + len1, part);
}

// strexpr -> strpart { '+' strpart }
// The running value lives in this frame: the next part may itself evaluate a
// string expression and overwrite strbuf1. A part is appended straight from
// where strpart left it, before anything else is evaluated. Nothing else is
// kept across the parts, so that the frame of each nested level stays small.
char* strexpr() {
  char s1[TESSEL_STRING_SIZE];
  copy_string(s1, strpart());
  while (tokenizer_token() == TOKENIZER_PLUS) {
    tokenizer_advance();
    append_part(s1, strpart());
  }
  copy_string(strbuf1, s1);
  return strbuf1;
}

// strrelation -> strexpr { ('<' | '>' | '=') strexpr }
// Every comparison takes the first operand on its left; any true one makes
// the result 1. Kept out of line, so that its buffer is on the stack only
// while a string condition is evaluated, not in every IF level's frame.
[[gnu::noinline]] int strrelation() {
  char s1[TESSEL_STRING_SIZE];
  copy_string(s1, strexpr());
  int result = 0;
  while (is_comparison(tokenizer_token())) {
    const int op = tokenizer_token();
    tokenizer_advance();
    const int c = compare_strings(s1, strexpr());
    if ((op == TOKENIZER_GT && c > 0) || (op == TOKENIZER_EQ && c == 0) || (op == TOKENIZER_LT && c < 0))
      result = 1;
  }
  return result;
}

// rightstr -> RIGHT$ '(' strexpr ',' expr ')'
[[gnu::noinline]] const char* cmd_rightstr() {
  const Nesting level;
  strbuf2[0] = '\0';
  if (!level.entered()) return strbuf2;
  accept(TOKENIZER_RIGHTSTR);
  accept(TOKENIZER_LEFTPAREN);
  const char* text = strexpr();
  const std::size_t length = string_length(text);
  accept(TOKENIZER_COMMA);
  const std::int32_t count = expr();
  if (count <= 0) fail(TESSEL_INVALID_DATA);
  accept(TOKENIZER_RIGHTPAREN);
  // A nested RIGHT$ may have left its result in strbuf2.
  strbuf2[0] = '\0';
  if (failed != 0 || length == 0) return strbuf2;
  if (static_cast<std::size_t>(count) >= length) return text;
  copy_string(strbuf2, text + (length - static_cast<std::size_t>(count)));
  return strbuf2;
}

// ---- Control flow -------------------------------------------------------------

// A line that is no jump target of the table is searched for from the start.
[[gnu::noinline]] void search_line(int linenum) {
  tokenizer_rewind();
  for (;;) {
    if (tokenizer_token() != TOKENIZER_LINENUM) return;  // end, error or a line without number
    if (tokenizer_value() == linenum) return;
    tokenizer_lineend();
    tokenizer_advance();
  }
}

// Built for speed, with the table's lookup merged into it: a loop jumps
// back at every turn.
TESSEL_BUILT_FOR_SPEED void jump_linenum(int linenum) {
  if (tokenizer_jumpfast(linenum) == 1) return;
  search_line(linenum);
}

// Passes over one token of a branch that does not run. A comment is passed
// over whole, and so is a spot that begins no token, which after the pre-pass
// can only stand inside a comment: the pass always reaches the line's end.
void pass_token() {
  const int t = tokenizer_token();
  if (t == TOKENIZER_REM || t == TOKENIZER_ERROR)
    tokenizer_skipline();
  else
    tokenizer_advance();
}

bool at_line_end(int token) { return token == TOKENIZER_CR || token == TOKENIZER_ENDOFINPUT; }

void skipelse() {
  pass_token();
  while (!at_line_end(tokenizer_token())) pass_token();
  if (tokenizer_token() == TOKENIZER_CR) accept(TOKENIZER_CR);
}

// goto -> GOTO number
TESSEL_MERGED_WHEN_FAST void goto_statement() {
  pass_keyword();  // GOTO
  jump_linenum(tokenizer_num());
}

// gosub -> GOSUB number (CR | ELSE ...)
TESSEL_MERGED_WHEN_FAST void gosub_statement() {
  pass_keyword();  // GOSUB
  const int target = tokenizer_num();
  accept(TOKENIZER_NUMBER);
  if (tokenizer_token() == TOKENIZER_ELSE)
    skipelse();
  else
    accept(TOKENIZER_CR);
  if (gosub_stack_ptr >= max_gosub_depth) {
    fail(TESSEL_OVERFLOW);
    return;
  }
  gosub_stack[gosub_stack_ptr] = tokenizer_num();  // the line after the GOSUB line, 0 at the end
  ++gosub_stack_ptr;
  jump_linenum(target);
}

// return -> RETURN
TESSEL_MERGED_WHEN_FAST void return_statement() {
  pass_keyword();  // RETURN
  if (gosub_stack_ptr <= 0) {
    fail(TESSEL_UNEXPECTED_TOKEN);
    return;
  }
  --gosub_stack_ptr;
  jump_linenum(gosub_stack[gosub_stack_ptr]);
}

// for -> FOR variable '=' expr TO expr [STEP expr] (CR | ELSE ...)
TESSEL_MERGED_WHEN_FAST void for_statement() {
  std::int32_t step = 1;
  pass_keyword();  // FOR
  const int v = tokenizer_variable_num();
  accept(TOKENIZER_VARIABLE);
  accept(TOKENIZER_EQ);
  store_int_var(v, expr());
  accept(TOKENIZER_TO);
  const std::int32_t to = expr();
  if (tokenizer_token() == TOKENIZER_ELSE) {
    skipelse();
  } else if (tokenizer_token() == TOKENIZER_STEP) {
    accept(TOKENIZER_STEP);
    step = expr();
    if (step <= 0) step = 1;  // the direction comes from the values at each NEXT
    if (tokenizer_token() == TOKENIZER_ELSE)
      skipelse();
    else
      accept(TOKENIZER_CR);
  } else {
    accept(TOKENIZER_CR);
  }
  if (for_stack_ptr >= max_for_depth) {
    fail(TESSEL_OVERFLOW);
    return;
  }
  for_stack[for_stack_ptr] = for_state{tokenizer_num(), v, to, step};
  ++for_stack_ptr;
}

// next -> NEXT variable CR
TESSEL_MERGED_WHEN_FAST void next_statement() {
  pass_keyword();  // NEXT
  const int v = tokenizer_variable_num();
  accept(TOKENIZER_VARIABLE);
  if (for_stack_ptr <= 0 || for_stack[for_stack_ptr - 1].for_variable != v) {
    accept(TOKENIZER_CR);  // not the innermost loop's variable: passed over
    return;
  }
  const for_state& loop = for_stack[for_stack_ptr - 1];
  const std::int32_t cur = tessel_get_int_var(v);
  // The step is compared with the distance to the end, both unsigned: the
  // distance of two numbers of the range always fits, and a step that
  // carries the variable past the end of the range ends the loop. The
  // variable itself wraps, like all arithmetic. (In 32 bits, not 64: the
  // chip each 64-bit operation takes two registers and two instructions.)
  const auto step = static_cast<std::uint32_t>(loop.step);  // 1 or more
  const auto ucur = static_cast<std::uint32_t>(cur);
  const auto uto = static_cast<std::uint32_t>(loop.to);
  if (cur < loop.to) {
    store_int_var(v, static_cast<std::int32_t>(ucur + step));
    if (step <= uto - ucur) {
      jump_linenum(loop.line_after_for);
      return;
    }
  } else if (cur > loop.to) {
    store_int_var(v, static_cast<std::int32_t>(ucur - step));
    if (step <= ucur - uto) {
      jump_linenum(loop.line_after_for);
      return;
    }
  }
  --for_stack_ptr;
  accept(TOKENIZER_CR);
}

// if -> IF (relation | strrelation) [THEN] statement [ELSE statement]
TESSEL_MERGED_WHEN_FAST [[gnu::noinline]] void if_statement() {
  const Nesting level;
  if (!level.entered()) return;
  std::int32_t condition = 0;
  pass_keyword();  // IF
  if (tokenizer_is_expr() == 1 || tokenizer_token() == TOKENIZER_LEFTPAREN)
    condition = relation();
  else if (tokenizer_is_expr() == 2)
    condition = strrelation();
  else
    fail(TESSEL_UNEXPECTED_TOKEN);
  if (tokenizer_token() == TOKENIZER_THEN) accept(TOKENIZER_THEN);

  if (condition != 0) {
    statement();
    if (tokenizer_token() == TOKENIZER_ELSE) skipelse();
    return;
  }
  // The first token of the THEN branch is passed over in any case.
  pass_token();
  while (tokenizer_token() != TOKENIZER_ELSE && !at_line_end(tokenizer_token())) pass_token();
  if (tokenizer_token() == TOKENIZER_ELSE) {
    tokenizer_advance();
    statement();
  } else if (tokenizer_token() == TOKENIZER_CR) {
    tokenizer_advance();
  }
}

void end_statement() {
  pass_keyword();  // END
  ended = 1;
}

void rem_statement() {
  tokenizer_skipline();
  accept(TOKENIZER_CR);
}

// ---- PRINT and LET --------------------------------------------------------------

// mode 0: the text; 2: the text and CR LF; else a space, then the text and CR LF.
void string_to_cmd(const char* ptr, char mode) {
  if constexpr (USE_UART_AT_PRINT) {
    if (mode == 0) {
      QX_Uart_SendString(COM2, ptr, NONE);
    } else if (mode == 2) {
      QX_Uart_SendString(COM2, ptr, CRLF);
    } else {
      QX_Uart_SendString(COM2, " ", NONE);
      QX_Uart_SendString(COM2, ptr, CRLF);
    }
  }
}

// print -> PRINT { string | expr | strexpr | ',' | ';' }
TESSEL_MERGED_WHEN_FAST void print_statement() {
  bool newline = true;
  pass_keyword();  // PRINT
  do {
    const int t = tokenizer_token();
    if (t == TOKENIZER_STRING) {
      tokenizer_string(string, TESSEL_STRING_MAX);
      string_to_cmd(string, 0);
      newline = true;
      tokenizer_advance();
    } else if (tokenizer_is_expr() == 1 || t == TOKENIZER_LEFTPAREN) {
      const std::int32_t v = expr();
      tessel_stdio::sprintf(string, "%d", static_cast<int>(v));
      string_to_cmd(string, 0);
      newline = true;
    } else if (tokenizer_is_expr() == 2) {
      copy_string(string, strexpr());
      string_to_cmd(string, 0);
      newline = true;
    } else if (t == TOKENIZER_COMMA) {
      string_to_cmd("", 1);
      newline = false;
      tokenizer_advance();
    } else if (t == TOKENIZER_SEMICOLON) {
      newline = false;
      tokenizer_advance();
    } else {
      break;
    }
  } while (!at_line_end(tokenizer_token()));
  if (newline) string_to_cmd("", 2);
  if (tokenizer_token() != TOKENIZER_ELSE) tokenizer_next();
}

// let -> variable '=' expr | stringvar '=' strexpr
TESSEL_MERGED_WHEN_FAST void let_statement() {
  if (tokenizer_token() == TOKENIZER_VARIABLE) {
    const int var = tokenizer_variable_num();  // 0 to 25, as the token is a variable
    tokenizer_advance();                       // the variable
    accept(TOKENIZER_EQ);
    int_var[var] = expr();
  } else if (tokenizer_token() == TOKENIZER_STRINGVAR) {
    const int var = tokenizer_variable_num();
    tokenizer_advance();  // the variable
    accept(TOKENIZER_EQ);
    tessel_set_str_var(var, strexpr());
  } else {
    fail(TESSEL_UNEXPECTED_TOKEN);
  }
  if (tokenizer_token() != TOKENIZER_ELSE) accept(TOKENIZER_CR);
}

// ---- Lines and statements -------------------------------------------------------

// One line's statement; on the host each statement's function is built with
// its callees merged in (built_for_speed.h).
void statement() {
  if (failed != 0) return;
  switch (tokenizer_token()) {
    case TOKENIZER_LET:
      pass_keyword();  // LET
      let_statement();
      break;
    case TOKENIZER_VARIABLE:
    case TOKENIZER_STRINGVAR: let_statement(); break;
    case TOKENIZER_PRINT: print_statement(); break;
    case TOKENIZER_IF: if_statement(); break;
    case TOKENIZER_FOR: for_statement(); break;
    case TOKENIZER_NEXT: next_statement(); break;
    case TOKENIZER_GOTO: goto_statement(); break;
    case TOKENIZER_GOSUB: gosub_statement(); break;
    case TOKENIZER_RETURN: return_statement(); break;
    case TOKENIZER_END: end_statement(); break;
    case TOKENIZER_REM: rem_statement(); break;
    default: fail(TESSEL_INVALID_KEYWORD); break;
  }
}

// Only a line number read as one names the line: a statement that ran onto
// the next line (a dangling operator, a comparison PRINT does not take) or a
// blank line leaves no line number current here, and the error recorded
// next then names the line whose statement caused it.
void linenum_statement() {
  if (tokenizer_token() == TOKENIZER_LINENUM) {
    if (failed == 0) {
      const int n = tokenizer_value();
      if (n != 0) akt_linenum = n;
    }
    tokenizer_advance();
  } else {
    accept(TOKENIZER_LINENUM);  // records the error: every line begins with its number
  }
  statement();
}

}  // namespace

extern "C" {

void tessel_init(char* program, int mode) {
  program_ptr = program;
  gosub_stack_ptr = 0;
  for_stack_ptr = 0;
  ended = 0;
  failed = 0;
  akt_linenum = 0;
  nesting = 0;
  nesting_exceeded = false;
#if TESSEL_WATCHES_FAILURES
  failure_position = nullptr;
#endif
  if (tokenizer_pre_parse(program) != 0) {
    failed = TESSEL_PREPARSE_ERR;
    akt_linenum = tokenizer_linenum();
    note_failure_position();  // where the failing pass stopped
  }
  if (mode == 0) {
    for (int i = 0; i < variable_count; ++i) {
      int_var[i] = 0;
      str_var[i][0] = '\0';
    }
  }
}

void tessel_run(void) {
  if (tokenizer_finished()) return;
  linenum_statement();
  nesting_exceeded = false;
}

int tessel_finished(void) { return ended != 0 || tokenizer_finished() || failed != 0 ? 1 : 0; }

int tessel_failed(void) { return failed; }

int tessel_linenum(void) { return akt_linenum; }

#if TESSEL_WATCHES_FAILURES
const char* tessel_failure_position(void) { return failed != 0 ? failure_position : nullptr; }
#endif

int tessel_gosub_depth(void) { return gosub_stack_ptr; }

int tessel_gosub_return_line(int index) {
  return index >= 0 && index < gosub_stack_ptr ? gosub_stack[index] : 0;
}

int tessel_for_depth(void) { return for_stack_ptr; }

int tessel_for_loop(int index, int* variable, int* to, int* step) {
  if (index < 0 || index >= for_stack_ptr) return 0;
  const for_state& loop = for_stack[index];
  *variable = loop.for_variable;
  *to = loop.to;
  *step = loop.step;
  return loop.line_after_for;
}

void tessel_set_int_var(int varnum, int value) { store_int_var(varnum, value); }

int tessel_get_int_var(int varnum) {
  if (!valid_variable(varnum)) {
    fail(TESSEL_INVALID_DATA);
    return 0;
  }
  return int_var[varnum];
}

void tessel_set_str_var(int varnum, const char* ptr) {
  if (!valid_variable(varnum)) {
    fail(TESSEL_INVALID_DATA);
    return;
  }
  copy_string(str_var[varnum], ptr);
}

char* tessel_get_str_var(int varnum) {
  string[0] = '\0';
  if (!valid_variable(varnum)) {
    fail(TESSEL_INVALID_DATA);
    return string;
  }
  copy_string(string, str_var[varnum]);
  return string;
}

}  // extern "C"
