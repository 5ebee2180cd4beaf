#include "tokenizer.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "built_for_speed.h"

namespace {

// ---- State --------------------------------------------------------------------------

// The lexer, in one record so that its code reaches all of it from one
// address.
struct Lexer {
  char* ptr;                  // first character of the current token
  char* nextptr;              // first character after the current token
  int current_token;          // code of the current token; while the next one is read, the
                              // last one produced (TOKENIZER_CR makes digits a line number)
  int current_value;          // value of a number token, read with its digits
  unsigned char parser_mode;  // 0 raw text (keywords by letters), 1 pre-parsed (markers)
  // Every 0x01 byte of the text is a marker that the pre-pass wrote, with
  // its letters after it, and the lexer was placed on the text by the
  // pre-pass or tokenizer_rewind, not by tokenizer_init: a marker is then
  // read by its index alone. Set by a pre-pass that found no 0x01 in the
  // text it was given; tokenizer_init and the next pre-pass clear it.
  bool markers_trusted;
  char* text;  // the text the last pre-pass was given, where tokenizer_rewind goes
};
// Before any text the lexer stands at the end of an empty text of its own, in
// flash: every operation is safe there (a step reads the end again, and
// nothing writes at the lexer's position but the pre-pass, which is given a
// text), none needs a test for it, and the end is all there is to report.
constexpr char empty_text[] = "";
char* const no_text = const_cast<char*>(empty_text);
Lexer lexer = {no_text, no_text, TOKENIZER_ENDOFINPUT, 0, 0, false, no_text};

char*& ptr = lexer.ptr;
char*& nextptr = lexer.nextptr;
int& current_token = lexer.current_token;
int& current_value = lexer.current_value;
unsigned char& parser_mode = lexer.parser_mode;
bool& markers_trusted = lexer.markers_trusted;

// Pre-pass state.
linenum_buffer linenum_stack[TOKENIZER_MAX_LINENUMS];  // jump targets in collection order
int linenum_stack_ptr = 0;                             // entries in use
int tk_akt_linenum = 0;                                // line reached by the pre-pass

// ---- Keywords -----------------------------------------------------------------------

// The keyword table (tokenizer.h) is read here only in constant
// expressions: the tables the code reads are made from it below, and its
// forms stay out of the image.
constexpr auto& keywords = tokenizer_keywords;
constexpr int keyword_count = static_cast<int>(sizeof keywords / sizeof keywords[0]);

constexpr int text_length(const char* s) {
  int n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

constexpr bool is_prefix(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == '\0';
}

constexpr bool table_is_sound() {
  for (int i = 0; i < keyword_count; ++i) {
    // A marker is two bytes and must fit inside the keyword it replaces.
    if (text_length(keywords[i].spelling) < 2) return false;
    if (keywords[i].token <= TOKENIZER_ERROR || keywords[i].token >= TOKENIZER_TOKEN_COUNT) return false;
    for (int j = 0; j < keyword_count; ++j) {
      if (i == j) continue;
      if (keywords[i].token == keywords[j].token) return false;
      if (is_prefix(keywords[i].spelling, keywords[j].spelling)) return false;
    }
  }
  return true;
}

// A part belongs to a statement of the table and has no form of its own;
// every other keyword is its own owner and has one.
constexpr bool kinds_and_forms_are_sound() {
  for (const tokenizer_keyword& k : keywords) {
    if (k.kind != tokenizer_word::part) {
      if (k.owner != k.token || k.form == nullptr || k.form[0] == '\0') return false;
      continue;
    }
    // Found by token, not by an entry's address: under GCC's sanitizers a
    // comparison of the table's addresses is no constant expression.
    bool owned = false;
    for (const tokenizer_keyword& o : keywords)
      owned = owned || (o.token == k.owner && o.kind == tokenizer_word::statement);
    if (!owned || k.form != nullptr) return false;
  }
  return true;
}

// Every letter of a keyword is a lower-case letter or the "$" of RIGHT$.
constexpr bool keyword_letters_are_sound() {
  for (int i = 0; i < keyword_count; ++i)
    for (const char* k = keywords[i].spelling; *k != '\0'; ++k)
      if ((*k < 'a' || *k > 'z') && *k != '$') return false;
  return true;
}

static_assert(keyword_count < TOKENIZER_MARKER_INDEX_BIT,
              "a marker's second byte carries the keyword index in its low seven bits");
static_assert(table_is_sound(),
              "keywords: at least two letters, unique keyword tokens, none a prefix of another");
static_assert(keyword_letters_are_sound(), "keywords are lower-case letters and $");
static_assert(kinds_and_forms_are_sound(), "a part belongs to a statement; every other keyword has its form");
static_assert(TOKENIZER_RIGHTSTR == 39 && TOKENIZER_CR == 31 && TOKENIZER_LINENUM == 32,
              "token codes are part of the interpreter's interface");

// Whether the program character p is the keyword character k, a letter in
// either case: 0x20 folds an upper-case letter onto its lower case. The fold
// is 0x20 for a letter (0x40 set), 0 for the "$" of RIGHT$, which matches
// only itself. Raw keyword text and a marker's letters both match by it.
bool same_letter(char p, char k) {
  const auto kc = static_cast<unsigned char>(k);
  const unsigned fold = (kc >> 1) & 0x20u;
  return (static_cast<unsigned char>(p) | fold) == (kc | fold);
}

// ---- Characters ------------------------------------------------------------------

// What a character begins, as the character table gives it:
// - a token code (below TOKENIZER_TOKEN_COUNT): that token, one character
//   long: the line feed and the fifteen operators and separators;
// - from TOKENIZER_TOKEN_COUNT on, a kind of longer token, or of none, that
//   the step or read_longer_token reads. A kind can never be read as a
//   token code. Bytes from 0x80 begin no token: the table holds every byte
//   value, so that the step needs no test for them; the second half of the
//   table is flash spent on every token's speed.
enum Kind : std::uint8_t {
  KIND_NONE = TOKENIZER_TOKEN_COUNT,  // begins no token
  KIND_LOWER,                         // a variable; in raw text it may also begin a keyword
  KIND_DIGIT,                         // a number
  KIND_UPPER,                         // in raw text a keyword's first letter; in pre-parsed text no token
  KIND_QUOTE,                         // a string literal
  KIND_MARKER,                        // a keyword marker
  KIND_END,                           // the NUL that ends the text
};

constexpr std::array<std::uint8_t, 256> char_kinds_of_text() {
  std::array<std::uint8_t, 256> k{};
  for (auto& kind : k) kind = KIND_NONE;
  for (int c = '0'; c <= '9'; ++c) k[static_cast<std::size_t>(c)] = KIND_DIGIT;
  for (int c = 'a'; c <= 'z'; ++c) k[static_cast<std::size_t>(c)] = KIND_LOWER;
  for (int c = 'A'; c <= 'Z'; ++c) k[static_cast<std::size_t>(c)] = KIND_UPPER;
  k['"'] = KIND_QUOTE;
  k[static_cast<std::size_t>(TOKENIZER_MARKER)] = KIND_MARKER;
  k['\0'] = KIND_END;
  // The tokens of one character, from their spellings.
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t) {
    const char* s = tokenizer_spelling(t);
    if (s != nullptr && s[0] != '\0' && s[1] == '\0')
      k[static_cast<unsigned char>(s[0])] = static_cast<std::uint8_t>(t);
  }
  return k;
}
constexpr std::array<std::uint8_t, 256> char_kinds = char_kinds_of_text();

constexpr bool kinds_are_sound() {
  for (const std::uint8_t kind : char_kinds) {
    if (kind < TOKENIZER_TOKEN_COUNT && kind != TOKENIZER_XOR &&
        (kind < TOKENIZER_COMMA || kind > TOKENIZER_CR))
      return false;
  }
  return true;
}
static_assert(kinds_are_sound(), "a token of one character is an operator, a separator or the line feed");

// What each token can begin: 0 nothing, 1 a numeric expression, 2 a string
// expression.
constexpr std::array<unsigned char, TOKENIZER_TOKEN_COUNT> expr_classes() {
  std::array<unsigned char, TOKENIZER_TOKEN_COUNT> e{};
  for (const int t : {TOKENIZER_NUMBER, TOKENIZER_VARIABLE, TOKENIZER_MINUS, TOKENIZER_HEXNUM})
    e[static_cast<std::size_t>(t)] = 1;
  for (const int t : {TOKENIZER_STRING, TOKENIZER_STRINGVAR}) e[static_cast<std::size_t>(t)] = 2;
  for (const tokenizer_keyword& k : keywords) {
    if (k.kind != tokenizer_word::function) continue;
    const int length = text_length(k.spelling);
    e[static_cast<std::size_t>(k.token)] = k.spelling[length - 1] == '$' ? 2 : 1;
  }
  return e;
}
constexpr std::array<unsigned char, TOKENIZER_TOKEN_COUNT> expr_class = expr_classes();

int isdigit_qx(char c) { return c >= '0' && c <= '9' ? 1 : 0; }

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(c | 0x20);  // only A to F become a to f
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

int ishex_qx() { return ptr[0] == '0' && (ptr[1] == 'x' || ptr[1] == 'X') && hexdigit(ptr[2]) != -1 ? 1 : 0; }

// ---- Token readers ------------------------------------------------------------------

// In the image, built for size, the functions that run for every token are
// built for speed (TESSEL_BUILT_FOR_SPEED): the step, the readers of digits
// and of markers, the jump and the skip of a comment. The readers of rarer
// tokens (literals, hexadecimal numbers, raw text) and the line's end
// token by token are built for size: their speed is not worth their flash.
// What runs once per program (the pre-pass, the keyword text it reads) or
// only for odd tokens (atoi on one) is marked cold.

// Each reader reads the token at ptr that its first character announced,
// sets nextptr after it and returns its code, or TOKENIZER_ERROR (nextptr
// untouched) where the text breaks the token's rule.

// The decimal number at p, the current token's first character: up to five
// digits, with their value; a line number after a line feed, else a number.
// Six digits or more are an error. The digits are read up to the first
// other character and counted after: a run of more than five is an error
// however long it is, and the value it wraps to is never used. In the image
// a leaf of its own, called last by the step: the step then needs no
// registers saved for it, which it would save and restore for every token.
// On the host it is merged into the step, where a call costs more than it
// saves.
TESSEL_BUILT_FOR_SPEED TESSEL_APART_IN_IMAGE void read_decimal_token(char* p) {
  unsigned value = static_cast<unsigned char>(*p) - unsigned{'0'};
  const char* q = p + 1;
  for (unsigned d; (d = static_cast<unsigned char>(*q) - unsigned{'0'}) <= 9; ++q) value = value * 10 + d;
  if (q - p > 5) {
    current_token = TOKENIZER_ERROR;
    return;
  }
  nextptr = p + (q - p);
  current_value = static_cast<int>(value);
  current_token = current_token == TOKENIZER_CR ? TOKENIZER_LINENUM : TOKENIZER_NUMBER;
}

// A 0 inside a line: a hexadecimal number if "x" and a hexadecimal digit
// follow, else a decimal one (a line start never reads hexadecimal: the step
// takes those digits itself).
int read_zero() {
  if (ishex_qx()) {
    int value = 0;
    for (int i = 2; i <= 6; ++i) {
      const int d = hexdigit(ptr[i]);
      if (d == -1) {
        nextptr = ptr + i;
        current_value = value;
        return TOKENIZER_HEXNUM;
      }
      value = value * 16 + d;
    }
    return TOKENIZER_ERROR;  // five hexadecimal digits or more
  }
  read_decimal_token(ptr);
  return current_token;
}

// The code reads the keyword table by index, its tokens and its texts from
// tables of their own: pairs of a pointer and a token take twice the flash.
constexpr std::array<std::uint8_t, keyword_count> keyword_tokens() {
  std::array<std::uint8_t, keyword_count> t{};
  for (int i = 0; i < keyword_count; ++i)
    t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(keywords[i].token);
  return t;
}
constexpr std::array<std::uint8_t, keyword_count> keyword_token = keyword_tokens();
// The texts one after another, each ended by its NUL, and where each starts:
// a byte for each instead of a pointer (48 bytes of flash).
constexpr std::size_t keyword_text_size() {
  std::size_t n = 0;
  for (int i = 0; i < keyword_count; ++i)
    n += static_cast<std::size_t>(text_length(keywords[i].spelling)) + 1;
  return n;
}
struct keyword_texts_table {
  char text[keyword_text_size()];
  std::uint8_t start[keyword_count];
};
constexpr keyword_texts_table keyword_texts_of() {
  keyword_texts_table t{};
  std::size_t at = 0;
  for (int i = 0; i < keyword_count; ++i) {
    t.start[i] = static_cast<std::uint8_t>(at);
    for (const char* k = keywords[i].spelling; *k != '\0'; ++k) t.text[at++] = *k;
    t.text[at++] = '\0';
  }
  return t;
}
constexpr keyword_texts_table keyword_texts = keyword_texts_of();
static_assert(keyword_text_size() <= 256, "a keyword's start fits in a byte");
const char* keyword_text(std::size_t index) { return keyword_texts.text + keyword_texts.start[index]; }

[[gnu::cold]] int read_keyword_text() {
  // A letter's fold onto its lower case; the first letters are compared
  // first, so that most keywords are passed over at one byte.
  const auto first = static_cast<char>(ptr[0] | 0x20);
  for (std::size_t i = 0; i < keyword_token.size(); ++i) {
    if (keyword_texts.text[keyword_texts.start[i]] != first) continue;
    const char* kw = keyword_text(i);
    int n = 0;
    while (kw[n] != '\0' && same_letter(ptr[n], kw[n])) ++n;
    if (kw[n] == '\0') {
      nextptr = ptr + n;
      return keyword_token[i];
    }
  }
  return TOKENIZER_ERROR;
}

// A literal without its closing quote is an error: the search stops at the NUL.
int read_string_literal() {
  const char* p = ptr + 1;
  while (*p != '"' && *p != '\0') ++p;
  if (*p == '\0') return TOKENIZER_ERROR;
  nextptr = ptr + (p - ptr) + 1;
  return TOKENIZER_STRING;
}

int read_variable() {
  if (ptr[1] == '$') {
    nextptr = ptr + 2;
    return TOKENIZER_STRINGVAR;
  }
  nextptr = ptr + 1;
  return TOKENIZER_VARIABLE;
}

// The length of each keyword, by index.
constexpr std::array<std::uint8_t, keyword_count> keyword_lengths() {
  std::array<std::uint8_t, keyword_count> n{};
  for (int i = 0; i < keyword_count; ++i)
    n[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(text_length(keywords[i].spelling));
  return n;
}
constexpr std::array<std::uint8_t, keyword_count> keyword_length = keyword_lengths();

// A marker is accepted only in the form the pre-pass writes: 0x01, the index
// bit plus a table index, then the keyword's remaining letters in any case.
// Anything else is an error, so a stray 0x01 can neither index past the
// table nor make the token reach past the end of the text: the letters must
// match (a NUL matches no letter). Where the pre-pass found that only it
// wrote a 0x01 into the text, the letters are not looked at
// (markers_trusted).
int read_marker() {
  const unsigned index = static_cast<unsigned char>(ptr[1]) - TOKENIZER_MARKER_INDEX_BIT;
  if (index >= unsigned{keyword_count}) return TOKENIZER_ERROR;
  const std::size_t length = keyword_length[index];
  if (!markers_trusted) {
    const char* kw = keyword_text(index);
    for (std::size_t i = 2; i < length; ++i)
      if (!same_letter(ptr[i], kw[i])) return TOKENIZER_ERROR;
  }
  nextptr = ptr + length;
  return keyword_token[index];
}

// The tokens the step leaves to a reader, by the kind of their first
// character, the commoner first. In pre-parsed text no keyword is read by its
// letters: an upper-case letter begins no token there.
int longer_token(unsigned kind) {
  if (kind == KIND_DIGIT) return read_zero();
  if (kind == KIND_LOWER || kind == KIND_UPPER) {
    if (parser_mode == 0) {
      if (const int t = read_keyword_text()) return t;
    }
    return kind == KIND_LOWER ? read_variable() : TOKENIZER_ERROR;
  }
  if (kind == KIND_QUOTE) return read_string_literal();
  if (kind == KIND_END) return TOKENIZER_ENDOFINPUT;
  return TOKENIZER_ERROR;  // KIND_NONE
}

// Makes the token a reader reads current. Out of line and called last by the
// step, so that the step's frame is gone while it runs: it is the deepest
// frame of every line, which the stack bound counts.
[[gnu::noinline]] void read_longer_token(unsigned kind) { current_token = longer_token(kind); }
// A keyword marker, the commonest of them, the same way in the image; on the
// host merged into the step, as the digits are: a run reads one of the two
// at almost every step.
TESSEL_BUILT_FOR_SPEED TESSEL_APART_IN_IMAGE void read_marker_token() { current_token = read_marker(); }

// The lexer's step: the blanks after the current token are passed over and
// the token there read. Whatever it reads, it sets ptr and current_token and
// nothing else but what the reader sets: nextptr keeps its place at the end
// of the text and at an error, so that stepping from the end reads the end
// again, with no test for it here. (An error stays by tokenizer_next's own
// test, which is there anyway for a lexer with no text.) Every move of the
// lexer comes through here.
[[gnu::always_inline]] inline void step() {
  char* p = nextptr;  // a local: a store to ptr could change the bytes it reads
  // Most tokens have no blank or one after them: the first test stands
  // before the loop.
  if (*p == ' ') {
    do ++p;
    while (*p == ' ');
  }
  ptr = p;
  const auto c = static_cast<unsigned char>(*p);
  const unsigned kind = char_kinds[c];
  if (kind < TOKENIZER_TOKEN_COUNT) {
    nextptr = p + 1;
    current_token = static_cast<int>(kind);
    return;
  }
  // In raw text tokenizer_next reads a word of small letters its own way
  // (raw_step): here it is a variable.
  if (kind == KIND_LOWER) {
    ++p;
    int token = TOKENIZER_VARIABLE;
    if (*p == '$') {
      token = TOKENIZER_STRINGVAR;
      ++p;
    }
    nextptr = p;
    current_token = token;
    return;
  }
  // A 0 after anything but a line feed may begin a hexadecimal number.
  if (kind == KIND_DIGIT && (c != '0' || current_token == TOKENIZER_CR)) {
    read_decimal_token(p);
    return;
  }
  if (kind == KIND_MARKER) {
    read_marker_token();
    return;
  }
  read_longer_token(kind);
}

// The step in raw text, where a word of small letters may be a keyword:
// read by the keyword reader, which falls back on a variable.
[[gnu::cold, gnu::noinline]] void raw_step() {
  char* p = nextptr;
  while (*p == ' ') ++p;
  if (char_kinds[static_cast<unsigned char>(*p)] != KIND_LOWER) {
    nextptr = p;  // the blanks are passed over once
    tokenizer_advance();
    return;
  }
  ptr = p;
  read_longer_token(KIND_LOWER);
}

// The first byte from p that has none of the bits of mask. A search for a
// few byte values asks for the bits that none of them has: one test a byte
// (three instructions on the chip), and the caller looks again at the few
// other values that pass it.
[[gnu::always_inline]] inline char* next_without(char* p, unsigned mask) {
  while ((static_cast<unsigned char>(*p) & mask) != 0) ++p;
  return p;
}
// The bits that neither a line feed nor a NUL has: 0x02 and 0x08 pass too.
constexpr unsigned not_a_line_end = 0xFFu & ~unsigned{'\n'};
// The same with the marker byte: tabs and a few other control bytes pass.
constexpr unsigned not_a_line_end_or_marker = not_a_line_end & ~unsigned{TOKENIZER_MARKER};

// Makes the line feed or NUL at p current: the line feed, or the end of the
// text, from which a step reads the end again.
[[gnu::always_inline]] inline void stand_at_line_end(char* p) {
  ptr = p;
  nextptr = *p == '\n' ? p + 1 : p;
  current_token = *p == '\n' ? TOKENIZER_CR : TOKENIZER_ENDOFINPUT;
}

// ---- Pre-pass -----------------------------------------------------------------------

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi's reading (leading white space, an optional sign, decimal digits),
// saturating where atoi's result would be undefined. The magnitude stops at
// 2^31, the largest either sign needs.
[[gnu::cold]] int text_to_int(const char* s) {
  while (is_space(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  constexpr std::uint32_t limit = 0x80000000u;
  std::uint32_t value = 0;
  for (; isdigit_qx(*s); ++s) {
    const auto d = static_cast<std::uint32_t>(*s - '0');
    value = value > (limit - d) / 10 ? limit : value * 10 + d;
  }
  if (negative) return value >= limit ? INT_MIN : -static_cast<int>(value);
  return value >= limit ? INT_MAX : static_cast<int>(value);
}

int find_entry(int linenum) {
  for (int i = 0; i < linenum_stack_ptr; ++i)
    if (linenum_stack[i].line_nr == linenum) return i;
  return -1;
}

int check_linenum(int linenum, int mode) {
  const int i = find_entry(linenum);
  if (i < 0) return 0;
  if (mode == 1) linenum_stack[i].lineptr = ptr;
  return 1;
}

void collect(int n) {
  if (linenum_stack_ptr < TOKENIZER_MAX_LINENUMS && check_linenum(n, 0) == 0) {
    linenum_stack[linenum_stack_ptr].line_nr = n;
    ++linenum_stack_ptr;
  }
}

void note_line() {
  const int n = tokenizer_num();
  if (n != 0) tk_akt_linenum = n;
}

// The loop the three passes share: TOKENIZER_ERROR ends it with 2, the end of
// the text with 1. Any other token goes to the pass's work, which returns the
// token the lexer stands on when it is done; then the lexer advances. Passes
// that skip comments step over a comment's text after REM, never reading it.
template <typename Work>
int each_token(bool skip_comments, Work work) {
  for (;;) {
    const int t = tokenizer_token();
    if (t == TOKENIZER_ERROR) return 2;
    if (t == TOKENIZER_ENDOFINPUT) return 1;
    if (work(t) == TOKENIZER_REM && skip_comments)
      tokenizer_skipline();
    else
      tokenizer_next();
  }
}

// Whether the bytes from p up to the first stop or NUL hold a 0x01.
[[gnu::cold]] bool marker_byte_before(const char* p, char stop) {
  for (; *p != stop && *p != '\0'; ++p)
    if (*p == TOKENIZER_MARKER) return true;
  return false;
}

// Pass 1: every keyword becomes its marker. It also finds whether the text
// holds a 0x01 that it did not read as a marker: every other byte is a
// blank, a line feed or part of a token it read, so only the text of a
// literal or of a comment may hold one. A comment is passed over here as
// tokenizer_skipline would, its bytes looked at on the way.
[[gnu::cold]] int exchange_keywords(bool& foreign_markers) {
  foreign_markers = false;
  const int result = each_token(true, [&foreign_markers](int t) {
    if (t == TOKENIZER_LINENUM) {
      note_line();
      return t;
    }
    if (t == TOKENIZER_STRING && marker_byte_before(ptr + 1, '"')) foreign_markers = true;
    for (std::size_t i = 0; i < keyword_token.size(); ++i) {
      if (keyword_token[i] == t) {
        ptr[0] = TOKENIZER_MARKER;
        ptr[1] = static_cast<char>(0x80 + i);
        break;
      }
    }
    if (t == TOKENIZER_REM) {
      char* p = nextptr;  // the comment's text
      for (;; ++p) {
        p = next_without(p, not_a_line_end_or_marker);
        if (*p == '\n' || *p == '\0') break;
        if (*p == TOKENIZER_MARKER) foreign_markers = true;
      }
      stand_at_line_end(p);
      return current_token;
    }
    return t;
  });
  parser_mode = 1;
  return result;
}

// Pass 2: collect the targets of GOTO and GOSUB and the lines that GOSUB and
// FOR come back to.
[[gnu::cold]] int search_goto_gosub_for(char*) {
  linenum_stack_ptr = 0;
  bool merker = false;  // collect the next line number
  return each_token(true, [&merker](int t) {
    switch (t) {
      case TOKENIZER_LINENUM:
        note_line();
        if (merker) collect(tokenizer_num());
        merker = false;
        break;
      case TOKENIZER_GOTO:
        tokenizer_next();
        t = tokenizer_token();
        if (t == TOKENIZER_NUMBER) collect(tokenizer_num());
        break;
      case TOKENIZER_GOSUB:
        tokenizer_next();
        t = tokenizer_token();
        if (t == TOKENIZER_NUMBER && linenum_stack_ptr < TOKENIZER_MAX_LINENUMS) {
          collect(tokenizer_num());
          merker = true;
        }
        break;
      case TOKENIZER_FOR: merker = true; break;
      default: break;
    }
    return t;  // after GOTO and GOSUB the target, which the loop passes over
  });
}

// Pass 3: record where each collected line stands, reading only the first
// token of each line. Every entry must be found by this pass: a position left
// over from an earlier text is never kept.
[[gnu::cold]] int search_linenum(char*) {
  for (int i = 0; i < linenum_stack_ptr; ++i) linenum_stack[i].lineptr = nullptr;
  int count = 0;
  const int result = each_token(false, [&count](int t) {
    if (t != TOKENIZER_LINENUM) return t;
    if (check_linenum(tokenizer_num(), 1)) ++count;
    tokenizer_lineend();
    return tokenizer_token();
  });
  if (count != linenum_stack_ptr) return 3;
  for (int i = 0; i < linenum_stack_ptr; ++i)
    if (linenum_stack[i].lineptr == nullptr) return 3;
  return result;
}

}  // namespace

extern "C" {

namespace {

// Places the lexer on the first byte of program, a line start.
void start(char* program) {
  ptr = program;
  nextptr = program;
  tk_akt_linenum = 0;
  // The first token begins at the first byte: here no blank is skipped, and
  // a blank begins no token. The error stays where it is, as every error does.
  if (*program == ' ') {
    current_token = TOKENIZER_ERROR;
    return;
  }
  current_token = TOKENIZER_CR;  // the token before: digits here are a line number
  tokenizer_next();
}

}  // namespace

void tokenizer_init(char* program) {
  // Any text, anywhere: its markers are read with their letters.
  markers_trusted = false;
  start(program);
}

void tokenizer_rewind(void) { start(lexer.text); }

// At an error the lexer stays: the spot begins no token, and reading on from
// the token before would pass over blanks that the error stands on (a text
// that begins with one). At the end (and before any text) the step reads the
// end again.
TESSEL_BUILT_FOR_SPEED void tokenizer_next(void) {
  if (current_token == TOKENIZER_ERROR) return;
  if (parser_mode == 0)
    raw_step();
  else
    tokenizer_advance();
}

// The step alone, for a caller that has read the current token of a
// pre-parsed text and so knows it is no error: the interpreter's moves. It
// tests neither for an error nor the mode, as tokenizer_next must for every
// token (raw text reads a variable its own way). In the image one body
// serves tokenizer_next too.
TESSEL_BUILT_FOR_SPEED TESSEL_APART_IN_IMAGE void tokenizer_advance(void) { step(); }

int tokenizer_token(void) { return current_token; }

// Only the end of the input begins at a NUL (before any text too).
int tokenizer_finished(void) { return current_token == TOKENIZER_ENDOFINPUT ? 1 : 0; }

int tokenizer_num(void) {
  if (current_token == TOKENIZER_NUMBER || current_token == TOKENIZER_LINENUM) return current_value;
  return text_to_int(ptr);
}

int tokenizer_value(void) { return current_value; }

int tokenizer_hexnum(void) { return current_token == TOKENIZER_HEXNUM ? current_value : 0; }

int tokenizer_variable_num(void) { return *ptr - 'a'; }

int tokenizer_is_expr(void) { return expr_class[static_cast<std::size_t>(current_token)]; }

void tokenizer_string(char* dest, int len) {
  if (current_token != TOKENIZER_STRING) return;
  const char* end = ptr + 1;
  while (*end != '"' && *end != '\0') ++end;
  if (*end == '\0') return;
  int n = static_cast<int>(end - ptr) - 1;
  if (len < n) n = len;
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) dest[i] = ptr[1 + i];
  dest[n] = '\0';
}

void tokenizer_error_print(void) {}

// The class always follows the current token (tokenizer_is_expr reads it
// from expr_class), so there is nothing left to set.
void tokenizer_set_expression(void) {}

[[gnu::cold]] int tokenizer_pre_parse(char* program) {
  // The table belongs to one text: a pre-pass that fails early leaves it
  // empty, never pointing into an earlier text.
  linenum_stack_ptr = 0;
  lexer.text = program;
  bool foreign_markers = true;
  // The first pass reads raw text from its first token on: the mode an
  // earlier pre-pass left would read that token by markers.
  parser_mode = 0;
  tokenizer_init(program);
  if (exchange_keywords(foreign_markers) != 1) return 1;
  // The passes after it read the tokens the first pass read, from the same
  // places: their markers' letters are the keywords'.
  tokenizer_init(program);
  if (search_goto_gosub_for(program) != 1) return 2;
  tokenizer_init(program);
  if (search_linenum(program) != 1) return 3;
  // Now every 0x01 in a text that held none is a marker of the first pass:
  // a run reads its keywords by their index, the letters not compared. A
  // text that held one keeps the tests.
  markers_trusted = !foreign_markers;
  start(program);
  return 0;
}

int tokenizer_linenum(void) { return tk_akt_linenum; }

TESSEL_BUILT_FOR_SPEED int tokenizer_jumpfast(int linenum) {
  const int i = find_entry(linenum);
  if (i < 0 || linenum_stack[i].lineptr == nullptr) return 0;
  // A recorded position is that of a line number the pre-pass read there,
  // with no blank before it, whose value is the entry's: its digits are
  // passed over, not read again.
  char* p = linenum_stack[i].lineptr;
  ptr = p;
  while (static_cast<unsigned char>(*p) - unsigned{'0'} <= 9u) ++p;
  nextptr = p;
  current_value = linenum;
  current_token = TOKENIZER_LINENUM;
  return 1;
}

TESSEL_BUILT_FOR_SPEED void tokenizer_skipline(void) {
  // From the current token's last character, so that a current line feed
  // stays current. At an error or at the end nextptr is stale: start at ptr.
  char* p = ptr;
  if (current_token != TOKENIZER_ERROR && current_token != TOKENIZER_ENDOFINPUT && nextptr > p)
    p = nextptr - 1;
  for (;; ++p) {
    p = next_without(p, not_a_line_end);
    if (*p == '\n' || *p == '\0') break;
  }
  stand_at_line_end(p);
}

void tokenizer_lineend(void) {
  for (;;) {
    const int t = current_token;
    if (t == TOKENIZER_CR || t == TOKENIZER_ENDOFINPUT) return;
    if (t == TOKENIZER_REM || t == TOKENIZER_ERROR) {
      // A comment's text is never read; nor, after the pre-pass, is a spot
      // that begins no token, which can stand only there.
      tokenizer_skipline();
      return;
    }
    tokenizer_next();
  }
}

const linenum_buffer* tokenizer_linenum_table(int* count) {
  if (count != nullptr) *count = linenum_stack_ptr;
  return linenum_stack;
}

const char* tokenizer_position(void) { return ptr == no_text ? nullptr : ptr; }

}  // extern "C"
