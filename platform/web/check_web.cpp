// The static check and the runner's report of a failure, for the web page:
// the host tools' own code (tools/host/program_check.cpp and the loader's
// report), built for wasm32-wasi with its C++ library. The page hands over a
// file's bytes; the results come back as text in one buffer.
#include <string>

#include "program_check.h"
#include "program_loader.h"

#define WEB_EXPORT(name) __attribute__((export_name(#name)))

namespace {

// The file's bytes, then the name the diagnostics give the file.
char input[2 * BASIC_TEXT_MAX + 1 + 256];
std::string result;

// The bytes as the loader takes them: CR LF made LF (the page refuses what
// the loader refuses before it asks).
std::string loaded(unsigned n) {
  const tessel_tools::LoadedProgram p = tessel_tools::load_program_text(
      std::string(input, n < 2 * BASIC_TEXT_MAX + 1 ? n : 2 * BASIC_TEXT_MAX + 1));
  return p.ok ? p.text : std::string();
}

}  // namespace

extern "C" {

WEB_EXPORT(check_input) char* check_input(void) { return input; }
WEB_EXPORT(check_input_size) unsigned check_input_size(void) { return sizeof input; }
WEB_EXPORT(check_result) const char* check_result(void) { return result.data(); }

// The diagnostics of the program in input[0, n): one record each, ended by
// 0x1E, its fields severity, offset, code, line, message and the whole
// diagnostic as tessel-run --check writes it for the file name, apart by
// 0x1F. The length of the result.
WEB_EXPORT(check_run) unsigned check_run(unsigned n, unsigned name_length) {
  const std::string name(input + n, name_length);
  const std::string text = loaded(n);
  result.clear();
  for (const tessel_tools::Diagnostic& d : tessel_tools::check_program(text)) {
    result += d.severity == tessel_tools::Severity::error ? "error" : "warning";
    result += '\x1f' + std::to_string(d.offset) + '\x1f' + std::to_string(d.code) + '\x1f' +
              std::to_string(d.line) + '\x1f' + d.message + '\x1f' +
              tessel_tools::format_diagnostic(name, text, d) + '\x1e';
  }
  return static_cast<unsigned>(result.size());
}

// tessel-run's report of a run of input[0, n) that failed with code in line.
WEB_EXPORT(check_describe) unsigned check_describe(unsigned n, int code, int line) {
  result = tessel_tools::describe_failure(loaded(n), code, line);
  return static_cast<unsigned>(result.size());
}

}  // extern "C"
