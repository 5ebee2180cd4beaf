// Benchmarks of the interpreter on the host: each program of bench/ run to its
// end (its output into a sink that drops it), and the pre-pass of a
// 1023-byte program. Reported: time per run and executed lines per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "stm32_qx_tessel.h"
#include "stm32_qx_uart.h"
#include "tessel.h"
#include "tokenizer.h"

// Replaces the serial driver's send function, so each byte a program prints ends in DoNotOptimize,
// which drops it but keeps the compiler from removing the work behind it. Each timed pass reloads
// the one shared buffer from the program text, and only then is the interpreter or the pre-pass
// called on it. Reading the file stays outside the timed loop, while load and tessel_init count in
// the time per run.
extern "C" void QX_Uart_SendByte(UART_NAME_t, std::uint16_t wert) { benchmark::DoNotOptimize(wert); }

namespace {

std::string read_program(const char* name) {
  std::ifstream in(std::string(TESSEL_BENCH_PROGRAMS) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

char buffer[BASIC_RAM_SIZE];

// Clearing the whole buffer first leaves nothing of an earlier, longer program behind a shorter
// one. Text beyond BASIC_TEXT_MAX is cut off without a message.
void load(const std::string& text) {
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, text.data(), text.size() < BASIC_TEXT_MAX ? text.size() : BASIC_TEXT_MAX);
}

void run_program(benchmark::State& state, const char* name) {
  const std::string text = read_program(name);
  if (text.empty()) {
    state.SkipWithError("no program");
    return;
  }
  // Counts tessel_run calls over all iterations: 3 passes of 200 calls give 600, reported as 200
  // for "lines" and as 600 over the elapsed time for "lines/s".
  long lines = 0;
  for (auto _ : state) {
    load(text);
    tessel_init(buffer, 0);
    do {
      tessel_run();
      ++lines;
    } while (tessel_finished() == 0);
    // Checked in each pass, so a program that stops early on an error is reported as failed and
    // not as fast.
    if (tessel_failed() != 0) {
      state.SkipWithError("the program failed");
      return;
    }
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}

void pre_pass(benchmark::State& state) {
  const std::string text = read_program("prepass.bas");
  for (auto _ : state) {
    load(text);
    benchmark::DoNotOptimize(tokenizer_pre_parse(buffer));
  }
  state.counters["bytes/s"] =
      benchmark::Counter(static_cast<double>(text.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(run_program, builtin, "../qx_lib/builtin.bas");
BENCHMARK_CAPTURE(run_program, arith, "arith.bas");
BENCHMARK_CAPTURE(run_program, operators, "operators.bas");
BENCHMARK_CAPTURE(run_program, strings, "strings.bas");
BENCHMARK_CAPTURE(run_program, gosub_and_goto, "jumps.bas");
BENCHMARK_CAPTURE(run_program, goto_search_short, "search_short.bas");
BENCHMARK_CAPTURE(run_program, goto_search_long, "search_long.bas");
BENCHMARK_CAPTURE(run_program, nested_for, "nested_for.bas");
BENCHMARK_CAPTURE(run_program, if_else, "ifelse.bas");
BENCHMARK_CAPTURE(run_program, gosub, "gosub.bas");
BENCHMARK_CAPTURE(run_program, goto_many_lines, "goto_many.bas");
BENCHMARK_CAPTURE(run_program, print, "print.bas");
BENCHMARK(pre_pass);

BENCHMARK_MAIN();
