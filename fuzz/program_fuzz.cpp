// Any bytes as a program text: the pre-pass and a run within a line budget
// stay inside the text and the interpreter's tables, and end.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "tessel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz_support::exact_text(data, size);
  tessel_init(text.get(), 0);
  fuzz_support::run_with_budget();
  const int code = tessel_failed();
  if (code < 0 || code > TESSEL_OUT_OF_MEMORY) __builtin_trap();
  return 0;
}
