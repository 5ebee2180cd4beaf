// The check's JSON or SARIF of a program file, each diagnostic given a fix
// of two replacements (its token replaced, a text put in before its line's
// end), so that the formats' tests see fixes whatever the check fills in.
//
// Usage: report_samples json|sarif FILE [SHOWN_NAME]; SHOWN_NAME is the name
// the report gives (the file's own by default, "-" for standard input).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "check_report.h"
#include "program_check.h"
#include "program_loader.h"

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "json") != 0 && std::strcmp(argv[1], "sarif") != 0)) {
    std::fputs("usage: report_samples json|sarif FILE [SHOWN_NAME]\n", stderr);
    return 7;
  }
  const tessel_tools::LoadedProgram program = tessel_tools::load_program_file(argv[2]);
  if (!program.ok) {
    std::fprintf(stderr, "report_samples: %s\n", program.error.c_str());
    return program.status;
  }
  const std::string& text = program.text;
  std::vector<tessel_tools::Diagnostic> found = tessel_tools::check_program(text);
  // Fixes of their own in place of the check's, so that the spans are known.
  for (tessel_tools::Diagnostic& d : found) {
    d.fixes.clear();
    const std::size_t end = std::min(text.find('\n', d.offset), text.size());
    d.fixes.push_back({d.offset, d.offset < end ? 1U : 0U, "\xC3\xA9x\xFF"});
    d.fixes.push_back({end, 0, " rem fixed"});
  }
  const std::string shown = argc > 3 ? argv[3] : argv[2];
  tessel_tools::CheckReport report;
  report.standard_input = shown == "-";
  report.file = report.standard_input ? "<stdin>" : shown;
  report.status = tessel_tools::check_status(found);
  report.working_directory = "/work dir/with space";
  report.reference = "/usr/share/doc/tessel basic/language.md";
  const std::string out = std::strcmp(argv[1], "json") == 0 ? tessel_tools::check_json(report, text, found)
                                                            : tessel_tools::check_sarif(report, text, found);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
