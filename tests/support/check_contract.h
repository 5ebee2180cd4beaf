// The static check held to a traced run of the same text, from the zero
// state (every variable 0 or empty), within a bound of executed lines. The
// contract, as tested here:
//  pre-pass  the check reports a pre-pass error (code 1) exactly when the
//            run records 1.
//  (a)       a run that ends with no error is refused only for text that
//            cannot be read as the language (no run-time certainty), in a
//            line the run never executed or after an IF or a NEXT of the
//            line (text that a run passes over in an untaken branch, or
//            never reads when the loop goes on). A diagnostic's line is the
//            one of the statement it was found in (Diagnostic::line_start).
//  (b)       where the check reports a run-time certainty as an error in a
//            line the run executed, the run ends with an error, with the
//            code of one of the line's certainties at the spot the check
//            says it records it (unless one of them could meet a later
//            fault that the values decide).
//  (c)       status 18 only where the run executed none of the lines that
//            hold the errors.
//  (d)       where a run ends with an error at a spot the check names as
//            where an error of the line that ran last is recorded, the two
//            give the same code (where the check knows it, and no IF before
//            the error could have sent the run along another path).
//  (e)       a run that ends with TESSEL_UNEXPECTED_TOKEN or
//            TESSEL_INVALID_KEYWORD in a line is one the check says
//            something of in that line (an error or a warning).
// A run that the bound stops is held to (b) to (d) for what it ran.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "exit_status.h"
#include "program_check.h"
#include "support/traced_run.h"
#include "tessel.h"
#include "tokenizer.h"

// How many programs met each verdict, for the tests' report.
struct ContractCounts {
  int programs = 0;
  int runs_clean = 0;  // ended with no error
  int runs_failed = 0;
  int runs_bounded = 0;
  int pre_pass_refused = 0;
  int check_clean = 0;         // status 0
  int check_refused = 0;       // an error in a line a run may reach
  int check_not_runnable = 0;  // status 18
  int clean_runs_refused = 0;  // (a): refused for syntax the run never executed
  int certainties_met = 0;     // (b): certainty errors whose line ran
  int codes_compared = 0;      // (d)
  int failures_named = 0;      // (e)

  std::string summary() const {
    return std::to_string(programs) + " programs: runs " + std::to_string(runs_clean) + " clean, " +
           std::to_string(runs_failed) + " failed, " + std::to_string(runs_bounded) +
           " stopped by the bound, " + std::to_string(pre_pass_refused) +
           " refused by the pre-pass; check status 0 " + std::to_string(check_clean) + ", an error " +
           std::to_string(check_refused) + ", 18 " + std::to_string(check_not_runnable) +
           "; clean runs refused for syntax they never executed " + std::to_string(clean_runs_refused) +
           ", certainty errors the run met " + std::to_string(certainties_met) +
           ", codes compared at the run's spot " + std::to_string(codes_compared) +
           ", failed runs whose line the check named " + std::to_string(failures_named);
  }
};

// The first breach of the contract, or empty where it holds.
inline std::string breach_of_contract(const std::string& text, std::size_t line_bound,
                                      ContractCounts& counts) {
  using tessel_tools::Diagnostic;
  using tessel_tools::Severity;
  const std::vector<Diagnostic> found = tessel_tools::check_program(text);
  const int status = tessel_tools::check_status(found);
  const TracedRun run = traced_run(text, line_bound);
  ++counts.programs;
  if (!run.ended)
    ++counts.runs_bounded;
  else if (run.code == 0)
    ++counts.runs_clean;
  else if (run.code == TESSEL_PREPARSE_ERR)
    ++counts.pre_pass_refused;
  else
    ++counts.runs_failed;
  if (status == 0)
    ++counts.check_clean;
  else if (status == tessel_tools::EXIT_NOT_RUNNABLE)
    ++counts.check_not_runnable;
  else
    ++counts.check_refused;

  bool pre_pass_error = false;
  std::vector<std::size_t> line_of;  // by diagnostic, the start of its line
  for (const Diagnostic& d : found) {
    line_of.push_back(d.line_start);
    if (d.severity == Severity::error && d.code == TESSEL_PREPARSE_ERR) pre_pass_error = true;
  }
  if (pre_pass_error != (run.code == TESSEL_PREPARSE_ERR))
    return "the check " + std::string(pre_pass_error ? "reports" : "does not report") +
           " a pre-pass error, and the run records " + std::to_string(run.code);
  if (pre_pass_error) return "";
  const auto ran = [&](std::size_t i) { return run.ran.count(line_of[i]) != 0; };
  // Whether the token stands in the diagnostic's line before its spot.
  const auto holds_before = [&](const Diagnostic& d, int token) {
    return tessel_tools::token_before_in_line(text, d.line_start, d.offset, token);
  };

  // (a)
  const bool clean = run.ended && run.code == 0;
  bool refused = false;
  for (std::size_t i = 0; clean && i < found.size(); ++i) {
    const Diagnostic& d = found[i];
    if (d.severity != Severity::error) continue;
    refused = true;
    if (d.certainty) return "a run that ends cleanly, refused for a run-time certainty: " + d.message;
    if (ran(i) && !holds_before(d, TOKENIZER_IF) && !holds_before(d, TOKENIZER_NEXT))
      return "a run that ends cleanly executed the text of an error: " + d.message;
  }
  if (refused) ++counts.clean_runs_refused;

  // (b)
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Diagnostic& d = found[i];
    if (d.severity != Severity::error || !d.certainty || !ran(i)) continue;
    ++counts.certainties_met;
    if (!run.ended || run.code == 0) return "the run passed a certainty of the check: " + d.message;
    bool met = false;
    for (std::size_t k = 0; k < found.size(); ++k) {
      const Diagnostic& other = found[k];
      if (line_of[k] != line_of[i] || !other.certainty || other.severity != Severity::error) continue;
      if (!other.code_known || (other.code == run.code && other.recorded_at == run.failure_at)) met = true;
    }
    if (!met)
      return "the run records " + std::to_string(run.code) + " at offset " + std::to_string(run.failure_at) +
             ", where the check's certainty gives " + std::to_string(d.code) + " at offset " +
             std::to_string(d.recorded_at) + ": " + d.message;
  }

  // (c)
  if (status == tessel_tools::EXIT_NOT_RUNNABLE)
    for (std::size_t i = 0; i < found.size(); ++i)
      if (found[i].severity == Severity::error && ran(i))
        return "status 18, but the run executed the line of: " + found[i].message;

  if (!run.ended || run.code == 0 || run.starts.empty()) return "";
  const std::size_t last = run.starts.back();
  // (d)
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Diagnostic& d = found[i];
    if (d.severity != Severity::error || line_of[i] != last || d.recorded_at != run.failure_at ||
        !d.code_known || holds_before(d, TOKENIZER_IF))
      continue;
    ++counts.codes_compared;
    if (d.code != run.code)
      return "the run records " + std::to_string(run.code) + " where the check says " +
             std::to_string(d.code) + ": " + d.message;
  }
  // (e)
  if (run.code == TESSEL_UNEXPECTED_TOKEN || run.code == TESSEL_INVALID_KEYWORD) {
    const std::size_t failed_line =
        run.failure_at != TracedRun::nowhere ? tessel_tools::line_start_of(text, run.failure_at) : last;
    bool named = false;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (line_of[i] == last || line_of[i] == failed_line) named = true;
    if (!named)
      return "the run records " + std::to_string(run.code) + " in the line at offset " +
             std::to_string(last) + ", of which the check says nothing";
    ++counts.failures_named;
  }
  return "";
}
