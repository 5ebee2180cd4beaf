#include "wording.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "program_text.h"

namespace tessel_tools::check {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }

std::string lower_case(std::string s) {
  for (char& c : s)
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The letters (and signs "$") from at on, where the lexer refuses a capital.
std::size_t capitals_word_length(const std::string& text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && (is_letter(text[at + n]) || text[at + n] == '$')) ++n;
  return n;
}

// What the word of capitals at at becomes in lower case, where that is the
// one edit that mends it: a variable ("A", "B$"). The lexer reads a keyword
// in any case, so it refuses a capital only where no keyword begins, and a
// longer word ("AB", "PRNT") is not mended by lower case alone.
std::string lower_case_of_capitals(const std::string& text, std::size_t at) {
  const std::size_t n = capitals_word_length(text, at);
  const std::string lower = lower_case(text.substr(at, n));
  return n == 1 || (n == 2 && lower[1] == '$') ? lower : "";
}

}  // namespace

std::vector<FixIt> lexer_failure_fixes(const std::string& text, std::size_t at) {
  if (at >= text.size() || !is_upper(text[at])) return {};
  const std::string lower = lower_case_of_capitals(text, at);
  if (lower.empty()) return {};
  return {FixIt{at, lower.size(), lower}};
}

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
  if (token == TOKENIZER_VARIABLE || token == TOKENIZER_STRINGVAR) {
    const std::string word = word_at(text, at);
    if (!word.empty()) return describe_word(word);
  }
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
    const std::size_t n = capitals_word_length(text, at);
    const std::string word = text.substr(at, n);
    const std::string lower = lower_case(word);
    if (!lower_case_of_capitals(text, at).empty())
      return "upper-case letters are not BASIC here: write " + quoted(lower);
    return quoted(word) + " is no keyword, and upper-case letters name no variable: variables are a to z";
  }
  if (c == '\t') return "a tab: only blanks stand between tokens";
  if (c == ':') return "\":\" begins no token: a line holds one statement";
  if (c == '\r') return "a carriage return with no line feed after it";
  if (byte >= 0x80) {
    // A character of UTF-8 is named as it is.
    const std::size_t n = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    bool whole = n != 0 && at + n <= text.size();
    for (std::size_t i = 1; whole && i < n; ++i)
      whole = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
    if (whole)
      return "the character \"" + text.substr(at, n) + "\" (the bytes " + report_escaped(text.substr(at, n)) +
             ") outside a literal or comment: characters beyond ASCII stand only there";
    return "the byte " + report_escaped(text.substr(at, 1)) + " outside a literal or comment";
  }
  if (byte < 0x20 || byte == 0x7F) return "the control byte " + report_escaped(text.substr(at, 1));
  return quoted(std::string(1, c)) + " begins no token";
}

std::string word_at(const std::string& text, std::size_t at) {
  const auto lower = [&](std::size_t i) { return text[i] >= 'a' && text[i] <= 'z'; };
  if (at >= text.size() || !lower(at)) return "";
  std::size_t start = at;
  while (start > 0 && lower(start - 1)) --start;
  std::size_t end = at;
  while (end < text.size() && lower(end)) ++end;
  if (end < text.size() && text[end] == '$') ++end;
  const std::size_t letters = end - start - (text[end - 1] == '$' ? 1 : 0);
  return letters >= 2 ? text.substr(start, end - start) : "";
}

namespace {

// Words of other BASICs, and what this one has instead.
struct Instead {
  const char* word;
  const char* instead;
};
constexpr Instead instead_of[] = {
    {"input", "a program takes no input"},
    {"while", "loops are FOR ... NEXT, or IF ... THEN GOTO"},
    {"wend", "loops are FOR ... NEXT, or IF ... THEN GOTO"},
    {"do", "loops are FOR ... NEXT, or IF ... THEN GOTO"},
    {"loop", "loops are FOR ... NEXT, or IF ... THEN GOTO"},
    {"until", "loops are FOR ... NEXT, or IF ... THEN GOTO"},
    {"left$", "the one string function is RIGHT$"},
    {"mid$", "the one string function is RIGHT$"},
    {"len", "the one string function is RIGHT$"},
    {"str$", "the one string function is RIGHT$"},
    {"chr$", "the one string function is RIGHT$"},
    {"val", "the one string function is RIGHT$"},
    {"asc", "the one string function is RIGHT$"},
    {"int", "the one number function is ABS, and every number is whole"},
    {"rnd", "the one number function is ABS"},
    {"sqr", "the one number function is ABS"},
    {"and", "\"&\", \"|\" and \"^\" work on the bits"},
    {"or", "\"&\", \"|\" and \"^\" work on the bits"},
    {"not", "\"&\", \"|\" and \"^\" work on the bits"},
    {"dim", "there are no arrays"},
    {"stop", "END ends the run"},
};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Edits from a to b: a letter put in, taken out or changed, or two
// neighbours swapped, each one edit (the swap, the commonest slip of
// typing, makes "nxet" one edit from NEXT where it would be two, tied with
// LET). Each stretch of text is edited once, as a typist slips.
std::size_t edit_distance(const std::string& a, std::string_view b) {
  // Row i of d[i][j], from the first i letters of a to the first j of b,
  // needs only rows i - 1 and i - 2: three rows, not a table.
  std::vector<std::size_t> two_back(b.size() + 1), back(b.size() + 1), d(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) d[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::swap(two_back, back);
    std::swap(back, d);
    d[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[j] = std::min({back[j] + 1, d[j - 1] + 1, back[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[j] = std::min(d[j], two_back[j - 2] + 1);
    }
  }
  return d[b.size()];
}

// Each keyword's spelling by its token, empty for a token that is no keyword:
// looked up in the keyword table once, not for each letter of a word.
const std::array<std::string_view, TOKENIZER_TOKEN_COUNT>& keyword_spellings() {
  static const std::array<std::string_view, TOKENIZER_TOKEN_COUNT> spellings = [] {
    std::array<std::string_view, TOKENIZER_TOKEN_COUNT> s{};
    for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t)
      if (tokenizer_is_keyword(t)) s[static_cast<std::size_t>(t)] = tokenizer_spelling(t);
    return s;
  }();
  return spellings;
}

// The word as the lexer reads it: a keyword where one begins, else a
// one-letter variable (with its "$"); whether a keyword was among them.
std::vector<std::string> reading_of(const std::string& word, bool& keyword_seen) {
  std::vector<std::string> parts;
  keyword_seen = false;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t taken = 0;
    for (const std::string_view k : keyword_spellings())
      if (!k.empty() && word.compare(i, k.size(), k) == 0) {
        parts.push_back(upper(std::string(k)));
        taken = k.size();
        keyword_seen = true;
        break;
      }
    if (taken == 0) {
      taken = i + 1 < word.size() && word[i + 1] == '$' ? 2 : 1;
      parts.push_back(word.substr(i, taken));
    }
    i += taken;
  }
  return parts;
}

const char* instead(const std::string& word) {
  for (const Instead& i : instead_of)
    if (word == i.word) return i.instead;
  return nullptr;
}

// keyword_meant, for a word whose reading is known.
std::string nearest_keyword(const std::string& word, bool keyword_seen) {
  if (keyword_seen || word.size() < 3 || instead(word) != nullptr) return "";
  // The nearest within two edits; of those as near, the first in the table.
  std::string meant;
  std::size_t nearest = 3;
  for (const std::string_view k : keyword_spellings()) {
    if (k.size() < 3) continue;
    // No edit changes the length by more than one letter: a word that many
    // letters longer or shorter is no nearer, and a long run of letters is
    // not measured against every keyword.
    const std::size_t apart = word.size() > k.size() ? word.size() - k.size() : k.size() - word.size();
    if (apart >= nearest) continue;
    const std::size_t d = edit_distance(word, k);
    if (d < nearest) {
      nearest = d;
      meant = k;
    }
  }
  return meant;
}

}  // namespace

std::string keyword_meant(const std::string& word) {
  bool keyword_seen = false;
  reading_of(word, keyword_seen);
  return nearest_keyword(word, keyword_seen);
}

std::string describe_word(const std::string& word) {
  bool keyword_seen = false;
  const std::vector<std::string> parts = reading_of(word, keyword_seen);
  std::string reading;
  for (std::size_t i = 0; i < parts.size(); ++i)
    reading += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  std::string s = quoted(word) + ", which a run reads as " + reading;
  if (!keyword_seen)
    s = quoted(word) + ", which is no word of this language (a run reads it as the variables " + reading +
        ")";
  else
    s += " (variables are one letter)";
  if (const char* i = instead(word)) return s + ": " + i;
  const std::string meant = nearest_keyword(word, keyword_seen);
  if (!meant.empty()) return s + did_you_mean(meant);
  return s;
}

std::string did_you_mean(const std::string& keyword) { return ": did you mean " + upper(keyword) + "?"; }

std::vector<FixIt> meant_keyword_fixes(const std::string& text, std::size_t at, const std::string& message) {
  const std::string word = word_at(text, at);
  const std::string meant = word.empty() ? "" : keyword_meant(word);
  if (meant.empty() || message.find(quoted(word) + ", which") == std::string::npos ||
      message.find(did_you_mean(meant)) == std::string::npos)
    return {};
  std::size_t start = at;
  while (start > 0 && text[start - 1] >= 'a' && text[start - 1] <= 'z') --start;
  return {FixIt{start, word.size(), meant}};
}

}  // namespace tessel_tools::check
