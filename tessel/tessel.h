// The tessel interpreter: runs one line-numbered integer BASIC program that
// lies as text in a buffer of the host's, one line per call.
#pragma once

#include <cstdint>

// Error codes, the values tessel_failed() reports.
inline constexpr int TESSEL_PREPARSE_ERR = 1;
inline constexpr int TESSEL_UNEXPECTED_TOKEN = 2;
inline constexpr int TESSEL_INVALID_KEYWORD = 3;
inline constexpr int TESSEL_INVALID_DATA = 4;
inline constexpr int TESSEL_OVERFLOW = 5;
inline constexpr int TESSEL_OUT_OF_MEMORY = 6;

// The codes' names, by code, as the tools report them (tools/exit_status.py
// keeps a copy that a test compares with this one).
inline constexpr const char* TESSEL_ERROR_NAMES[] = {
    "no error",
    "TESSEL_PREPARSE_ERR",
    "TESSEL_UNEXPECTED_TOKEN",
    "TESSEL_INVALID_KEYWORD",
    "TESSEL_INVALID_DATA",
    "TESSEL_OVERFLOW",
    "TESSEL_OUT_OF_MEMORY",
};
static_assert(sizeof TESSEL_ERROR_NAMES / sizeof TESSEL_ERROR_NAMES[0] == TESSEL_OUT_OF_MEMORY + 1,
              "one name for every error code");

// PRINT output goes to the serial console (the driver's QX_Uart_SendString);
// off, PRINT evaluates its items and sends nothing. The host glue's header
// publishes the switch with the rest of the build's configuration.
inline constexpr bool USE_UART_AT_PRINT = true;

// Longest string value, and the size of every buffer that holds one.
inline constexpr int TESSEL_STRING_MAX = 84;
inline constexpr int TESSEL_STRING_SIZE = TESSEL_STRING_MAX + 1;

// How deep parentheses, ABS, RIGHT$ and IF within IF may nest, all kinds
// counted together. One level deeper records TESSEL_OVERFLOW and ends the
// statement; the bound keeps the deepest line inside the firmware's stack.
inline constexpr int TESSEL_MAX_NESTING = 8;

// The variables (a to z, a$ to z$), and how many GOSUBs and FOR loops a run
// holds at once; one more records TESSEL_OVERFLOW.
inline constexpr int TESSEL_VARIABLES = 26;
inline constexpr int TESSEL_MAX_GOSUBS = 10;
inline constexpr int TESSEL_MAX_FOR_LOOPS = 4;

// One active FOR loop.
struct for_state {
  std::int32_t line_after_for;  // line that NEXT jumps back to
  std::int32_t for_variable;    // 0..25
  std::int32_t to;
  std::int32_t step;  // at least 1; the direction is chosen at each NEXT
};

// How the firmware stands: the error code the run recorded (0 while none),
// the line being executed, and what the glue found in the program slot at
// reset (a program_slot_status; -1 until the glue has checked it). One
// record with C linkage, kept in RAM however the image is optimised, for the
// tools that read a board's or the emulator's memory by this name (the
// build's facts file gives them its name and offsets).
struct tessel_outcome {
  int failed;
  int line;
  int slot_status;  // the interpreter leaves it as the glue set it
};

extern "C" {
extern tessel_outcome tessel_state;
extern char* program_ptr;
extern char strbuf1[TESSEL_STRING_SIZE];
extern char strbuf2[TESSEL_STRING_SIZE];

// Starts a run on the NUL-terminated text at program, which must stay in
// place until the run ends (its keywords are rewritten in place). Mode 0
// also clears the variables.
void tessel_init(char* program, int mode);
// Executes one program line.
void tessel_run(void);
// 1 once END ran, the text is exhausted or an error is recorded.
int tessel_finished(void);
int tessel_failed(void);
// Number of the line being executed, or after a failed pre-pass the line it
// reached.
int tessel_linenum(void);

// Off the chip (the host's tools, tests and the page; never in the image),
// the interpreter also keeps where the lexer stood when the error that
// stands was recorded: a statement that meets several faults records each,
// and the last one stands, as tessel_failed() reports it. After a failed
// pre-pass it is where the failing pass stopped.
#if defined(__arm__)
#define TESSEL_WATCHES_FAILURES 0
#else
#define TESSEL_WATCHES_FAILURES 1
#endif
#if TESSEL_WATCHES_FAILURES
// The spot in the program text, or null while no error is recorded.
const char* tessel_failure_position(void);
#endif

// What the run holds, for a debugger's view: the GOSUBs held (the line each
// RETURN resumes at, the oldest first) and the FOR loops (the outermost
// first): a loop's variable (0 for "a"), its end value, its step, and the
// line it goes back to. An index outside what is held gives 0.
int tessel_gosub_depth(void);
int tessel_gosub_return_line(int index);
int tessel_for_depth(void);
int tessel_for_loop(int index, int* variable, int* to, int* step);

void tessel_set_int_var(int varnum, int value);
int tessel_get_int_var(int varnum);
// Stores at most TESSEL_STRING_MAX characters of the text at ptr.
void tessel_set_str_var(int varnum, const char* ptr);
// A copy of the variable in a shared buffer, valid until the next string
// operation.
char* tessel_get_str_var(int varnum);
}
