// The static check and the runner's report of a failure, for the web page:
// the host tools' own code (tools/host/program_check.cpp and the loader's
// report), built for wasm32-wasi with its C++ library. The page hands over a
// file's bytes; the results come back as text in one buffer.
//
// Built three times, so that the page loads before the first run only what
// every visit needs. check.wasm has the check, the loader and the jumps;
// report.wasm (TESSEL_WEB_REPORT) the report of a failed run and
// renumbering, which the page fetches at the first failure or Format;
// bake.wasm (TESSEL_WEB_BAKE) what tessel-bake --image does, which it
// fetches at the first firmware download, as it fetches the image. Each has
// the loader and the buffers.
#include <algorithm>
#include <string>

#include "check/findings.h"
#include "check/program_model.h"
#include "image_patcher.h"
#include "program_check.h"
#include "program_loader.h"
#include "program_text.h"
#include "renumber.h"
#include "run_report.h"
#include "tokenizer.h"

#define WEB_EXPORT(name) __attribute__((export_name(#name)))

namespace {

// The file's bytes, then the name the diagnostics give the file.
char input[tessel_tools::max_program_file + 1 + 256];
std::string result;
#ifdef TESSEL_WEB_BAKE
// A prebuilt firmware image's bytes, for check_bake.
std::string image;
#endif

// input[0, n) loaded as tessel-run loads a file it has read: of a longer
// file it reads one byte past the most a program file holds, and so does
// this (whatever n the page gives, nothing past the buffer is read).
tessel_tools::LoadedProgram load(unsigned n) {
  const std::size_t read = std::min<std::size_t>(n, tessel_tools::max_program_file + 1);
  return tessel_tools::load_program_bytes(std::string(input, read), "the file");
}

#if !defined(TESSEL_WEB_BAKE)
// The loaded text, or nothing for a refused one.
std::string loaded(unsigned n) {
  const tessel_tools::LoadedProgram p = load(n);
  return p.ok ? p.text : std::string();
}
#endif

}  // namespace

extern "C" {

WEB_EXPORT(check_input) char* check_input(void) { return input; }
WEB_EXPORT(check_input_size) unsigned check_input_size(void) { return sizeof input; }
WEB_EXPORT(check_result) const char* check_result(void) { return result.data(); }

// The length of the last result.
WEB_EXPORT(check_result_size) unsigned check_result_size(void) {
  return static_cast<unsigned>(result.size());
}

#if !defined(TESSEL_WEB_BAKE) && !defined(TESSEL_WEB_REPORT)

// The most a program text holds, for the page's byte counter.
WEB_EXPORT(check_text_max) unsigned check_text_max(void) { return tessel_tools::max_program_text; }

// The diagnostics of the program in input[0, n): one record each, ended by
// 0x1E, its fields severity, offset, code, line, message, the whole
// diagnostic as tessel-run --check writes it for the file name, and its
// fix-its, apart by 0x1F. The fix-its are apart by 0x1D, each
// "OFFSET,LENGTH,TEXT" (the bytes of the loaded text it replaces, and
// TEXT, which the check makes of letters, blanks and signs, never of a
// control byte). The length of the result.
WEB_EXPORT(check_run) unsigned check_run(unsigned n, unsigned name_length) {
  const std::string name(input + n, name_length);
  const std::string text = loaded(n);
  result.clear();
  for (const tessel_tools::Diagnostic& d : tessel_tools::check_program(text)) {
    result += d.severity == tessel_tools::Severity::error ? "error" : "warning";
    result += '\x1f' + std::to_string(d.offset) + '\x1f' + std::to_string(d.code) + '\x1f' +
              std::to_string(d.line) + '\x1f' + d.message + '\x1f' +
              tessel_tools::format_diagnostic(name, text, d) + '\x1f';
    for (std::size_t i = 0; i < d.fixes.size(); ++i)
      result += (i == 0 ? "" : "\x1d") + std::to_string(d.fixes[i].offset) + ',' +
                std::to_string(d.fixes[i].length) + ',' + d.fixes[i].text;
    result += '\x1e';
  }
  return static_cast<unsigned>(result.size());
}

// Loads input[0, n) as tessel-run loads a file: 0 and the program text in
// the result, or the loader's status and its refusal in the result.
WEB_EXPORT(check_load) int check_load(unsigned n) {
  const tessel_tools::LoadedProgram p = load(n);
  result = p.ok ? p.text : p.error;
  return p.ok ? 0 : p.status;
}

// Where the first line that carries number starts in the loaded text of
// input[0, n), or -1 when no line does.
WEB_EXPORT(check_line_start) int check_line_start(unsigned n, int number) {
  for (const tessel_tools::ProgramLine& line : tessel_tools::program_lines(loaded(n)))
    if (line.number == number) return static_cast<int>(line.start);
  return -1;
}

// The GOTO or GOSUB of the loaded text of input[0, n) that stands at offset
// (on its word, the blanks after it or its target): where the line it goes
// to starts. -1 where no jump stands; -2 where its target is a line number no
// line carries, -3 where it is no plain line number, which a run reads as a
// line only when it comes there. The result names the jump ("GOSUB 100")
// unless -1.
WEB_EXPORT(check_jump_target) int check_jump_target(unsigned n, unsigned offset) {
  const std::string text = loaded(n);
  result.clear();
  if (text.empty()) return -1;
  tessel_tools::check::Findings ignored;
  const tessel_tools::check::ProgramModel model(text, ignored);
  for (const tessel_tools::check::JumpReference& j : model.jumps()) {
    std::size_t end = j.target_at;
    if (j.target_token == TOKENIZER_NUMBER)
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (offset < j.keyword_at || offset > end) continue;
    result = j.keyword == TOKENIZER_GOTO ? "GOTO" : "GOSUB";
    if (j.target_token != TOKENIZER_NUMBER) return -3;
    result += ' ' + std::to_string(j.value);
    const std::vector<const tessel_tools::check::Line*> lines = model.lines_numbered(j.value);
    return lines.empty() ? -2 : static_cast<int>(lines.front()->start);
  }
  return -1;
}

#elif defined(TESSEL_WEB_REPORT)

// tessel-renumber's result for input[0, n) named by the name_length bytes
// after it, numbered start, start + step, ...: 0 and the renumbered text in
// the result, or the tool's status and its refusal in the result, worded as
// it writes it to standard error (without the line feed).
WEB_EXPORT(check_renumber) int check_renumber(unsigned n, unsigned name_length, int start, int step) {
  const std::string name(input + n, name_length);
  const tessel_tools::LoadedProgram p = load(n);
  if (!p.ok) {
    result = "tessel-renumber: " + tessel_tools::refusal_of(name, p);
    return p.status;
  }
  const tessel_tools::Renumbered r = tessel_tools::renumber_program(p.text, start, step);
  result = r.ok ? r.text : "tessel-renumber: " + name + ": " + r.error;
  return r.ok ? 0 : r.status;
}

// tessel-run's report of a run of input[0, n) that failed with code in
// line, the error recorded at offset of the loaded text with the GOSUBs and
// FOR loops held then (what the interpreter's module gives of its run), the
// report's text in the result. The offset of the report's spot, which the
// page marks.
WEB_EXPORT(check_describe)
unsigned check_describe(unsigned n, int code, int line, unsigned offset, int gosub_depth, int for_depth) {
  tessel_tools::RunFailure failure;
  failure.code = code;
  failure.line = line;
  failure.offset = offset;
  failure.gosub_depth = gosub_depth;
  failure.for_depth = for_depth;
  const tessel_tools::FailureReport report = tessel_tools::failure_report(loaded(n), failure);
  result = report.text;
  return static_cast<unsigned>(report.offset);
}

#else

// Room for an image file of size bytes, which the page writes there.
WEB_EXPORT(check_image) char* check_image(unsigned size) {
  image.assign(size, '\0');
  return image.data();
}

// The image with the program of input[0, n) in its slot, as tessel-bake
// --image writes it, in the image's format (1 .hex, 2 .bin, 3 .elf): 0, and the
// bytes in the result. Otherwise tessel-bake's status, and why in the
// result: the loader's refusal, the check's first error and how many there
// are (the build refuses such a program), or the image's fault.
WEB_EXPORT(check_bake) int check_bake(unsigned n, int format) {
  const tessel_tools::LoadedProgram program = load(n);
  if (!program.ok) {
    result = program.error;
    return program.status;
  }
  const std::vector<tessel_tools::Diagnostic> found = tessel_tools::check_program(program.text);
  const std::size_t errors = tessel_tools::count_of(found, tessel_tools::Severity::error);
  if (errors != 0) {
    for (const tessel_tools::Diagnostic& d : found) {
      if (d.severity != tessel_tools::Severity::error) continue;
      result = "the build refuses this program: " + d.message;
      break;
    }
    if (errors > 1) result += " (and " + std::to_string(errors - 1) + " more)";
    return tessel_tools::check_status(found);
  }
  const tessel_tools::PatchedImage patched =
      tessel_tools::patch_image(image,
                                format == 1   ? tessel_tools::ImageFormat::hex
                                : format == 3 ? tessel_tools::ImageFormat::elf
                                              : tessel_tools::ImageFormat::bin,
                                tessel_tools::slot_contents(program.text));
  image.clear();
  if (!patched.ok) {
    result = "the page's firmware image " + patched.error;
    return 16;
  }
  result = patched.bytes;
  return 0;
}

#endif

}  // extern "C"
