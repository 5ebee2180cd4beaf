// Any NUL-terminated text of up to 1023 bytes: the pre-pass, a full token
// walk and a run with a line budget end, and never touch memory outside the
// text and the tables. Each text sits in a heap block of exactly its size, so
// the sanitizer build catches a read or write one byte past it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "stm32_qx_tessel.h"
#include "tessel.h"
#include "tokenizer.h"

namespace {

constexpr std::size_t max_text = BASIC_TEXT_MAX;

// TESSEL_ROBUSTNESS_SCALE=N runs N times as many texts, for a longer search
// on a developer's machine.
int scaled(int count) {
  const char* scale = std::getenv("TESSEL_ROBUSTNESS_SCALE");
  const int factor = scale != nullptr ? std::atoi(scale) : 1;
  return count * (factor > 0 ? factor : 1);
}

const char* const seed_programs[] = {
    ("10 gosub 100\n20 for i = 1 to 10\n30 print i\n40 next i\n50 print \"end\"\n60 end\n100 print "
     "\"subroutine\"\n110 return\n"),
    "10 a$ = \"abc\" + \"def\"\n20 if a$ = \"x\" then print 1 else print right$(a$, 2)\n30 goto 10\n",
    "10 for i = 10 to 1 step -2\n20 print i, abs(i - 5) * 0x1f; (i % 3) / 2\n30 next i\n40 rem Done.\n",
    "10 let x = 65536 * 32768\n20 if x < 0 then if x > -1 then print x\n30 gosub 40\n40 return\n",
    "1 print \"multi\nline\" 2\n2 if a then\n3 a = ((((1))))\n4 end",
};

// Uniform draws from a seeded Mersenne Twister: a failing text is made
// again from its seed.
class SeededRandom {
 public:
  explicit SeededRandom(unsigned seed) : gen_(seed) {}
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(gen_); }

 private:
  std::mt19937 gen_;
};

std::unique_ptr<char[]> exact_copy(const std::string& text) {
  auto block = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

std::string random_bytes(SeededRandom& rng) {
  std::string s(rng.below(max_text + 1), ' ');
  for (char& c : s) c = static_cast<char>(1 + rng.below(255));
  return s;
}

// Bytes that steer the lexer into its corners more often than noise does.
std::string mutated_program(SeededRandom& rng) {
  static const char interesting[] = "\x01\x80\x8f\x90\"\n\r\t 0x9$aZ()+-<=>,;";
  std::string s = seed_programs[rng.below(std::size(seed_programs))];
  const unsigned changes = 1 + rng.below(8);
  for (unsigned i = 0; i < changes && !s.empty(); ++i) {
    const std::size_t at = rng.below(static_cast<unsigned>(s.size()));
    const char c =
        rng.below(2) ? interesting[rng.below(sizeof interesting - 1)] : static_cast<char>(1 + rng.below(255));
    switch (rng.below(3)) {
      case 0: s[at] = c; break;
      case 1: s.insert(s.begin() + static_cast<long>(at), c); break;
      default: s.erase(at, 1); break;
    }
  }
  if (s.size() > max_text) s.resize(max_text);
  return s;
}

void walk_all_tokens(char* text, std::size_t length) {
  tokenizer_init(text);
  for (std::size_t steps = 0;; ++steps) {
    ASSERT_LE(steps, length + 2) << "the walk does not end";
    const int t = tokenizer_token();
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) break;
    (void)tokenizer_num();
    (void)tokenizer_variable_num();
    char literal[TESSEL_STRING_SIZE];
    tokenizer_string(literal, TESSEL_STRING_MAX);
    if (t == TOKENIZER_HEXNUM) (void)tokenizer_hexnum();
    tokenizer_next();
  }
  tokenizer_skipline();
  tokenizer_next();
}

void check_text(const std::string& original) {
  auto text = exact_copy(original);
  const int result = tokenizer_pre_parse(text.get());
  ASSERT_GE(result, 0);
  ASSERT_LE(result, 3);
  // The pre-pass only writes markers: the line feeds and the length stay.
  ASSERT_EQ(std::strlen(text.get()), original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (text[i] != original[i]) {
      ASSERT_TRUE(text[i] == 0x01 || (text[i] & 0x80)) << i;
    }
  }
  int count = 0;
  tokenizer_linenum_table(&count);
  ASSERT_LE(count, TOKENIZER_MAX_LINENUMS);
  for (int jump = 0; jump < 3; ++jump) (void)tokenizer_jumpfast(jump * 10);
  walk_all_tokens(text.get(), original.size());
}

void run_text(const std::string& original) {
  auto text = exact_copy(original);
  tessel_init(text.get(), 0);
  for (int lines = 0; lines < 2000 && !tessel_finished(); ++lines) tessel_run();
  const int code = tessel_failed();
  ASSERT_GE(code, 0);
  ASSERT_LE(code, TESSEL_OUT_OF_MEMORY);
}

class Robustness : public ::testing::Test {};

TEST_F(Robustness, RandomBytesThroughThePrePassAndTheLexer) {
  SeededRandom rng(20261222);
  for (int i = 0; i < scaled(3000); ++i)
    ASSERT_NO_FATAL_FAILURE(check_text(random_bytes(rng))) << "text " << i;
}

TEST_F(Robustness, MutatedProgramsThroughThePrePassAndTheLexer) {
  SeededRandom rng(7);
  for (int i = 0; i < scaled(3000); ++i)
    ASSERT_NO_FATAL_FAILURE(check_text(mutated_program(rng))) << "text " << i;
}

TEST_F(Robustness, MutatedProgramsRunWithALineBudget) {
  SeededRandom rng(11);
  for (int i = 0; i < scaled(2000); ++i)
    ASSERT_NO_FATAL_FAILURE(run_text(mutated_program(rng))) << "text " << i;
}

TEST_F(Robustness, RandomBytesRunWithALineBudget) {
  SeededRandom rng(13);
  for (int i = 0; i < scaled(1000); ++i) ASSERT_NO_FATAL_FAILURE(run_text(random_bytes(rng))) << "text " << i;
}

TEST_F(Robustness, EveryShortTextOfInterestingBytes) {
  // All texts of up to three bytes from a set that meets every lexer rule.
  static const char alphabet[] = "\x01\x80\x8f\"\n 0x9a$Z(";
  const std::size_t n = sizeof alphabet - 1;
  std::string s;
  for (std::size_t len = 0; len <= 3; ++len) {
    std::size_t total = 1;
    for (std::size_t i = 0; i < len; ++i) total *= n;
    for (std::size_t k = 0; k < total; ++k) {
      s.clear();
      for (std::size_t i = 0, v = k; i < len; ++i, v /= n) s += alphabet[v % n];
      ASSERT_NO_FATAL_FAILURE(check_text(s)) << "len " << len << " case " << k;
      ASSERT_NO_FATAL_FAILURE(run_text(s)) << "len " << len << " case " << k;
    }
  }
}

}  // namespace
