// The lexer before it has seen any text: every operation is safe and reports
// the end. A process of its own, so that no other test has run first.
#include <gtest/gtest.h>

#include "tokenizer.h"

TEST(FreshTokenizer, OperationsBeforeAnyTextAreSafe) {
  EXPECT_EQ(tokenizer_finished(), 1);
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  tokenizer_next();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  tokenizer_skipline();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  tokenizer_lineend();
  EXPECT_EQ(tokenizer_num(), 0);
  EXPECT_EQ(tokenizer_hexnum(), 0);
  char dest[4] = "abc";
  tokenizer_string(dest, 3);
  EXPECT_STREQ(dest, "abc");
  EXPECT_EQ(tokenizer_jumpfast(10), 0);
  EXPECT_EQ(tokenizer_linenum(), 0);
  int count = -1;
  tokenizer_linenum_table(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(tokenizer_position(), nullptr);
}
