#include "tokenizer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/builtin_program.h"
#include "support/escape.h"
#include "support/program_files.h"

namespace {

// A token's name in the expectations: a keyword in capitals and a sign as
// programs write them, from the keyword table and the spellings; the tokens
// whose text varies, and the line feed, by name.
std::string token_name(int t) {
  switch (t) {
    case TOKENIZER_ERROR: return "ERROR";
    case TOKENIZER_ENDOFINPUT: return "END_OF_INPUT";
    case TOKENIZER_NUMBER: return "NUMBER";
    case TOKENIZER_STRING: return "STRING";
    case TOKENIZER_VARIABLE: return "VARIABLE";
    case TOKENIZER_CR: return "CR";
    case TOKENIZER_LINENUM: return "LINENUM";
    case TOKENIZER_HEXNUM: return "HEXNUM";
    case TOKENIZER_STRINGVAR: return "STRINGVAR";
    default: break;
  }
  const char* s = tokenizer_spelling(t);
  if (s == nullptr) return "?";
  std::string name = s;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The current token with its value, as the interpreter would read it.
std::string describe_current() {
  const int t = tokenizer_token();
  std::string s = token_name(t);
  switch (t) {
    case TOKENIZER_NUMBER:
    case TOKENIZER_LINENUM: s += ":" + std::to_string(tokenizer_num()); break;
    case TOKENIZER_HEXNUM: s += ":" + std::to_string(tokenizer_hexnum()); break;
    case TOKENIZER_VARIABLE:
    case TOKENIZER_STRINGVAR:
      s += ":" + std::string(1, static_cast<char>('a' + tokenizer_variable_num()));
      break;
    case TOKENIZER_STRING: {
      char text[128] = "?";
      tokenizer_string(text, 100);
      s += ":" + escaped(text);
      break;
    }
    default: break;
  }
  return s;
}

// Every token from the lexer's position to the end of the text or the first
// error, separated by blanks.
std::string walk_from_here(std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < limit; ++i) {
    if (!out.empty()) out += ' ';
    out += describe_current();
    // The end of the input is the one token that begins at the NUL.
    EXPECT_EQ(tokenizer_finished() == 1, *tokenizer_position() == '\0') << out;
    const int t = tokenizer_token();
    if (t == TOKENIZER_ENDOFINPUT || t == TOKENIZER_ERROR) return out;
    tokenizer_next();
  }
  return out + " <no end>";
}

// A writable program text in a buffer of exactly its size, as the lexer
// works on it in place.
struct Text {
  explicit Text(std::string_view s) : bytes(s.begin(), s.end()) { bytes.push_back('\0'); }
  char* data() { return bytes.data(); }
  std::string str() const { return std::string(bytes.data(), bytes.size() - 1); }
  std::vector<char> bytes;
};

class TokenizerTest : public ::testing::Test {
 protected:
  // Leaves the lexer in pre-parsed mode, where it stays for good.
  void SetUp() override {
    static char empty[] = "";
    ASSERT_EQ(tokenizer_pre_parse(empty), 0);
  }

  std::string walk(Text& text) {
    tokenizer_init(text.data());
    return walk_from_here(text.bytes.size() + 2);
  }
};

struct WalkCase {
  const char* name;
  const char* text;
  const char* tokens;
};

// Texts read in pre-parsed mode, where keywords are recognised only from
// markers: these contain none.
const WalkCase preparsed_cases[] = {
    {"line_number_then_number", "10 a=12345\n", "LINENUM:10 VARIABLE:a = NUMBER:12345 CR END_OF_INPUT"},
    {"six_digits_are_an_error", "10 a=123456\n", "LINENUM:10 VARIABLE:a = ERROR"},
    {"largest_line_number", "99999 a\n", "LINENUM:99999 VARIABLE:a CR END_OF_INPUT"},
    {"six_digit_line_number", "123456 a\n", "ERROR"},
    {"hex_inside_a_line", "1 a=0x1F+0xffff\n",
     "LINENUM:1 VARIABLE:a = HEXNUM:31 + HEXNUM:65535 CR END_OF_INPUT"},
    {"hex_upper_prefix", "1 a=0X0a\n", "LINENUM:1 VARIABLE:a = HEXNUM:10 CR END_OF_INPUT"},
    {"five_hex_digits_are_an_error", "1 a=0x12345\n", "LINENUM:1 VARIABLE:a = ERROR"},
    {"hex_prefix_without_digit", "1 a=0xg\n",
     "LINENUM:1 VARIABLE:a = NUMBER:0 VARIABLE:x VARIABLE:g CR END_OF_INPUT"},
    {"hex_at_line_start_is_a_line_number", "0x10\n", "LINENUM:0 VARIABLE:x NUMBER:10 CR END_OF_INPUT"},
    {"hex_after_line_feed_is_a_line_number", "1 a\n0x10",
     "LINENUM:1 VARIABLE:a CR LINENUM:0 VARIABLE:x NUMBER:10 END_OF_INPUT"},
    {"string_variables", "1 a$ z$ z\n", "LINENUM:1 STRINGVAR:a STRINGVAR:z VARIABLE:z CR END_OF_INPUT"},
    {"no_blanks_needed", "1 1+2-5\n", "LINENUM:1 NUMBER:1 + NUMBER:2 - NUMBER:5 CR END_OF_INPUT"},
    {"single_character_tokens", "1 ,;+-&|^*/%()<>=\n",
     "LINENUM:1 , ; + - & | ^ * / % ( ) < > = CR END_OF_INPUT"},
    {"two_letters_are_two_variables", "1 ab\n", "LINENUM:1 VARIABLE:a VARIABLE:b CR END_OF_INPUT"},
    {"unmarked_keyword_is_variables", "1 print\n",
     "LINENUM:1 VARIABLE:p VARIABLE:r VARIABLE:i VARIABLE:n VARIABLE:t CR END_OF_INPUT"},
    {"unmarked_upper_case_is_an_error", "1 PRINT\n", "LINENUM:1 ERROR"},
    {"tab_is_an_error", "1 a\tb\n", "LINENUM:1 VARIABLE:a ERROR"},
    {"carriage_return_is_an_error", "1 a\r\n", "LINENUM:1 VARIABLE:a ERROR"},
    {"other_characters_are_errors", "1 a:b\n", "LINENUM:1 VARIABLE:a ERROR"},
    {"leading_blank_is_an_error", " 10 a\n", "ERROR"},
    {"string_literal", "1 \"hello world\"\n", "LINENUM:1 STRING:hello world CR END_OF_INPUT"},
    {"literal_holds_line_feeds", "1 \"a\n2 b\" 3\n", "LINENUM:1 STRING:a\\n2 b NUMBER:3 CR END_OF_INPUT"},
    {"unterminated_literal_is_an_error", "1 \"abc", "LINENUM:1 ERROR"},
    {"empty_text", "", "END_OF_INPUT"},
    {"number_at_end_of_text", "1 a=7", "LINENUM:1 VARIABLE:a = NUMBER:7 END_OF_INPUT"},
    // Markers the first pass never read: the token never reaches past the
    // end of the text, nor the index past the table.
    {"marker_cut_by_the_end_of_text", "1 \x01\x80tu", "LINENUM:1 ERROR"},
    {"marker_cut_right_after_its_index", "1 \x01\x80", "LINENUM:1 ERROR"},
    {"marker_byte_at_the_end_of_text", "1 \x01", "LINENUM:1 ERROR"},
    {"marker_index_past_the_table", "1 \x01\x90xx\n", "LINENUM:1 ERROR"},
    {"marker_index_without_its_bit", "1 \x01\x05xx\n", "LINENUM:1 ERROR"},
};

class PreparsedWalk : public TokenizerTest, public ::testing::WithParamInterface<WalkCase> {};

// Every token code has a name of its own, so that an expectation names it.
TEST(TokenNames, OneForEachCode) {
  std::set<std::string> names;
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t) {
    EXPECT_NE(token_name(t), "?") << "token " << t;
    names.insert(token_name(t));
  }
  EXPECT_EQ(names.size(), std::size_t{TOKENIZER_TOKEN_COUNT});
}

TEST_P(PreparsedWalk, Tokens) {
  Text text(GetParam().text);
  EXPECT_EQ(walk(text), GetParam().tokens) << "text: " << escaped(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Lexer, PreparsedWalk, ::testing::ValuesIn(preparsed_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Texts that go through the pre-pass: pass 1 reads keywords from their
// letters in raw-text mode, and the walk afterwards reads the markers.
struct RawCase {
  const char* name;
  const char* text;
  int result;
  const char* tokens;
};

const RawCase raw_cases[] = {
    {"keywords_in_any_case", "1 print Print PRINT pRiNt\n", 0,
     "LINENUM:1 PRINT PRINT PRINT PRINT CR END_OF_INPUT"},
    {"every_keyword",
     "1 let print if then else for to next goto 1 gosub 1 return end step rem x\n2 abs right$\n", 0,
     "LINENUM:1 LET PRINT IF THEN ELSE FOR TO NEXT GOTO NUMBER:1 GOSUB NUMBER:1 RETURN END STEP REM "
     "VARIABLE:x CR "
     "LINENUM:2 ABS RIGHT$ CR END_OF_INPUT"},
    {"keyword_needs_no_separator", "1 for i = 1 tox\n2 gotox\n", 0,
     "LINENUM:1 FOR VARIABLE:i = NUMBER:1 TO VARIABLE:x CR LINENUM:2 GOTO VARIABLE:x CR END_OF_INPUT"},
    {"keywords_in_literal_stay_text", "1 print \"end print\"\n", 0,
     "LINENUM:1 PRINT STRING:end print CR END_OF_INPUT"},
    {"rem_is_any_case", "1 Rem x\n2 rEM y\n3 REM z\n", 0,
     "LINENUM:1 REM VARIABLE:x CR LINENUM:2 REM VARIABLE:y CR LINENUM:3 REM VARIABLE:z CR END_OF_INPUT"},
    // A comment begins wherever the words' reading meets REM: the editors'
    // grammars are held to these lines.
    {"rem_where_the_words_read_it", "1 remark\n2 print arem\n3 theremark\n4 forem\n", 0,
     "LINENUM:1 REM VARIABLE:a VARIABLE:r VARIABLE:k CR LINENUM:2 PRINT VARIABLE:a REM CR "
     "LINENUM:3 VARIABLE:t VARIABLE:h VARIABLE:e REM VARIABLE:a VARIABLE:r VARIABLE:k CR "
     "LINENUM:4 FOR VARIABLE:e VARIABLE:m CR END_OF_INPUT"},
    {"upper_case_letter_fails_pass_1", "10 print 1\n20 print X\n", 1, nullptr},
};

class RawWalk : public TokenizerTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawWalk, Tokens) {
  const RawCase& c = GetParam();
  Text text(c.text);
  ASSERT_EQ(tokenizer_pre_parse(text.data()), c.result) << "text: " << escaped(c.text);
  if (c.tokens == nullptr) return;
  EXPECT_EQ(walk(text), c.tokens) << "text: " << escaped(c.text);
}

INSTANTIATE_TEST_SUITE_P(Lexer, RawWalk, ::testing::ValuesIn(raw_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TokenizerTest, MarkersKeepLengthAndLineFeeds) {
  Text text("10 return\n20 if a then abs(1) else to 3\n30 rem goto print\n");
  const std::string before = text.str();
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  const std::string after = text.str();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i] == '\n', after[i] == '\n') << i;
  // RETURN has index 0: its marker's second byte is 0x80, never a NUL.
  EXPECT_EQ(escaped(after.substr(0, 10)), "10 \\x01\\x80turn\\n");
  // Two-letter keywords are replaced whole; ABS has the highest index, 0x8F.
  EXPECT_EQ(
      escaped(after.substr(10)),
      "20 \\x01\\x8A a \\x01\\x83en \\x01\\x8Fs(1) \\x01\\x84se \\x01\\x8B 3\\n30 \\x01\\x8Em goto print\\n");
}

// After a pre-pass the run reads a keyword by its marker's index alone, but
// only where nothing but the pre-pass wrote a 0x01 into the text: a step
// into a comment that holds one (which only an interface user takes, never
// the run) must still find the marker cut by the end of the text. Each
// text is in a buffer of exactly its size, so that a read past it shows.
struct TrustCase {
  const char* name;
  const char* text;
  const char* tokens;  // from the pre-pass's position, stepping into comments
};

const TrustCase trust_cases[] = {
    {"marker_byte_in_a_comment", "1 rem \x01\x85", "LINENUM:1 REM ERROR"},
    {"marker_byte_in_a_comment_of_a_later_line", "1 next i\n2 rem \x01\x85",
     "LINENUM:1 NEXT VARIABLE:i CR LINENUM:2 REM ERROR"},
    {"marker_byte_in_a_literal", "1 print \"\x01\x85\"\n2 rem \x01\x80ret",
     "LINENUM:1 PRINT STRING:\\x01\\x85 CR LINENUM:2 REM ERROR"},
    {"no_marker_byte_but_the_pre_pass_s", "1 next i\n2 rem next\n",
     "LINENUM:1 NEXT VARIABLE:i CR LINENUM:2 REM VARIABLE:n VARIABLE:e VARIABLE:x VARIABLE:t CR "
     "END_OF_INPUT"},
};

class MarkerTrust : public TokenizerTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(MarkerTrust, NeverReachesPastTheText) {
  const TrustCase& c = GetParam();
  Text text(c.text);
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  EXPECT_EQ(walk_from_here(text.bytes.size() + 2), c.tokens);
  // Back at the start, the same tokens.
  tokenizer_rewind();
  EXPECT_EQ(walk_from_here(text.bytes.size() + 2), c.tokens);
}

INSTANTIATE_TEST_SUITE_P(Lexer, MarkerTrust, ::testing::ValuesIn(trust_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A text given to tokenizer_init after a pre-pass has its markers read with
// their letters, whatever the pre-pass found in the text before it.
TEST_F(TokenizerTest, InitForgetsTheTrust) {
  Text parsed("1 next i\n");
  ASSERT_EQ(tokenizer_pre_parse(parsed.data()), 0);
  Text other("1 \x01\x85");
  tokenizer_init(other.data());
  EXPECT_EQ(walk_from_here(8), "LINENUM:1 ERROR");
}

// The line numbers the last pre-pass collected, in order.
std::vector<int> collected_lines() {
  int count = 0;
  const linenum_buffer* table = tokenizer_linenum_table(&count);
  std::vector<int> lines;
  for (int i = 0; i < count; ++i) lines.push_back(table[i].line_nr);
  return lines;
}

TEST_F(TokenizerTest, PreParsingTwiceChangesNothing) {
  Text text("10 gosub 100\n20 for i = 1 to 3\n30 next i\n40 end\n100 return\n");
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  const std::string once = text.str();
  const std::vector<int> lines_once = collected_lines();
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  EXPECT_EQ(text.str(), once);
  EXPECT_EQ(collected_lines(), lines_once);
}

TEST_F(TokenizerTest, PrePassOnTheBuiltInProgram) {
  Text text(read_builtin_program());
  ASSERT_EQ(text.bytes.size(), 110u);
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  EXPECT_EQ(tokenizer_linenum(), 0);

  int count = 0;
  const linenum_buffer* table = tokenizer_linenum_table(&count);
  ASSERT_EQ(count, 3);
  // The GOSUB's target, the line after the GOSUB and the line after the FOR,
  // each recorded at its line number's first digit.
  const std::string source = read_builtin_program();
  const auto line_start = [&source](const char* number) {
    return static_cast<long>(source.find(std::string("\n") + number + " ") + 1);
  };
  const std::array<std::pair<int, long>, 3> expected = {
      {{100, line_start("100")}, {20, line_start("20")}, {30, line_start("30")}}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table[i].line_nr, expected[i].first);
    EXPECT_EQ(table[i].lineptr - text.data(), expected[i].second);
  }

  EXPECT_EQ(escaped(text.str()), builtin_program_marked);

  // The lexer stands on the first line number, in pre-parsed mode.
  EXPECT_EQ(describe_current(), "LINENUM:10");
  EXPECT_EQ(walk_from_here(100),
            "LINENUM:10 GOSUB NUMBER:100 CR LINENUM:20 FOR VARIABLE:i = NUMBER:1 TO NUMBER:10 CR "
            "LINENUM:30 PRINT VARIABLE:i CR LINENUM:40 NEXT VARIABLE:i CR LINENUM:50 PRINT STRING:end CR "
            "LINENUM:60 END CR LINENUM:100 PRINT STRING:subroutine CR LINENUM:110 RETURN CR END_OF_INPUT");
}

struct FailureCase {
  const char* name;
  const char* text;
  int result;
  int linenum;
};

const FailureCase failure_cases[] = {
    {"success", "10 goto 20\n20 end\n", 0, 0},
    {"empty_text", "", 0, 0},
    {"upper_case_in_line_20", "10 print 1\n20 print X\n30 end\n", 1, 20},
    {"error_after_line_0_reports_the_line_before", "10 a=1\n0 a=2\n0 print X\n", 1, 10},
    {"unterminated_literal", "10 print 1\n20 print \"abc\n", 1, 20},
    {"stray_marker_byte", "10 a = 1\n20 \x01 b\n", 1, 20},
    {"marker_naming_no_keyword", "10 \x01\x90xx\n", 1, 10},
    {"marker_at_end_of_text", "10 \x01", 1, 10},
    {"marker_with_wrong_tail", "10 \x01\x80xy\n", 1, 10},
    {"goto_to_missing_line", "10 goto 99\n20 end\n", 3, 0},
    {"jump_target_on_two_lines", "10 goto 20\n20 end\n20 end\n", 3, 0},
    {"unused_duplicate_line_number", "10 a=1\n10 a=2\n", 0, 0},
    {"missing_and_duplicate_target_together", "10 goto 20\n11 goto 30\n30 end\n30 end\n", 3, 0},
    {"goto_in_comment_is_not_collected", "30 rem goto 99\n", 0, 0},
    {"line_zero_as_target", "0 end\n10 goto 0\n", 0, 0},
    {"for_on_the_last_line", "10 for i = 1 to 2", 0, 0},
    {"gosub_on_the_last_line", "10 gosub 10", 0, 0},
    {"line_feed_in_a_literal_is_no_line_start", "10 print \"a\nB\"\n20 goto 10\n", 0, 0},
    {"line_number_in_a_literal_is_no_duplicate", "10 print \"x\n20 y\"\n30 goto 20\n20 end\n", 0, 0},
    {"target_only_in_a_literal_is_missing", "10 goto 40\n30 print \"\n40 a = 2\"\n", 3, 0},
    {"quote_in_a_comment_starts_no_literal", "10 rem \"\n20 goto 10\n", 0, 0},
};

class PrePassFailure : public TokenizerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrePassFailure, ResultAndLine) {
  const FailureCase& c = GetParam();
  Text text(c.text);
  EXPECT_EQ(tokenizer_pre_parse(text.data()), c.result) << escaped(c.text);
  EXPECT_EQ(tokenizer_linenum(), c.linenum) << escaped(c.text);
}

INSTANTIATE_TEST_SUITE_P(PrePass, PrePassFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Lines 1 to n jump to 1001 to 1000 + n; the lines 1001 to 1000 + existing exist.
std::string many_targets(int n, int existing) {
  std::string program;
  for (int i = 1; i <= n; ++i) program += std::to_string(i) + " goto " + std::to_string(1000 + i) + "\n";
  for (int i = 1; i <= existing; ++i) program += std::to_string(1000 + i) + " end\n";
  return program;
}

TEST_F(TokenizerTest, TableHoldsOneHundredTargets) {
  // The 101st target is neither collected nor required to exist.
  Text text(many_targets(101, 100));
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  int count = 0;
  const linenum_buffer* table = tokenizer_linenum_table(&count);
  ASSERT_EQ(count, 100);
  EXPECT_EQ(table[0].line_nr, 1001);
  EXPECT_EQ(table[99].line_nr, 1100);
  EXPECT_EQ(tokenizer_jumpfast(1101), 0);
  EXPECT_EQ(tokenizer_jumpfast(1100), 1);
  EXPECT_EQ(describe_current(), "LINENUM:1100");
}

TEST_F(TokenizerTest, FullTableStopsGosubReturnLines) {
  // With the table full, a GOSUB does not ask for its following line.
  std::string program = many_targets(100, 100);
  program += "5000 gosub 1001\n5001 end\n";
  Text text(program);
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  EXPECT_EQ(tokenizer_jumpfast(5001), 0);
}

TEST_F(TokenizerTest, JumpFast) {
  Text text("10 goto 30\n20 end\n30 a = 1\n");
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  tokenizer_next();  // GOTO
  EXPECT_EQ(tokenizer_jumpfast(20), 0);
  EXPECT_EQ(describe_current(), "GOTO");
  EXPECT_EQ(tokenizer_jumpfast(30), 1);
  EXPECT_EQ(describe_current(), "LINENUM:30");
  tokenizer_next();
  EXPECT_EQ(describe_current(), "VARIABLE:a");
}

TEST_F(TokenizerTest, JumpFastNeverUsesAPositionOfAnEarlierText) {
  Text first("10 goto 20\n20 end\n");
  ASSERT_EQ(tokenizer_pre_parse(first.data()), 0);
  // Here 20 is missing while 30 stands twice: the counts agree, but no line
  // carries 20. The program is refused, and the old position is gone.
  Text second("10 goto 20\n11 goto 30\n30 end\n30 end\n");
  EXPECT_EQ(tokenizer_pre_parse(second.data()), 3);
  EXPECT_EQ(tokenizer_jumpfast(20), 0);
}

TEST_F(TokenizerTest, SkipLine) {
  Text text("10 a = 1 + 2\n20 b\n30 c");
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  tokenizer_next();  // a
  tokenizer_skipline();
  EXPECT_EQ(describe_current(), "CR");
  tokenizer_skipline();  // on a line feed it stays
  EXPECT_EQ(describe_current(), "CR");
  tokenizer_next();
  EXPECT_EQ(describe_current(), "LINENUM:20");
  tokenizer_skipline();
  tokenizer_next();
  EXPECT_EQ(describe_current(), "LINENUM:30");
  tokenizer_skipline();  // the last line has no line feed
  EXPECT_EQ(describe_current(), "END_OF_INPUT");
  tokenizer_skipline();
  EXPECT_EQ(describe_current(), "END_OF_INPUT");
  EXPECT_EQ(tokenizer_finished(), 1);
}

// An error stays where it stands: the next step yields it again at the same
// place, whatever stood before it, and skipline gets past it to the line's end.
struct ErrorCase {
  const char* name;
  const char* text;
  int steps;           // tokenizer_next calls from tokenizer_init to the error
  std::size_t offset;  // where the error stands
};

const ErrorCase error_cases[] = {
    {"tab_between_tokens", "1 a\tb\n", 2, 3}, {"upper_case_letter_after_a_blank", "1 a X\n", 2, 4},
    {"six_digits", "1 a=123456\n", 3, 4},     {"unterminated_literal", "1 a=\"ab\n", 3, 4},
    {"leading_blank", " 1 a\n", 0, 0},  // no blank is skipped at the start, nor after
    {"leading_blanks", "  1 a\n", 0, 0},
};

class ErrorStays : public TokenizerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorStays, AtTheSamePlace) {
  const ErrorCase& c = GetParam();
  Text text(c.text);
  tokenizer_init(text.data());
  for (int i = 0; i < c.steps; ++i) tokenizer_next();
  ASSERT_EQ(tokenizer_token(), TOKENIZER_ERROR) << describe_current();
  EXPECT_EQ(tokenizer_position(), text.data() + c.offset);
  for (int i = 0; i < 3; ++i) {
    tokenizer_next();
    EXPECT_EQ(tokenizer_token(), TOKENIZER_ERROR) << describe_current();
    EXPECT_EQ(tokenizer_position(), text.data() + c.offset);
  }
  tokenizer_skipline();
  EXPECT_EQ(describe_current(), "CR");
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorStays, ::testing::ValuesIn(error_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The last token of a text stays current, its value read as often as asked
// (the lexer does not move for it), until the next step reaches the end of
// the text, which is final: the lexer stays on it, at the NUL.
struct LastTokenCase {
  const char* name;
  const char* text;
  const char* last;  // the last token before the end, as describe_current gives it
};

const LastTokenCase last_token_cases[] = {
    {"variable", "1 a", "VARIABLE:a"},        {"string_variable", "1 print a$", "STRINGVAR:a"},
    {"number", "1 a=7", "NUMBER:7"},          {"hexadecimal_number", "1 a=0x1f", "HEXNUM:31"},
    {"literal", "1 print \"x\"", "STRING:x"}, {"line_feed", "1 end\n", "CR"},
};

class LastToken : public TokenizerTest, public ::testing::WithParamInterface<LastTokenCase> {};

TEST_P(LastToken, ThenTheEndForGood) {
  const LastTokenCase& c = GetParam();
  Text text(c.text);
  // Keywords are read from their markers: the lexer stands on the first token.
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  for (int steps = 0; steps < 8 && describe_current() != c.last; ++steps) tokenizer_next();
  ASSERT_EQ(describe_current(), c.last);
  EXPECT_EQ(describe_current(), c.last);
  EXPECT_EQ(tokenizer_finished(), 0);
  tokenizer_next();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  EXPECT_EQ(tokenizer_finished(), 1);
  const char* end = text.data() + text.str().size();
  EXPECT_EQ(tokenizer_position(), end);
  tokenizer_next();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  EXPECT_EQ(tokenizer_position(), end);
}

INSTANTIATE_TEST_SUITE_P(EndOfText, LastToken, ::testing::ValuesIn(last_token_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TokenizerTest, LineEndPassesOverLiteralsAndComments) {
  // The literal holds a line feed; the comment holds a quote.
  Text text("1 print \"a\n2 b\" ; 3\n4 rem \"x\n5 y\n");
  tokenizer_init(text.data());
  tokenizer_lineend();
  ASSERT_EQ(tokenizer_token(), TOKENIZER_CR);
  EXPECT_EQ(tokenizer_position() - text.data(), 19);
  tokenizer_lineend();  // on a line feed it stays
  EXPECT_EQ(tokenizer_position() - text.data(), 19);
  tokenizer_next();
  ASSERT_EQ(tokenizer_token(), TOKENIZER_LINENUM);
  EXPECT_EQ(tokenizer_num(), 4);
  tokenizer_lineend();
  EXPECT_EQ(tokenizer_position() - text.data(), 28);
  tokenizer_next();
  EXPECT_EQ(tokenizer_num(), 5);
  tokenizer_lineend();
  tokenizer_next();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  tokenizer_lineend();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
}

TEST_F(TokenizerTest, NumberOfAnyToken) {
  // What atoi reads at the token: 0 for a letter, a quote or a hex number.
  Text text("1 a \"5\" 0x1f 42\n7");
  tokenizer_init(text.data());
  std::vector<int> values;
  while (tokenizer_token() != TOKENIZER_ENDOFINPUT) {
    values.push_back(tokenizer_num());
    tokenizer_next();
  }
  // On the line feed, atoi skips it and reads the next line's number.
  EXPECT_EQ(values, (std::vector<int>{1, 0, 0, 0, 42, 7, 7}));
}

TEST_F(TokenizerTest, StringCopyIsCutToLen) {
  Text text("1 \"hello world\" \"hello\"\n");
  tokenizer_init(text.data());
  tokenizer_next();
  char dest[16];
  std::memset(dest, '#', sizeof dest);
  tokenizer_string(dest, 5);
  EXPECT_EQ(std::string(dest, 7), std::string("hello\0#", 7));  // six bytes written
  tokenizer_next();
  std::memset(dest, '#', sizeof dest);
  tokenizer_string(dest, 5);  // exactly len characters: copied whole
  EXPECT_STREQ(dest, "hello");
  tokenizer_next();
  std::memset(dest, '#', sizeof dest);
  tokenizer_string(dest, 5);  // not a literal: dest untouched
  EXPECT_EQ(dest[0], '#');
}

TEST_F(TokenizerTest, ExpressionClasses) {
  Text text("1 5 a - 0x1 a$ \"s\" ( + ,\n");
  ASSERT_EQ(tokenizer_pre_parse(text.data()), 0);
  std::vector<int> classes;
  while (tokenizer_token() != TOKENIZER_ENDOFINPUT) {
    classes.push_back(tokenizer_is_expr());
    tokenizer_next();
  }
  EXPECT_EQ(classes, (std::vector<int>{0, 1, 1, 1, 1, 2, 2, 0, 0, 0, 0}));
  Text fns("1 abs right$\n");
  ASSERT_EQ(tokenizer_pre_parse(fns.data()), 0);
  tokenizer_next();
  EXPECT_EQ(tokenizer_is_expr(), 1);
  tokenizer_next();
  EXPECT_EQ(tokenizer_is_expr(), 2);
}

}  // namespace
