#include <gtest/gtest.h>
#include "tokenizer.h"
TEST(Tok, Empty) { char t[] = ""; tokenizer_init(t); EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT); }
