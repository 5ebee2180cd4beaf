// The chip's side of the peripheral layer: the register blocks at their
// addresses, and nothing to tell of a call or a poll.
#pragma once

// A type cannot stand in parentheses in a cast.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define PERIPH_BLOCK(type, address) (reinterpret_cast<type*>(address))

inline void periph_on_call(PeriphCall, const void*, std::uint32_t = 0, std::uint32_t = 0,
                           const void* = nullptr) {}
inline void periph_wait_tick() {}
