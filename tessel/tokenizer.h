// Lexer, program pre-pass and line-number table of the tessel BASIC
// interpreter. The lexer works in place on one NUL-terminated program text.
#pragma once

// Token codes. Every code fits in one byte; operations pass them as int.
enum : unsigned char {
  TOKENIZER_ERROR,       // no valid token here
  TOKENIZER_ENDOFINPUT,  // the NUL that ends the text
  TOKENIZER_NUMBER,      // 1 to 5 decimal digits, not at a line start
  TOKENIZER_STRING,      // "..." literal, quotes included
  TOKENIZER_VARIABLE,    // a to z
  TOKENIZER_LET,
  TOKENIZER_PRINT,
  TOKENIZER_IF,
  TOKENIZER_THEN,
  TOKENIZER_ELSE,
  TOKENIZER_FOR,
  TOKENIZER_TO,
  TOKENIZER_NEXT,
  TOKENIZER_GOTO,
  TOKENIZER_GOSUB,
  TOKENIZER_RETURN,
  TOKENIZER_END,
  TOKENIZER_COMMA,
  TOKENIZER_SEMICOLON,
  TOKENIZER_PLUS,
  TOKENIZER_MINUS,
  TOKENIZER_AND,
  TOKENIZER_OR,
  TOKENIZER_ASTR,
  TOKENIZER_SLASH,
  TOKENIZER_MOD,
  TOKENIZER_LEFTPAREN,
  TOKENIZER_RIGHTPAREN,
  TOKENIZER_LT,
  TOKENIZER_GT,
  TOKENIZER_EQ,
  TOKENIZER_CR,       // the line feed that ends a line
  TOKENIZER_LINENUM,  // 1 to 5 decimal digits at a line start
  TOKENIZER_HEXNUM,   // 0x followed by 1 to 4 hex digits
  TOKENIZER_STEP,
  TOKENIZER_REM,
  TOKENIZER_XOR,
  TOKENIZER_STRINGVAR,  // a$ to z$
  TOKENIZER_ABS,
  TOKENIZER_RIGHTSTR,
};

// Byte that opens a keyword marker in a pre-parsed text.
inline constexpr char TOKENIZER_MARKER = 0x01;

// Number of entries of the line-number table.
inline constexpr int TOKENIZER_MAX_LINENUMS = 100;

// One entry of the line-number table: a jump target and where its line stands.
struct linenum_buffer {
  int line_nr;
  char* lineptr;
};

// The lexer's current token. Only the tokenizer writes this; the accessors
// below read it inline, since the interpreter asks at every step.
namespace tokenizer_state {
extern char* ptr;          // first character of the current token (null before any text)
extern int current_token;  // code of the current token
extern int current_expr;   // what the token can begin: 0 nothing, 1 a number, 2 a string
extern int current_value;  // value of a number token, read with its digits
int text_number();         // what atoi reads at ptr
}  // namespace tokenizer_state

extern "C" {
void tokenizer_init(char* program);
void tokenizer_next(void);
int tokenizer_variable_num(void);
void tokenizer_string(char* dest, int len);
void tokenizer_error_print(void);

inline int tokenizer_token(void) { return tokenizer_state::current_token; }

inline int tokenizer_finished(void) {
  using namespace tokenizer_state;
  return ptr == nullptr || *ptr == '\0' || current_token == TOKENIZER_ENDOFINPUT ? 1 : 0;
}

// What atoi reads at the current token: a number's or a line number's value,
// taken when it was lexed; for any other token the text at it.
inline int tokenizer_num(void) {
  using namespace tokenizer_state;
  return current_token == TOKENIZER_NUMBER || current_token == TOKENIZER_LINENUM ? current_value
                                                                                 : text_number();
}

// The value of the current hexadecimal number (0 for any other token). The
// lexer does not move: the number stays current until tokenizer_next.
inline int tokenizer_hexnum(void) {
  using namespace tokenizer_state;
  return current_token == TOKENIZER_HEXNUM ? current_value : 0;
}

inline int tokenizer_is_expr(void) { return tokenizer_state::current_expr; }
void tokenizer_set_expression(void);

int tokenizer_pre_parse(char* program);
int tokenizer_linenum(void);
int tokenizer_jumpfast(int linenum);
void tokenizer_skipline(void);
// Moves the lexer onto the line feed that ends the current line, or onto the
// end of the text, token by token: a string literal is passed over whole,
// line feeds in it included, and a comment's text is passed over unread.
void tokenizer_lineend(void);

// Read-only view of the line-number table built by the last pre-pass, for
// diagnostics and tests: the entries in collection order, their count in
// *count.
const linenum_buffer* tokenizer_linenum_table(int* count);
// Position of the current token in the text (null before any text).
const char* tokenizer_position(void);
}
