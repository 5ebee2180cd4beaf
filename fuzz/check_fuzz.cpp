// Any bytes as a program text: the static check ends, and holds to the
// contract of tests/support/check_contract.h against a traced run of the
// text from the zero state, within the fuzzers' line budget: a pre-pass
// error exactly where the run's pre-pass fails; a clean run refused only for
// text that cannot be read, in text the run did not execute; a certainty the
// run executes recorded with its code at its spot; status 18 only where the
// run executed none of the errors' lines; the code a run records where the
// check says it records it; a run that records TESSEL_UNEXPECTED_TOKEN or
// TESSEL_INVALID_KEYWORD in a line the check says something of.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "program_loader.h"
#include "support/check_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tessel_tools::LoadedProgram program =
      tessel_tools::load_program_text(std::string(reinterpret_cast<const char*>(data), size));
  if (!program.ok || program.text.size() > fuzz_support::max_text) return 0;
  ContractCounts counts;
  const std::string breach =
      breach_of_contract(program.text, static_cast<std::size_t>(fuzz_support::line_budget), counts);
  if (breach.empty()) return 0;
  std::fprintf(stderr, "the check breaks its contract with the run: %s\n", breach.c_str());
  __builtin_trap();
}
