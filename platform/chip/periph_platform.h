// The chip's side of the peripheral layer: the register blocks at their
// addresses, and nothing to tell of a call or a poll.
#pragma once

#include "periph_hooks.h"

// A type cannot stand in parentheses in a cast.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define PERIPH_BLOCK(type, address) (reinterpret_cast<type*>(address))

extern "C" {
inline void periph_on_call(PeriphCall, const void*, std::uint32_t, std::uint32_t, const void*) {}
inline void periph_wait_tick(void) {}
}
