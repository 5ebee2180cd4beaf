// Shared by the fuzz targets: the program text in a heap block of exactly its
// size and its NUL, so that a read one past the NUL is caught, and a run with
// a budget of executed lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "stm32_qx_tessel.h"
#include "tessel.h"
#include "tokenizer.h"

namespace fuzz_support {

// The longest text the program buffer holds.
inline constexpr std::size_t max_text = BASIC_TEXT_MAX;
// Lines a run may execute: enough for every loop a short program can write
// to show its faults, few enough to keep each input fast.
inline constexpr int line_budget = 2000;

inline std::unique_ptr<char[]> exact_text(const std::uint8_t* data, std::size_t size) {
  if (size > max_text) size = max_text;
  auto text = std::make_unique<char[]>(size + 1);
  if (size > 0) std::memcpy(text.get(), data, size);
  text[size] = '\0';
  return text;
}

// After every line the lexer stands on the NUL exactly when its token is the
// end of the input.
inline void run_with_budget() {
  for (int lines = 0; lines < line_budget && tessel_finished() == 0; ++lines) {
    tessel_run();
    const char* at = tokenizer_position();
    if (at != nullptr && (*at == '\0') != (tokenizer_token() == TOKENIZER_ENDOFINPUT)) __builtin_trap();
  }
}

}  // namespace fuzz_support
