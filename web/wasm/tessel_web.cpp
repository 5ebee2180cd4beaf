// The interpreter in a web page (wasm32, no C or C++ library): a program
// text that the check module has loaded, pre-parsed and run line by line
// under the debugger's core (tessel-dap's own rules of breakpoints and
// steps), and the bytes the board would send on its serial line collected
// for the page. This file is the console's port (stm32_qx_uart.h): its byte
// send fills that buffer, and nothing else of the board is here.
#include "debug_core.h"
#include "stm32_qx_tessel.h"
#include "stm32_qx_uart.h"
#include "tessel.h"
#include "tokenizer.h"

#define WEB_EXPORT(name) __attribute__((export_name(#name)))

namespace {

// The program text as the page hands it over.
constexpr unsigned input_size = BASIC_TEXT_MAX;
char input[input_size];

// The program buffer, as the board's.
char program[BASIC_RAM_SIZE];

// The serial bytes since the page last took them. A run stops taking lines
// once half is used, and no line sends more than the other half.
constexpr unsigned output_size = 64 * 1024;
unsigned char output[output_size];
unsigned output_length = 0;
bool output_lost = false;

// Every run, stepped or not, goes through the core.
tessel_debug::Run run;
int breakpoints[tessel_debug::max_breakpoints];

void send_byte(unsigned char c) {
  if (output_length < output_size)
    output[output_length++] = c;
  else
    output_lost = true;
}

}  // namespace

extern "C" {

// The compiler may call these for copies and clearing.
void* memcpy(void* dest, const void* src, unsigned long n) {
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  for (unsigned long i = 0; i < n; ++i) d[i] = s[i];
  return dest;
}
void* memset(void* dest, int c, unsigned long n) {
  auto* d = static_cast<unsigned char*>(dest);
  for (unsigned long i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(c);
  return dest;
}
void* memmove(void* dest, const void* src, unsigned long n) {
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    for (unsigned long i = 0; i < n; ++i) d[i] = s[i];
  } else {
    for (unsigned long i = n; i > 0; --i) d[i - 1] = s[i - 1];
  }
  return dest;
}

void QX_Uart_Init(void) {}
void QX_Uart_SendByte(UART_NAME_t, std::uint16_t wert) { send_byte(static_cast<unsigned char>(wert)); }

WEB_EXPORT(web_input) char* web_input(void) { return input; }
WEB_EXPORT(web_input_size) unsigned web_input_size(void) { return input_size; }

// Takes the first n bytes of the input as the program: a text the check
// module's loader has loaded (tessel-run's loader, whose rules are kept
// there alone). 0, or 9 for a text the program buffer cannot hold.
WEB_EXPORT(web_load) int web_load(unsigned n) {
  if (n > BASIC_TEXT_MAX) return 9;
  for (unsigned i = 0; i < BASIC_RAM_SIZE; ++i) program[i] = i < n ? input[i] : '\0';
  return 0;
}

// A run from the start: the pre-pass, the variables cleared, the output
// emptied, no GOSUB held. max_lines bounds the lines run (below 0 no bound;
// a double, as the page's bound may pass what 32 bits hold). The
// interpreter's code (1 for a failed pre-pass).
WEB_EXPORT(web_start) int web_start(double max_lines) {
  output_length = 0;
  output_lost = false;
  constexpr double most = 9.0e18;
  const long long bound = !(max_lines >= 0)  ? -1
                          : max_lines > most ? static_cast<long long>(most)
                                             : static_cast<long long>(max_lines);
  run.start(program, bound);
  return tessel_failed();
}

// The breakpoints, as line numbers: the page writes them into this buffer
// (web_breakpoint_capacity places) and hands over how many it wrote.
WEB_EXPORT(web_breakpoint_buffer) int* web_breakpoint_buffer(void) { return breakpoints; }
WEB_EXPORT(web_breakpoint_capacity) int web_breakpoint_capacity(void) {
  return tessel_debug::max_breakpoints;
}
WEB_EXPORT(web_set_breakpoints) void web_set_breakpoints(int count) {
  int held = count > 0 ? count : 0;
  if (held > tessel_debug::max_breakpoints) held = tessel_debug::max_breakpoints;
  run.stepper().set_breakpoints(breakpoints, held);
}

// Starts a resume in a mode: 0 run, 1 step, 2 over, 3 out (anything else is
// run).
WEB_EXPORT(web_begin) void web_begin(int mode) {
  using tessel_debug::Mode;
  run.stepper().begin(mode == 1 ? Mode::step : mode == 2 ? Mode::over : mode == 3 ? Mode::out : Mode::run);
}
WEB_EXPORT(web_pause) void web_pause(void) { run.stepper().pause(); }

// Runs at most budget lines of the mode begun, fewer once half the output
// buffer is used (no line sends more than the other half); the stop, as
// tessel_debug::Stop numbers it (0: none, resume again to go on).
WEB_EXPORT(web_resume) int web_resume(int budget) {
  return static_cast<int>(run.resume(budget, [] { return output_length < output_size / 2; }));
}

// The stop's name, as tessel-dap gives it ("breakpoint", "step", ...).
WEB_EXPORT(web_stop_name) const char* web_stop_name(int stop) {
  return stop >= 0 && stop <= static_cast<int>(tessel_debug::Stop::line_limit)
             ? tessel_debug::stop_name(static_cast<tessel_debug::Stop>(stop))
             : "";
}
// A breakpoint on the first line, before a run in mode run begins (the
// stop's number, 0 for none).
WEB_EXPORT(web_first_stop) int web_first_stop(void) { return static_cast<int>(run.first_stop()); }
WEB_EXPORT(web_outcome) int web_outcome(void) { return static_cast<int>(run.outcome()); }
WEB_EXPORT(web_over) int web_over(void) { return run.over() ? 1 : 0; }
WEB_EXPORT(web_lines_run) double web_lines_run(void) { return static_cast<double>(run.lines_run()); }

// The GOSUBs held, and the line that made each (the oldest at 0).
WEB_EXPORT(web_caller) int web_caller(int index) { return run.stepper().caller(index); }

// The line about to run; after the end, the last line run.
WEB_EXPORT(web_next_line) int web_next_line(void) { return run.next_line(); }

// What the run holds now, for the page's view of it: the number variables,
// then the GOSUBs held and the line each returns to (a place for each the
// run can hold), then the FOR loops held and each loop's variable, end
// value, step and line (four places each). web_state_sizes gives the three
// counts.
WEB_EXPORT(web_state) const int* web_state(void) {
  static int state[TESSEL_VARIABLES + 1 + TESSEL_MAX_GOSUBS + 1 + 4 * TESSEL_MAX_FOR_LOOPS];
  int* s = state;
  for (int v = 0; v < TESSEL_VARIABLES; ++v) *s++ = tessel_get_int_var(v);
  *s++ = tessel_gosub_depth();
  for (int i = 0; i < TESSEL_MAX_GOSUBS; ++i) *s++ = tessel_gosub_return_line(i);
  *s++ = tessel_for_depth();
  for (int i = 0; i < TESSEL_MAX_FOR_LOOPS; ++i) {
    int variable = 0;
    int to = 0;
    int step = 0;
    const int line = tessel_for_loop(i, &variable, &to, &step);
    *s++ = variable;
    *s++ = to;
    *s++ = step;
    *s++ = line;
  }
  return state;
}

WEB_EXPORT(web_state_sizes) int web_state_sizes(int which) {
  return which == 0 ? TESSEL_VARIABLES : which == 1 ? TESSEL_MAX_GOSUBS : TESSEL_MAX_FOR_LOOPS;
}

// The string variable's text (0 for a$), NUL-terminated, until the next call.
WEB_EXPORT(web_string_variable) const char* web_string_variable(int varnum) {
  return tessel_get_str_var(varnum);
}

WEB_EXPORT(web_failed) int web_failed(void) { return tessel_failed(); }
WEB_EXPORT(web_line) int web_line(void) { return tessel_linenum(); }
// Where the run recorded the error that stands, as an offset of the program
// text, and the GOSUBs and FOR loops it holds: what the report of a failed
// run is made from. -1 while no error is recorded.
WEB_EXPORT(web_failure_offset) int web_failure_offset(void) {
  const char* at = tessel_failure_position();
  return at == nullptr ? -1 : static_cast<int>(at - program);
}
WEB_EXPORT(web_gosub_depth) int web_gosub_depth(void) { return tessel_gosub_depth(); }
WEB_EXPORT(web_for_depth) int web_for_depth(void) { return tessel_for_depth(); }

WEB_EXPORT(web_output) const unsigned char* web_output(void) { return output; }
WEB_EXPORT(web_output_length) unsigned web_output_length(void) { return output_length; }
WEB_EXPORT(web_output_lost) int web_output_lost(void) { return output_lost ? 1 : 0; }
WEB_EXPORT(web_output_clear) void web_output_clear(void) { output_length = 0; }

}  // extern "C"
