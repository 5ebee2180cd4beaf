// The one-line report of a failed run: its spot is where the run recorded
// its error, over the shipped programs and many random ones, and it says why.
#include "run_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "program_check.h"
#include "program_loader.h"
#include "program_text.h"
#include "support/basic_run.h"
#include "support/escape.h"
#include "support/program_files.h"
#include "tessel.h"
#include "tokenizer.h"

namespace {

using tessel_tools::FailureReport;
using tessel_tools::RunFailure;

// What a failed run's report must say, and what is known of the run.
struct Failed {
  RunFailure failure;
  FailureReport report;
};

// Runs the program; for a failed run, its report made as tessel-run makes it.
bool run_and_report(BasicRunner& runner, const std::string& program, Failed& out) {
  const BasicRun r = runner.run(program, 0, 2000);
  if (r.code == 0) return false;
  out.failure = tessel_tools::failure_of_run();
  out.report = tessel_tools::failure_report(program, out.failure);
  return true;
}

// Whether a pre-pass that failed stopped at the end of the text: only the
// last pass does, when a jump target stands on no line or on two.
bool table_fault(const std::string& program, const RunFailure& f) {
  return f.code == TESSEL_PREPARSE_ERR && f.offset == program.size();
}

// The report's spot is the run's own: ROW:COL of the offset where the run
// recorded its error (given at the last line feed when that offset is the
// end of a text that ends with one). After a pre-pass that read to the end
// of the text, the spot is a line number the line-number table names: a
// jump's target or a row's number.
void expect_the_runs_spot(const std::string& program, const Failed& f, int& counted_table_faults) {
  const FailureReport& report = f.report;
  std::size_t expected = f.failure.offset;
  ASSERT_LE(expected, program.size()) << escaped(program);
  if (table_fault(program, f.failure)) {
    ++counted_table_faults;
    ASSERT_LT(report.offset, program.size()) << escaped(program);
    const char c = program[report.offset];
    EXPECT_TRUE(c >= '0' && c <= '9') << "the table's spot is no line number: " << report.text << "\n"
                                      << escaped(program);
    expected = report.offset;
  } else if (expected == program.size() && !program.empty() && program.back() == '\n') {
    --expected;
  }
  const tessel_tools::TextSpot spot = tessel_tools::spot_of(program, expected);
  EXPECT_EQ(report.row, spot.row) << report.text << "\n" << escaped(program);
  EXPECT_EQ(report.column, spot.column) << report.text << "\n" << escaped(program);
  EXPECT_EQ(report.text.rfind(tessel_tools::error_name(f.failure.code), 0), 0u) << report.text;
}

// Random programs of lines that are often almost right, and of the faults
// whose spot is not where the line named stands: rows that are empty, carry
// no number or the number 0, repeated numbers, jumps to no line, the last
// line without its line feed, GOSUBs and loops past their bounds, deep
// nesting.
class FaultyPrograms {
 public:
  explicit FaultyPrograms(unsigned seed) : random_(seed) {}

  std::string make() {
    const int count = pick(1, 8);
    std::string program;
    for (int i = 0; i < count; ++i) {
      if (chance(4)) program += "\n";
      if (chance(3)) program += one_of({"0 ", "", " "});
      if (chance(3) && i > 0) program += std::to_string(i * 10) + " ";
      program += std::to_string((i + 1) * 10) + " " + statement(count, 0);
      if (i + 1 < count || !chance(10)) program += "\n";
    }
    return program;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  std::string one_of(const std::vector<std::string>& v) {
    return v[static_cast<std::size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }
  std::string target(int count) { return chance(5) ? "99" : std::to_string(pick(1, count) * 10); }

  std::string number(int depth) {
    switch (pick(0, depth > 3 ? 2 : 6)) {
      case 0: return one_of({"a", "b", "i"});
      case 1: return std::to_string(pick(0, 9));
      case 2: return "0x1f";
      case 3:
        return number(depth + 1) + " " + one_of({"+", "-", "*", "/", "%", "&", "|", "^"}) + " " +
               number(depth + 1);
      case 4:
        return chance(20) ? std::string(9, '(') + "1" + std::string(9, ')') : "(" + number(depth + 1) + ")";
      case 5: return "abs(" + number(depth + 1) + ")";
      default: return "-" + number(depth + 1);
    }
  }
  std::string string(int depth) {
    switch (pick(0, depth > 2 ? 1 : 3)) {
      case 0: return one_of({"\"s\"", "\"a long literal of some forty-five characters.\""});
      case 1: return one_of({"a$", "b$"});
      case 2: return string(depth + 1) + " + " + string(depth + 1);
      default:
        return "right$(" + string(depth + 1) + ", " + one_of({"0", "1", "-1", number(depth + 1)}) + ")";
    }
  }
  std::string condition() {
    if (chance(30)) return string(1) + " " + one_of({"<", ">", "="}) + " " + string(1);
    return number(1) + " " + one_of({"<", ">", "="}) + " " + number(1);
  }

  std::string well_formed(int count, int depth) {
    switch (pick(0, depth > 1 ? 10 : 12)) {
      case 0: return "a = " + number(0);
      case 1: return "let b = " + number(0);
      case 2: return "a$ = " + string(0);
      case 3: return "b$ = b$ + " + string(0);
      case 4:
        return "print " + one_of({"", "\"x\"", "a; b", "a, \"y\"", "a$ + b$", "\"x\" + 1", "1 < 2", "(a)"});
      case 5:
        return "for " + one_of({"i", "j", ""}) + " = " + number(1) + " to " + number(1) +
               (chance(30) ? " step " + number(1) : "");
      case 6: return "next " + one_of({"i", "j"});
      case 7: return "goto " + target(count);
      case 8: return "gosub " + target(count);
      case 9: return one_of({"return", "end", "rem note", "rem"});
      case 10: return "print " + string(0);
      case 11: return "if " + condition() + one_of({" then ", " ", " then "}) + well_formed(count, depth + 1);
      default:
        return "if " + condition() + " then " + well_formed(count, depth + 1) + " else " +
               well_formed(count, depth + 1);
    }
  }

  std::string statement(int count, int depth) {
    std::string s = well_formed(count, depth);
    if (chance(25) && !s.empty()) {
      const std::size_t blank =
          s.rfind(' ', static_cast<std::size_t>(pick(0, static_cast<int>(s.size()) - 1)));
      if (blank != std::string::npos) s = s.substr(0, blank);
    }
    if (chance(15)) {
      std::string extra = one_of({"\"q\"", "a", "7", "a$", "X", "123456", "\""});
      if (chance(70)) {
        const int t = pick(TOKENIZER_LET, TOKENIZER_TOKEN_COUNT - 1);
        if (const char* w = tokenizer_spelling(t); w != nullptr && t != TOKENIZER_CR) extra = w;
      }
      const std::size_t blank = s.find(' ', static_cast<std::size_t>(pick(0, static_cast<int>(s.size()))));
      if (blank == std::string::npos)
        s += " " + extra;
      else
        s.insert(blank, " " + extra);
    }
    return s;
  }

  std::mt19937 random_;
};

TEST(RunReport, TheSpotIsWhereRandomRunsRecordedTheirError) {
  BasicRunner runner;
  FaultyPrograms maker(20261225);
  int failed = 0;
  int table_faults = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string program = maker.make();
    if (program.size() > BASIC_TEXT_MAX) continue;
    Failed f;
    if (!run_and_report(runner, program, f)) continue;
    ++failed;
    expect_the_runs_spot(program, f, table_faults);
    if (f.report.text.back() != ')') {
      ADD_FAILURE() << "no reason given: " << f.report.text << "\n" << escaped(program);
    }
    if (HasFailure()) return;
  }
  // Most random programs fail, many of them in the pre-pass's last pass.
  EXPECT_GT(failed, 10000);
  EXPECT_GT(table_faults, 300);
  RecordProperty("failed_runs", failed);
  RecordProperty("table_faults", table_faults);
}

TEST(RunReport, TheSpotIsWhereShippedRunsRecordedTheirError) {
  BasicRunner runner;
  int programs = 0;
  int failed = 0;
  int table_faults = 0;
  for (const char* dir :
       {TESSEL_FUZZ_SEEDS, TESSEL_FUZZ_REGRESSIONS, TESSEL_CHECK_REGRESSIONS, TESSEL_TEST_PROGRAMS,
        TESSEL_EXAMPLES, TESSEL_BENCH_PROGRAMS, TESSEL_BENCH_PROGRAMS "/reset"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const tessel_tools::LoadedProgram p = tessel_tools::load_program_text(read_file(entry.path().string()));
      if (!p.ok) continue;
      ++programs;
      Failed f;
      if (!run_and_report(runner, p.text, f)) continue;
      ++failed;
      SCOPED_TRACE(entry.path().string());
      expect_the_runs_spot(p.text, f, table_faults);
    }
  }
  EXPECT_GT(programs, 10);
  EXPECT_GT(failed, 0);
  RecordProperty("programs", programs);
  RecordProperty("failed_runs", failed);
}

// The report is made from the run alone: the same failure given twice, with
// the check's own state of the tokenizer between, reads the same.
TEST(RunReport, NeedsNothingButTheRunsFailure) {
  BasicRunner runner;
  const std::string program = "10 gosub 30\n20 if 0 then print 1 + else return\n30 return\n";
  Failed f;
  ASSERT_TRUE(run_and_report(runner, program, f));
  (void)tessel_tools::check_program("10 goto 99\n");
  const FailureReport again = tessel_tools::failure_report(program, f.failure);
  EXPECT_EQ(again.text, f.report.text);
  EXPECT_EQ(again.offset, f.report.offset);
  EXPECT_EQ(f.report.text,
            "TESSEL_UNEXPECTED_TOKEN (2) in line 20: 20 if 0 then print 1 + else return (RETURN with no "
            "GOSUB held)");
}

}  // namespace
