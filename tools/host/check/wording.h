// How the check's messages name tokens and the spots that begin none.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "diagnostic.h"
#include "tokenizer.h"

namespace tessel_tools::check {

inline bool is_comparison(int t) { return t == TOKENIZER_LT || t == TOKENIZER_GT || t == TOKENIZER_EQ; }
inline bool at_line_end(int t) { return t == TOKENIZER_CR || t == TOKENIZER_ENDOFINPUT; }
inline bool is_operator(int t) { return (t >= TOKENIZER_PLUS && t <= TOKENIZER_MOD) || t == TOKENIZER_XOR; }

inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The text of the token at offset at of text: its spelling where it is fixed,
// else as the program writes it there.
std::string token_text(const std::string& text, std::size_t at, int token);

// What was found, for "found ...": "the line's end", "the variable a", "\"+\"".
std::string describe(const std::string& text, std::size_t at, int token);

// What the character at a spot that begins no token began, as the lexer's
// rules refuse it.
std::string lexer_failure(const std::string& text, std::size_t at);

// The edit that mends the spot at, where the lexer refuses an upper-case
// variable: "A" becomes "a", "B$" "b$". None for another spot.
std::vector<FixIt> lexer_failure_fixes(const std::string& text, std::size_t at);

// The word of letters (and a closing "$") around offset at, when it is more
// than a one-letter variable: "input", "left$", "printer". Empty otherwise.
std::string word_at(const std::string& text, std::size_t at);

// What a run makes of such a word, and what the language has instead:
// "\"input\", which is no word of this language (a run reads it as the
// variables i, n, p, u and t): a program takes no input".
std::string describe_word(const std::string& word);

// The keyword a word of lower-case letters was surely meant to be: the
// nearest within two edits (a swap of two neighbours is one), of keywords
// of three letters or more, the first by token code of those as
// near ("nxet": "next"). Empty for a word of fewer than three letters, one
// that holds a keyword, or one of another BASIC that describe_word answers.
std::string keyword_meant(const std::string& word);

// ": did you mean GOSUB?", as describe_word ends.
std::string did_you_mean(const std::string& keyword);

// The edit that puts the meant keyword in place of the word around at,
// where message gives describe_word's "did you mean" for that word. None
// otherwise.
std::vector<FixIt> meant_keyword_fixes(const std::string& text, std::size_t at, const std::string& message);

}  // namespace tessel_tools::check
