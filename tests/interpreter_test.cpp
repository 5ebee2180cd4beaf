/*
 * Runs small BASIC programs through the interpreter and compares what they send, the error code
 * they end with and the line that error names. The table cases go through one parameterised test:
 * helper functions build a program text, the runner executes it, and the result comes back as a
 * BasicRun. The remaining tests cover what a table row cannot hold: variables left behind, state
 * carried from one run to the next, and calls made on the interpreter directly. Interpreter state
 * outlives a run, so the order of runs inside a test matters, as does the mode given to them: 0
 * clears the variables, 1 keeps them.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/basic_run.h"
#include "support/escape.h"
#include "tessel.h"

namespace {

// One row of a program table. The name becomes part of the test's name, so within one suite it has
// to be unique and made of letters, digits and underscores; googletest refuses anything else at
// start-up.
struct Case {
  const char* name;
  std::string program;
  // The exact bytes expected, with CR LF for a line end. Output sent before an error counts too,
  // so a failing program can still have bytes here.
  std::string bytes;
  // 0 for a run without error, otherwise the TESSEL_ code it must end with.
  int code;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would show the parameter as raw object bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// googletest builds a new fixture, and with it a new runner, for every test. Inside one test the
// runs share the runner, which the tests on kept variables and reset stacks depend on.
class InterpreterTest : public ::testing::Test {
 protected:
  BasicRunner runner;
};

// Adds the parameter to the plain fixture rather than deriving from TestWithParam, so that TEST_P
// and TEST_F tests share the same base.
class ProgramCase : public InterpreterTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ProgramCase, BytesAndCode) {
  const Case& c = GetParam();
  const BasicRun r = runner.run(c.program);
  // Expected for failing programs as well: an error has to end the run, not leave it hanging.
  EXPECT_TRUE(r.finished) << escaped(c.program);
  // Both sides are escaped so that a lost CR or LF shows up as readable text in the failure
  // message.
  EXPECT_EQ(escaped(r.bytes), escaped(c.bytes)) << escaped(c.program);
  EXPECT_EQ(r.code, c.code) << escaped(c.program);
}

std::string name_of(const ::testing::TestParamInfo<Case>& param_info) { return param_info.param.name; }

// a = 1, b = 2, i = 5 before the line under test.
std::string with_a1_b2_i5(const std::string& line) { return "1 a = 1\n2 b = 2\n3 i = 5\n10 " + line + "\n"; }
// The text may hold several items, such as "7 / 2; \" \"; -7 / 2", since it is pasted behind print
// as it stands.
std::string print_of(const std::string& expr) { return "10 print " + expr + "\n"; }

// Half of the 84 characters a string can hold: two of these joined fit exactly, and one more
// character is too many.
const std::string s42(42, 'x');
const std::string s84(84, 'y');
// Six characters over the limit, with a tail that differs from the rest, so a result of 84 q
// proves that the front is kept and the end is cut.
const std::string s90 = std::string(84, 'q') + "rstuvw";

// A semicolon joins items and a comma sends a blank and a line end, so "print a, b" gives "1 ", CR
// LF, "2", CR LF. Products wrap at 32 bits: 65536 * 32768 is 2147483648, one above the largest
// int, and prints as -2147483648. An item that goes wrong is still sent with its line end before
// the run stops: "print 1 +" sends 1 and then reports the missing operand. A literal cannot be
// joined to a literal, while a string variable can start a join.
INSTANTIATE_TEST_SUITE_P(
    Print, ProgramCase,
    ::testing::Values(
        Case{"number", with_a1_b2_i5("print i"), "5\r\n", 0},
        Case{"literal", with_a1_b2_i5("print \"end\""), "end\r\n", 0},
        Case{"semicolon_joins", with_a1_b2_i5("print a; b"), "12\r\n", 0},
        Case{"comma_sends_space_and_line_end", with_a1_b2_i5("print a, b"), "1 \r\n2\r\n", 0},
        Case{"trailing_semicolon_ends_no_line", with_a1_b2_i5("print a;"), "1", 0},
        Case{"trailing_comma", with_a1_b2_i5("print a,"), "1 \r\n", 0},
        Case{"bare_print", with_a1_b2_i5("print"), "\r\n", 0},
        Case{"literal_then_negation", with_a1_b2_i5("print \"x=\"; -a"), "x=-1\r\n", 0},
        Case{"items_back_to_back", with_a1_b2_i5("print 1 2"), "12\r\n", 0},
        Case{"literal_plus_literal", print_of("\"a\" + \"b\""), "a\r\n", TESSEL_UNEXPECTED_TOKEN},
        Case{"string_variable_join", "10 a$ = \"x\"\n20 print a$ + \"b\"\n", "xb\r\n", 0},
        Case{"long_literal_is_cut", print_of("\"" + s90 + "\""), std::string(84, 'q') + "\r\n", 0},
        Case{"wrapped_product", print_of("65536 * 32768"), "-2147483648\r\n", 0},
        Case{"print_before_else", "10 if 1 then print 1 else print 2\n", "1\r\n", 0},
        Case{"parenthesised_item", print_of("(1 + 2) * 3"), "9\r\n", 0},
        Case{"right_item", print_of("right$(\"hello\", 3)"), "llo\r\n", 0},
        Case{"empty_string_variable", print_of("a$"), "\r\n", 0},
        Case{"malformed_item_still_printed", "10 print 1 +\n", "1\r\n", TESSEL_UNEXPECTED_TOKEN},
        Case{"last_line_without_line_feed", "10 print 5", "5\r\n", 0},
        Case{"stops_at_a_token_it_cannot_print", "10 print 1 = 2\n", "1\r\n", TESSEL_UNEXPECTED_TOKEN},
        Case{"hex_item", print_of("0xffff"), "65535\r\n", 0}),
    name_of);

// A hexadecimal number that is the last thing in the text (no final line
// feed) is read like a decimal one in the same place, and the run ends.
INSTANTIATE_TEST_SUITE_P(
    HexAtTheEnd, ProgramCase,
    ::testing::Values(Case{"item", "10 print 0x1f", "31\r\n", 0},
                      Case{"decimal_alike", "10 print 31", "31\r\n", 0},
                      Case{"after_an_operator", "10 print 1+0x1f", "32\r\n", 0},
                      Case{"in_an_open_parenthesis", "10 print (0x1", "1\r\n", TESSEL_UNEXPECTED_TOKEN},
                      Case{"in_an_open_abs", "10 print abs(0x1", "1\r\n", TESSEL_UNEXPECTED_TOKEN},
                      Case{"as_an_open_right_count", "10 a$ = \"ab\"\n20 print right$(a$, 0x1", "\r\n",
                           TESSEL_UNEXPECTED_TOKEN},
                      Case{"two_items", "10 print 0x1;0x2", "12\r\n", 0},
                      Case{"in_then", "10 if 1 then print 0x1f", "31\r\n", 0},
                      Case{"in_else", "10 if 0 then print 1 else print 0x1f", "31\r\n", 0},
                      Case{"ends_a_false_condition", "10 if i = 0x1f", "", 0},
                      Case{"ends_a_true_condition", "10 i = 31\n20 if i = 0x1f", "", TESSEL_INVALID_KEYWORD},
                      Case{"ends_an_assignment", "10 a = 0x1f", "", TESSEL_UNEXPECTED_TOKEN}),
    name_of);

// Division by zero gives 0 and a remainder by zero gives the left operand, both without an error.
// The most negative value divided by -1 is a case of its own, since that quotient does not fit an
// int and is undefined in C. Bitwise operators rank with plus and go left to right: 6 & 3 + 1 is
// (6 & 3) + 1 = 3, not 6 & 4 = 4. Comparisons chain on their 0 or 1 result: 3 > 2 > 1 becomes 1 >
// 1, which is false, and 1 < 2 < 3 becomes 1 < 3, which is true.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ProgramCase,
    ::testing::Values(
        Case{"division_truncates", print_of("7 / 2; \" \"; -7 / 2"), "3 -3\r\n", 0},
        Case{"division_by_zero", print_of("7 / 0"), "0\r\n", 0},
        Case{"remainder_by_zero", print_of("7 % 0"), "7\r\n", 0},
        Case{"remainder_signs", print_of("-7 % 3; \" \"; 7 % -3; \" \"; 5 % -1"), "-1 1 0\r\n", 0},
        Case{"most_negative_by_minus_one", "10 a = -32768 * 65536\n20 print a / -1; \" \"; a % -1\n",
             "-2147483648 0\r\n", 0},
        Case{"product_wraps_to_zero", print_of("65536 * 65536"), "0\r\n", 0},
        Case{"sum_wraps", "10 a = 32767 * 65536 + 65535\n20 print a; \" \"; a + 1\n",
             "2147483647 -2147483648\r\n", 0},
        Case{"abs_of_most_negative", print_of("abs(65536 * 32768)"), "-2147483648\r\n", 0},
        Case{"minus_belongs_to_the_factor", print_of("-2 * 3; \" \"; 3 * -2; \" \"; 3 - -2"), "-6 -6 5\r\n",
             0},
        Case{"double_minus_is_an_error", print_of("- -2"), "-2\r\n", TESSEL_UNEXPECTED_TOKEN},
        Case{"levels", print_of("1 + 2 * 3; \" \"; (1 + 2) * 3"), "7 9\r\n", 0},
        Case{"bitwise_on_the_level_of_plus",
             print_of("1 + 2 & 3; \" \"; 6 & 3 + 1; \" \"; 5 ^ 1; \" \"; 12 | 3"), "3 3 4 15\r\n", 0},
        Case{"abs", print_of("abs(-5); \" \"; abs(5 - 7) * 2"), "5 4\r\n", 0},
        Case{"hex_operand", print_of("0x1F + 1"), "32\r\n", 0},
        Case{"variables_start_at_zero", print_of("z"), "0\r\n", 0},
        Case{"comparison_chain_up", "10 if 1 < 2 < 3 then print 1 else print 0\n", "1\r\n", 0},
        Case{"comparison_chain_down", "10 if 3 > 2 > 1 then print 1 else print 0\n", "0\r\n", 0},
        Case{"equality", "10 if 2 = 2 then print 1\n", "1\r\n", 0},
        Case{"no_less_or_equal", "10 a = 1\n20 if a <= 2 then print 1\n", "", TESSEL_UNEXPECTED_TOKEN},
        Case{"no_comparison_in_parentheses", "10 if (1 < 2) then print 1\n", "", TESSEL_UNEXPECTED_TOKEN},
        Case{"parenthesised_condition", "10 if (1 + 1) = 2 then print 1\n", "1\r\n", 0},
        Case{"missing_parenthesis", print_of("(1 + 2"), "3\r\n", TESSEL_UNEXPECTED_TOKEN},
        Case{"abs_without_parenthesis", print_of("abs 5"), "5\r\n", TESSEL_UNEXPECTED_TOKEN}),
    name_of);

// A join adds a part whole or not at all: 42 x plus 84 y would make 126, so the y are dropped, and
// the "!" still fits behind the 42, giving 43 characters and TESSEL_OVERFLOW. An overlong literal,
// in contrast, is cut without an error. right$ with a count above the length returns the whole
// string; a count of 0 or less gives an empty one and TESSEL_INVALID_DATA. Byte 0x80 must rank
// above "a", which a signed char comparison would turn round. In a chain the left string stays: a$
// = "q" = "p" ends by comparing a$ with "p".
INSTANTIATE_TEST_SUITE_P(
    Strings, ProgramCase,
    ::testing::Values(
        Case{"right_cases",
             "10 a$ = \"end\"\n20 print right$(a$, 2); \",\"; right$(a$, 3); \",\"; right$(a$, 9); \",\"; "
             "right$(\"\", 2)\n",
             "nd,end,end,\r\n", 0},
        Case{"right_of_zero", "10 a$ = \"end\"\n20 print \"[\"; right$(a$, 0); \"]\"\n", "[]\r\n",
             TESSEL_INVALID_DATA},
        Case{"right_of_negative", "10 a$ = \"end\"\n20 print \"[\"; right$(a$, -1); \"]\"\n", "[]\r\n",
             TESSEL_INVALID_DATA},
        Case{"right_of_a_join", "10 a$ = \"end\"\n20 print right$(a$ + \"!\", 2)\n", "d!\r\n", 0},
        Case{"right_of_right", "10 a$ = \"end\"\n20 print right$(right$(a$, 2), 1)\n", "d\r\n", 0},
        Case{"failed_right_of_right_is_empty",
             "10 a$ = \"end\"\n20 print \"[\"; right$(right$(a$, 2), 0); \"]\"\n", "[]\r\n",
             TESSEL_INVALID_DATA},
        Case{"right_without_comma", "10 print right$(\"abc\" 2)\n", "\r\n", TESSEL_UNEXPECTED_TOKEN},
        Case{"join_to_84", "10 a$ = \"" + s42 + "\" + \"" + s42 + "\"\n20 print a$\n", s42 + s42 + "\r\n", 0},
        Case{"join_past_84", "10 a$ = \"" + s84 + "\"\n20 print a$ + \"z\"\n", s84 + "\r\n", TESSEL_OVERFLOW},
        Case{"assigned_join_past_84_keeps_the_fitting_part", "10 a$ = \"" + s84 + "\" + \"z\"\n", "",
             TESSEL_OVERFLOW},
        Case{"middle_part_dropped",
             "10 x$ = \"" + s42 + "\"\n20 y$ = \"" + s84 + "\"\n30 z$ = \"!\"\n40 print x$ + y$ + z$\n",
             s42 + "!\r\n", TESSEL_OVERFLOW},
        Case{"long_literal_stored_cut", "10 a$ = \"" + s90 + "\"\n20 print a$\n",
             std::string(84, 'q') + "\r\n", 0},
        Case{"less", "10 if \"abc\" < \"abd\" then print 1\n", "1\r\n", 0},
        Case{"greater", "10 if \"b\" > \"abc\" then print 1\n", "1\r\n", 0},
        Case{"bytes_compare_unsigned", "10 if \"\x80\" > \"a\" then print 1\n", "1\r\n", 0},
        Case{"empty_equals_empty", "10 if a$ = \"\" then print 1\n", "1\r\n", 0},
        Case{"bare_string_is_false", "10 a$ = \"x\"\n20 if a$ then print 1 else print 0\n", "0\r\n", 0},
        Case{"chain_keeps_the_left_operand", "10 a$ = \"p\"\n20 if a$ = \"q\" = \"p\" then print 1\n",
             "1\r\n", 0},
        Case{"string_assignment_is_no_comparison", "10 a$ = \"x\" = \"y\"\n20 print a$\n", "",
             TESSEL_UNEXPECTED_TOKEN},
        Case{"join_of_variables", "10 a$ = \"abc\"\n20 b$ = a$ + a$\n30 print b$\n", "abcabc\r\n", 0},
        Case{"numeric_to_string_is_an_error", "10 a$ = 5\n", "", TESSEL_UNEXPECTED_TOKEN},
        Case{"separate_namespaces", "10 a = 3\n20 a$ = \"s\"\n30 print a; a$\n", "3s\r\n", 0}),
    name_of);

// Both ends are included, and the result is empty when from is above to.
std::string count_lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "\r\n";
  return s;
}

std::string nested_gosubs(int depth) {
  std::string p;
  for (int i = 1; i <= depth; ++i)
    p += std::to_string(i * 10) + " gosub " + std::to_string(i * 10 + 10) + "\n";
  p += std::to_string(depth * 10 + 10) + " print 1\n";
  return p;
}

// Opens loops on a, b, c and so on without a next, so all stay on the loop stack. The closing
// print has the fixed number 90, so depth must not go above 8, or a loop would get that number
// too.
std::string nested_fors(int depth) {
  std::string p;
  for (int i = 0; i < depth; ++i)
    p += std::to_string(i * 10 + 10) + " for " + std::string(1, static_cast<char>('a' + i)) + " = 1 to 1\n";
  p += "90 print 1\n";
  return p;
}

// Lines 1 to 100 each jump to the next and fill the line table with 2 to
// 101; line 101 jumps to 999, which the table no longer holds, so that jump
// goes through the line search. Written without blanks to fit the buffer.
std::string jump_beyond_the_table() {
  // The text comes to 908 bytes. Blanks on both sides of the keyword would add two bytes to each
  // of the 102 lines, 204 in all.
  std::string p;
  for (int i = 1; i <= 100; ++i) p += std::to_string(i) + "goto" + std::to_string(i + 1) + "\n";
  return p + "101goto999\n999print99\n";
}

INSTANTIATE_TEST_SUITE_P(
    ControlFlow, ProgramCase,
    ::testing::Values(
        Case{"built_in_program",
             "10 gosub 100\n20 for i = 1 to 10\n30 print i\n40 next i\n50 print \"end\"\n60 end\n100 print "
             "\"subroutine\"\n110 return\n",
             "subroutine\r\n" + count_lines(1, 10) + "end\r\n", 0},
        Case{"for_up", "10 for i = 1 to 10\n20 print i;\n30 next i\n40 print \"/\"; i\n",
             "12345678910/10\r\n", 0},
        Case{"for_step_overshoots", "10 for i = 1 to 9 step 3\n20 print i;\n30 next i\n40 print \"/\"; i\n",
             "147/10\r\n", 0},
        Case{"for_down_ignores_negative_step",
             "10 for i = 10 to 1 step -2\n20 print i;\n30 next i\n40 print \"/\"; i\n", "10987654321/1\r\n",
             0},
        Case{"for_once", "10 for i = 5 to 5\n20 print i;\n30 next i\n40 print \"/\"; i\n", "5/5\r\n", 0},
        Case{"for_runs_body_once_even_past_the_end", "10 for i = 5 to 1 step 10\n20 print i;\n30 next i\n",
             "5", 0},
        Case{"ten_gosubs", nested_gosubs(10), "1\r\n", 0},
        Case{"eleventh_gosub_overflows", nested_gosubs(11), "", TESSEL_OVERFLOW},
        Case{"four_fors", nested_fors(4), "1\r\n", 0},
        Case{"fifth_for_overflows", nested_fors(5), "", TESSEL_OVERFLOW},
        Case{"return_without_gosub", "10 return\n", "", TESSEL_UNEXPECTED_TOKEN},
        Case{"next_of_an_outer_variable_is_passed_over",
             "10 for i = 1 to 3\n20 for j = 1 to 2\n30 next i\n40 print 9\n", "9\r\n", 0},
        Case{"next_without_for", "10 next i\n20 print 1\n", "1\r\n", 0},
        Case{"if_false_else", "10 if 0 then print 1 else print 2\n", "2\r\n", 0},
        Case{"if_true_else", "10 if 1 then print 1 else print 2\n", "1\r\n", 0},
        Case{"if_false_goes_on", "10 if 0 then print 1\n20 print 3\n", "3\r\n", 0},
        Case{"then_is_optional", "10 a = 2\n20 if a > 1 print a\n", "2\r\n", 0},
        Case{"shared_else_outer_false", "10 if a then if b then print 1 else print 2\n", "2\r\n", 0},
        Case{"shared_else_inner_false", "5 a = 1\n10 if a then if b then print 1 else print 2\n", "2\r\n", 0},
        Case{"shared_else_both_true", "5 a = 1\n6 b = 1\n10 if a then if b then print 1 else print 2\n",
             "1\r\n", 0},
        Case{"false_if_with_nothing_after_then_skips_a_line", "10 if 0 then\n20 print 1\n30 print 2\n",
             "2\r\n", 0},
        Case{"gosub_in_then_skips_else",
             "10 if 1 then gosub 100 else print 2\n20 print 3\n30 end\n100 print 1\n110 return\n",
             "1\r\n3\r\n", 0},
        Case{"then_line_number_is_no_statement", "10 if 1 then 100\n100 end\n", "", TESSEL_INVALID_KEYWORD},
        Case{"goto_variable_goes_to_line_0", "10 goto a\n20 print 1\n", "", 0},
        Case{"goto_variable_finds_line_0", "0 print 0\n5 end\n10 goto a\n", "0\r\n", 0},
        Case{"goto_hex_reads_as_line_0", "10 goto 0x10\n20 print 1\n", "", 0},
        Case{"jump_beyond_the_table", jump_beyond_the_table(), "99\r\n", 0},
        Case{"gosub_on_the_last_line_returns_to_0", "10 goto 30\n20 print 7\n25 return\n30 gosub 20\n",
             "7\r\n", 0},
        Case{"rem", "10 rem anything: goes, Here!\n20 print 1\n", "1\r\n", 0},
        Case{"rem_on_the_last_line_without_line_feed", "10 print 1\n20 rem x", "1\r\n",
             TESSEL_UNEXPECTED_TOKEN},
        Case{"false_then_over_a_comment", "10 if 0 then rem Done.\n20 print 1\n", "1\r\n", 0},
        Case{"true_then_comment", "10 if 1 then rem Done.\n20 print 1\n", "1\r\n", 0},
        Case{"else_over_a_comment", "10 if 1 then print 1 else rem Done.\n20 print 2\n", "1\r\n2\r\n", 0},
        Case{"false_branch_up_to_else_in_a_comment", "10 if 0 then rem X else print 1\n20 print 2\n", "2\r\n",
             0},
        Case{"end_stops_the_run", "10 end\n20 print 1\n", "", 0},
        Case{"for_with_else_inside_if", "10 if 1 then for i = 1 to 2 else print 9\n20 print i;\n30 next i\n",
             "12", 0},
        Case{"for_up_to_the_top_of_the_range",
             "10 for i = 32767*65536+65533 to 32767*65536+65535 step 2\n20 print i\n30 next i\n40 print "
             "\"/\"; i\n",
             "2147483645\r\n2147483647\r\n/2147483647\r\n", 0},
        Case{"for_step_past_the_top_of_the_range_ends",
             "10 for i = 32767*65536+65534 to 32767*65536+65535 step 2\n20 print i\n30 next i\n40 print "
             "\"/\"; i\n",
             "2147483646\r\n/-2147483648\r\n", 0},
        Case{"for_step_past_the_bottom_of_the_range_ends",
             "10 for i = -32768*65536+1 to -32768*65536 step 2\n20 print i\n30 next i\n40 print \"/\"; i\n",
             "-2147483647\r\n/2147483647\r\n", 0},
        Case{"for_huge_step_ends", "10 for i = 0 to 5 step 32767*65536+65535\n20 print i\n30 next i\n",
             "0\r\n", 0},
        Case{"literal_line_feed_is_no_line_start", "10 print \"a\nB\"\n20 print 2\n", "a\nB\r\n2\r\n", 0},
        Case{"line_number_in_a_literal_is_no_duplicate",
             "10 print \"x\n20 y\"\n30 gosub 40\n20 print 5\n25 end\n40 return\n", "x\n20 y\r\n5\r\n", 0},
        Case{"jump_target_only_in_a_literal_is_refused",
             "10 a = 1\n20 goto 40\n30 print \"\n40 a = 2\n50 a = 3\"\n60 print a\n", "",
             TESSEL_PREPARSE_ERR},
        Case{"line_search_passes_over_a_literal", "10 goto a\n20 print \"\n0 print 9\n\"\n30 print 1\n", "",
             0},
        Case{"line_search_passes_over_a_comment_with_a_quote",
             "10 goto a\n20 rem \"\n0 print 9\n30 print 1\n", "9\r\n1\r\n", 0},
        Case{"goto_back_to_a_for_pushes_again",
             "10 for i = 1 to 1\n20 c = c + 1\n30 if c < 5 then goto 10\n40 print c\n", "", TESSEL_OVERFLOW}),
    name_of);

INSTANTIATE_TEST_SUITE_P(
    Errors, ProgramCase,
    ::testing::Values(Case{"line_without_number", "print 5\n", "", TESSEL_UNEXPECTED_TOKEN},
                      Case{"number_alone", "10\n", "", TESSEL_INVALID_KEYWORD},
                      Case{"statement_starting_with_then", "10 then\n", "", TESSEL_INVALID_KEYWORD},
                      Case{"statement_starting_with_a_number", "10 5\n", "", TESSEL_INVALID_KEYWORD},
                      Case{"statement_starting_with_an_operator", "10 + 1\n", "", TESSEL_INVALID_KEYWORD},
                      Case{"statement_starting_with_to", "10 to\n", "", TESSEL_INVALID_KEYWORD},
                      Case{"empty_line", "10 print 1\n\n20 print 2\n", "1\r\n", TESSEL_UNEXPECTED_TOKEN},
                      Case{"let_of_a_number", "10 let 5 = 3\n", "", TESSEL_UNEXPECTED_TOKEN},
                      Case{"gosub_without_target_while_full",
                           [] {
                             std::string p;
                             for (int i = 1; i <= 10; ++i)
                               p += std::to_string(i * 10) + " gosub " + std::to_string(i * 10 + 10) + "\n";
                             return p + "110 gosub\n";
                           }(),
                           "", TESSEL_OVERFLOW},
                      Case{"pre_pass_failure_runs_nothing", "10 print 1\n20 goto 99\n", "",
                           TESSEL_PREPARSE_ERR},
                      Case{"empty_program", "", "", 0}),
    name_of);

// What an assignment leaves in a: an error inside the statement still lets
// it store its value (a missing operand counting as 0), and the error names
// the statement's line.
struct AssignmentCase {
  const char* name;
  const char* program;
  int code;
  // Expected value of the BASIC variable a, not of a host variable.
  int a;
  int line;
};

const AssignmentCase assignment_cases[] = {
    {"let", "10 let a = 3\n", 0, 3, 10},
    {"without_let", "10 a = 3\n", 0, 3, 10},
    {"without_blanks", "10 a=3\n", 0, 3, 10},
    {"missing_operand_counts_as_0", "10 a = 5 +\n20 a = 9\n", TESSEL_UNEXPECTED_TOKEN, 5, 10},
    {"missing_equals_still_stores", "10 a 5\n", TESSEL_UNEXPECTED_TOKEN, 5, 10},
    {"last_line_without_line_feed", "10 a = 4", TESSEL_UNEXPECTED_TOKEN, 4, 10},
};

TEST_F(InterpreterTest, AssignmentLeavesItsValue) {
  for (const AssignmentCase& c : assignment_cases) {
    const BasicRun r = runner.run(c.program);
    EXPECT_EQ(r.code, c.code) << c.name;
    // Index 0 is the variable a. It has to be read before the next pass of the loop runs another
    // program.
    EXPECT_EQ(tessel_get_int_var(0), c.a) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
  }
}

TEST_F(InterpreterTest, LineReached) {
  EXPECT_EQ(runner.run("10 a = 1\n20 b = 1 +\n").line, 20);
  // Line 0 runs but leaves the line number as it was.
  EXPECT_EQ(runner.run("10 a = 1\n0 b = 1 +\n").line, 10);
  // A failed pre-pass reports the line it reached.
  const BasicRun r = runner.run("10 a = 1\n20 print X\n");
  EXPECT_EQ(r.code, TESSEL_PREPARSE_ERR);
  EXPECT_EQ(r.line, 20);
  EXPECT_EQ(r.lines, 0);
}

// The line an error names is the one whose statement caused it, also when
// the statement ran onto the next line, or when what stands at the next line
// start is a number that atoi would read.
struct BlamedLineCase {
  const char* name;
  std::string program;
  int code;
  // The number in front of the faulty statement, even when the interpreter has already read into
  // the following line.
  int line;
};

// In "40 a = a +" the operand is looked for past the line end, where 50 stands, yet the error has
// to name 40. In "20 a = 1 2" the left-over 2 looks like a line number and must not be reported as
// one. A blank line has no number of its own, so the line before it is named.
TEST_F(InterpreterTest, ErrorNamesTheLineWhoseStatementCausedIt) {
  const BlamedLineCase cases[] = {
      {"dangling_operator", "10 a = 1\n40 a = a +\n50 print \"five\"\n", TESSEL_UNEXPECTED_TOKEN, 40},
      {"dangling_plus_in_print", "40 print \"four\" +\n50 print \"five\"\n", TESSEL_UNEXPECTED_TOKEN, 40},
      {"dangling_string_plus", "40 a$ = \"x\" +\n50 print \"five\"\n", TESSEL_UNEXPECTED_TOKEN, 40},
      {"literal_plus_literal", "10 print \"a\" + \"b\"\n20 print 2\n", TESSEL_UNEXPECTED_TOKEN, 10},
      {"comparison_in_print", "20 print 7 < 345\n30 end\n", TESSEL_UNEXPECTED_TOKEN, 20},
      {"blank_line", "10 a = 1\n\n30 print a\n", TESSEL_UNEXPECTED_TOKEN, 10},
      {"then_with_nothing_after", "10 if 1 then\n20 print 5\n", TESSEL_INVALID_KEYWORD, 10},
      {"to_with_nothing_after", "10 for i = 1 to\n20 next i\n", TESSEL_UNEXPECTED_TOKEN, 10},
      {"step_with_nothing_after", "10 for i = 1 to 3 step\n20 next i\n", TESSEL_UNEXPECTED_TOKEN, 10},
      {"line_number_left_over", "10 print 1\n20 a = 1 2\n30 print 3\n", TESSEL_UNEXPECTED_TOKEN, 20},
  };
  for (const BlamedLineCase& c : cases) {
    const BasicRun r = runner.run(c.program);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
  }
}

// Both loops leave 10 for different reasons: the first steps from 7 past its end value 9, the
// second stops on its end value without another step.
TEST_F(InterpreterTest, LoopVariableAfterTheLoop) {
  runner.run("10 for i = 1 to 9 step 3\n20 next i\n");
  EXPECT_EQ(tessel_get_int_var('i' - 'a'), 10);
  runner.run("10 for i = 1 to 10\n20 next i\n");
  EXPECT_EQ(tessel_get_int_var('i' - 'a'), 10);
}

TEST_F(InterpreterTest, ModeOneKeepsTheVariables) {
  runner.run("10 a = 7\n20 z$ = \"kept\"\n");
  BasicRun r = runner.run("10 print a; z$\n", 1);
  EXPECT_EQ(r.bytes, "7kept\r\n");
  r = runner.run("10 print a; z$\n", 0);
  EXPECT_EQ(r.bytes, "0\r\n");
}

TEST_F(InterpreterTest, InitResetsTheRunState) {
  // An END, an error and held stacks do not carry into the next run.
  runner.run(nested_gosubs(11));
  // Mode 1 shows that the stacks and the error are reset even when the variables are kept. With
  // the ten calls of the run before still held, this gosub would overflow.
  BasicRun r = runner.run("10 gosub 20\n20 print 1\n", 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.bytes, "1\r\n");
  runner.run("10 end\n");
  // If the stop set by END were still in force, this program would send nothing.
  r = runner.run("10 print 2\n", 1);
  EXPECT_EQ(r.bytes, "2\r\n");
}

TEST_F(InterpreterTest, EmptyProgramIsFinishedAtOnce) {
  // A writable array, since the interpreter marks the program text in place while pre-parsing it.
  static char empty[4] = "";
  tessel_init(empty, 0);
  EXPECT_EQ(tessel_failed(), 0);
  EXPECT_EQ(tessel_finished(), 1);
  // One more call on a finished program must do nothing and record no error.
  tessel_run();
  EXPECT_EQ(tessel_failed(), 0);
}

// The valid indices are 0 to 25, for a to z. 25 is tested as the last good one, 26 and -1 as the
// nearest bad ones on either side.
TEST_F(InterpreterTest, VariableOperationsCheckTheRange) {
  runner.run("");
  tessel_set_int_var(25, 123);
  EXPECT_EQ(tessel_get_int_var(25), 123);
  EXPECT_EQ(tessel_failed(), 0);
  for (int bad : {26, -1, 1000}) {
    // An empty run before every call clears the error of the previous one; otherwise a call that
    // recorded nothing would pass on the old code.
    runner.run("");
    tessel_set_int_var(bad, 5);
    EXPECT_EQ(tessel_failed(), TESSEL_INVALID_DATA) << bad;
    runner.run("");
    EXPECT_EQ(tessel_get_int_var(bad), 0) << bad;
    EXPECT_EQ(tessel_failed(), TESSEL_INVALID_DATA) << bad;
    runner.run("");
    tessel_set_str_var(bad, "x");
    EXPECT_EQ(tessel_failed(), TESSEL_INVALID_DATA) << bad;
    runner.run("");
    // A bad index gives an empty string and not a null pointer, so a caller can use the result
    // without a check.
    EXPECT_STREQ(tessel_get_str_var(bad), "") << bad;
    EXPECT_EQ(tessel_failed(), TESSEL_INVALID_DATA) << bad;
  }
}

// The nesting bound keeps TESSEL_OVERFLOW while its line unwinds; afterwards
// the host's variable operations record their errors as after any other.
TEST_F(InterpreterTest, ErrorsAfterANestingOverflowAreRecorded) {
  // Each operation gets an index just or far outside 0 to 25. The lambdas capture nothing, which
  // lets them convert to plain function pointers.
  const struct {
    const char* name;
    void (*call)();
  } operations[] = {
      {"set_int", [] { tessel_set_int_var(26, 1); }},
      {"get_int", [] { tessel_get_int_var(-1); }},
      {"set_str", [] { tessel_set_str_var(26, "x"); }},
      {"get_str", [] { tessel_get_str_var(99); }},
  };
  for (const auto& op : operations) {
    const BasicRun r = runner.run("10 print ((((((((((1))))))))))\n");
    // Stops the test if ten parentheses no longer exceed the nesting bound, as the check below
    // would then say nothing about an overflow.
    ASSERT_EQ(r.code, TESSEL_OVERFLOW);
    op.call();
    // The later error replaces the recorded one: the code goes from TESSEL_OVERFLOW to
    // TESSEL_INVALID_DATA.
    EXPECT_EQ(tessel_failed(), TESSEL_INVALID_DATA) << op.name;
  }
}

// A host string is treated like a long literal, cut to its first 84 characters without an error,
// unlike a join that grows too long.
TEST_F(InterpreterTest, LongHostStringIsCutTo84) {
  runner.run("");
  const std::string long_text(200, 'L');
  tessel_set_str_var(3, long_text.c_str());
  EXPECT_EQ(std::string(tessel_get_str_var(3)), std::string(84, 'L'));
  EXPECT_EQ(tessel_failed(), 0);
  // Mode 1 is needed here, because mode 0 would clear d$, the variable with index 3, before the
  // print.
  const BasicRun r = runner.run("10 print d$\n", 1);
  EXPECT_EQ(r.bytes, std::string(84, 'L') + "\r\n");
}

// The nesting bound: at it the line runs, one past it the run records
// TESSEL_OVERFLOW and makes no deeper call.
std::string parens(int depth) {
  const auto n = static_cast<std::size_t>(depth);
  return std::string(n, '(') + "1" + std::string(n, ')');
}
// Taking 3 characters of a 3-character string changes nothing, so the result is "abc" at any depth
// that is allowed.
std::string rights(int depth) {
  std::string e = "\"abc\"";
  for (int i = 0; i < depth; ++i) e = "right$(" + e + ", 3)";
  return e;
}
// Starts from -1 so that the expected 1 proves abs was applied; a positive start would print the
// same without it.
std::string abses(int depth) {
  std::string e = "-1";
  for (int i = 0; i < depth; ++i) e = "abs(" + e + ")";
  return e;
}
// Depth 2 gives "if 1 then if 1 then print 1". The nesting cases cut the last 7 characters, the
// length of "print 1", to put another print there, so the two must change together.
std::string ifs(int depth) {
  std::string s = "print 1";
  for (int i = 0; i < depth; ++i) s = "if 1 then " + s;
  return s;
}

// Past the bound an operand counts as 0 or as an empty string and its print still ends the line,
// while ifs nested too deep never reach their print. The mixed cases split the bound into a half
// and the rest, which add up for odd values too: 7 gives 3 ifs and 4 parentheses. Two items at the
// full bound in one print show that the depth is given back after the first.
INSTANTIATE_TEST_SUITE_P(
    Nesting, ProgramCase,
    ::testing::Values(
        Case{"parentheses_at_the_bound", print_of(parens(TESSEL_MAX_NESTING)), "1\r\n", 0},
        Case{"parentheses_past_the_bound", print_of(parens(TESSEL_MAX_NESTING + 1)), "0\r\n",
             TESSEL_OVERFLOW},
        Case{"right_at_the_bound", print_of(rights(TESSEL_MAX_NESTING)), "abc\r\n", 0},
        Case{"right_past_the_bound", print_of(rights(TESSEL_MAX_NESTING + 1)), "\r\n", TESSEL_OVERFLOW},
        Case{"abs_at_the_bound", print_of(abses(TESSEL_MAX_NESTING)), "1\r\n", 0},
        Case{"abs_past_the_bound", print_of(abses(TESSEL_MAX_NESTING + 1)), "0\r\n", TESSEL_OVERFLOW},
        Case{"if_at_the_bound", "10 " + ifs(TESSEL_MAX_NESTING) + "\n", "1\r\n", 0},
        Case{"if_past_the_bound", "10 " + ifs(TESSEL_MAX_NESTING + 1) + "\n", "", TESSEL_OVERFLOW},
        Case{"kinds_count_together",
             "10 " + ifs(TESSEL_MAX_NESTING / 2).substr(0, ifs(TESSEL_MAX_NESTING / 2).size() - 7) +
                 "print " + parens(TESSEL_MAX_NESTING - TESSEL_MAX_NESTING / 2) + "\n",
             "1\r\n", 0},
        Case{"kinds_count_together_past_the_bound",
             "10 " + ifs(TESSEL_MAX_NESTING / 2).substr(0, ifs(TESSEL_MAX_NESTING / 2).size() - 7) +
                 "print " + parens(TESSEL_MAX_NESTING - TESSEL_MAX_NESTING / 2 + 1) + "\n",
             "0\r\n", TESSEL_OVERFLOW},
        Case{"depth_is_released_between_items",
             print_of(parens(TESSEL_MAX_NESTING) + "; " + parens(TESSEL_MAX_NESTING)), "11\r\n", 0},
        Case{"overflow_stops_the_run", print_of(parens(TESSEL_MAX_NESTING + 1)) + "20 print 2\n", "0\r\n",
             TESSEL_OVERFLOW},
        Case{"very_deep_line", print_of(parens(400)), "0\r\n", TESSEL_OVERFLOW}),
    name_of);

}  // namespace
