// Writes the language's words and signs, from the tokenizer's keyword table
// and spellings, in the forms the build needs beside the C++:
//
//   --js OUT        an ES module for the page's highlighter: KEYWORDS, SIGNS
//   --json OUT      each keyword's kind, the statement it belongs to and its
//                   form, for tools/reference_hints.py (which holds the
//                   reference's tables to it)
//   --fuzz-dict OUT libFuzzer dictionary entries, one a line
//   --vim OUT       a Vim syntax file
//   --textmate OUT  a TextMate grammar
//
// Several pairs may be given at once; each file is written whole or not at all.
#include <cstdio>
#include <cstring>
#include <string>

#include "atomic_write.h"
#include "exit_status.h"
#include "tokenizer.h"

namespace {

// A spelling as a quoted string both JavaScript and libFuzzer read: only the
// line feed and the backslash and quote need escaping here.
std::string quoted(const char* s) {
  std::string q = "\"";
  for (; *s != '\0'; ++s) {
    if (*s == '\n')
      q += "\\x0a";
    else if (*s == '"' || *s == '\\')
      q += std::string("\\") + *s;
    else
      q += *s;
  }
  return q + "\"";
}

// A JSON string: the quote, the backslash and every control character escaped.
std::string json_string(const std::string& s) {
  std::string q = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      q += escape;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

const char* kind_name(tokenizer_word kind) {
  switch (kind) {
    case tokenizer_word::statement: return "statement";
    case tokenizer_word::function: return "function";
    case tokenizer_word::part: return "part";
  }
  return "?";
}

// The functions' names, or the other keywords but REM (whose comment the
// grammars match apart), as alternatives of one regular expression joined by
// bar, "$" escaped (the one sign a keyword holds).
std::string alternatives(bool functions, const std::string& bar) {
  std::string list;
  for (const tokenizer_keyword& k : tokenizer_keywords) {
    if ((k.kind == tokenizer_word::function) != functions || k.token == TOKENIZER_REM) continue;
    if (!list.empty()) list += bar;
    for (const char* c = k.spelling; *c != '\0'; ++c)
      list += *c == '$' ? std::string("\\$") : std::string(1, *c);
  }
  return list;
}

constexpr const char* written = "Written by the build from the interpreter's keyword table; do not edit.";

std::string javascript() {
  std::string keywords;
  std::string signs;
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t) {
    const char* s = tokenizer_spelling(t);
    if (s == nullptr || t == TOKENIZER_CR) continue;
    std::string& list = tokenizer_is_keyword(t) ? keywords : signs;
    list += (list.empty() ? "" : ", ") + quoted(s);
  }
  return std::string("// ") + written + "\nexport const KEYWORDS = [" + keywords +
         "];\nexport const SIGNS = [" + signs + "];\n";
}

std::string keyword_json() {
  std::string j = "{";
  for (const tokenizer_keyword& k : tokenizer_keywords) {
    if (j.size() > 1) j += ",";
    j += "\n  " + json_string(k.spelling) + ": {\"kind\": " + json_string(kind_name(k.kind)) +
         ", \"owner\": " + json_string(tokenizer_spelling(k.owner)) +
         ", \"form\": " + (k.form != nullptr ? json_string(k.form) : "null") + "}";
  }
  return j + "\n}\n";
}

std::string fuzz_dictionary() {
  std::string d = std::string("# ") + written + "\n";
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t)
    if (const char* s = tokenizer_spelling(t)) d += quoted(s) + "\n";
  return d;
}

// Both grammars read a word as the interpreter does: at each place the
// keyword that begins there (none is a prefix of another), else a variable
// of one letter, with no word boundaries. A comment then begins wherever a
// word the interpreter reads as REM does: "remark", the "rem" of "arem"
// (the variable a, then REM), but not the "rem" inside "forem" (FOR, e, m).
std::string vim_syntax() {
  // Where several items match at one place, Vim takes the one defined last:
  // a keyword over a variable, the line number over a number.
  return std::string("\" Vim syntax file for tessel BASIC, the language of the tessel firmware.\n\" ") +
         written +
         "\n"
         "\" make install puts it in share/tessel/editors/vim/syntax/: add that vim/ folder\n"
         "\" to 'runtimepath', or copy it into ~/.vim/ (or ~/.config/nvim/).\n"
         "if exists(\"b:current_syntax\")\n"
         "  finish\n"
         "endif\n"
         "\n"
         "syntax case ignore\n"
         "syntax match tesselVariable \"\\l\\$\\=\"\n"
         "syntax match tesselKeyword \"\\%(" +
         alternatives(false, "\\|") +
         "\\)\"\n"
         "syntax match tesselFunction \"\\%(" +
         alternatives(true, "\\|") +
         "\\)\"\n"
         "syntax match tesselComment \"" +
         tokenizer_spelling(TOKENIZER_REM) +
         ".*$\"\n"
         "syntax region tesselString start=+\"+ end=+\"+\n"
         "syntax match tesselNumber \"\\d\\+\"\n"
         "syntax match tesselNumber \"0x\\x\\{1,4}\"\n"
         "syntax match tesselLineNumber \"^\\s*\\d\\+\"\n"
         "syntax case match\n"
         "\n"
         "highlight default link tesselKeyword Keyword\n"
         "highlight default link tesselFunction Function\n"
         "highlight default link tesselComment Comment\n"
         "highlight default link tesselString String\n"
         "highlight default link tesselNumber Number\n"
         "highlight default link tesselLineNumber LineNr\n"
         "\n"
         "let b:current_syntax = \"tesselbasic\"\n";
}

std::string textmate_grammar() {
  // TextMate takes the pattern whose match begins first, and of those that
  // begin at one place the first listed: a hexadecimal number over a decimal.
  std::string operators;
  std::string separators;
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t) {
    const char* s = tokenizer_spelling(t);
    if (s == nullptr || tokenizer_is_keyword(t) || t == TOKENIZER_CR) continue;
    const bool separator = t == TOKENIZER_COMMA || t == TOKENIZER_SEMICOLON || t == TOKENIZER_LEFTPAREN ||
                           t == TOKENIZER_RIGHTPAREN;
    std::string& set = separator ? separators : operators;
    if (std::strchr("-^\\]", s[0]) != nullptr) set += '\\';
    set += s;
  }
  const auto match = [](const char* name, const std::string& pattern, bool last = false) {
    return "    { \"name\": \"" + std::string(name) + ".tessel-basic\", \"match\": " + json_string(pattern) +
           (last ? " }\n" : " },\n");
  };
  return std::string(
             "{\n  \"$comment\": \"A TextMate grammar for tessel BASIC (VS Code, Sublime Text and the "
             "editors "
             "that read TextMate grammars). ") +
         written +
         "\",\n"
         "  \"name\": \"tessel BASIC\",\n"
         "  \"scopeName\": \"source.tessel-basic\",\n"
         "  \"fileTypes\": [\"bas\"],\n"
         "  \"patterns\": [\n" +
         match("constant.numeric.line-number", "^\\s*\\d+") +
         match("comment.line.rem", std::string("(?i)") + tokenizer_spelling(TOKENIZER_REM) + ".*$") +
         "    { \"name\": \"string.quoted.double.tessel-basic\", \"begin\": \"\\\"\", \"end\": \"\\\"\" "
         "},\n" +
         match("keyword.control", "(?i)(?:" + alternatives(false, "|") + ")") +
         match("support.function", "(?i)(?:" + alternatives(true, "|") + ")") +
         match("variable.other", "[a-z]\\$?") + match("constant.numeric.hex", "(?i)0x[0-9a-f]{1,4}") +
         match("constant.numeric.decimal", "\\d+") + match("keyword.operator", "[" + operators + "]") +
         match("punctuation.separator", "[" + separators + "]", true) +
         "  ]\n"
         "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* flag;
    std::string (*make)();
  } outputs[] = {{"--js", javascript},
                 {"--json", keyword_json},
                 {"--fuzz-dict", fuzz_dictionary},
                 {"--vim", vim_syntax},
                 {"--textmate", textmate_grammar}};
  constexpr const char* usage = "usage: tessel-words {--js|--json|--fuzz-dict|--vim|--textmate OUT}...\n";
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  // Each flag takes the next word as its file; a word that looks like an
  // option is a mistake, never a file to write.
  bool usable = argc >= 3 && argc % 2 == 1;
  for (int i = 1; usable && i < argc; i += 2) {
    usable = argv[i + 1][0] != '-';
    bool known = false;
    for (const auto& o : outputs) known = known || std::strcmp(argv[i], o.flag) == 0;
    usable = usable && known;
  }
  if (!usable) {
    std::fputs(usage, stderr);
    return tessel_tools::EXIT_USAGE;
  }
  int status = 0;
  for (int i = 1; i < argc; i += 2) {
    for (const auto& o : outputs) {
      if (std::strcmp(argv[i], o.flag) != 0) continue;
      const std::string failed = tessel_tools::write_file_whole(argv[i + 1], o.make());
      if (!failed.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[i + 1], failed.c_str());
        status = tessel_tools::EXIT_UNWRITABLE;
      }
    }
  }
  return status;
}
