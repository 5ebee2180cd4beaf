// What the check's diagnostics come to: the status a run would record, the
// counts, and each one as compilers write them.
#include <algorithm>

#include "exit_status.h"
#include "program_check.h"
#include "program_loader.h"
#include "tessel.h"

namespace tessel_tools {

int check_status(const std::vector<Diagnostic>& diagnostics) {
  int first = 0;
  bool unreached = false;
  for (const Diagnostic& d : diagnostics) {
    if (d.severity != Severity::error) continue;
    if (d.code == TESSEL_PREPARSE_ERR) return TESSEL_PREPARSE_ERR;
    if (d.unreached)
      unreached = true;
    else if (first == 0)
      first = d.code;
  }
  return first != 0 ? first : unreached ? EXIT_NOT_RUNNABLE : 0;
}

std::size_t count_of(const std::vector<Diagnostic>& diagnostics, Severity severity) {
  return static_cast<std::size_t>(
      std::count_if(diagnostics.begin(), diagnostics.end(),
                    [severity](const Diagnostic& d) { return d.severity == severity; }));
}

std::string format_diagnostic(const std::string& file, const std::string& text, const Diagnostic& d) {
  const std::size_t offset = std::min(d.offset, text.size());
  const std::size_t row_start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
  std::size_t row_end = text.find('\n', offset);
  if (row_end == std::string::npos) row_end = text.size();
  int row = 1;
  for (std::size_t i = 0; i < row_start; ++i)
    if (text[i] == '\n') ++row;
  int column = 1;
  for (std::size_t i = row_start; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  const std::string shown_before = report_escaped(text.substr(row_start, offset - row_start));
  std::string s = file + ":" + std::to_string(row) + ":" + std::to_string(column) + ": " +
                  (d.severity == Severity::error ? "error: " : "warning: ") + d.message + "\n";
  s += "  " + report_escaped(text.substr(row_start, row_end - row_start)) + "\n";
  s += "  " + std::string(shown_before.size(), ' ') + "^\n";
  return s;
}

}  // namespace tessel_tools
