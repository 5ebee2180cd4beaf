// tessel-bake PROGRAM OUT [LINES]: checks a BASIC program as the board would load it
// and writes it as the definition of the host glue's image basic_prg, which
// the glue includes. Refuses, naming the file and the reason, a program
// the loader refuses (too large, a NUL or 0x01 byte) or one in which the
// static check (tessel-run --check) finds an error, writing the check's
// diagnostics as tessel-run --check does; its warnings are written too.
// LINES, for the emulator runner's report, lists the program's lines.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "exit_status.h"
#include "program_check.h"
#include "program_loader.h"

namespace {

// One literal piece a line, each ending in its line feed; bytes outside
// printable ASCII as three-digit octal escapes, which no following digit can
// extend.
std::string as_literal(const std::string& text) {
  std::string out;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty()) out += "    \"" + piece + "\"\n";
    piece.clear();
  };
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      piece += "\\n";
      flush();
    } else if (c == '"' || c == '\\') {
      piece += '\\';
      piece += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      piece += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      piece += esc;
    }
  }
  flush();
  if (out.empty()) out = "    \"\"\n";
  return out;
}

// Writes the file only when its contents change, so that an unchanged
// program rebuilds nothing.
bool write_if_changed(const std::string& path, const std::string& contents) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string old((std::istreambuf_iterator<char>(in)), {});
      if (old == contents) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: tessel-bake PROGRAM.bas OUT.inc [OUT.lines]\n");
    return tessel_tools::EXIT_USAGE;
  }
  const std::string path = argv[1];
  const tessel_tools::LoadedProgram program = tessel_tools::load_program_file(path);
  if (!program.ok) {
    std::fprintf(stderr, "tessel-bake: %s: %s\n", path.c_str(), program.error.c_str());
    return program.status;
  }
  const std::vector<tessel_tools::Diagnostic> found = tessel_tools::check_program(program.text);
  for (const tessel_tools::Diagnostic& d : found)
    std::fputs(tessel_tools::format_diagnostic(path, program.text, d).c_str(), stderr);
  const std::size_t errors = tessel_tools::count_of(found, tessel_tools::Severity::error);
  if (errors != 0) {
    std::fprintf(stderr, "tessel-bake: %s: not baked: %zu error%s that a run of it would record\n",
                 path.c_str(), errors, errors == 1 ? "" : "s");
    return tessel_tools::check_status(found);
  }
  std::string literal = as_literal(program.text);
  literal.insert(literal.size() - 1, ";");
  const std::string contents = "// Made by tessel-bake from " + path + "; " +
                               std::to_string(program.text.size()) + " bytes of text.\n" +
                               "constexpr char basic_prg[] =\n" + literal;
  if (!write_if_changed(argv[2], contents)) {
    std::fprintf(stderr, "tessel-bake: cannot write %s\n", argv[2]);
    return tessel_tools::EXIT_UNREADABLE;
  }
  if (argc == 4) {
    // For the tools that report a run of the image: the program's name, then
    // each line's number and text, tab-separated.
    std::string lines = "program\t" + path + "\n";
    for (const tessel_tools::ProgramLine& line : tessel_tools::program_lines(program.text))
      lines += std::to_string(line.number) + "\t" + tessel_tools::report_escaped(line.text) + "\n";
    if (!write_if_changed(argv[3], lines)) {
      std::fprintf(stderr, "tessel-bake: cannot write %s\n", argv[3]);
      return tessel_tools::EXIT_UNREADABLE;
    }
  }
  return 0;
}
