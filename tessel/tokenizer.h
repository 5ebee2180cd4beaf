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

extern "C" {
void tokenizer_init(char* program);
int tokenizer_token(void);
void tokenizer_next(void);
int tokenizer_finished(void);
int tokenizer_num(void);
int tokenizer_hexnum(void);
int tokenizer_variable_num(void);
void tokenizer_string(char* dest, int len);
int tokenizer_is_expr(void);
void tokenizer_error_print(void);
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
