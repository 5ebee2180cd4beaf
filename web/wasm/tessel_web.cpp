// The interpreter in a web page (wasm32, no C or C++ library): a program
// text that the check module has loaded, pre-parsed and run line by line,
// and the bytes the board would send on its serial line collected for the
// page. This file is the console's port (stm32_qx_uart.h): its byte send
// fills that buffer, and nothing else of the board is here.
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
// emptied. The interpreter's code (1 for a failed pre-pass).
WEB_EXPORT(web_start) int web_start(void) {
  output_length = 0;
  output_lost = false;
  tessel_init(program, 0);
  return tessel_failed();
}

// Runs up to max_lines lines, fewer once half the output buffer is used or
// the run is over; the number of lines run.
WEB_EXPORT(web_run) int web_run(int max_lines) {
  int lines = 0;
  while (lines < max_lines && tessel_finished() == 0 && output_length < output_size / 2) {
    tessel_run();
    ++lines;
  }
  return lines;
}

// The line about to run: its number at a line start, else the line named.
WEB_EXPORT(web_next_line) int web_next_line(void) {
  return tokenizer_token() == TOKENIZER_LINENUM ? tokenizer_num() : tessel_linenum();
}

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

WEB_EXPORT(web_finished) int web_finished(void) { return tessel_finished(); }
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
