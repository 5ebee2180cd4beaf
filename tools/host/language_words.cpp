// Writes the language's words and signs, from the tokenizer's spelling
// table, in the forms the build needs beside the C++: an ES module for the
// page's highlighter, and libFuzzer dictionary entries.
//
//   tessel-words --js OUT        export const KEYWORDS, SIGNS
//   tessel-words --fuzz-dict OUT one quoted entry a line
#include <cstdio>
#include <cstring>
#include <string>

#include "atomic_write.h"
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

std::string javascript() {
  std::string keywords;
  std::string signs;
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t) {
    const char* s = tokenizer_spelling(t);
    if (s == nullptr || t == TOKENIZER_CR) continue;
    std::string& list = tokenizer_is_keyword(t) ? keywords : signs;
    list += (list.empty() ? "" : ", ") + quoted(s);
  }
  return "// Written by the build from the tokenizer's spelling table.\n"
         "export const KEYWORDS = [" +
         keywords + "];\nexport const SIGNS = [" + signs + "];\n";
}

std::string fuzz_dictionary() {
  std::string d = "# Written by the build from the tokenizer's spelling table.\n";
  for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t)
    if (const char* s = tokenizer_spelling(t)) d += quoted(s) + "\n";
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "--js") != 0 && std::strcmp(argv[1], "--fuzz-dict") != 0)) {
    std::fputs("usage: tessel-words --js|--fuzz-dict OUT\n", stderr);
    return 2;
  }
  const std::string text = std::strcmp(argv[1], "--js") == 0 ? javascript() : fuzz_dictionary();
  const std::string failed = tessel_tools::write_file_whole(argv[2], text);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[2], failed.c_str());
    return 1;
  }
  return 0;
}
