/*
 * Turns the list of diagnostics into an exit status, the text shown to people and the fix-it lines
 * that tools read. format_diagnostic sends the main spot and then each related one through
 * located, which finds the row with row_at and the position with spot_of; format_fixits takes its
 * spots from byte_spot. Offsets come in as bytes of the text and are cut to its size before use.
 * Columns differ by reader: characters in the heading, bytes in a fix-it, the width of the escaped
 * row under the caret.
 */
#include "output.h"

#include <algorithm>

#include "exit_status.h"
#include "kinds.h"
#include "program_text.h"
#include "tessel.h"

namespace tessel_tools {

// A refusal by the pre-pass wins wherever it stands in the list, so the loop returns on it at
// once; other errors count in list order. With an unreached error of code 2, then reached ones of
// codes 4 and 3, the status is 4; with the unreached one alone it is EXIT_NOT_RUNNABLE.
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

namespace {

// The characters of the token at offset: a literal to its closing quote
// (within its row), a word or number, else the one character.
std::size_t token_length(const std::string& text, std::size_t offset) {
  // The end of the text and a line feed hold no token, but 1 still gives the caret a place to
  // stand.
  if (offset >= text.size() || text[offset] == '\n') return 1;
  const auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$';
  };
  std::size_t n = 1;
  // n starts at 1 for the opening quote: "ab" gives 4 with its closing quote, while a literal left
  // open stops before the line feed.
  if (text[offset] == '"') {
    while (offset + n < text.size() && text[offset + n] != '"' && text[offset + n] != '\n') ++n;
    if (offset + n < text.size() && text[offset + n] == '"') ++n;
  } else if (word(text[offset])) {
    while (offset + n < text.size() && word(text[offset + n])) ++n;
  }
  return n;
}

struct Row {
  std::size_t start;
  std::size_t end;
  int number;
};

Row row_at(const std::string& text, std::size_t offset) {
  // Offset 0 is a case of its own, since offset - 1 would wrap round and search the whole text.
  // With no line feed before the offset, rfind gives npos, and npos + 1 wraps to 0. An offset on a
  // line feed belongs to the row it ends.
  const std::size_t start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
  std::size_t end = text.find('\n', offset);
  if (end == std::string::npos) end = text.size();
  int number = 1;
  for (std::size_t i = 0; i < start; ++i)
    if (text[i] == '\n') ++number;
  return {start, end, number};
}

const char* colour(bool on, const char* code) { return on ? code : ""; }

// "FILE:ROW:COL: KIND: MESSAGE", the row in its gutter, the caret line.
std::string located(const std::string& file, const std::string& text, std::size_t at, const char* kind,
                    const char* kind_colour, const std::string& message, bool color) {
  const std::size_t offset = std::min(at, text.size());
  const Row row = row_at(text, offset);
  const TextSpot spot = spot_of(text, offset);
  const std::string shown_before = report_escaped(text.substr(row.start, offset - row.start));
  const std::size_t token = std::min(token_length(text, offset), row.end > offset ? row.end - offset : 1);
  // Measured on the escaped text, because an escape can be wider than the byte it stands for and
  // the tildes must match what is printed. At the row's end 1 keeps underline - 1 below from
  // wrapping.
  const std::size_t underline = offset < row.end ? report_escaped(text.substr(offset, token)).size() : 1;
  const std::string gutter = std::to_string(row.number);
  const char* bold = colour(color, "\033[1m");
  const char* reset = colour(color, "\033[0m");
  std::string s = std::string(bold) + file + ":" + std::to_string(spot.row) + ":" +
                  std::to_string(spot.column) + ": " + reset + colour(color, kind_colour) + kind + ": " +
                  reset + bold + message + reset + "\n";
  const std::string shown = report_escaped(text.substr(row.start, row.end - row.start));
  s += " " + gutter + " |" + (shown.empty() ? "" : " " + shown) + "\n";
  // Blanks as wide as the row's number keep both bars in one column: three of them for row 120.
  s += " " + std::string(gutter.size(), ' ') + " | " + std::string(shown_before.size(), ' ') +
       colour(color, "\033[1;32m") + "^" + std::string(underline - 1, '~') + reset + "\n";
  return s;
}

}  // namespace

TextSpot spot_of(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const TextPosition at = position_in(text, offset);
  int length = 0;
  const std::size_t token = token_length(text, offset);
  // A byte with 10 in its top two bits continues a UTF-8 sequence and is not counted: a literal of
  // one é is 4 bytes with its quotes, but 3 characters. An offset inside a sequence can count
  // none, hence the max.
  for (std::size_t i = offset; i < offset + token && i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++length;
  return {at.row, at.column, std::max(length, 1)};
}

std::string format_diagnostic(const std::string& file, const std::string& text, const Diagnostic& d,
                              bool color) {
  const bool error = d.severity == Severity::error;
  // A warning ends in its kind, as compilers end theirs in the option that
  // controls it.
  const std::string message = d.name.empty() ? d.message : d.message + " [" + d.name + "]";
  std::string s = located(file, text, d.offset, error ? "error" : "warning",
                          error ? "\033[1;31m" : "\033[1;35m", message, color);
  for (const RelatedSpot& r : d.related)
    s += located(file, text, r.offset, "note", "\033[1;36m", r.message, color);
  return s;
}

namespace {

std::string gcc_escaped(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += '\\';
      // Three octal digits, the highest first: byte 0xC3 comes out as \303.
      for (const int shift : {6, 3, 0}) out += static_cast<char>('0' + ((byte >> shift) & 7));
    }
  }
  return out + "\"";
}

// "ROW:COL" of a byte of the text, both from 1, the column in bytes.
std::string byte_spot(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const Row row = row_at(text, offset);
  return std::to_string(row.number) + ":" + std::to_string(offset - row.start + 1);
}

}  // namespace

std::string format_fixits(const std::string& file, const std::string& text, const Diagnostic& d) {
  std::string s;
  // A fix of length 0 inserts: its two spots are the same.
  for (const FixIt& f : d.fixes)
    s += "fix-it:" + gcc_escaped(file) + ":{" + byte_spot(text, f.offset) + "-" +
         byte_spot(text, f.offset + f.length) + "}:" + gcc_escaped(f.text) + "\n";
  return s;
}

std::string rule_of(const Diagnostic& d) {
  const DiagnosticKind* kind = kind_of(d);
  return kind != nullptr ? kind->name : d.severity == Severity::warning ? "TESSEL_WARNING" : "TESSEL_ERROR";
}

const DiagnosticKind* warning_kind(std::string_view name) {
  // The result points into the constant table, so it stays valid and is not the caller's to free.
  for (const DiagnosticKind& k : warning_kinds)
    if (name == k.name) return &k;
  return nullptr;
}

const DiagnosticKind* kind_of(const Diagnostic& d) {
  if (d.severity == Severity::warning) return warning_kind(d.name);
  // Codes count from 1 and the table from 0: code 2 takes row 1, while 0 and 7 are out of range.
  return d.code >= 1 && d.code <= static_cast<int>(std::size(error_kinds)) ? &error_kinds[d.code - 1]
                                                                           : nullptr;
}

namespace {

bool named(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<Diagnostic> without_silenced(std::vector<Diagnostic> found, const WarningOptions& options) {
  // Errors stay, even where their name is among the silenced ones.
  std::erase_if(found, [&options](const Diagnostic& d) {
    return d.severity == Severity::warning && named(options.off, d.name);
  });
  return found;
}

bool fails_on_warnings(const std::vector<Diagnostic>& found, const WarningOptions& options) {
  return std::any_of(found.begin(), found.end(), [&options](const Diagnostic& d) {
    // off wins over both ways of making a warning an error, so the answer is the same whether or
    // not without_silenced ran first.
    return d.severity == Severity::warning && !named(options.off, d.name) &&
           (options.all_are_errors || named(options.as_errors, d.name));
  });
}

int check_exit_status(const std::vector<Diagnostic>& found, const WarningOptions& options) {
  // The warnings are asked about only where the errors give a status of 0.
  if (const int status = check_status(found)) return status;
  return fails_on_warnings(found, options) ? EXIT_WARNINGS : EXIT_CLEAN;
}

std::string help_uri(const std::string& base, const DiagnosticKind& kind) { return base + "#" + kind.anchor; }

}  // namespace tessel_tools
