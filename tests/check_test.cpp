// The static check: what it reports where, and that it agrees with the
// interpreter on what a run of a program records.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "exit_status.h"
#include "program_check.h"
#include "program_loader.h"
#include "renumber.h"
#include "support/basic_run.h"
#include "support/check_contract.h"
#include "support/escape.h"
#include "support/held_programs.h"
#include "support/program_maker.h"
#include "tessel.h"
#include "tokenizer.h"

namespace {

using tessel_tools::Diagnostic;
using tessel_tools::Severity;

// "ROW:COLUMN: error: MESSAGE" of each diagnostic, as the first line of the
// compilers' form gives them.
std::vector<std::string> reported(const std::string& program) {
  // Keeps the order in which check_program gives its diagnostics, so a case that lists the same
  // messages in another order fails. A program with nothing to report gives an empty vector.
  std::vector<std::string> out;
  for (const Diagnostic& d : tessel_tools::check_program(program)) {
    // The name "p.bas" is tied to the number 6 in the next statement: "p.bas:" is six characters
    // long. A different name here needs a different count there, or the strings begin in the wrong
    // place.
    const std::string full = tessel_tools::format_diagnostic("p.bas", program, d);
    std::string first = full.substr(6, full.find('\n') - 6);
    // The cases state the message; a warning's " [name]" after it is the
    // formats' test.
    if (!d.name.empty()) first.erase(first.size() - d.name.size() - 3);
    // By now the suffix is gone. Its length was the name's plus three, for the blank and the two
    // brackets of " [name]", so a diagnostic that carries no name must not be cut, or it would
    // lose the last three characters of its message.
    out.push_back(first);
  }
  return out;
}

// One row of the tables below: a program and the exact verdict on it. A new rule of the check is
// pinned by adding a row to the suite that fits it; the test body stays as it is.
struct CheckCase {
  // Becomes the last part of the test's name through name_of, so it may hold only letters, digits
  // and underscores, and must not repeat within one suite.
  const char* name;
  std::string program;
  // The complete list, in order, each entry in the form reported gives. An empty list says that
  // the program draws no warning either, not merely no error.
  std::vector<std::string> diagnostics;
  // What check_status makes of the diagnostics. Rows with warnings alone expect 0. Where errors of
  // several sorts meet, one code stands for the program: the row with two bad characters and a
  // dangling "+" expects 1, the same as the rows with a bad character alone.
  int status;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase. Without it a failing case would be shown as a dump of the struct's bytes; with it the
// case's name is shown.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the googletest base: it ties the parameter type to the test below, and the
// suites instantiated on it all run that one body. Its name is the middle part of the test names,
// as in Errors/Check.ReportsWhereAndWhat/clean.
class Check : public ::testing::TestWithParam<CheckCase> {};

// Checks the program twice, because the two expectations need different things: the text of the
// diagnostics, which reported has already flattened to strings, and the diagnostics themselves,
// from which check_status works out the code.
TEST_P(Check, ReportsWhereAndWhat) {
  const CheckCase& c = GetParam();
  // Compares whole vectors, so an extra, a missing or a moved diagnostic fails as surely as a
  // wrong word. Being an EXPECT, it lets the status below be compared too, and one failing case
  // shows both differences.
  EXPECT_EQ(reported(c.program), c.diagnostics) << escaped(c.program);
  EXPECT_EQ(tessel_tools::check_status(tessel_tools::check_program(c.program)), c.status)
      << escaped(c.program);
}

// Passed as the last argument of each instantiation. Without it googletest would number the cases,
// and adding a row in the middle would shift the names of those after it.
std::string name_of(const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; }

// Programs whose statements do not parse, beside one clean program. The column is part of what is
// pinned, and it depends on the fault. In the first dangling "+" row, column 17 is the "+" itself,
// since PRINT joins no literals. In the next, a string may follow the "+", so column 14 is the
// line feed where it was expected. A text with no final line feed is reported one past its last
// character: "10 a = 1" has eight, so column 9.
INSTANTIATE_TEST_SUITE_P(
    Errors, Check,
    ::testing::Values(
        CheckCase{"clean", "10 for i = 1 to 3\n20 print i; \" \"; a$ + \"x\"\n30 next i\n40 end\n", {}, 0},
        CheckCase{"dangling_plus_of_a_literal",
                  "40 print \"four\" +\n50 print \"five\"\n",
                  {"1:17: error: line 40: PRINT joins no literal with \"+\": write \";\" between the items"},
                  2},
        CheckCase{"dangling_plus_of_strings",
                  "40 a$ = \"x\" +\n",
                  {"1:14: error: line 40: expected a string after \"+\", found the line's end"},
                  2},
        CheckCase{
            "comparison_in_print",
            "20 print 7 < 345\n",
            {"1:12: error: line 20: \"<\" is a comparison, which PRINT does not take: comparisons stand "
             "only in IF"},
            2},
        CheckCase{
            "comparison_in_an_assignment",
            "20 a = 7 > 3\n",
            {"1:10: error: line 20: \">\" is a comparison, which an assignment does not take: comparisons "
             "stand only in IF"},
            2},
        CheckCase{"no_less_or_equal",
                  "10 if a <= 2 then print 1\n",
                  {"1:10: error: line 10: there is no \"<=\": compare with \"<\", \">\" or \"=\" alone"},
                  2},
        CheckCase{
            "the_else_branch_is_checked_too",
            "10 if a = 1 then print 1 else print 2 +\n",
            {"1:40: error: line 10: expected a number, a variable, \"(\" or \"abs\" after \"+\", found the "
             "line's end"},
            2},
        CheckCase{"nothing_after_then",
                  "10 if a then\n20 print 1\n",
                  {"1:13: error: line 10: nothing after \"then\": a statement must follow it"},
                  3},
        CheckCase{"then_and_a_number",
                  "10 if a then 20\n20 end\n",
                  {"1:14: error: line 10: \"then 20\" jumps nowhere: write \"then goto 20\""},
                  3},
        CheckCase{
            "to_with_nothing_after",
            "10 for i = 1 to\n20 next i\n",
            {"1:16: error: line 10: expected a number, a variable, \"(\" or \"abs\" after \"to\", found the "
             "line's end"},
            2},
        CheckCase{
            "step_with_nothing_after",
            "10 for i = 1 to 3 step\n20 next i\n",
            {"1:23: error: line 10: expected a number, a variable, \"(\" or \"abs\" after \"step\", found "
             "the line's end"},
            2},
        CheckCase{"statement_begins_with_a_number",
                  "10 5\n",
                  {"1:4: error: line 10: the number 5 begins no statement"},
                  3},
        CheckCase{"an_empty_line",
                  "10 print 1\n\n30 end\n",
                  {"2:1: error: after line 10: an empty line, where a run stops: every line begins with its "
                   "number"},
                  2},
        CheckCase{
            "the_last_line_needs_its_line_feed",
            "10 a = 1",
            {"1:9: error: line 10: the text ends with no line feed after the last line, which a run needs "
             "here"},
            2},
        CheckCase{"gosub_takes_a_number",
                  "10 gosub a\n",
                  {"1:10: error: line 10: GOSUB takes a line number, found the variable a"},
                  2},
        CheckCase{
            "a_second_else",
            "10 if a then if b then print 1 else print 2 else print 3\n",
            {"1:45: error: line 10: \"else\" where the line should end: an ELSE belongs to the first IF "
             "before it"},
            2},
        CheckCase{"an_error_on_one_branch_only",
                  "10 if a then print 1\n20 if a then print 2 else 3\n",
                  {"2:27: error: line 20: the number 3 begins no statement"},
                  3}),
    name_of);

// Faults of characters, numbers and jump targets, which expect status 1 throughout. That holds
// even where a later statement has a parse error of its own, which would give 2 if it stood alone.
// The last row tells characters from bytes: the accented letter takes two bytes but one column, so
// the "#" is at column 14, where a count of bytes would give 15. A repeated number is an error
// here because GOSUB 20 goes to it; without such a jump it is only a warning, as a row of the next
// suite shows.
INSTANTIATE_TEST_SUITE_P(
    PrePass, Check,
    ::testing::Values(
        CheckCase{"missing_jump_target",
                  "10 if a = 1 then goto 99\n20 end\n",
                  {"1:23: error: line 10: GOTO 99: no line 99"},
                  1},
        CheckCase{
            "repeated_jump_target",
            "10 gosub 20\n20 end\n20 return\n",
            {"3:1: error: line number 20 stands here and on row 2, and a jump goes to it: the jump could not "
             "tell the lines apart (number them apart)"},
            1},
        CheckCase{"six_digit_number",
                  "10 a = 123456\n",
                  {"1:8: error: line 10: a number of 6 digits: numbers take at most five"},
                  1},
        CheckCase{"five_hexadecimal_digits",
                  "10 a = 0x12345\n",
                  {"1:8: error: line 10: a hexadecimal number of 5 digits: it takes at most four"},
                  1},
        CheckCase{"literal_with_no_closing_quote",
                  "10 print \"abc\n",
                  {"1:10: error: line 10: a literal with no closing quote"},
                  1},
        CheckCase{"upper_case_variable",
                  "10 let A = 1\n",
                  {"1:8: error: line 10: upper-case letters are not BASIC here: write \"a\""},
                  1},
        CheckCase{
            "tab", "10 print\t1\n", {"1:9: error: line 10: a tab: only blanks stand between tokens"}, 1},
        CheckCase{"colon",
                  "10 print 1: print 2\n",
                  {"1:11: error: line 10: \":\" begins no token: a line holds one statement"},
                  1},
        CheckCase{"leading_blank",
                  " 10 print 1\n",
                  {"1:1: error: the first line: the text begins with a blank, and must begin with the first "
                   "line's number"},
                  1},
        CheckCase{
            "every_spot_is_reported_and_the_rest_checked",
            "10 print #\n20 print 1 +\n30 print ~\n",
            {"1:10: error: line 10: \"#\" begins no token",
             "2:13: error: line 20: expected a number, a variable, \"(\" or \"abs\" after \"+\", found the "
             "line's end",
             "3:10: error: line 30: \"~\" begins no token"},
            1},
        CheckCase{"column_counts_characters",
                  "10 print \"\xC3\xA9\" #\n",
                  {"1:14: error: line 10: \"#\" begins no token"},
                  1}),
    name_of);

// Mixes warnings with errors, often as a pair: the same fault is an error where the run is sure to
// meet it and a warning behind an IF. RIGHT$ with a count of 0 gives status 4 on a plain line,
// while a count of -1 after "if a then" gives 0. The nesting row shows how levels are counted: the
// first "(" is at column 8, so the eighth is at 15 and the ninth, the one reported, at 16. The
// literal of 90 characters is reported for passing 84.
INSTANTIATE_TEST_SUITE_P(
    Warnings, Check,
    ::testing::Values(
        CheckCase{"long_literal",
                  "10 print \"" + std::string(90, 'x') + "\"\n",
                  {"1:10: warning: line 10: a literal of 90 characters: a run cuts it to 84"},
                  0},
        CheckCase{"next_without_for",
                  "10 next i\n",
                  {"1:9: warning: line 10: NEXT i, but no FOR before it sets i"},
                  0},
        CheckCase{"for_without_next",
                  "10 for i = 1 to 2\n20 end\n",
                  {"1:8: warning: line 10: FOR i with no NEXT i after it"},
                  0},
        CheckCase{
            "unknown_statement_word",
            "10 input a\n",
            {"1:4: error: line 10: no statement begins \"input\", which is no word of this language (a run "
             "reads it as the variables i, n, p, u and t): a program takes no input"},
            2},
        CheckCase{
            "unknown_loop_word",
            "10 while a\n",
            {"1:4: error: line 10: no statement begins \"while\", which is no word of this language (a run "
             "reads it as the variables w, h, i, l and e): loops are FOR ... NEXT, or IF ... THEN GOTO"},
            2},
        CheckCase{
            "misspelt_keyword",
            "10 prnt 1\n",
            {"1:4: error: line 10: no statement begins \"prnt\", which is no word of this language (a run "
             "reads it as the variables p, r, n and t): did you mean PRINT?"},
            2},
        CheckCase{
            "unknown_string_functions",
            "10 a$ = left$(\"abc\", 1)\n20 b$ = mid$(\"abc\", 1)\n",
            {"1:9: error: line 10: expected a string, found \"left$\", which is no word of this language (a "
             "run reads it as the variables l, e, f and t$): the one string function is RIGHT$",
             "2:9: error: line 20: expected a string, found \"mid$\", which is no word of this language (a "
             "run "
             "reads it as the variables m, i and d$): the one string function is RIGHT$"},
            2},
        CheckCase{
            "keyword_written_into_a_word",
            "10 printer = 1\n",
            {"1:12: error: line 10: \"printer\", which a run reads as PRINT, e and r (variables are one "
             "letter): \"=\" is a comparison, which PRINT does not take: comparisons stand only in IF"},
            2},
        CheckCase{"comparison_in_parentheses",
                  "10 if (1 < 2) then print 1\n",
                  {"1:10: error: line 10: \"<\" inside parentheses: a comparison cannot stand in them (write "
                   "\"if 1 "
                   "< 2 then\", not \"if (1 < 2) then\")"},
                  2},
        CheckCase{"else_with_no_if",
                  "10 print 1 else print 2\n",
                  {"1:12: error: line 10: \"else\" with no IF on the line: an ELSE belongs to an IF"},
                  2},
        CheckCase{"unmatched_parenthesis",
                  "10 a = 1 + 2)\n",
                  {"1:13: error: line 10: an unmatched \")\": no \"(\" before it is open"},
                  2},
        CheckCase{
            "character_beyond_ascii_named",
            "10 \xC3\xA9 = 1\n",
            {"1:4: error: line 10: the character \"\xC3\xA9\" (the bytes \\xC3\\xA9) outside a literal or "
             "comment: characters beyond ASCII stand only there"},
            1},
        CheckCase{
            "string_alone_as_a_condition",
            "10 if a$ then print 1\n",
            {"1:7: warning: line 10: a string alone is no condition: the IF is always false (compare it, as "
             "in if a$ = \"x\")"},
            0},
        CheckCase{
            "chained_string_comparison",
            "10 if a$ = \"x\" = \"y\" then print 1\n",
            {"1:16: warning: line 10: a chained string comparison: each compares the first string, and the "
             "condition holds when any does (an OR)"},
            0},
        CheckCase{"return_without_gosub",
                  "10 return\n",
                  {"1:4: error: line 10: RETURN in a program without GOSUB: there is nothing to return to"},
                  2},
        // Only the values decide whether the run takes the branch.
        CheckCase{
            "return_without_gosub_in_an_else",
            "10 if a then print 1 else return\n",
            {"1:27: warning: line 10: RETURN in a program without GOSUB: there is nothing to return to"},
            0},
        CheckCase{"return_with_a_gosub_elsewhere", "10 gosub 30\n20 end\n30 return\n", {}, 0},
        CheckCase{"gosub_of_its_own_line",
                  "10 gosub 10\n",
                  {"1:10: error: line 10: GOSUB 10 calls its own line again and again: a run records "
                   "TESSEL_OVERFLOW once it holds 10 GOSUBs"},
                  5},
        CheckCase{"gosub_of_its_own_line_in_an_if",
                  "10 if 1 then gosub 10\n",
                  {"1:20: warning: line 10: GOSUB 10 calls its own line again and again: a run records "
                   "TESSEL_OVERFLOW once it holds 10 GOSUBs"},
                  0},
        CheckCase{
            "right_count_of_0_on_every_path",
            "10 print right$(\"abc\", 0)\n",
            {"1:24: error: line 10: RIGHT$ takes a count of 1 or more: a run records TESSEL_INVALID_DATA "
             "here"},
            4},
        CheckCase{"right_count_of_0_on_one_path",
                  "10 if a then print right$(\"abc\", -1)\n",
                  {"1:34: warning: line 10: RIGHT$ takes a count of 1 or more: a run records "
                   "TESSEL_INVALID_DATA here"},
                  0},
        CheckCase{
            "nested_too_deep_on_every_path",
            "10 a = ((((((((((1))))))))))\n",
            {"1:16: error: line 10: nested deeper than 8 levels (parentheses, ABS, RIGHT$ and IF counted "
             "together): a run records TESSEL_OVERFLOW here"},
            5},
        CheckCase{
            "text_after_goto_return_and_end",
            "10 gosub 20\n15 goto 30 junk ))\n20 return return\n30 end now\n",
            {"2:12: warning: line 15: \"junk ))\" after GOTO 30 is never read: a run ignores the rest of "
             "the line",
             "3:11: warning: line 20: \"return\" after RETURN is never read: a run ignores the rest of the "
             "line",
             "4:8: warning: line 30: \"now\" after END is never read: a run ignores the rest of the line"},
            0},
        CheckCase{
            "else_after_a_gosub_with_no_if",
            "10 gosub 20 else print 1\n15 end\n20 return\n",
            {"1:13: warning: line 10: \"else\" after GOSUB, with no IF on the line: a run never runs what "
             "follows it (RETURN comes back to the next line)"},
            0},
        CheckCase{"leading_blank_after_the_first_row",
                  "10 print 1\n  20 end\n",
                  {"2:1: warning: line 20: a blank before the line number: a run passes over it here, but "
                   "refuses it on the first row"},
                  0},
        CheckCase{
            "error_in_a_line_no_run_reaches",
            "10 end\n20 print (1\n",
            {"2:1: warning: line 20: no jump reaches this line, and the line before it never goes on to it",
             "2:12: error: line 20: expected \")\" to close the \"(\", found the line's end (no run reaches "
             "this line, but it could not run as written)"},
            18},
        CheckCase{
            "goto_of_a_variable",
            "10 goto a\n",
            {"1:9: warning: line 10: GOTO takes a line number, not a variable: a run reads it as line 0"},
            0},
        CheckCase{
            "line_after_end",
            "10 end\n20 print 1\n30 print 2\n",
            {"2:1: warning: line 20: no jump reaches this line, and the line before it never goes on to it"},
            0},
        CheckCase{"a_subroutine_after_end_is_reached", "10 gosub 30\n20 end\n30 return\n", {}, 0},
        CheckCase{"out_of_order_and_repeated",
                  "20 print 1\n10 print 2\n20 print 3\n",
                  {"2:1: warning: line 10: comes after line 20: line numbers out of order",
                   "3:1: warning: line 20: the line number again (also row 1): a jump goes to the first"},
                  0},
        CheckCase{
            "print_that_runs_only_by_chance",
            "10 print 1 )",
            {"1:12: warning: line 10: expected \";\", \",\" or the line's end after PRINT's items, found "
             "\")\" (it runs only because of what follows)"},
            0}),
    name_of);

// The two kinds of error: text that cannot be read is an error wherever it
// stands; a run-time certainty only where every run meets it, else a
// warning; and the code is the one a run records, the statement's last.
// Each verdict is what tessel-run gives the program.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Check,
    ::testing::Values(
        // The reference's own example: the run prints "two" and "after".
        CheckCase{
            "next_before_else",
            "10 for i = 1 to 2\n20 if i = 1 then next i else print \"two\"\n30 print \"after\"\n",
            {"2:25: warning: line 20: NEXT before ELSE: where this NEXT ends its loop, a run reads the ELSE "
             "as the line's end and records TESSEL_UNEXPECTED_TOKEN"},
            0},
        CheckCase{
            "return_in_a_branch_no_run_takes",
            "10 if 0 then return\n20 print \"fine\"\n",
            {"1:14: warning: line 10: RETURN in a program without GOSUB: there is nothing to return to"},
            0},
        // Every run executes the line: the first, the one after a line that
        // surely goes on to it (an IF too, whose branches stay on its row),
        // the one a GOTO of the first sends to. A line after a jump, or after
        // a loop that may go on for ever, is not one.
        CheckCase{"return_in_a_line_every_run_executes",
                  "10 if a then print 1\n20 return\n",
                  {"2:4: error: line 20: RETURN in a program without GOSUB: there is nothing to return to"},
                  2},
        CheckCase{"return_on_every_path",
                  "10 if a then return else return\n",
                  {"1:14: error: line 10: RETURN in a program without GOSUB: there is nothing to return to",
                   "1:26: error: line 10: RETURN in a program without GOSUB: there is nothing to return to"},
                  2},
        CheckCase{
            "count_of_0_after_a_goto",
            "10 goto 30\n20 end\n30 print right$(\"a\", 0)\n",
            {"2:1: warning: line 20: no jump reaches this line, and the line before it never goes on to it",
             "3:22: error: line 30: RIGHT$ takes a count of 1 or more: a run records TESSEL_INVALID_DATA "
             "here"},
            4},
        CheckCase{"return_after_an_if_that_may_jump",
                  "10 if a then print 1\n20 if a then goto 40\n30 return\n40 end\n",
                  {"3:4: warning: line 30: RETURN in a program without GOSUB: there is nothing to return to"},
                  0},
        CheckCase{"return_after_a_loop",
                  "10 for i = 1 to 2\n20 next i\n30 return\n",
                  {"3:4: warning: line 30: RETURN in a program without GOSUB: there is nothing to return to"},
                  0},
        CheckCase{
            "a_line_without_a_number_no_run_reaches",
            "10 end\nprint 1\n",
            {"2:1: error: after line 10: a line without a line number, where a run stops (no run reaches "
             "this line, but it could not run as written)"},
            18},
        CheckCase{
            "return_before_any_gosub",
            "10 return\n20 gosub 10\n",
            {"1:4: error: line 10: RETURN before any GOSUB has run: there is nothing to return to",
             "2:1: warning: line 20: no jump reaches this line, and the line before it never goes on to it"},
            2},
        // RETURN comes back to the next numbered line, past the empty row.
        CheckCase{
            "an_empty_row_no_run_comes_to",
            "10 gosub 100\n\n20 print \"back\"\n30 end\n100 print \"sub\"\n110 return\n",
            {"2:1: warning: after line 10: an empty row: no run comes to it here, but one that did would "
             "stop (every line begins with its number)"},
            0},
        CheckCase{
            "a_syntax_error_in_a_branch_no_run_takes",
            "10 if 0 then prnt 1\n\n20 end\n",
            {"1:14: error: line 10: no statement begins \"prnt\", which is no word of this language (a run "
             "reads it as the variables p, r, n and t): did you mean PRINT?",
             "2:1: error: after line 10: an empty line, where a run stops: every line begins with its "
             "number"},
            2},
        CheckCase{
            "nesting_in_a_line_no_run_reaches",
            "10 goto 30\n20 a = ((((((((((1))))))))))\n30 end\n",
            {"2:1: warning: line 20: no jump reaches this line, and the line before it never goes on to it",
             "2:16: warning: line 20: nested deeper than 8 levels (parentheses, ABS, RIGHT$ and IF counted "
             "together): a run records TESSEL_OVERFLOW here"},
            0},
        // A computed target is the number its text begins with.
        CheckCase{
            "goto_nothing_goes_to_the_next_row",
            "10 goto\n20 print 1 +\n",
            {"1:8: warning: line 10: GOTO takes a line number, not nothing: a run reads it as line 20",
             "2:13: error: line 20: expected a number, a variable, \"(\" or \"abs\" after \"+\", found the "
             "line's end"},
            2},
        CheckCase{
            "goto_plus",
            "10 goto +30\n20 end\n30 print 1 +\n",
            {"1:9: warning: line 10: GOTO takes a line number, not \"+\": a run reads it as line 30",
             "2:1: warning: line 20: no jump reaches this line, and the line before it never goes on to it",
             "3:13: error: line 30: expected a number, a variable, \"(\" or \"abs\" after \"+\", found the "
             "line's end"},
            2},
        CheckCase{
            "goto_a_variable_goes_to_line_0",
            "10 goto a\n0 print 1 +\n",
            {"1:9: warning: line 10: GOTO takes a line number, not a variable: a run reads it as line 0",
             "2:1: warning: line 0: comes after line 10: line numbers out of order",
             "2:12: error: line 0: expected a number, a variable, \"(\" or \"abs\" after \"+\", found the "
             "line's end"},
            2},
        CheckCase{
            "the_search_stops_at_a_row_without_a_number",
            "10 goto a\n\n0 print 1\n",
            {"1:9: warning: line 10: GOTO takes a line number, not a variable: a run reads it as line 0",
             "2:1: error: after line 10: an empty line, where a run stops: every line begins with its number",
             "3:1: warning: line 0: comes after line 10: line numbers out of order",
             "3:1: warning: line 0: no jump reaches this line, and the line before it never goes on to it"},
            2},
        // The last fault of a statement stands.
        CheckCase{
            "a_missing_comma_then_a_count_of_0",
            "10 a$ = right$(\"abc\" 0)\n",
            {"1:22: error: line 10: expected \",\" and a count after right$'s string, found the number 0"},
            4},
        CheckCase{"a_missing_count",
                  "10 print right$(\"a\")\n",
                  {"1:20: error: line 10: expected \",\" and a count after right$'s string, found \")\""},
                  4},
        CheckCase{"for_with_no_variable",
                  "10 for = 1 to 3\n",
                  {"1:8: error: line 10: expected a variable after \"for\", found \"=\""},
                  4},
        CheckCase{
            "a_count_of_0_then_a_number_joined",
            "10 a$ = right$(\"abc\", 0) + 5\n",
            {"1:28: error: line 10: expected a string after \"+\", found the number 5: strings and numbers "
             "do not mix"},
            2},
        // The run: GOSUB 30, RETURN to 20, then RETURN at row 3 with none held.
        CheckCase{
            "a_return_reached_with_no_gosub_held",
            "10 gosub 30\n20 print \"x\"\n0 return\n30 return\n",
            {"3:1: warning: line 0: comes after line 20: line numbers out of order",
             "3:3: warning: line 0: a run can come to this RETURN with no GOSUB held, and there it records "
             "TESSEL_UNEXPECTED_TOKEN"},
            0},
        CheckCase{"falling_into_a_subroutine",
                  "10 gosub 20\n20 return\n",
                  {"2:1: warning: line 20: the line before this subroutine (GOSUB 20 calls it) goes on into "
                   "it, and "
                   "there a RETURN has no GOSUB to go back to: end what comes before it with END or GOTO"},
                  0},
        CheckCase{"an_unclosed_parenthesis",
                  "10 a$ = right$(\"x\", 1\n",
                  {"1:22: error: line 10: expected \")\" to close \"right$(\", found the line's end"},
                  2}),
    name_of);

// The oracle itself: the lines a run executed, by their starts, and the spot
// of the error that stands.
TEST(TracedRun, RecordsTheLinesAndTheSpot) {
  const std::string program = "10 gosub 30\n20 end\n30 print right$(\"a\", 0)\n40 return\n";
  // The second argument limits the steps. The program needs far fewer than 100, so the limit plays
  // no part here and ended has to be true.
  const TracedRun r = traced_run(program, 100);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.code, TESSEL_INVALID_DATA);
  EXPECT_EQ(r.line, 30);
  EXPECT_EQ(r.starts, (std::vector<std::size_t>{0, 19}));
  // The "0)" is found at the count, and one more is the ")" after it: the run notices the bad
  // count when it has already read past it. The first "0)" in the text is the right one, since the
  // earlier zeros are followed by a blank or a line feed.
  EXPECT_EQ(r.failure_at, program.find("0)") + 1);
  // Ends by running off the last line, with no END, and this counts as an end without an error.
  const TracedRun clean = traced_run("10 for i = 1 to 2\n20 next i\n", 100);
  EXPECT_TRUE(clean.ended);
  EXPECT_EQ(clean.code, 0);
  // With no error there is no spot, and nowhere is the mark for that. Offset 0 could not serve,
  // being a real position in the text.
  EXPECT_EQ(clean.failure_at, TracedRun::nowhere);
  EXPECT_EQ(clean.starts, (std::vector<std::size_t>{0, 18, 18}));
  // The same run as a set: the repeated 18 counts once, which suits questions of whether a line
  // ran at all.
  EXPECT_EQ(clean.ran, (std::set<std::size_t>{0, 18}));
  // Never ends by itself, so the limit of 50 stops it. The run must then say that it did not end,
  // and the steps must equal the limit exactly.
  const TracedRun endless = traced_run("10 goto 10\n", 50);
  EXPECT_FALSE(endless.ended);
  EXPECT_EQ(endless.steps, 50u);
}

// Where the check says a ")" is missing, a note points at the "(" it would
// close.
TEST(CheckNotes, TheParenthesisToMatch) {
  // Here open_at is an offset in bytes from 0, while the printed column counts from 1. The
  // programs are plain ASCII, so the column is simply open_at + 1.
  struct Case {
    const char* program;
    std::size_t open_at;
  };
  // The "(" is met in different ways: on its own, as that of ABS, as that of ABS inside a longer
  // expression, as that of RIGHT$, and around a comparison. In the last program the ")" is there,
  // but the "<" stands where it was expected, so the note is due all the same.
  for (const Case& c :
       {Case{"10 a = (1 + 2\n", 7}, Case{"10 a = abs(2\n", 10}, Case{"10 a = 1 + abs(2\n", 14},
        Case{"10 print right$(\"x\", 1\n", 15}, Case{"10 if (1 < 2) then print 1\n", 6}}) {
    const std::vector<Diagnostic> found = tessel_tools::check_program(c.program);
    // The two ASSERTs come first because the lines after them index found[0] and related[0]; with
    // an EXPECT an empty vector would be read out of range. They also demand exactly one
    // diagnostic with exactly one note.
    ASSERT_EQ(found.size(), 1u) << c.program;
    ASSERT_EQ(found[0].related.size(), 1u) << c.program;
    EXPECT_EQ(found[0].related[0].offset, c.open_at) << c.program;
    EXPECT_EQ(found[0].related[0].message, "to match this \"(\"") << c.program;
    // Tests the note a second time, in the printed form: for the first program it must contain
    // "p.bas:1:8: note:", from offset 7. This catches a note that is stored properly but printed
    // at the wrong column or left out.
    const std::string full = tessel_tools::format_diagnostic("p.bas", c.program, found[0]);
    EXPECT_NE(full.find("p.bas:1:" + std::to_string(c.open_at + 1) + ": note: to match this \"(\""),
              std::string::npos)
        << full;
  }
  // A missing ")" of RIGHT$ whose "(" is missing too points nowhere.
  const std::vector<Diagnostic> found = tessel_tools::check_program("10 print right$ \"x\", 1\n");
  // Looks only at the first diagnostic and does not fix how many there are. The ASSERT guards the
  // index below it.
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(found[0].related.empty());
}

// ---- The check and the interpreter agree ------------------------------------------------

// The contract of support/check_contract.h on one program, counted.
void expect_agreement(const std::string& program, ContractCounts& counts) {
  // An empty string means that the contract holds; otherwise the string describes the breach and
  // is printed with the program. The counts are passed by reference and grow from call to call, so
  // a test's summary covers the programs it has handed over. As an EXPECT in a helper, a failure
  // does not stop the caller.
  EXPECT_EQ(breach_of_contract(program, 2000, counts), "") << escaped(program);
}

// Looks for disagreements that nobody thought to write down. The volume is what finds them, so the
// loop does nothing but make a program, pass over it if it is too long, and put it to the
// contract.
TEST(CheckAgreement, RandomPrograms) {
  ContractCounts counts;
  // The maker is given a constant rather than something that changes from run to run. Another
  // value would give another set of programs, and the failure being looked into might not come up
  // again.
  ProgramMaker maker(20261223);
  for (int i = 0; i < 20000; ++i) {
    const std::string program = maker.make();
    // A text above the limit is no program the interpreter would be given, so it is passed over.
    // It still uses up a turn of the loop, so the number compared can be below 20000.
    if (program.size() > BASIC_TEXT_MAX) continue;
    expect_agreement(program, counts);
    // Needed because the helper's EXPECT only records a failure and returns. Without this line one
    // fault could fill the log with thousands of programs; with it the first one stands alone, and
    // the summary is not printed.
    if (HasFailure()) return;
  }
  std::cout << "random: " << counts.summary() << "\n";
}

// Programs written to part the check from a run: the forms of the kinds'
// cases, and more of jumps, subroutines and faults met together.
TEST(CheckAgreement, HandWritten) {
  // Several programs come in pairs that differ in a single value, such as "if 0 then return" and
  // "if 1 then return". The run takes the branch in one and not in the other, and what the check
  // says has to be true of both. Unlike the random test, this one goes on after a failure, so one
  // run shows each program that breaks the contract.
  ContractCounts counts;
  for (const char* program : {
           "10 for i = 1 to 2\n20 if i = 1 then next i else print \"two\"\n30 print \"after\"\n",
           "10 for i = 1 to 2\n20 if i = 5 then next i else print \"two\"\n30 print \"after\"\n",
           "10 if 0 then return\n20 print \"fine\"\n",
           "10 if 1 then return\n20 print \"fine\"\n",
           "10 return\n20 gosub 10\n",
           "10 gosub 100\n\n20 print \"back\"\n30 end\n100 print \"sub\"\n110 return\n",
           "10 goto\n20 print 1 +\n",
           "10 goto +30\n20 end\n30 print 1 +\n",
           "10 goto a\n0 print 1 +\n",
           "10 goto a\n\n0 print 1\n",
           "10 goto a\n0 end\n\n20 print 1\n",
           "10 goto 0x14\n20 end\n0 print 1 +\n",
           "10 a$ = right$(\"abc\" 0)\n",
           "10 print right$(\"a\")\n",
           "10 for = 1 to 3\n",
           "10 a$ = right$(\"abc\", 0) + 5\n",
           "10 print right$(\"abc\", a)\n",
           "10 if 0 then prnt 1\n\n20 end\n",
           "10 gosub 30\n20 print \"x\"\n0 return\n30 return\n",
           "10 gosub 30\n20 if 0 then print 1 + else return\n30 return\n",
           "10 if 1 then gosub 10\n",
           "10 if 0 then gosub 10\n",
           "10 gosub 10\n",
           "10 gosub 20\n20 return\n",
           "10 a = ((((((((((1))))))))))\n",
           "10 goto 30\n20 a = ((((((((((1))))))))))\n30 end\n",
           "10 if a then print right$(\"a\", 0) else print right$(\"b\", -1)\n",
           "10 if 1 then\n20 print 1 +\n30 end\n",
           "10 if 0 then\n20 print 1 +\n30 return\n",
           "10 if 0 then\n\n20 end\n",
           "10 for i = 1 to 3\n20 if i = 2 then goto 40\n30 next i junk\n40 end\n",
           "10 gosub 20\n",
           "10 for i = 1 to 2\n\n20 next i\n",
           "10 print 1 )",
           "10 print \"a\" + 1\n",
       })
    expect_agreement(program, counts);
  std::cout << "hand-written: " << counts.summary() << "\n";
}

// A line of each token alone: the interpreter dispatches the token as a
// statement exactly when the check's walk reads a statement there, so a
// statement that one of the two learns and the other does not fails here.
TEST(CheckAgreement, TheSameStatements) {
  BasicRunner runner;
  // Goes through the token codes themselves, so a token added to the enum is tried with no change
  // here, as long as tokenizer_spelling knows its text.
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t) {
    std::string word;
    // Gives the token a text to stand for it. The first three codes are left out: the error and
    // the end of the text have no text, and a line number is one only at a line start. After the
    // "10 " the same digits are read as a plain number, which has a case of its own. The continue
    // belongs to the for loop, not to the switch.
    switch (t) {
      case TOKENIZER_ERROR:
      case TOKENIZER_ENDOFINPUT:
      case TOKENIZER_LINENUM: continue;
      case TOKENIZER_NUMBER: word = "7"; break;
      case TOKENIZER_HEXNUM: word = "0x7"; break;
      case TOKENIZER_STRING: word = "\"q\""; break;
      case TOKENIZER_VARIABLE: word = "a"; break;
      case TOKENIZER_STRINGVAR: word = "a$"; break;
      default:
        // The tokens whose text varies have no fixed spelling, hence the samples above. A new
        // token of that sort stops the test here with its number, before the null pointer could be
        // made into a string.
        ASSERT_NE(tokenizer_spelling(t), nullptr) << "token " << t << " has no spelling";
        word = tokenizer_spelling(t);
    }
    // The word stands where a statement must begin, with nothing after it: THEN gives "10 then",
    // FOR gives "10 for". Most such lines are faulty, and that does no harm, since the test asks
    // only which fault was met.
    const std::string program = "10 " + word + "\n";
    const BasicRun r = runner.run(program);
    const bool dispatched = !(r.code == TESSEL_INVALID_KEYWORD && r.line == 10);
    const std::vector<Diagnostic> found = tessel_tools::check_program(program);
    // The same question put to the check, by its status and not its messages, so that rewording a
    // message leaves this test alone. A statement found to be incomplete has another status and so
    // counts as walked.
    const bool walked = tessel_tools::check_status(found) != TESSEL_INVALID_KEYWORD;
    EXPECT_EQ(dispatched, walked) << escaped(program) << ": the run records " << r.code;
    // The keyword table calls a keyword a statement where the dispatch has one.
    if (const tokenizer_keyword* k = tokenizer_keyword_of(t)) {
      // Compares both ways: a keyword marked as a statement must be dispatched, and a part such as
      // THEN or a function such as ABS must not be. Tokens outside the keyword table, a variable
      // for one, skip this comparison, though a line may begin with them.
      EXPECT_EQ(dispatched, k->kind == tokenizer_word::statement) << word << " in the keyword table";
    }
  }
}

TEST(CheckAgreement, CorpusAndExamples) {
  ContractCounts counts;
  int programs = 0;
  for (const HeldProgram& p : every_held_program()) {
    // A file that does not load has no text to compare, so it is passed over here. For the shipped
    // programs the next test makes the same thing a failure.
    if (!p.loaded.ok) continue;
    ++programs;
    expect_agreement(p.loaded.text, counts);
  }
  // Keeps the test from passing on nothing: if the folders were not found, or hardly a file
  // loaded, the loop would compare next to nothing and report no failure.
  EXPECT_GT(programs, 10);
  std::cout << "shipped: " << counts.summary() << "\n";
}

// The programs the project ships pass the check without an error.
TEST(CheckAgreement, ShippedProgramsHaveNoErrors) {
  for (const HeldProgram& p : shipped_programs()) {
    ASSERT_TRUE(p.loaded.ok) << p.path;
    // Warnings are let through; only errors fail. A shipped program may therefore do something the
    // check remarks on, as long as it can run.
    for (const Diagnostic& d : tessel_tools::check_program(p.loaded.text))
      EXPECT_NE(d.severity, Severity::error) << p.path << ": " << d.message;
  }
}

// ---- Renumbering keeps what a run does --------------------------------------------------

// A renumbered program runs exactly as the program did: the same bytes, the
// same end, the failing line renumbered as its line was; and it passes the
// check as the program did.
void expect_same_run(const std::string& program, int start, int step, BasicRunner& runner, int& renumbered) {
  const tessel_tools::Renumbered r = tessel_tools::renumber_program(program, start, step);
  // A refusal is no failure here, since some programs cannot be renumbered. It leaves no trace but
  // the missing count, which is why the caller has to ask at the end how many got past this line.
  if (!r.ok) return;
  ++renumbered;
  // Both runs get the same arguments and the same runner, so the text is the one thing that
  // differs between them. A limit raised for one alone would make programs that do not finish look
  // different.
  const BasicRun before = runner.run(program, 0, 3000);
  const BasicRun after = runner.run(r.text, 0, 3000);
  EXPECT_EQ(after.bytes, before.bytes) << escaped(program) << "\nrenumbered:\n" << escaped(r.text);
  EXPECT_EQ(after.code, before.code) << escaped(program);
  EXPECT_EQ(after.lines, before.lines) << escaped(program);
  if (before.code != 0 && before.line != 0) {
    const auto m =
        std::find_if(r.numbers.begin(), r.numbers.end(), [&](auto p) { return p.first == before.line; });
    // The iterator is read on the next line, so a line missing from the pairs has to stop here.
    // The ASSERT leaves only this helper; the calling test goes on to its next program.
    ASSERT_NE(m, r.numbers.end()) << escaped(program);
    EXPECT_EQ(after.line, m->second) << escaped(program);
  }
  // A program that draws an error from the check is refused before this point, so an error in the
  // new text would come from the renumbering itself. Warnings may remain, as they could in the old
  // text.
  for (const Diagnostic& d : tessel_tools::check_program(r.text))
    EXPECT_NE(d.severity, Severity::error) << escaped(r.text) << d.message;
}

TEST(Renumber, KeepsWhatEveryAcceptedProgramDoes) {
  BasicRunner runner;
  int renumbered = 0;
  for (const HeldProgram& p :
       programs_in({TESSEL_EXAMPLES, TESSEL_BENCH_PROGRAMS, TESSEL_BENCH_PROGRAMS "/reset", TESSEL_FUZZ_SEEDS,
                    TESSEL_TEST_PROGRAMS})) {
    if (!p.loaded.ok) continue;
    // The three numberings pull the text in different directions. Steps of 1 from 1 give the
    // shortest numbers and can shrink it, while 1000 and up makes the lines and the jumps to them
    // longer. A fifth line becomes 50, 5 and 1028 in turn, so jumps are tried with targets of two,
    // one and four digits.
    expect_same_run(p.loaded.text, 10, 10, runner, renumbered);
    expect_same_run(p.loaded.text, 1, 1, runner, renumbered);
    expect_same_run(p.loaded.text, 1000, 7, runner, renumbered);
  }
  ProgramMaker maker(20261224);
  for (int i = 0; i < 4500; ++i) {
    const std::string program = maker.make();
    // Tests the text before renumbering only. Numbers from 100 up can lengthen it past the limit,
    // and then renumber_program refuses it and expect_same_run returns without counting it.
    if (program.size() > BASIC_TEXT_MAX) continue;
    expect_same_run(program, 100, 3, runner, renumbered);
    if (HasFailure()) return;
  }
  // Without this floor the test would pass even if every program were refused, because a refusal
  // returns early and fails nothing. Check it again after changing what the maker makes or what
  // renumber_program refuses.
  EXPECT_GT(renumbered, 500);
  // Puts the count into googletest's XML or JSON report, where a slow drop towards the floor can
  // be seen before the test fails.
  RecordProperty("renumbered", renumbered);
}

TEST(Renumber, RewritesTheTargets) {
  // The lines become 5 to 100, 6 to 110, 7 to 120 and 9 to 130. Jumps forward, backward and in
  // both branches of an IF must follow. The 1 in "a < 1" is a value and no target, so it stays,
  // which a plain replacing of numbers in the text would not ensure.
  const tessel_tools::Renumbered r = tessel_tools::renumber_program(
      "5 gosub 7\n6 goto 9\n7 return\n9 if a < 1 then goto 5 else gosub 7\n", 100, 10);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, "100 gosub 120\n110 goto 130\n120 return\n130 if a < 1 then goto 100 else gosub 120\n");
}

TEST(Renumber, RefusesWhatItCannotFollow) {
  struct Refusal {
    const char* program;
    int start;
    int step;
    // Only the beginning of the error, so that a row can stop before the details that follow, such
    // as the check's own message.
    const char* why;
  };
  for (const Refusal& c : {
           Refusal{"10 goto a\n", 10, 10, "1:9: a GOTO whose target is no plain line number"},
           Refusal{"10 goto +10\n", 10, 10, "1:9: a GOTO whose target is no plain line number"},
           Refusal{"10 goto\n20 end\n", 10, 10, "1:8: a GOTO whose target is no plain line number"},
           Refusal{"10 gosub 0x14\n20 return\n", 10, 10, "1:10: the check finds an error"},
           Refusal{"10 goto 20 + a\n20 end\n", 10, 10, "1:9: a GOTO with more after its line number"},
           Refusal{"10 print 1\n0 print 2\n", 10, 10, "2:1: a line numbered 0"},
           Refusal{"10 print 1\n20 print 2\n", 99999, 1, "the numbers would pass 99999"},
           Refusal{"10 print 1 +\n", 10, 10, "1:13: the check finds an error"},
       }) {
    const tessel_tools::Renumbered r = tessel_tools::renumber_program(c.program, c.start, c.step);
    EXPECT_FALSE(r.ok) << c.program;
    EXPECT_EQ(r.status, tessel_tools::EXIT_NOT_RENUMBERABLE) << c.program;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the error begins with the expected text, and does so without scanning the rest of it.
    EXPECT_EQ(r.error.rfind(c.why, 0), 0u) << c.program << ": " << r.error;
  }
  // Longer numbers that no longer fit the buffer.
  std::string big;
  for (int i = 1; i <= 200; ++i) big += std::to_string(i) + " end\n";
  // With five digits each line takes 10 bytes, so the 141 lines grow from 1020 to 1410.
  const tessel_tools::Renumbered r = tessel_tools::renumber_program(big.substr(0, 1020), 10000, 1);
  EXPECT_FALSE(r.ok);
  // Has a status of its own, apart from the refusals above: the program could be followed, and a
  // smaller start could still give a text that fits.
  EXPECT_EQ(r.status, tessel_tools::EXIT_TOO_LARGE);
}

}  // namespace
