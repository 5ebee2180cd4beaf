// How the check's messages name tokens and the spots that begin none.
#pragma once

#include <cstddef>
#include <string>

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

// The word of letters (and a closing "$") around offset at, when it is more
// than a one-letter variable: "input", "left$", "printer". Empty otherwise.
std::string word_at(const std::string& text, std::size_t at);

// What a run makes of such a word, and what the language has instead:
// "\"input\", which is no word of this language (a run reads it as the
// variables i, n, p, u and t): a program takes no input".
std::string describe_word(const std::string& word);

}  // namespace tessel_tools::check
