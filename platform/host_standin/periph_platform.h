// The host stand-in's side of the peripheral layer: register blocks in
// ordinary memory, a record of the calls, and the effects of the hardware
// that memory cannot have (periph_host.h has the stand-in's controls). Its
// periph_on_call records the call; a byte written to a data register goes to
// the sink, and reading the data register clears RXNE. Its
// periph_wait_tick makes the clock controller's ready and status flags
// follow what was switched on.
#pragma once

#include <cstdint>

#include "periph_hooks.h"

extern "C" {
// The stand-in's memory behind a peripheral address.
void* periph_host_block(std::uintptr_t address);
}

// A type cannot stand in parentheses in a cast.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define PERIPH_BLOCK(type, address) (static_cast<type*>(periph_host_block(address)))
