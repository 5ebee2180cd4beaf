/*
 * Turns editor requests, arriving as JSON, into answers about programs made of numbered lines:
 * diagnostics, jumps from a line number to its uses, renames, hover texts, completions, colours
 * and code actions. Opening or changing a document builds a new Document, which loads and checks
 * the text once and keeps the result; requests about line numbers then build a short-lived Model
 * from the loaded program. Two kinds of offset run through the code: into the editor's text, and
 * into the loaded program, where a carriage return before a line feed is gone; at_ maps between
 * them. Columns are counted in the encoding chosen at initialize, which a Document copies, so
 * initialize has to come before the first didOpen.
 */
#include "lsp_server.h"

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "check/findings.h"
#include "check/program_model.h"
#include "program_loader.h"
#include "program_text.h"
#include "renumber.h"
#include "tokenizer.h"

namespace tessel_lsp {

using tessel_protocol::RequestError;
namespace error_code = tessel_protocol::error_code;
using tessel_tools::Diagnostic;
using tessel_tools::check::ProgramModel;

namespace {

// Parsed once, on the first call, and kept for the life of the process. The hover handler looks
// words up here in lower case and reads the strings "form" and "section" from the entry it finds.
const json& hints() {
  static const json parsed = json::parse(
#include "reference_hints.inc"
  );
  return parsed;
}

// Where the reference is installed, and its section for each kind of
// diagnostic (the anchors are the headings' GitHub-style names).
std::string reference_link(const Diagnostic& d) {
  // Indexed by the error's code; entry 0 is the general section, taken for a code outside 1 to 5.
  // Code 3 gives "#3-no-statement", code 9 gives "#errors".
  static const char* const errors[] = {"#errors",
                                       "#1-the-pre-pass-refuses-the-program",
                                       "#2-an-unexpected-token",
                                       "#3-no-statement",
                                       "#4-invalid-data",
                                       "#5-overflow"};
  const bool error = d.severity == tessel_tools::Severity::error;
  const char* anchor = error ? errors[d.code >= 1 && d.code <= 5 ? d.code : 0] : "#the-check";
  return std::string(TESSEL_REFERENCE_URI) + anchor;
}

// The bytes of the character at text[i], and its units in the encoding. A
// byte that begins no well-formed UTF-8 sequence is a character of its own.
std::pair<std::size_t, int> character_at(const std::string& t, std::size_t i, Encoding e) {
  const auto b = static_cast<unsigned char>(t[i]);
  // The lead byte tells the length. 0x80 to 0xC1 and 0xF5 upwards begin no well-formed sequence
  // and give 0.
  std::size_t n = b < 0x80                 ? 1
                  : b >= 0xC2 && b <= 0xDF ? 2
                  : b >= 0xE0 && b <= 0xEF ? 3
                  : b >= 0xF0 && b <= 0xF4 ? 4
                                           : 0;
  if (n > 1) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(t[i + k]); };
    bool ok = i + n <= t.size();
    if (ok) {
      // Only the second byte has narrower bounds: after E0 and F0 they shut out overlong forms,
      // after ED the surrogates, after F4 what lies beyond U+10FFFF. Later bytes need only be
      // continuation bytes.
      const unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
      ok = byte(1) >= lo && byte(1) <= hi;
      for (std::size_t k = 2; ok && k < n; ++k) ok = (byte(k) & 0xC0) == 0x80;
    }
    if (!ok) n = 0;
  }
  // At least one byte is consumed whatever the input, so the loops that step by the first member
  // of the pair come to an end.
  if (n == 0) return {1, 1};
  // A four-byte character such as U+1F600 counts 4 units in UTF-8, 2 in UTF-16 (a surrogate pair)
  // and 1 in UTF-32; a two-byte one counts 2, 1 and 1.
  const int units = e == Encoding::utf8 ? static_cast<int>(n) : e == Encoding::utf16 && n == 4 ? 2 : 1;
  return {n, units};
}

// LSP's lines of a text: a line feed, a carriage return before one, or a
// carriage return alone ends a line.
std::vector<std::size_t> line_starts_of(const std::string& t) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n' || (t[i] == '\r' && (i + 1 == t.size() || t[i + 1] != '\n'))) starts.push_back(i + 1);
  return starts;
}

// The offset where the line's own characters end (before its line end).
std::size_t line_end(const std::string& t, const std::vector<std::size_t>& starts, std::size_t line) {
  // The last line runs to the end of the text. The line feed is taken off before the carriage
  // return, so a pair goes whole, and the comparisons with the start keep an empty line from
  // reaching back into the line before it.
  std::size_t end = line + 1 < starts.size() ? starts[line + 1] : t.size();
  if (end > starts[line] && t[end - 1] == '\n') --end;
  if (end > starts[line] && t[end - 1] == '\r') --end;
  return end;
}

// Turns a client's position into a byte offset, walking the row character by character. A line
// past the last one is refused, but a column past the row's end gives the row's end, before its
// line end characters.
std::size_t offset_in(const std::string& t, const std::vector<std::size_t>& starts, Encoding e,
                      const json& position, const std::string& where) {
  if (!position.is_object())
    throw RequestError(error_code::invalid_params,
                       where + " is " + std::string(position.type_name()) + ", not a position");
  const long long line = tessel_protocol::count_member(position, "line", where, INT_MAX);
  const long long character = tessel_protocol::count_member(position, "character", where, INT_MAX);
  if (static_cast<std::size_t>(line) >= starts.size())
    throw RequestError(error_code::invalid_params, where + ".line is " + std::to_string(line) +
                                                       ", past the document's last line " +
                                                       std::to_string(starts.size() - 1));
  const auto l = static_cast<std::size_t>(line);
  const std::size_t end = line_end(t, starts, l);
  std::size_t i = starts[l];
  for (long long c = 0; i < end;) {
    const auto [n, units] = character_at(t, i, e);
    // A column that falls inside a character goes back to its start: with U+1F600 first in the row
    // and UTF-16 units, column 1 gives the same offset as column 0.
    if (c + units > character) break;
    c += units;
    i += n;
  }
  return i;
}

// Setting bit 0x20 folds upper case onto lower case. Only ASCII letters pass, whatever the locale,
// and bytes of longer UTF-8 characters do not.
bool letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters only and keeps the length, so an offset into the result is also one into
// the original.
std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The keyword that begins text at i (the longest), or 0.
int keyword_at(const std::string& text, std::size_t i, std::size_t& length) {
  int found = 0;
  length = 0;
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t) {
    if (!tokenizer_is_keyword(t)) continue;
    const std::string word = tokenizer_spelling(t);
    // The table's spellings are compared with lowered text, so they have to be in lower case to
    // match. No word boundary is asked for: a keyword run together with what follows is still
    // found. Near the end of the text substr gives a shorter piece, which cannot equal the word.
    if (word.size() > length && lowered(text.substr(i, word.size())) == word) {
      found = t;
      length = word.size();
    }
  }
  return found;
}

// The end of the text a computed GOTO's target is read from (its sign,
// digits and letters): what the cursor may stand on.
std::size_t computed_target_end(const std::string& program, std::size_t at) {
  std::size_t end = at;
  while (end < program.size() &&
         (program[end] == '+' || program[end] == '-' || digit(program[end]) || letter(program[end])))
    ++end;
  // At least one character is covered, even when the target begins with something the loop does
  // not take, such as a parenthesis. For "A+10" the end is 4 past the start.
  return std::max(end, at + 1);
}

// A line number under the cursor: a jump's literal target, a line's own
// number, or (computed) the target a run reads from a GOTO that does not
// name a line number. number is -1 when there is none.
struct NumberAt {
  int number = -1;
  bool computed = false;
};

// Jumps are tried before the lines' own numbers. Both ends of a span count, so a cursor standing
// just after the last digit still finds the number. A caller takes a result below 0 as no number.
NumberAt number_at(const ProgramModel& model, const std::string& program, std::size_t offset) {
  for (const auto& j : model.jumps()) {
    // A jump whose target is missing, unreadable or past the program has no text the cursor could
    // be on.
    if (j.target_token == TOKENIZER_ENDOFINPUT || j.target_token == TOKENIZER_ERROR ||
        j.target_at >= program.size())
      continue;
    const bool literal = j.target_token == TOKENIZER_NUMBER;
    const std::size_t end =
        literal ? j.target_at + static_cast<std::size_t>(tessel_tools::spot_of(program, j.target_at).length)
                : computed_target_end(program, j.target_at);
    // A computed target that starts at a line feed has no characters of its own in the row, so the
    // cursor there does not count as on it.
    if (offset >= j.target_at && offset <= end && (literal || program[j.target_at] != '\n'))
      return {j.value, !literal};
  }
  for (const auto& line : model.lines()) {
    const auto n = static_cast<std::size_t>(tessel_tools::spot_of(program, line.start).length);
    if (line.number >= 0 && offset >= line.start && offset <= line.start + n) return {line.number, false};
  }
  return {};
}

// A model of a loaded, non-empty program (the check's findings dropped: the
// document holds them).
struct Model {
  explicit Model(const std::string& program) : model(program, ignored) {}
  // Has to stay declared before model: members are built in the order of their declaration, and
  // model's constructor is handed this one.
  tessel_tools::check::Findings ignored;
  ProgramModel model;
};

// One finding as an LSP diagnostic. Severity 1 is LSP's error and 2 its warning; an error is
// labelled by its rule, anything else by its own name when it has one. Offsets in d are program
// offsets, which token_range turns into editor positions.
json diagnostic_json(const std::string& uri, const Document& doc, const Diagnostic& d) {
  json related = json::array();
  for (const tessel_tools::RelatedSpot& r : d.related)
    related.push_back(
        {{"location", {{"uri", uri}, {"range", doc.token_range(r.offset)}}}, {"message", r.message}});
  const bool error = d.severity == tessel_tools::Severity::error;
  json item = {{"range", doc.token_range(d.offset)},
               {"severity", error ? 1 : 2},
               {"code", error || d.name.empty() ? tessel_tools::rule_of(d) : d.name},
               {"codeDescription", {{"href", reference_link(d)}}},
               {"source", "tessel"},
               {"message", d.message}};
  if (d.name == "unreached-line") item["tags"] = json::array({1});  // Unnecessary: the editor greys it
  if (!related.empty()) item["relatedInformation"] = related;
  return item;
}

// Sent as the legend by initialize. The token data names a type by its index here, so the order
// has to match TokenType: "label" is entry 5, and label_type is 5.
const char* const token_types[] = {"keyword", "number", "string", "variable", "comment", "label", "operator"};
enum TokenType {
  keyword_type,
  number_type,
  string_type,
  variable_type,
  comment_type,
  label_type,
  operator_type
};

// A half-open span, from included and to not, with a TokenType as its type.
struct Token {
  std::size_t from;  // program offsets
  std::size_t to;
  int type;
};

// The program's tokens for colouring, row by row: a lexer of its own that
// never fails, as an editor needs for a text being typed.
std::vector<Token> tokens_of(const std::string& p) {
  std::vector<Token> tokens;
  // Filled with each token spelling that is a single character, so the operators follow the
  // tokenizer's table. The line feed is left out because it ends the row below.
  std::string operators;
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t) {
    const char* s = tokenizer_spelling(t);
    if (s != nullptr && s[0] != '\0' && s[1] == '\0' && s[0] != '\n') operators += s[0];
  }
  std::size_t i = 0;
  while (i < p.size()) {
    const auto row_end = [&] {
      std::size_t e = i;
      while (e < p.size() && p[e] != '\n' && p[e] != '\r') ++e;
      return e;
    };
    while (i < p.size() && p[i] == ' ') ++i;
    std::size_t start = i;
    while (i < p.size() && digit(p[i])) ++i;
    // Digits that open a row are its line number and get the label colour, the same as a jump's
    // target further on.
    if (i > start) tokens.push_back({start, i, label_type});
    // Stays set across blanks, which continue before the reset at the loop's end, and is cleared
    // by any other token. In GOTO 10+5 the 10 is coloured as a label and the 5 as a number.
    bool target = false;  // a line number may follow
    while (i < p.size() && p[i] != '\n') {
      const char c = p[i];
      start = i;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (letter(c)) {
        std::size_t length = 0;
        const int keyword = keyword_at(p, i, length);
        if (keyword != 0) {
          // Keywords are tried before variables, since a variable is a single letter here and
          // would otherwise split the word. A found keyword is at least one character long, so the
          // scan moves on.
          i += length;
          tokens.push_back({start, i, keyword_type});
          target = keyword == TOKENIZER_GOTO || keyword == TOKENIZER_GOSUB || keyword == TOKENIZER_THEN;
          if (keyword == TOKENIZER_REM) {
            // The rest of the row is one comment token, so that keywords and quotes inside it are
            // not coloured. It stops at a carriage return as well, as LSP's lines do.
            const std::size_t end = row_end();
            if (end > i) tokens.push_back({i, end, comment_type});
            i = end;
          }
          continue;
        }
        ++i;
        // A variable takes one letter and an optional dollar sign; a second letter starts a token
        // of its own.
        if (i < p.size() && p[i] == '$') ++i;
        tokens.push_back({start, i, variable_type});
      } else if (digit(c)) {
        if (c == '0' && i + 1 < p.size() && (p[i + 1] | 0x20) == 'x') i += 2;
        while (i < p.size() && (digit(p[i]) || letter(p[i]))) ++i;
        tokens.push_back({start, i, target ? label_type : number_type});
      } else if (c == '"') {
        // A literal with no closing quote ends at the row's end, so a quote just typed does not
        // colour the rows below it.
        ++i;
        while (i < p.size() && p[i] != '"' && p[i] != '\n' && p[i] != '\r') ++i;
        if (i < p.size() && p[i] == '"') ++i;
        tokens.push_back({start, i, string_type});
      } else if (operators.find(c) != std::string::npos) {
        ++i;
        tokens.push_back({start, i, operator_type});
      } else {
        // A character that fits nowhere gets no token but is stepped over, or the loop would not
        // end.
        ++i;
      }
      target = false;
    }
    if (i < p.size()) ++i;  // the line feed
  }
  return tokens;
}

// The lines of the program that carry a number, in order.
std::vector<const tessel_tools::check::Line*> numbered_lines(const ProgramModel& model) {
  // The pointers lead into the model's own lines, so the model has to outlive the result.
  std::vector<const tessel_tools::check::Line*> lines;
  for (const auto& line : model.lines())
    if (line.number >= 0) lines.push_back(&line);
  return lines;
}

}  // namespace

// ---- A document --------------------------------------------------------------------------

Document::Document(std::string text, Encoding encoding)
    : text_(std::move(text)), encoding_(encoding), line_starts_(line_starts_of(text_)) {
  // The loader drops a carriage return before a line feed: the line feed of
  // the loaded text stands for both, where the row's characters end.
  // A text longer than twice the most a program holds is refused as too
  // large whatever its line ends: no map of it is needed.
  if (text_.size() <= 2 * tessel_tools::max_program_text) {
    // Builds at_, the editor offset for each byte of the loaded text, in rising order, which
    // program_offset's search relies on. For "10\r\n20" it becomes 0, 1, 2, 4, 5 and, with the end
    // added below, 6: the line feed maps to the carriage return at 2, and nothing maps to 3.
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') continue;
      at_.push_back(text_[i] == '\n' && i > 0 && text_[i - 1] == '\r' ? i - 1 : i);
    }
  } else {
    at_.push_back(0);
  }
  // One entry more than the program has bytes, so that the end of the program has an editor offset
  // too. It also means at_ is never empty, which editor_offset needs when it takes the size less
  // 1.
  at_.push_back(text_.size());
  const tessel_tools::LoadedProgram load = tessel_tools::load_program_text(text_);
  if (load.ok) {
    program_ = load.text;
    findings_ = tessel_tools::check_program(program_);
    // Leaving here keeps refusal_ empty, which is how diagnostics tells a loaded program from a
    // refused one. On the refused path program_ and findings_ stay empty instead.
    return;
  }
  refusal_ = load.error;
  // The loader's row and column (characters, from 1) as an offset.
  std::size_t i = 0;
  // Walks entries of at_, not bytes of the text, so a pair is met once, at its carriage return;
  // that is why both forms of a row's end are tested. A lone carriage return starts no new row
  // here, unlike in line_starts_.
  for (int row = 1; row < load.row && i + 1 < at_.size(); ++i)
    if (text_[at_[i]] == '\n' ||
        (text_[at_[i]] == '\r' && at_[i] + 1 < text_.size() && text_[at_[i] + 1] == '\n'))
      ++row;
  for (int column = 1; column < load.column && i + 1 < at_.size();) {
    ++i;
    // Continuation bytes do not count, so i stops on the first byte of the wanted character. For
    // column 3 of a row that starts with a two-byte character and a letter, i moves on by 3. At
    // the last entry this reads text_[size()], which std::string defines as a null character.
    if ((static_cast<unsigned char>(text_[at_[i]]) & 0xC0) != 0x80) ++column;
  }
  // An index into at_, not an editor offset: diagnostics looks it up. A refusal that names no row
  // is shown at the start of the text.
  refused_at_ = load.row > 0 ? i : 0;
}

// Counts from a character's first byte, which the line starts passed by position are. An end
// inside a character counts that character whole.
int Document::units(std::size_t from, std::size_t to) const {
  int count = 0;
  for (std::size_t i = from; i < to && i < text_.size();) {
    const auto [n, u] = character_at(text_, i, encoding_);
    count += u;
    i += n;
  }
  return count;
}

json Document::position(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const auto line = static_cast<std::size_t>(
      std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) - line_starts_.begin() - 1);
  return {{"line", line}, {"character", units(line_starts_[line], offset)}};
}

std::size_t Document::offset(const json& position, const std::string& where) const {
  return offset_in(text_, line_starts_, encoding_, position, where);
}

// An offset past the program gives the end of the editor's text.
std::size_t Document::editor_offset(std::size_t program_offset) const {
  return at_[std::min(program_offset, at_.size() - 1)];
}

std::size_t Document::program_offset(std::size_t editor_offset) const {
  // The last program byte that begins at or before the editor's offset. In "10\r\n20" editor
  // offset 3, between the pair's two characters, gives program offset 2, the line feed.
  const auto after = std::upper_bound(at_.begin(), at_.end(), editor_offset);
  return after == at_.begin() ? 0 : static_cast<std::size_t>(after - at_.begin() - 1);
}

// Takes program offsets, the end not included. Spans measured in the editor's text have to go
// through position instead, as hover does.
json Document::range(std::size_t from, std::size_t to) const {
  return {{"start", position(editor_offset(from))}, {"end", position(editor_offset(to))}};
}

json Document::token_range(std::size_t program_offset) const {
  const std::string& p = program_;
  // At a row's end or the program's end there is no character to mark, so the range is made one
  // unit wide rather than empty.
  if (program_offset >= p.size() || p[program_offset] == '\n') {
    json start = position(editor_offset(program_offset));
    json end = start;
    end["character"] = start["character"].get<int>() + 1;
    return {{"start", start}, {"end", end}};
  }
  const tessel_tools::TextSpot spot = tessel_tools::spot_of(p, program_offset);
  std::size_t end = program_offset;
  // The length is counted in characters: each pass takes one byte and the continuation bytes after
  // it, so a length of 1 on a two-byte character moves the end by 2. The range never runs into the
  // next row.
  for (int n = 0; n < spot.length && end < p.size() && p[end] != '\n'; ++n) {
    ++end;
    while (end < p.size() && (static_cast<unsigned char>(p[end]) & 0xC0) == 0x80) ++end;
  }
  return range(program_offset, end);
}

json Document::diagnostics(const std::string& uri) const {
  json list = json::array();
  // A refused text has no findings, so the reason for the refusal is the only item, one unit wide
  // at the place the loader named.
  if (!refusal_.empty()) {
    json r = {{"start", position(at_[refused_at_])}, {"end", position(at_[refused_at_])}};
    r["end"]["character"] = r["start"]["character"].get<int>() + 1;
    list.push_back({{"range", r}, {"severity", 1}, {"source", "tessel"}, {"message", refusal_}});
    return list;
  }
  for (const Diagnostic& d : findings_) list.push_back(diagnostic_json(uri, *this, d));
  return list;
}

// Returns the text after one change and leaves the argument alone. The positions refer to the text
// passed in, so for a list of changes each call needs the result of the one before.
std::string changed_text(const std::string& text, Encoding encoding, const json& change,
                         const std::string& where) {
  if (!change.is_object())
    throw RequestError(error_code::invalid_params,
                       where + " is " + std::string(change.type_name()) + ", not a change");
  std::string replacement = tessel_protocol::string_member(change, "text", where);
  const json* range = tessel_protocol::optional_member(change, "range", where);
  // A change without a range carries the whole new text.
  if (range == nullptr) return replacement;
  if (!range->is_object())
    throw RequestError(error_code::invalid_params,
                       where + ".range is " + std::string(range->type_name()) + ", not a range");
  // Worked out anew for each change, since the one before may have moved the lines.
  const std::vector<std::size_t> starts = line_starts_of(text);
  const std::size_t from =
      offset_in(text, starts, encoding, tessel_protocol::member(*range, "start", where + ".range"),
                where + ".range.start");
  const std::size_t to = offset_in(
      text, starts, encoding, tessel_protocol::member(*range, "end", where + ".range"), where + ".range.end");
  if (to < from) throw RequestError(error_code::invalid_params, where + ".range ends before it starts");
  // The end is not included: in "GOTO 10", a change from 5 to 7 with "20" gives "GOTO 20". Equal
  // offsets make it a plain insertion.
  return text.substr(0, from) + replacement + text.substr(to);
}

json workspace_edit(const std::string& uri, const Document& doc,
                    const std::vector<tessel_tools::FixIt>& fixes) {
  json edits = json::array();
  for (const tessel_tools::FixIt& f : fixes) {
    // A fix that reaches outside the program is left out. The length is compared with what remains
    // after the offset, because adding the two could overflow.
    if (f.offset > doc.program().size() || f.length > doc.program().size() - f.offset) continue;
    edits.push_back({{"range", doc.range(f.offset, f.offset + f.length)}, {"newText", f.text}});
  }
  return {{"changes", {{uri, edits}}}};
}

// ---- The server --------------------------------------------------------------------------

const Document& Server::document(const json& params) const {
  // Finds the open document the request names, by the exact text of its URI, and throws
  // invalid_params when there is none. The reference leads into documents_ and holds until that
  // entry is replaced or erased.
  const json& p = tessel_protocol::params_object(params);
  const json& td = tessel_protocol::object_member(p, "textDocument", "params");
  const std::string uri = tessel_protocol::string_member(td, "uri", "params.textDocument");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) throw RequestError(error_code::invalid_params, "no open document " + uri);
  return found->second;
}

// For a document no longer in documents_ this sends an empty list, which clears what the editor
// still shows.
void Server::publish(const std::string& uri) {
  const auto found = documents_.find(uri);
  endpoint_.notify(
      "textDocument/publishDiagnostics",
      {{"uri", uri},
       {"diagnostics", found == documents_.end() ? json::array() : found->second.diagnostics(uri)}});
}

// Registers a handler for each method the server answers. The handlers keep this, so the Server
// has to stay at its address while endpoint_ can call them.
Server::Server(Send send, Log log) : endpoint_(std::move(send), std::move(log), "initialize") {
  namespace rpc = tessel_protocol;
  // This and cursor are locals that the handlers capture by copy, since the handlers run after the
  // constructor has returned.
  const auto uri_of = [](const json& params) {
    const json& td = rpc::object_member(rpc::params_object(params), "textDocument", "params");
    return rpc::string_member(td, "uri", "params.textDocument");
  };
  // The cursor's editor offset and program offset.
  const auto cursor = [](const Document& doc, const json& params) {
    const std::size_t e =
        doc.offset(rpc::member(rpc::params_object(params), "position", "params"), "params.position");
    return std::pair{e, doc.program_offset(e)};
  };

  endpoint_.on_request("initialize", [this](const json& params) {
    const json& p = rpc::params_object(params);
    // The client's position encodings, in its order of preference; LSP's
    // default is UTF-16.
    encoding_ = Encoding::utf16;
    std::string chosen = "utf-16";
    const json* caps = rpc::optional_member(p, "capabilities", "params");
    const json* general =
        caps != nullptr && caps->is_object() ? rpc::optional_member(*caps, "general", "") : nullptr;
    const json* offered = general != nullptr && general->is_object()
                              ? rpc::optional_member(*general, "positionEncodings", "")
                              : nullptr;
    if (offered != nullptr && offered->is_array()) {
      // The first name in the client's list that is known here wins; others are passed over. A
      // client that offers ["utf-32", "utf-8"] gets UTF-32, and one that offers nothing usable
      // keeps UTF-16.
      for (const json& e : *offered) {
        if (!e.is_string()) continue;
        const std::string name = e.get<std::string>();
        if (name != "utf-8" && name != "utf-16" && name != "utf-32") continue;
        chosen = name;
        encoding_ = name == "utf-8" ? Encoding::utf8 : name == "utf-16" ? Encoding::utf16 : Encoding::utf32;
        break;
      }
    }
    json legend = {{"tokenTypes", token_types}, {"tokenModifiers", json::array()}};
    // Change kind 2 is LSP's incremental sync, which is why didChange has to handle ranges. The
    // space as a trigger lets line numbers be offered straight after a jump's keyword.
    json capabilities = {
        {"positionEncoding", chosen},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentHighlightProvider", true},
        {"hoverProvider", true},
        {"documentSymbolProvider", true},
        {"renameProvider", true},
        {"completionProvider", {{"triggerCharacters", json::array({" "})}}},
        {"semanticTokensProvider", {{"legend", legend}, {"full", true}}},
        {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix", "refactor.rewrite"})}}}};
    return json{{"capabilities", capabilities},
                {"serverInfo", {{"name", "tessel-lsp"}, {"version", TESSEL_VERSION}}}};
  });
  // Only records the state and closes the endpoint to requests; exit is a notification of its own,
  // recorded separately in exited_.
  endpoint_.on_request("shutdown", [this](const json&) {
    shut_down_ = true;
    endpoint_.close_requests();
    return json(nullptr);
  });
  endpoint_.on_early_notification("exit", [this](const json&) { exited_ = true; });
  endpoint_.on_notification("initialized", [](const json&) {});
  endpoint_.on_notification("textDocument/didSave", [](const json&) {});

  endpoint_.on_notification("textDocument/didOpen", [this](const json& params) {
    const json& td = rpc::object_member(rpc::params_object(params), "textDocument", "params");
    const std::string uri = rpc::string_member(td, "uri", "params.textDocument");
    std::string text = rpc::string_member(td, "text", "params.textDocument");
    // A URI opened a second time replaces the document held for it.
    documents_.insert_or_assign(uri, Document(std::move(text), encoding_));
    publish(uri);
  });
  endpoint_.on_notification("textDocument/didChange", [this, uri_of](const json& params) {
    const std::string uri = uri_of(params);
    const json& changes = rpc::array_member(params, "contentChanges", "params");
    const auto found = documents_.find(uri);
    if (found == documents_.end()) throw RequestError(error_code::invalid_params, "no open document " + uri);
    // Applied in order to a copy: a change refused leaves the document as it was.
    std::string text = found->second.text();
    for (std::size_t i = 0; i < changes.size(); ++i)
      text = changed_text(text, encoding_, changes[i], "params.contentChanges[" + std::to_string(i) + "]");
    // A new Document is built from the whole text, so the loading, the check and the offset map
    // are redone once per notification, however many changes it holds.
    found->second = Document(std::move(text), encoding_);
    publish(uri);
  });
  endpoint_.on_notification("textDocument/didClose", [this, uri_of](const json& params) {
    const std::string uri = uri_of(params);
    // Erased before publish runs, so that publish finds no document and sends the empty list.
    documents_.erase(uri);
    publish(uri);
  });

  endpoint_.on_request("textDocument/definition", [this, uri_of, cursor](const json& params) -> json {
    const Document& doc = document(params);
    const auto [e, p] = cursor(doc, params);
    // The cursor is read first, so a malformed position is refused even for a text that did not
    // load. A Model needs a loaded, non-empty program.
    if (!doc.loaded() || doc.program().empty()) return nullptr;
    const Model m(doc.program());
    const NumberAt n = number_at(m.model, doc.program(), p);
    if (n.number < 0) return nullptr;
    // Returns at the first line with that number, should several carry it. When no line does, the
    // loop is empty and the answer is null.
    for (const auto* line : m.model.lines_numbered(n.number))
      return json{{"uri", uri_of(params)}, {"range", doc.token_range(line->start)}};
    return nullptr;
  });
  endpoint_.on_request("textDocument/references", [this, uri_of, cursor](const json& params) {
    const Document& doc = document(params);
    const auto [e, p] = cursor(doc, params);
    const json* context = rpc::optional_member(rpc::params_object(params), "context", "params");
    const bool declaration = context != nullptr && context->is_object() &&
                             rpc::bool_member(*context, "includeDeclaration", "params.context", true);
    json list = json::array();
    if (!doc.loaded() || doc.program().empty()) return list;
    const Model m(doc.program());
    const NumberAt n = number_at(m.model, doc.program(), p);
    if (n.number < 0) return list;
    const std::string uri = uri_of(params);
    if (declaration)
      for (const auto* line : m.model.lines_numbered(n.number))
        list.push_back({{"uri", uri}, {"range", doc.token_range(line->start)}});
    // Only targets written as a number are listed. A computed GOTO under the cursor can start the
    // search but is not itself among the results.
    for (const auto& j : m.model.jumps())
      if (j.target_token == TOKENIZER_NUMBER && j.value == n.number)
        list.push_back({{"uri", uri}, {"range", doc.token_range(j.target_at)}});
    return list;
  });
  endpoint_.on_request("textDocument/documentHighlight", [this, cursor](const json& params) {
    const Document& doc = document(params);
    const auto [e, p] = cursor(doc, params);
    json list = json::array();
    if (!doc.loaded() || doc.program().empty()) return list;
    const Model m(doc.program());
    const NumberAt n = number_at(m.model, doc.program(), p);
    // A computed target is not a number written in the text, so nothing is highlighted for it,
    // though definition and references do follow it.
    if (n.number < 0 || n.computed) return list;
    for (const auto* line : m.model.lines_numbered(n.number))
      list.push_back({{"range", doc.token_range(line->start)}, {"kind", 3}});  // Write: where it is set
    for (const auto& j : m.model.jumps())
      if (j.target_token == TOKENIZER_NUMBER && j.value == n.number)
        list.push_back({{"range", doc.token_range(j.target_at)}, {"kind", 2}});  // Read
    return list;
  });
  endpoint_.on_request("textDocument/rename", [this, uri_of, cursor](const json& params) {
    const Document& doc = document(params);
    const auto [e, p] = cursor(doc, params);
    const std::string wanted = rpc::string_member(rpc::params_object(params), "newName", "params");
    if (!doc.loaded() || doc.program().empty())
      throw RequestError(error_code::request_failed, "the document is no program the check can read");
    const Model m(doc.program());
    const NumberAt n = number_at(m.model, doc.program(), p);
    if (n.number < 0 || n.computed)
      throw RequestError(error_code::request_failed, "no line number at the cursor");
    // Checked before std::stoi, which would throw on an empty text or on one with no number: five
    // digits make at most 99999, which fits an int.
    if (wanted.empty() || wanted.size() > 5 || !std::all_of(wanted.begin(), wanted.end(), digit))
      throw RequestError(error_code::invalid_params, "\"" + tessel_tools::report_escaped(wanted) +
                                                         "\" is no line number (1 to 5 digits)");
    const int number = std::stoi(wanted);
    const std::string uri = uri_of(params);
    json edits = json::array();
    if (number == n.number) return json{{"changes", {{uri, edits}}}};
    const auto lines = numbered_lines(m.model);
    const auto own = m.model.lines_numbered(n.number);
    for (const auto* line : lines)
      if (line->number == number)
        throw RequestError(error_code::request_failed, "line " + wanted + " is already there");
    // The line keeps its place among the others: a run searches them in order.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i]->number != n.number) continue;
      if ((i > 0 && lines[i - 1]->number != n.number && lines[i - 1]->number >= number) ||
          (i + 1 < lines.size() && lines[i + 1]->number != n.number && lines[i + 1]->number <= number))
        throw RequestError(error_code::request_failed, "line " + wanted +
                                                           " would stand out of order, where line " +
                                                           std::to_string(n.number) + " stands");
    }
    // The target of a computed GOTO is no literal that could be rewritten, so the rename is
    // refused rather than leaving that jump aimed at the old number.
    for (const auto& j : m.model.jumps())
      if (j.target_token != TOKENIZER_NUMBER && j.value == n.number)
        throw RequestError(
            error_code::request_failed,
            "a computed GOTO reaches line " + std::to_string(n.number) + ", which a rename cannot follow");
    // Written from the number, not from what was typed, so leading zeros are dropped: "0100"
    // becomes 100.
    const std::string text = std::to_string(number);
    const auto edit_at = [&](std::size_t at) {
      const auto length = static_cast<std::size_t>(tessel_tools::spot_of(doc.program(), at).length);
      edits.push_back({{"range", doc.range(at, at + length)}, {"newText", text}});
    };
    // All lines with the old number and all literal jumps to it go into one edit, so the client
    // never holds the program with only some of them changed.
    for (const auto* line : own) edit_at(line->start);
    for (const auto& j : m.model.jumps())
      if (j.target_token == TOKENIZER_NUMBER && j.value == n.number) edit_at(j.target_at);
    return json{{"changes", {{uri, edits}}}};
  });
  endpoint_.on_request("textDocument/hover", [this, cursor](const json& params) -> json {
    const Document& doc = document(params);
    const std::size_t offset = cursor(doc, params).first;
    const std::string& t = doc.text();
    // Works on the editor's text and its offsets, so it also answers for a text the loader
    // refused. The cursor has to be on a letter; just after a word's last letter gives null.
    if (offset >= t.size() || !letter(t[offset])) return nullptr;
    std::size_t start = offset;
    while (start > 0 && letter(t[start - 1])) --start;
    std::size_t end = offset;
    while (end < t.size() && letter(t[end])) ++end;
    // A dollar sign straight after the letters belongs to the word, so the lookup is made with it.
    if (end < t.size() && t[end] == '$') ++end;
    const std::string word = lowered(t.substr(start, end - start));
    // Has to come before the lookup: hints() is const, and operator[] on a const json object must
    // not be given a key that is absent.
    if (!hints().contains(word)) return nullptr;
    const json& hint = hints()[word];
    return json{{"contents",
                 {{"kind", "markdown"},
                  {"value", "`" + hint["form"].get<std::string>() + "`\n\n(the language reference: " +
                                hint["section"].get<std::string>() + ")"}}},
                {"range", {{"start", doc.position(start)}, {"end", doc.position(end)}}}};
  });
  endpoint_.on_request("textDocument/completion", [this, cursor](const json& params) {
    const Document& doc = document(params);
    const std::size_t offset = cursor(doc, params).first;
    const std::string& t = doc.text();
    std::size_t row = offset;
    while (row > 0 && t[row - 1] != '\n' && t[row - 1] != '\r') --row;
    // Only the row up to the cursor decides what is offered.
    const std::string before = t.substr(row, offset - row);
    json items = json::array();
    // An odd count of quotes means one is still open: after PRINT "A there is one, so nothing is
    // offered.
    if (std::count(before.begin(), before.end(), '"') % 2 != 0) return items;  // in a literal
    // Reads backwards from the cursor: digits, then blanks, then letters. For "10 GOTO 1" digits
    // is 8, i is 7 and w is 3, which leaves the word "goto" with a target begun after it.
    std::size_t i = before.size();
    while (i > 0 && digit(before[i - 1])) --i;
    const std::size_t digits = i;
    while (i > 0 && (before[i - 1] == ' ' || before[i - 1] == '\t')) --i;
    std::size_t w = i;
    while (w > 0 && letter(before[w - 1])) --w;
    std::string word = lowered(before.substr(w, i - w));
    if (w == 0 && i == 0) return items;  // the line's own number, or nothing yet
    const bool after_jump = word == "goto" || word == "gosub" || word == "then";
    // Something has to stand between the keyword and the cursor, a blank or a first digit.
    // Straight after "GOTO" the keyword itself may still be in the making, so the keyword list is
    // given.
    if (after_jump && (i < digits || digits < before.size())) {
      if (!doc.loaded() || doc.program().empty()) return items;
      const Model m(doc.program());
      for (const auto* line : numbered_lines(m.model)) {
        const std::string detail = doc.program().substr(line->start, line->end - line->start);
        items.push_back({{"label", std::to_string(line->number)},
                         {"kind", 18},  // Reference
                         {"detail", tessel_tools::report_escaped(detail)}});
      }
      return items;
    }
    if (digits < before.size()) return items;  // a number being written
    // The whole table is given, whatever has been typed; narrowing it to the typed letters is left
    // to the editor.
    for (const tokenizer_keyword& k : tokenizer_keywords) {
      const int kind = k.kind == tokenizer_word::function ? 3 : 14;  // Function, Keyword
      items.push_back(
          {{"label", k.spelling}, {"kind", kind}, {"detail", tokenizer_keyword_of(k.owner)->form}});
    }
    return items;
  });
  endpoint_.on_request("textDocument/semanticTokens/full", [this](const json& params) {
    const Document& doc = document(params);
    json data = json::array();
    if (doc.loaded()) {
      // The line and column of the last token sent, since LSP gives each token relative to the one
      // before. They move only when a token is sent, so a skipped one does not upset those after
      // it.
      int line = 0;
      int character = 0;
      for (const Token& token : tokens_of(doc.program())) {
        const json start = doc.position(doc.editor_offset(token.from));
        const json end = doc.position(doc.editor_offset(token.to));
        if (start["line"] != end["line"])
          continue;  // a lone carriage return in it: LSP's tokens keep to a line
        const int l = start["line"].get<int>();
        const int c = start["character"].get<int>();
        // Five numbers per token: lines down, columns on (from the row's start when the line
        // changed), length, type, modifiers. "10 GOTO 10" gives 0,0,2,5,0, then 0,3,4,0,0, then
        // 0,5,2,5,0.
        data.insert(data.end(), {l - line, l == line ? c - character : c, end["character"].get<int>() - c,
                                 token.type, 0});
        line = l;
        character = c;
      }
    }
    return json{{"data", data}};
  });
  endpoint_.on_request("textDocument/documentSymbol", [this](const json& params) {
    const Document& doc = document(params);
    json list = json::array();
    if (!doc.loaded() || doc.program().empty()) return list;
    const Model m(doc.program());
    // The numbers some GOSUB names literally; a line in this set is shown as a subroutine.
    std::set<int> called;
    for (const auto& j : m.model.jumps())
      if (j.keyword == TOKENIZER_GOSUB && j.target_token == TOKENIZER_NUMBER) called.insert(j.value);
    for (const auto* line : numbered_lines(m.model)) {
      const std::string text = doc.program().substr(line->start, line->end - line->start);
      const bool subroutine = called.count(line->number) != 0;
      list.push_back({{"name", (subroutine ? "subroutine " : "line ") + std::to_string(line->number)},
                      {"detail", tessel_tools::report_escaped(text)},
                      {"kind", subroutine ? 12 : 20},  // Function, Key
                      {"range", doc.range(line->start, line->end)},
                      {"selectionRange", doc.token_range(line->start)}});
    }
    return list;
  });
  endpoint_.on_request("textDocument/codeAction", [this, uri_of](const json& params) {
    const Document& doc = document(params);
    const json& p = rpc::params_object(params);
    const json& range = rpc::object_member(p, "range", "params");
    const std::size_t from =
        doc.program_offset(doc.offset(rpc::member(range, "start", "params.range"), "params.range.start"));
    const std::size_t to =
        doc.program_offset(doc.offset(rpc::member(range, "end", "params.range"), "params.range.end"));
    const std::string uri = uri_of(params);
    json list = json::array();
    if (!doc.loaded()) return list;
    for (const Diagnostic& d : doc.findings()) {
      // A finding is kept when it starts within the range or one byte before it, so a cursor just
      // past its first character still gets the fix: for offset 5, a range from 6 matches and one
      // from 7 does not.
      if (d.fixes.empty() || d.offset + 1 < from || d.offset > to) continue;
      list.push_back({{"title", "Fix: " + d.detail},
                      {"kind", "quickfix"},
                      {"isPreferred", true},
                      {"diagnostics", json::array({diagnostic_json(uri, doc, d)})},
                      {"edit", workspace_edit(uri, doc, d.fixes)}});
    }
    const tessel_tools::Renumbered r = tessel_tools::renumber_program(doc.program(), 10, 10);
    // Offered wherever the cursor is, but only when renumbering succeeds and would change
    // something.
    if (r.ok && r.text != doc.program()) {
      // Measured on the editor's text, not on the program: the edit replaces what the editor
      // holds, which is longer by the dropped carriage returns.
      const json whole = {{"start", doc.position(0)}, {"end", doc.position(doc.text().size())}};
      list.push_back(
          {{"title", "Renumber the lines 10, 20, 30, ..."},
           {"kind", "refactor.rewrite"},
           {"edit", {{"changes", {{uri, json::array({{{"range", whole}, {"newText", r.text}}})}}}}}});
    }
    return list;
  });
}

}  // namespace tessel_lsp
