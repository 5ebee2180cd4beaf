// tessel-lsp: a language server for tessel BASIC (LSP 3.17) over standard
// input and output. It gives an editor what tessel-run --check finds, as you
// type; go to definition and references for the jumps; hover text for the
// keywords, from the language reference; the program's lines and
// subroutines as symbols; and a "renumber" code action.
//
// Positions count UTF-16 code units, as LSP's default encoding does; the
// text is loaded as tessel-run loads a file (a carriage return before a line
// feed goes), and every offset maps back to the editor's own text.
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/findings.h"
#include "check/program_model.h"
#include "program_check.h"
#include "program_loader.h"
#include "renumber.h"
#include "tokenizer.h"

namespace {

using nlohmann::json;

const json hints = json::parse(
#include "reference_hints.inc"
);

// ---- Messages ----------------------------------------------------------------------------

// One message's body, or false at the end of the input.
bool read_message(std::string& body) {
  std::size_t length = 0;
  std::string line;
  for (;;) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    constexpr const char* field = "Content-Length:";
    if (line.rfind(field, 0) == 0) length = std::stoul(line.substr(std::string(field).size()));
  }
  body.resize(length);
  return std::fread(body.data(), 1, length, stdin) == length;
}

void send(const json& message) {
  const std::string body = message.dump();
  std::printf("Content-Length: %zu\r\n\r\n%s", body.size(), body.c_str());
  std::fflush(stdout);
}

// ---- A document --------------------------------------------------------------------------

// The editor's text, the program text the loader makes of it, and where each
// byte of the program stands in the editor's text.
struct Document {
  std::string text;
  std::string program;
  std::vector<std::size_t> at;
  std::string refusal;  // the loader's, or empty
  int refused_row = 0;  // where the refused byte stands (from 1), or 0
  int refused_column = 0;

  explicit Document(std::string t = "") : text(std::move(t)) {
    const tessel_tools::LoadedProgram loaded = tessel_tools::load_program_text(text);
    if (loaded.ok) {
      program = loaded.text;
      // The loader only drops bytes (a carriage return before a line feed):
      // each byte of the program is the next equal byte of the editor's.
      for (std::size_t i = 0, j = 0; i < text.size() && j < program.size(); ++i) {
        if (text[i] != program[j]) continue;
        at.push_back(i);
        ++j;
      }
    } else {
      refusal = loaded.error;
      refused_row = loaded.row;
      refused_column = loaded.column;
    }
    at.push_back(text.size());
  }

  // The LSP position of an offset of the editor's text.
  json position(std::size_t offset) const {
    int line = 0;
    int character = 0;
    for (std::size_t i = 0; i < offset && i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '\n') {
        ++line;
        character = 0;
        ++i;
        continue;
      }
      const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      character += n == 4 ? 2 : 1;
      i += n;
    }
    return {{"line", line}, {"character", character}};
  }

  // The offset of the editor's text at an LSP position.
  std::size_t offset(const json& position) const {
    const int line = position.value("line", 0);
    const int character = position.value("character", 0);
    std::size_t i = 0;
    for (int l = 0; l < line && i < text.size(); ++i)
      if (text[i] == '\n') ++l;
    for (int c = 0; c < character && i < text.size() && text[i] != '\n';) {
      const auto b = static_cast<unsigned char>(text[i]);
      const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      c += n == 4 ? 2 : 1;
      i += n;
    }
    return i;
  }

  // The range of the program's token at a program offset; at a line's end,
  // one character past it on its own line.
  json range(std::size_t program_offset) const {
    if (program_offset >= program.size() || program[program_offset] == '\n') {
      json start = position(at[std::min(program_offset, program.size())]);
      json end = start;
      end["character"] = start["character"].get<int>() + 1;
      return {{"start", start}, {"end", end}};
    }
    const tessel_tools::TextSpot spot = tessel_tools::spot_of(program, program_offset);
    std::size_t end = program_offset;
    for (int n = 0; n < spot.length && end < program.size(); ++n) {
      ++end;
      while (end < program.size() && (static_cast<unsigned char>(program[end]) & 0xC0) == 0x80) ++end;
    }
    return {{"start", position(at[std::min(program_offset, program.size())])},
            {"end", position(at[std::min(end, program.size())])}};
  }

  // The program offset of an editor offset.
  std::size_t program_offset(std::size_t editor_offset) const {
    std::size_t i = 0;
    while (i + 1 < at.size() && at[i + 1] <= editor_offset) ++i;
    return i;
  }
};

std::map<std::string, Document> documents;

json diagnostics_of(const std::string& uri, const Document& doc) {
  json list = json::array();
  if (!doc.refusal.empty()) {
    json range = doc.range(0);
    if (doc.refused_row > 0)
      range = {{"start", {{"line", doc.refused_row - 1}, {"character", doc.refused_column - 1}}},
               {"end", {{"line", doc.refused_row - 1}, {"character", doc.refused_column}}}};
    list.push_back({{"range", range}, {"severity", 1}, {"source", "tessel"}, {"message", doc.refusal}});
    return list;
  }
  for (const tessel_tools::Diagnostic& d : tessel_tools::check_program(doc.program)) {
    json related = json::array();
    for (const tessel_tools::RelatedSpot& r : d.related)
      related.push_back(
          {{"location", {{"uri", uri}, {"range", doc.range(r.offset)}}}, {"message", r.message}});
    json item = {{"range", doc.range(d.offset)},
                 {"severity", d.severity == tessel_tools::Severity::error ? 1 : 2},
                 {"code", tessel_tools::rule_of(d)},
                 {"source", "tessel"},
                 {"message", d.message}};
    if (!related.empty()) item["relatedInformation"] = related;
    list.push_back(item);
  }
  return list;
}

void publish(const std::string& uri) {
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params", {{"uri", uri}, {"diagnostics", diagnostics_of(uri, documents[uri])}}}});
}

// ---- What stands at a spot ---------------------------------------------------------------

// The line number under the cursor: a jump's target, or a line's own number.
// -1 when there is none.
int number_at(const Document& doc, std::size_t program_offset) {
  if (doc.program.empty() || !doc.refusal.empty()) return -1;
  tessel_tools::check::Findings ignored;
  const tessel_tools::check::ProgramModel model(doc.program, ignored);
  for (const auto& j : model.jumps()) {
    const auto n = static_cast<std::size_t>(tessel_tools::spot_of(doc.program, j.target_at).length);
    if (j.target_token == TOKENIZER_NUMBER && program_offset >= j.target_at &&
        program_offset <= j.target_at + n)
      return j.value;
  }
  for (const auto& line : model.lines()) {
    const auto n = static_cast<std::size_t>(tessel_tools::spot_of(doc.program, line.start).length);
    if (line.number >= 0 && program_offset >= line.start && program_offset <= line.start + n)
      return line.number;
  }
  return -1;
}

json location(const std::string& uri, const Document& doc, std::size_t program_offset) {
  return {{"uri", uri}, {"range", doc.range(program_offset)}};
}

json definition(const std::string& uri, const Document& doc, std::size_t program_offset) {
  const int number = number_at(doc, program_offset);
  if (number < 0) return nullptr;
  tessel_tools::check::Findings ignored;
  const tessel_tools::check::ProgramModel model(doc.program, ignored);
  for (const auto* line : model.lines_numbered(number)) return location(uri, doc, line->start);
  return nullptr;
}

json references(const std::string& uri, const Document& doc, std::size_t program_offset, bool declaration) {
  json list = json::array();
  const int number = number_at(doc, program_offset);
  if (number < 0) return list;
  tessel_tools::check::Findings ignored;
  const tessel_tools::check::ProgramModel model(doc.program, ignored);
  if (declaration)
    for (const auto* line : model.lines_numbered(number)) list.push_back(location(uri, doc, line->start));
  for (const auto& j : model.jumps())
    if (j.target_token == TOKENIZER_NUMBER && j.value == number)
      list.push_back(location(uri, doc, j.target_at));
  return list;
}

json hover(const Document& doc, std::size_t editor_offset) {
  const std::string& t = doc.text;
  const auto letter = [&](std::size_t i) { return (t[i] | 0x20) >= 'a' && (t[i] | 0x20) <= 'z'; };
  if (editor_offset >= t.size() || !letter(editor_offset)) return nullptr;
  std::size_t start = editor_offset;
  while (start > 0 && letter(start - 1)) --start;
  std::size_t end = editor_offset;
  while (end < t.size() && letter(end)) ++end;
  if (end < t.size() && t[end] == '$') ++end;
  std::string word = t.substr(start, end - start);
  for (char& c : word) c = static_cast<char>(c | 0x20);
  if (!hints.contains(word)) return nullptr;
  const json& hint = hints[word];
  return {{"contents",
           {{"kind", "markdown"},
            {"value", "`" + hint["form"].get<std::string>() +
                          "`\n\n(the language reference: " + hint["section"].get<std::string>() + ")"}}},
          {"range", {{"start", doc.position(start)}, {"end", doc.position(end)}}}};
}

json symbols(const Document& doc) {
  json list = json::array();
  if (doc.program.empty() || !doc.refusal.empty()) return list;
  tessel_tools::check::Findings ignored;
  const tessel_tools::check::ProgramModel model(doc.program, ignored);
  std::map<int, bool> called;
  for (const auto& j : model.jumps())
    if (j.keyword == TOKENIZER_GOSUB && j.target_token == TOKENIZER_NUMBER) called[j.value] = true;
  for (const auto& line : model.lines()) {
    if (line.number < 0) continue;
    const json range = {{"start", doc.position(doc.at[line.start])}, {"end", doc.position(doc.at[line.end])}};
    std::string text = doc.program.substr(line.start, line.end - line.start);
    const bool subroutine = called.count(line.number) != 0;
    list.push_back({{"name", (subroutine ? "subroutine " : "line ") + std::to_string(line.number)},
                    {"detail", tessel_tools::report_escaped(text)},
                    {"kind", subroutine ? 12 : 20},  // Function, Key
                    {"range", range},
                    {"selectionRange", doc.range(line.start)}});
  }
  return list;
}

json code_actions(const std::string& uri, const Document& doc) {
  json list = json::array();
  if (!doc.refusal.empty()) return list;
  const tessel_tools::Renumbered r = tessel_tools::renumber_program(doc.program, 10, 10);
  if (!r.ok || r.text == doc.program) return list;
  const json whole = {{"start", doc.position(0)}, {"end", doc.position(doc.text.size())}};
  list.push_back({{"title", "Renumber the lines 10, 20, 30, ..."},
                  {"kind", "refactor.rewrite"},
                  {"edit", {{"changes", {{uri, json::array({{{"range", whole}, {"newText", r.text}}})}}}}}});
  return list;
}

// ---- The server --------------------------------------------------------------------------

json capabilities() {
  return {{"positionEncoding", "utf-16"}, {"textDocumentSync", {{"openClose", true}, {"change", 1}}},
          {"definitionProvider", true},   {"referencesProvider", true},
          {"hoverProvider", true},        {"documentSymbolProvider", true},
          {"codeActionProvider", true}};
}

// The answer to a request, or null for a notification's none.
json handle(const json& message, bool& shut_down, bool& exiting) {
  const std::string method = message.value("method", "");
  const json params = message.value("params", json::object());
  const std::string uri = params.contains("textDocument") ? params["textDocument"].value("uri", "") : "";
  if (method == "initialize")
    return {{"capabilities", capabilities()},
            {"serverInfo", {{"name", "tessel-lsp"}, {"version", TESSEL_VERSION}}}};
  if (method == "shutdown") {
    shut_down = true;
    return nullptr;
  }
  if (method == "exit") exiting = true;
  if (method == "textDocument/didOpen") {
    documents[uri] = Document(params["textDocument"].value("text", ""));
    publish(uri);
  } else if (method == "textDocument/didChange") {
    const json& changes = params["contentChanges"];
    if (!changes.empty()) documents[uri] = Document(changes.back().value("text", ""));
    publish(uri);
  } else if (method == "textDocument/didClose") {
    documents.erase(uri);
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
  }
  const auto found = documents.find(uri);
  if (found == documents.end()) return nullptr;
  const Document& doc = found->second;
  const std::size_t editor_offset = params.contains("position") ? doc.offset(params["position"]) : 0;
  const std::size_t program_offset = doc.program_offset(editor_offset);
  if (method == "textDocument/definition") return definition(uri, doc, program_offset);
  if (method == "textDocument/references")
    return references(uri, doc, program_offset,
                      params.value("context", json::object()).value("includeDeclaration", true));
  if (method == "textDocument/hover") return hover(doc, editor_offset);
  if (method == "textDocument/documentSymbol") return symbols(doc);
  if (method == "textDocument/codeAction") return code_actions(uri, doc);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string arg = argv[1];
    if (arg == "--version") {
      std::printf("tessel-lsp %s\n", TESSEL_VERSION);
      return 0;
    }
    std::fputs("usage: tessel-lsp (an editor starts it and speaks LSP on standard input and output)\n",
               arg == "--help" ? stdout : stderr);
    return arg == "--help" ? 0 : 7;
  }
  bool shut_down = false;
  bool exiting = false;
  std::string body;
  while (!exiting && read_message(body)) {
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
      send({{"jsonrpc", "2.0"},
            {"id", nullptr},
            {"error", {{"code", -32700}, {"message", "no JSON message"}}}});
      continue;
    }
    const json result = handle(message, shut_down, exiting);
    if (!message.contains("id") || message.contains("result") || message.contains("error")) continue;
    const std::string method = message.value("method", "");
    static const char* const known[] = {"initialize",
                                        "shutdown",
                                        "textDocument/definition",
                                        "textDocument/references",
                                        "textDocument/hover",
                                        "textDocument/documentSymbol",
                                        "textDocument/codeAction"};
    bool answered = false;
    for (const char* k : known) answered = answered || method == k;
    if (answered)
      send({{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}});
    else
      send({{"jsonrpc", "2.0"},
            {"id", message["id"]},
            {"error", {{"code", -32601}, {"message", "tessel-lsp does not answer " + method}}}});
  }
  return shut_down ? 0 : 1;
}
