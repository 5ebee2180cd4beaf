// The check's fix-its: each mends the diagnostic that carries it and changes
// nothing else the check finds; "did you mean" names the nearest keyword;
// and tessel-run --fixits writes them as gcc does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_check.h"
#include "program_loader.h"
#include "support/held_programs.h"

namespace {

using tessel_tools::Diagnostic;
using tessel_tools::FixIt;

std::string applied(std::string text, const FixIt& f) { return text.replace(f.offset, f.length, f.text); }

// Where an offset of the text before the edit stands after it; a spot
// inside the replaced bytes has no place after it.
bool shifted(std::size_t& offset, const FixIt& f) {
  if (offset >= f.offset + f.length && !(f.length == 0 && offset == f.offset)) {
    offset = offset + f.text.size() - f.length;
    return true;
  }
  return offset < f.offset || (f.length == 0 && offset == f.offset);
}

std::string shown(const Diagnostic& d) {
  std::string s = std::to_string(d.offset) + " " + d.message + " [" + d.name + "]";
  for (const tessel_tools::RelatedSpot& r : d.related)
    s += " note " + std::to_string(r.offset) + " " + r.message;
  for (const FixIt& f : d.fixes)
    s += " fix " + std::to_string(f.offset) + "+" + std::to_string(f.length) + "=" + f.text;
  return s + (d.unreached ? " unreached" : "") + " code " + std::to_string(d.code) + " line " +
         std::to_string(d.line);
}

// What the check finds in text after fix, read from what it found before:
// the same diagnostics but the one the fix mends, their spots shifted.
std::vector<std::string> expected_after(const std::vector<Diagnostic>& before, std::size_t mended,
                                        const FixIt& fix) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i == mended) continue;
    Diagnostic d = before[i];
    bool placed = shifted(d.offset, fix);
    for (tessel_tools::RelatedSpot& r : d.related) placed = shifted(r.offset, fix) && placed;
    for (FixIt& f : d.fixes) placed = shifted(f.offset, fix) && placed;
    EXPECT_TRUE(placed) << "a diagnostic inside the edit: " << shown(d);
    out.push_back(shown(d));
  }
  return out;
}

std::vector<std::string> shown_all(const std::vector<Diagnostic>& found) {
  std::vector<std::string> out;
  for (const Diagnostic& d : found) out.push_back(shown(d));
  return out;
}

// Applies each fix-it of the text's diagnostics alone and checks that the
// diagnostic is gone and nothing else changed: every diagnostic after the
// fix stood before it (its spots shifted by the edit). With consequences,
// a diagnostic the fault brought about may go with it (a misspelt NEXT
// leaves its FOR unpaired); without, all the others stand. The fixes
// applied.
int expect_every_fix_mends(const std::string& text, const std::string& what, bool consequences) {
  const std::vector<Diagnostic> before = tessel_tools::check_program(text);
  int applied_fixes = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].fixes.empty()) continue;
    EXPECT_EQ(before[i].fixes.size(), 1U) << what << ": " << shown(before[i]);
    const FixIt& fix = before[i].fixes[0];
    ++applied_fixes;
    const std::string after_text = applied(text, fix);
    const std::vector<std::string> after = shown_all(tessel_tools::check_program(after_text));
    const std::vector<std::string> expected = expected_after(before, i, fix);
    const std::string context = what + ": the fix of " + shown(before[i]) + " gives\n" + after_text;
    if (!consequences) {
      EXPECT_EQ(after, expected) << context;
      continue;
    }
    // The same order, some left out.
    std::size_t j = 0;
    for (const std::string& d : after) {
      while (j < expected.size() && expected[j] != d) ++j;
      EXPECT_LT(j, expected.size()) << context << "\nnew or changed: " << d;
      if (j < expected.size()) ++j;
    }
  }
  return applied_fixes;
}

// ---- Each kind of fix-it, in hand-written programs ------------------------------------------

struct FixCase {
  const char* name;
  std::string program;
  std::vector<FixIt> fixes;   // of every diagnostic that has one, in the text's order
  bool consequences = false;  // whether the fault brings about other diagnostics
};

std::vector<FixIt> fixes_of(const std::string& program) {
  std::vector<FixIt> out;
  for (const Diagnostic& d : tessel_tools::check_program(program))
    out.insert(out.end(), d.fixes.begin(), d.fixes.end());
  return out;
}

}  // namespace

namespace tessel_tools {
bool operator==(const FixIt& a, const FixIt& b) {
  return a.offset == b.offset && a.length == b.length && a.text == b.text;
}
void PrintTo(const FixIt& f, std::ostream* os) {
  *os << f.offset << "+" << f.length << "=\"" << f.text << "\"";
}
}  // namespace tessel_tools

namespace {

class EachFix : public testing::TestWithParam<FixCase> {};

TEST_P(EachFix, MendsItsDiagnosticAndNothingElse) {
  const FixCase& c = GetParam();
  EXPECT_EQ(fixes_of(c.program), c.fixes);
  EXPECT_EQ(expect_every_fix_mends(c.program, c.name, c.consequences), static_cast<int>(c.fixes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EachFix,
    testing::Values(
        FixCase{"upper_case_variable", "10 print A\n20 a = 1\n", {{9, 1, "a"}}},
        FixCase{"upper_case_string_variable", "10 a$ = B$ + \"x\"\n", {{8, 2, "b$"}}},
        // In a line that jumps, and with a warning standing elsewhere.
        FixCase{"upper_case_in_a_jumping_line",
                "10 for i = 1 to 3\n20 print I\n30 next i\n40 goto 60\n50 print \"never\"\n60 end\n",
                {{27, 1, "i"}}},
        // Lower case does not mend a word: "AB" would read as a and b.
        FixCase{"upper_case_word", "10 print AB\n", {}},
        FixCase{"then_number", "10 if 1 then 30\n20 print 2\n30 end\n", {{13, 0, "goto "}}},
        FixCase{"then_number_unspaced", "10 if 1 then30\n20 print 2\n30 end\n", {{12, 0, " goto "}}},
        FixCase{"then_number_in_else", "10 if 1 then print 1 else 30\n20 print 2\n30 end\n", {}},
        FixCase{"misspelt_statement", "10 prnt 1\n20 end\n", {{3, 4, "print"}}},
        FixCase{"misspelt_then", "10 if 1 hen goto 30\n20 print 2\n30 end\n", {{8, 3, "then"}}},
        FixCase{"misspelt_step", "10 for i = 1 to 9 setp 2\n20 next i\n", {{18, 4, "step"}}},
        FixCase{"misspelt_in_both_branches",
                "10 if 1 then gosu 30 else gosu 40\n20 gosub 30\n21 gosub 40\n22 end\n30 return\n40 return\n",
                {{13, 4, "gosub"}, {26, 4, "gosub"}}},
        // The misspelt NEXT leaves the FOR unpaired.
        FixCase{"misspelt_next", "10 for i = 1 to 2\n20 nxet i\n", {{21, 4, "next"}}, true},
        // Another BASIC's word has advice, but no keyword to put there.
        FixCase{"other_basic", "10 input a\n", {}},
        FixCase{"print_plus", "10 print \"a\" + \"b\"\n", {{13, 1, ";"}}},
        FixCase{"print_plus_at_the_end", "10 print \"a\" +\n20 end\n", {{13, 1, ";"}}},
        FixCase{"print_plus_of_numbers_is_sum", "10 print 1 + 2\n", {}},
        // "printer": the advice is about the word too, not one edit.
        FixCase{"print_plus_in_a_word", "10 printer \"a\" + \"b\"\n", {}},
        FixCase{"several_kinds",
                "10 print \"a\" + \"b\"\n20 if 1 then 50\n30 print Z\n40 prnt 1\n50 end\n",
                {{13, 1, ";"}, {32, 0, "goto "}, {44, 1, "z"}, {49, 4, "print"}}}),
    [](const testing::TestParamInfo<FixCase>& p) { return p.param.name; });

// ---- "Did you mean" -----------------------------------------------------------------------

// The nearest keyword, then the order of the token codes; a swap of two
// neighbours is one edit.
TEST(DidYouMean, NamesTheNearestKeyword) {
  struct Case {
    const char* word;
    const char* meant;  // "" for no hint
  };
  const Case cases[] = {
      {"gosu", "gosub"},
      {"got", "goto"},
      {"hen", "then"},
      {"nxet", "next"},
      {"prnt", "print"},
      {"retrun", "return"},
      {"gsoub", "gosub"},
      {"ned", "end"},
      {"rmeturn", "return"},
      // As near NEXT as LET: LET comes first in the table.
      {"lext", "let"},
      // Three edits from every keyword.
      {"xyzzy", ""},
      // Too short to guess at.
      {"ab", ""},
  };
  for (const Case& c : cases) {
    const std::string program = std::string("10 ") + c.word + " 1\n";
    const std::vector<Diagnostic> found = tessel_tools::check_program(program);
    ASSERT_FALSE(found.empty()) << c.word;
    const std::string& message = found[0].message;
    const std::size_t hint = message.find("did you mean ");
    if (*c.meant == '\0') {
      EXPECT_EQ(hint, std::string::npos) << c.word << ": " << message;
      EXPECT_TRUE(found[0].fixes.empty()) << c.word;
      continue;
    }
    std::string upper = c.meant;
    for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
    EXPECT_NE(message.find("did you mean " + upper + "?"), std::string::npos) << c.word << ": " << message;
    EXPECT_EQ(found[0].fixes, (std::vector<FixIt>{{3, std::string(c.word).size(), c.meant}})) << c.word;
  }
}

// ---- The shipped programs, with a fault put in -----------------------------------------------

// Which bytes of a program are read as code: not inside a literal, not in a
// comment.
std::vector<bool> code_bytes(const std::string& text) {
  std::vector<bool> code(text.size(), false);
  bool literal = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      literal = !literal;
      continue;
    }
    if (!literal && text.compare(i, 3, "rem") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    code[i] = !literal;
  }
  return code;
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_alnum(char c) { return is_lower(c) || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

struct Mutant {
  std::string text;
  const char* kind;
};

// Each fault of a kind the check mends, put once into a program: a
// variable in upper case, a "+" for a ";" after a literal in PRINT, "then
// goto N" written "then N", and a keyword's last two letters swapped.
std::vector<Mutant> mutants_of(const std::string& text) {
  std::vector<Mutant> out;
  const std::vector<bool> code = code_bytes(text);
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!code[i]) continue;
    const char before = i > 0 ? text[i - 1] : '\0';
    if (is_lower(text[i]) && !is_alnum(before) && !is_lower(at(i + 1))) {
      std::string m = text;
      m[i] = static_cast<char>(m[i] - 'a' + 'A');
      out.push_back({m, "upper-case variable"});
    }
    if (text[i] == ';' && before == '"') out.push_back({std::string(text).replace(i, 1, "+"), "print plus"});
    if (text.compare(i, 10, "then goto ") == 0 && at(i + 10) >= '0' && at(i + 10) <= '9')
      out.push_back({std::string(text).erase(i + 5, 5), "then number"});
    for (const char* keyword : {"print", "goto", "gosub", "next", "return", "then", "step"}) {
      const std::size_t n = std::string(keyword).size();
      if (text.compare(i, n, keyword) != 0 || is_alnum(before) || is_lower(at(i + n))) continue;
      std::string m = text;
      std::swap(m[i + n - 2], m[i + n - 1]);
      out.push_back({m, "swapped letters"});
    }
  }
  return out;
}

TEST(FixIts, MendTheShippedProgramsWithAFaultPutIn) {
  int programs = 0;
  std::map<std::string, int> fixed;
  for (const HeldProgram& p : shipped_programs()) {
    ASSERT_TRUE(p.loaded.ok) << p.path;
    ++programs;
    const std::string& text = p.loaded.text;
    const std::vector<std::string> original = shown_all(tessel_tools::check_program(text));
    for (const Mutant& m : mutants_of(text)) {
      const std::string what = p.path.filename().string() + " (" + m.kind + ")";
      // The fault put in is the one fix the check offers, which gives the
      // program back as it was, and so all the check found in it. (The
      // fault may bring about other diagnostics, and hide some: a line
      // the pre-pass refuses holds no jump.)
      const std::vector<Diagnostic> found = tessel_tools::check_program(m.text);
      std::vector<FixIt> fixes;
      for (const Diagnostic& d : found) fixes.insert(fixes.end(), d.fixes.begin(), d.fixes.end());
      ASSERT_EQ(fixes.size(), 1U) << what << ":\n" << m.text;
      const std::string mended = applied(m.text, fixes[0]);
      EXPECT_EQ(mended, text) << what;
      EXPECT_EQ(shown_all(tessel_tools::check_program(mended)), original) << what;
      ++fixed[m.kind];
    }
  }
  EXPECT_GT(programs, 10);
  for (const char* kind : {"upper-case variable", "print plus", "then number", "swapped letters"})
    EXPECT_GT(fixed[kind], 5) << kind;
}

// ---- The gcc form ------------------------------------------------------------------------------

TEST(FixIts, WrittenAsGccWritesThem) {
  // Before the "+", a literal of two bytes a character and a tab: the
  // columns count bytes.
  const std::string text = "10 print 1\n20 print \"\xc3\xa9\t\" + \"b\"\n";
  const std::vector<Diagnostic> found = tessel_tools::check_program(text);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(tessel_tools::spot_of(text, found[0].offset).column, 15);
  EXPECT_EQ(tessel_tools::format_fixits("a\"b\\c\xff\t\n.bas", text, found[0]),
            "fix-it:\"a\\\"b\\\\c\\377\\t\\n.bas\":{2:16-2:17}:\";\"\n");
  // An insertion is an empty span.
  const std::string jump = "10 if 1 then 20\n20 end\n";
  EXPECT_EQ(tessel_tools::format_fixits("p.bas", jump, tessel_tools::check_program(jump)[0]),
            "fix-it:\"p.bas\":{1:14-1:14}:\"goto \"\n");
  // None for a diagnostic without one.
  const std::string plain = "10 print 1 +\n";
  EXPECT_EQ(tessel_tools::format_fixits("p.bas", plain, tessel_tools::check_program(plain)[0]), "");
}

}  // namespace
