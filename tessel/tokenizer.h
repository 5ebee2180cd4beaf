// Lexer, program pre-pass and line-number table of the tessel BASIC
// interpreter. The lexer works in place on one NUL-terminated program text.
#pragma once

#include <array>
#include <cstddef>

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

// The lexer's state, in one record so that the code reaches all of it from
// one address. Only the tokenizer writes it; the accessors below read it
// inline, since the interpreter asks at every step.
namespace tokenizer_state {
struct Lexer {
  char* ptr;                  // first character of the current token (null before any text)
  char* nextptr;              // first character after the current token
  int current_token;          // code of the current token; while the next one is read, the
                              // last one produced (TOKENIZER_CR makes digits a line number)
  int current_value;          // value of a number token, read with its digits
  unsigned char parser_mode;  // 0 raw text (keywords by letters), 1 pre-parsed (markers)
};
extern Lexer lexer;
// What each token can begin: 0 nothing, 1 a numeric expression, 2 a string
// expression; tokenizer_is_expr reads it for the current token.
extern const std::array<unsigned char, TOKENIZER_RIGHTSTR + 1> expr_class;
int text_number();  // what atoi reads at ptr

// What a character begins: a token code for a token of one character (a
// variable is two with a "$"); from kind_none a kind of longer token, or of
// none, that read_long reads. Bytes from 0x80 begin no token.
inline constexpr int kind_none = TOKENIZER_RIGHTSTR + 1;
inline constexpr int kind_digit = kind_none + 1;
extern const std::array<unsigned char, 128> char_kinds;
// Reads the token of that kind at ptr: sets nextptr after it and returns its
// code, or TOKENIZER_ERROR or TOKENIZER_ENDOFINPUT with nextptr untouched.
// TOKENIZER_VARIABLE stands for a lower-case letter in raw text, which may
// begin a keyword.
int read_long(int kind);

// tokenizer_variable_num for a lexer that stands on a text, as the
// interpreter's always does once it runs.
[[gnu::always_inline]] inline int variable_on_text() { return *lexer.ptr - 'a'; }

// Reads the decimal number at p, whose first character is the digit first:
// up to five digits, with their value; a line number after a line feed, else
// a number. Six digits or more are an error.
[[gnu::always_inline]] inline int read_decimal(char* p, unsigned char first) {
  Lexer& l = lexer;
  int value = first - '0';
  for (int i = 1; i <= 5; ++i) {
    const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
    if (d > 9) {
      l.nextptr = p + i;
      l.current_value = value;
      return l.current_token == TOKENIZER_CR ? TOKENIZER_LINENUM : TOKENIZER_NUMBER;
    }
    value = value * 10 + static_cast<int>(d);
  }
  return TOKENIZER_ERROR;
}

// The lexer's step, inline where the interpreter reads its tokens: the blanks
// before the next token are passed over and the token read. The end of the
// text and an error are read again the same from where they stand. Only on a
// text: tokenizer_next checks for one, the interpreter runs only on one.
[[gnu::always_inline]] inline void advance() {
  Lexer& l = lexer;
  char* p = l.nextptr;  // a local: a store to ptr could change the bytes it reads
  while (*p == ' ') ++p;
  l.ptr = p;
  const auto c = static_cast<unsigned char>(*p);
  int kind = c < char_kinds.size() ? char_kinds[c] : kind_none;
  if (kind < kind_none) {
    ++p;
    if (kind == TOKENIZER_VARIABLE) {
      if (l.parser_mode == 0) {
        l.current_token = read_long(kind);
        return;
      }
      if (*p == '$') {
        kind = TOKENIZER_STRINGVAR;
        ++p;
      }
    }
    l.nextptr = p;
    l.current_token = kind;
    return;
  }
  // A 0 after anything but a line feed may begin a hexadecimal number.
  if (kind == kind_digit && (c != '0' || l.current_token == TOKENIZER_CR)) {
    l.current_token = read_decimal(p, c);
    return;
  }
  l.current_token = read_long(kind);
}
}  // namespace tokenizer_state

extern "C" {
void tokenizer_init(char* program);
void tokenizer_next(void);
void tokenizer_string(char* dest, int len);
void tokenizer_error_print(void);

[[gnu::always_inline]] inline int tokenizer_token(void) { return tokenizer_state::lexer.current_token; }

// The lexer stands on the NUL that ends the text exactly when its token is
// the end of the input: no other token begins at a NUL.
[[gnu::always_inline]] inline int tokenizer_finished(void) {
  const tokenizer_state::Lexer& l = tokenizer_state::lexer;
  return l.ptr == nullptr || l.current_token == TOKENIZER_ENDOFINPUT ? 1 : 0;
}

// What atoi reads at the current token: a number's or a line number's value,
// taken when it was lexed; for any other token the text at it.
[[gnu::always_inline]] inline int tokenizer_num(void) {
  const tokenizer_state::Lexer& l = tokenizer_state::lexer;
  return l.current_token == TOKENIZER_NUMBER || l.current_token == TOKENIZER_LINENUM
             ? l.current_value
             : tokenizer_state::text_number();
}

// The value of the current hexadecimal number (0 for any other token). The
// lexer does not move: the number stays current until tokenizer_next.
[[gnu::always_inline]] inline int tokenizer_hexnum(void) {
  const tokenizer_state::Lexer& l = tokenizer_state::lexer;
  return l.current_token == TOKENIZER_HEXNUM ? l.current_value : 0;
}

// The variable's number, 0 for "a" to 25 for "z", for a variable token; for
// other tokens a value that may lie outside 0 to 25.
[[gnu::always_inline]] inline int tokenizer_variable_num(void) {
  const tokenizer_state::Lexer& l = tokenizer_state::lexer;
  return l.ptr == nullptr ? -1 : tokenizer_state::variable_on_text();
}

[[gnu::always_inline]] inline int tokenizer_is_expr(void) {
  return tokenizer_state::expr_class[static_cast<std::size_t>(tokenizer_state::lexer.current_token)];
}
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
