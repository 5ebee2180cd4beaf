#include "wording.h"

#include "program_loader.h"

namespace tessel_tools::check {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string token_text(const std::string& text, std::size_t at, int token) {
  if (const char* s = tokenizer_spelling(token)) return s;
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

}  // namespace tessel_tools::check
