// Lexer, program pre-pass and line-number table of the tessel BASIC
// interpreter. The lexer works in place on one NUL-terminated program text.
// This header is the tokenizer's interface: its state, its step and its
// tables live in tokenizer.cpp.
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
  TOKENIZER_TOKEN_COUNT,  // not a token: the number of codes, for tables indexed by one
};

// What a keyword is to the grammar: the first word of a statement, a
// function's name, or a word inside a statement's form (THEN, ELSE, TO, STEP).
enum class tokenizer_word : unsigned char { statement, function, part };

struct tokenizer_keyword {
  int token;
  const char* spelling;  // as programs write it, in lower case (either case reads)
  tokenizer_word kind;
  // For a part, the statement whose form it belongs to; else the token itself.
  int owner;
  // What the reference's table of statements or functions says of it: the
  // hover text of the page and the language server (null for a part, which
  // shows its owner's). Only the host tools read it: the interpreter reads
  // the table in constant expressions alone, so no form reaches the image.
  const char* form;
};

// The language's one table of keywords, in the order of their marker
// indices: the position of an entry is the index its marker carries, and
// raw text is matched against them in this order too, the commoner first.
// The lexer's keyword tables are made from it at compile time; the check's
// messages, the language server and, at build time, tessel-words (the page's
// highlighter, the fuzzers' dictionary, the editors' grammars) read it, and
// the reference's tables are held to it. A function whose spelling ends in
// "$" gives a string.
inline constexpr tokenizer_keyword tokenizer_keywords[] = {
    {TOKENIZER_RETURN, "return", tokenizer_word::statement, TOKENIZER_RETURN, "RETURN"},
    {TOKENIZER_PRINT, "print", tokenizer_word::statement, TOKENIZER_PRINT, "PRINT { item | \",\" | \";\" }"},
    {TOKENIZER_GOSUB, "gosub", tokenizer_word::statement, TOKENIZER_GOSUB, "GOSUB number"},
    {TOKENIZER_THEN, "then", tokenizer_word::part, TOKENIZER_IF, nullptr},
    {TOKENIZER_ELSE, "else", tokenizer_word::part, TOKENIZER_IF, nullptr},
    {TOKENIZER_NEXT, "next", tokenizer_word::statement, TOKENIZER_NEXT, "NEXT v"},
    {TOKENIZER_GOTO, "goto", tokenizer_word::statement, TOKENIZER_GOTO, "GOTO number"},
    {TOKENIZER_LET, "let", tokenizer_word::statement, TOKENIZER_LET,
     "LET v = expr, v = expr, LET v$ = strexpr, v$ = strexpr"},
    {TOKENIZER_FOR, "for", tokenizer_word::statement, TOKENIZER_FOR, "FOR v = expr TO expr [STEP expr]"},
    {TOKENIZER_END, "end", tokenizer_word::statement, TOKENIZER_END, "END"},
    {TOKENIZER_IF, "if", tokenizer_word::statement, TOKENIZER_IF,
     "IF condition [THEN] statement [ELSE statement]"},
    {TOKENIZER_TO, "to", tokenizer_word::part, TOKENIZER_FOR, nullptr},
    {TOKENIZER_RIGHTSTR, "right$", tokenizer_word::function, TOKENIZER_RIGHTSTR,
     "RIGHT$(strexpr, expr): the last expr characters of the string"},
    {TOKENIZER_STEP, "step", tokenizer_word::part, TOKENIZER_FOR, nullptr},
    {TOKENIZER_REM, "rem", tokenizer_word::statement, TOKENIZER_REM, "REM any text"},
    {TOKENIZER_ABS, "abs", tokenizer_word::function, TOKENIZER_ABS, "ABS(expr): the number without its sign"},
};

// How a program writes each token whose text is fixed: the keywords (their
// table's spelling), the operators and separators, the line feed; null for
// the tokens whose text varies and for the two that are no text. The
// lexer's character table is made from it at compile time.
constexpr const char* tokenizer_spelling(int token) {
  for (const tokenizer_keyword& k : tokenizer_keywords)
    if (k.token == token) return k.spelling;
  switch (token) {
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
    case TOKENIZER_CR: return "\n";
    default: return nullptr;
  }
}

// A token's entry in the keyword table, or null for a token that is no keyword.
constexpr const tokenizer_keyword* tokenizer_keyword_of(int token) {
  for (const tokenizer_keyword& k : tokenizer_keywords)
    if (k.token == token) return &k;
  return nullptr;
}

// Whether a token is a keyword.
constexpr bool tokenizer_is_keyword(int token) {
  for (const tokenizer_keyword& k : tokenizer_keywords)
    if (k.token == token) return true;
  return false;
}

// A keyword in a pre-parsed text: the marker byte, then a byte whose low
// seven bits are the keyword's index in the tokenizer's table with the top
// bit set (so that it is never a NUL or a line feed), then the keyword's
// remaining letters as the program wrote them.
inline constexpr char TOKENIZER_MARKER = 0x01;
inline constexpr unsigned TOKENIZER_MARKER_INDEX_BIT = 0x80;

// Number of entries of the line-number table.
inline constexpr int TOKENIZER_MAX_LINENUMS = 100;

// One entry of the line-number table: a jump target and where its line stands.
struct linenum_buffer {
  int line_nr;
  char* lineptr;
};

extern "C" {
// Places the lexer on the first byte of program, a line start (no blank is
// skipped there: a leading blank is an error), and reads the token there.
void tokenizer_init(char* program);
// Passes over the blanks after the current token and reads the next one. At
// the end of the text and at an error nothing moves: the same token stands.
void tokenizer_next(void);
// tokenizer_next in a pre-parsed text where the current token is known to
// be no error, as after a test of it: the same step without the tests. At an
// error it would read on, and in raw text it reads a keyword's letters as
// variables.
void tokenizer_advance(void);
int tokenizer_token(void);
// 1 at the end of the text (or before any text), else 0.
int tokenizer_finished(void);
// What atoi reads at the current token: a number's or a line number's value;
// for any other token whatever the text there gives.
int tokenizer_num(void);
// The value of the current number, line number or hexadecimal number, read
// with its digits, for a caller that knows the token is one of them: no test.
int tokenizer_value(void);
// The value of the current hexadecimal number (0 for any other token). The
// lexer does not move: the number stays current until tokenizer_next.
int tokenizer_hexnum(void);
// The variable's number, 0 for "a" to 25 for "z", for a variable token; for
// other tokens a value that may lie outside 0 to 25.
int tokenizer_variable_num(void);
// Copies the current literal's text, cut to len characters, and a NUL into
// dest (len + 1 bytes); any other token leaves dest untouched.
void tokenizer_string(char* dest, int len);
void tokenizer_error_print(void);
// What the current token can begin: 0 nothing, 1 a numeric expression, 2 a
// string expression.
int tokenizer_is_expr(void);
void tokenizer_set_expression(void);

// Rewrites the keywords into markers, collects the jump targets and finds
// their lines: 0, or the number of the pass that failed (1 to 3).
int tokenizer_pre_parse(char* program);
// Places the lexer on the first byte of the text the last pre-pass was
// given, as tokenizer_init does, but keeps what the pre-pass found of the
// text's markers: where they are all its own, its keywords are read by
// their markers alone, as after the pre-pass (tokenizer_init forgets it).
// The text must be as the pre-pass left it.
void tokenizer_rewind(void);
// After a failed pre-pass, the line it had reached.
int tokenizer_linenum(void);
// 1 with the lexer on line linenum if the table holds it, else 0 (the lexer
// untouched).
int tokenizer_jumpfast(int linenum);
// Moves the lexer onto the line feed that ends the current line, or onto the
// end of the text, reading nothing on the way.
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
