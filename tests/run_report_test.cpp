// The one-line report of a failed run: its spot is where the run recorded
// its error, over the shipped programs and many random ones, and it says why.
#include "run_report.h"

#include <gtest/gtest.h>

#include <string>

#include "program_check.h"
#include "program_loader.h"
#include "program_text.h"
#include "support/basic_run.h"
#include "support/escape.h"
#include "support/held_programs.h"
#include "support/program_maker.h"
#include "tessel.h"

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

TEST(RunReport, TheSpotIsWhereRandomRunsRecordedTheirError) {
  BasicRunner runner;
  ProgramMaker maker(20261225, {.prepass_faults = true});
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
  for (const HeldProgram& p : every_held_program()) {
    if (!p.loaded.ok) continue;
    ++programs;
    Failed f;
    if (!run_and_report(runner, p.loaded.text, f)) continue;
    ++failed;
    SCOPED_TRACE(p.path.string());
    expect_the_runs_spot(p.loaded.text, f, table_faults);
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
