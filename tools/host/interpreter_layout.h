// Where a debugger finds the interpreter's run in the firmware's memory: the
// symbols of its tables, as an image's symbol table names them (the
// interpreter keeps them in its file's anonymous namespace), and each
// table's count, element size and fields' offsets, from the interpreter's
// own types. tessel-facts writes them into the facts file; tessel-dap reads
// a board's or the emulator's memory by them. Nothing here reaches the
// image: the symbols are the ones every image of this firmware has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessel.h"

namespace tessel_layout {

struct Table {
  const char* symbol;
  int count;  // elements
  int size;   // bytes of one
};

inline constexpr Table numbers{"(anonymous namespace)::int_var", TESSEL_VARIABLES, sizeof(std::int32_t)};
inline constexpr Table strings{"(anonymous namespace)::str_var", TESSEL_VARIABLES, TESSEL_STRING_SIZE};
inline constexpr Table gosubs{"(anonymous namespace)::gosub_stack", TESSEL_MAX_GOSUBS, sizeof(std::int32_t)};
inline constexpr Table gosub_depth{"(anonymous namespace)::gosub_stack_ptr", 1, sizeof(int)};
inline constexpr Table loops{"(anonymous namespace)::for_stack", TESSEL_MAX_FOR_LOOPS, sizeof(for_state)};
inline constexpr Table loop_depth{"(anonymous namespace)::for_stack_ptr", 1, sizeof(int)};
inline constexpr Table state{"tessel_state", 1, sizeof(tessel_outcome)};

// A FOR loop's fields in its element.
inline constexpr int loop_line = offsetof(for_state, line_after_for);
inline constexpr int loop_variable = offsetof(for_state, for_variable);
inline constexpr int loop_to = offsetof(for_state, to);
inline constexpr int loop_step = offsetof(for_state, step);
// The status record's.
inline constexpr int state_failed = offsetof(tessel_outcome, failed);
inline constexpr int state_line = offsetof(tessel_outcome, line);
inline constexpr int state_slot_status = offsetof(tessel_outcome, slot_status);

// Where a line starts: the interpreter's one statement of a line, entered
// once its number is read (the status record's line is then the line's). The
// same function runs the statement of an IF's THEN and ELSE: a call from one
// of these is inside a line, not the start of one.
inline constexpr const char* line_start = "(anonymous namespace)::statement()";
inline constexpr const char* inside_line[] = {"(anonymous namespace)::statement()",
                                              "(anonymous namespace)::if_statement()"};
// Where the firmware idles once the run is over, whatever its end.
inline constexpr const char* idle = "(anonymous namespace)::idle_forever()";

}  // namespace tessel_layout
