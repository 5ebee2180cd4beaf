// Random programs for the tests that hold two readings of a program to each
// other: the check and a run, a run and its one-line report, a program and
// its renumbered copy.
//
// The lines are often almost right: statements of the language with a piece
// cut off the end or a word put in, jump targets that mostly exist. And they
// hold the forms where two readings are easy to part: computed GOTOs, line 0,
// GOSUB and RETURN, empty rows, IF and ELSE with jumps, NEXT before ELSE,
// several faults in one statement, a GOSUB of its own line, nesting past the
// bound, a literal longer than a string may be.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "tokenizer.h"

struct ProgramShape {
  // Faults the pre-pass meets before any line runs, most of whose spots are
  // not where the line a run names stands: rows with a second number in
  // front of their own (0, the row before's) or a blank, and a lone quote, a
  // number too long or a capital put into a statement. Off, most programs get
  // past the pre-pass and run.
  bool prepass_faults = false;
};

class ProgramMaker {
 public:
  explicit ProgramMaker(unsigned seed, ProgramShape shape = {}) : random_(seed), shape_(shape) {}

  std::string make() {
    const int count = pick(1, 8);
    numbers_.clear();
    for (int i = 0; i < count; ++i) numbers_.push_back(i > 0 && chance(4) ? 0 : (i + 1) * 10);
    std::string program;
    for (int i = 0; i < count; ++i) {
      if (chance(3)) program += "\n";
      if (shape_.prepass_faults) {
        if (chance(3)) program += one_of({"0 ", " "});
        if (chance(3) && i > 0) program += std::to_string(i * 10) + " ";
      }
      own_ = numbers_[static_cast<std::size_t>(i)];
      program += std::to_string(own_) + " " + statement();
      if (i + 1 < count || !chance(10)) program += "\n";
    }
    return program;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  std::string one_of(const std::vector<std::string>& v) {
    return v[static_cast<std::size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }

  std::string number_expr(int depth) {
    switch (pick(0, depth > 2 ? 2 : 6)) {
      case 0: return one_of({"a", "b", "c", "d", "i"});
      case 1: return std::to_string(pick(0, 20));
      case 2: return "0x1f";
      case 3:
        return number_expr(depth + 1) + " " + one_of({"+", "-", "*", "/", "%", "&", "|", "^"}) + " " +
               number_expr(depth + 1);
      case 4:
        return chance(10) ? std::string(9, '(') + "1" + std::string(9, ')')
                          : "(" + number_expr(depth + 1) + ")";
      case 5: return "abs(" + number_expr(depth + 1) + ")";
      default: return "-" + number_expr(depth + 1);
    }
  }
  std::string string_expr(int depth) {
    switch (pick(0, depth > 2 ? 1 : 3)) {
      case 0: return chance(10) ? "\"a long literal of some forty-five characters.\"" : "\"s\"";
      case 1: return one_of({"a$", "b$"});
      case 2: return string_expr(depth + 1) + " + " + string_expr(depth + 1);
      default:
        return "right$(" + string_expr(depth + 1) + ", " + one_of({"0", "1", "-1", number_expr(depth + 1)}) +
               ")";
    }
  }
  std::string condition() {
    if (chance(30)) return string_expr(1) + " " + one_of({"<", ">", "="}) + " " + string_expr(1);
    return number_expr(1) + " " + one_of({"<", ">", "="}) + " " + number_expr(1);
  }
  std::string target() {
    if (chance(5)) return "99";
    return std::to_string(numbers_[static_cast<std::size_t>(pick(0, static_cast<int>(numbers_.size()) - 1))]);
  }

  // The forms two readings are easy to part on.
  std::string tricky() {
    switch (pick(0, 13)) {
      case 0: return "goto " + one_of({"a", "", "+" + target(), "0x14", "-5", "(10)"});
      case 1: return "if i = 1 then next i else print \"two\"";
      case 2:
        return one_of({"a$ = right$(\"abc\" 0)", "print right$(\"a\")", "for = 1 to 3",
                       "a$ = right$(\"abc\", 0) + 5", "print right$(\"s\", a)", "for 5 = 1 to 2"});
      case 3: return "gosub " + std::to_string(own_);
      case 4: return "if " + condition() + " then gosub " + std::to_string(own_);
      case 5: return "a = ((((((((((1))))))))))";
      case 6: return "if " + condition() + " then goto " + target() + " else gosub " + target();
      case 7: return "if " + condition() + " then return";
      case 8: return "if " + condition() + " then print 1 else return";
      case 9: return "if " + condition() + " then next " + one_of({"i", "j"}) + " else goto " + target();
      case 10: return "print right$(\"abc\", " + one_of({"0", "-1", "a", "1"}) + ")";
      case 11: return "a = (1 + abs(" + number_expr(1);
      case 12: return "end";
      default: return "if " + condition() + " then if " + condition() + " then return else gosub " + target();
    }
  }

  std::string well_formed(int depth) {
    if (depth == 0 && chance(20)) return tricky();
    switch (pick(0, depth > 1 ? 10 : 12)) {
      case 0: return "a = " + number_expr(0);
      case 1: return "let b = " + number_expr(0);
      case 2: return "a$ = " + string_expr(0);
      case 3: return "b$ = b$ + " + string_expr(0);
      case 4:
        return "print " + one_of({"", "\"x\"", "a; b", "a, \"y\"", "a$ + b$", "-a;", "(a)", "1 2",
                                  "\"x\" + 1", "1 < 2"});
      case 5:
        return "for " + one_of({"i", "j", ""}) + " = " + number_expr(1) + " to " + number_expr(1) +
               (chance(30) ? " step " + number_expr(1) : "");
      case 6: return "next " + one_of({"i", "j"});
      case 7: return "goto " + target();
      case 8: return "gosub " + target();
      case 9: return one_of({"return", "end", "rem note", "rem"});
      case 10: return "print " + string_expr(0);
      case 11: return "if " + condition() + one_of({" then ", " ", " then "}) + well_formed(depth + 1);
      default:
        return "if " + condition() + " then " + well_formed(depth + 1) + " else " + well_formed(depth + 1);
    }
  }

  std::string statement() {
    std::string s = well_formed(0);
    if (chance(25) && !s.empty()) {
      // Cut at a blank: a line that ends in an operator or a bare keyword.
      const std::size_t blank =
          s.rfind(' ', static_cast<std::size_t>(pick(0, static_cast<int>(s.size()) - 1)));
      if (blank != std::string::npos) s = s.substr(0, blank);
    }
    if (chance(15)) {
      const std::string extra =
          shape_.prepass_faults && chance(10) ? one_of({"\"", "123456", "X"}) : one_of(inserted_words());
      const std::size_t blank = s.find(' ', static_cast<std::size_t>(pick(0, static_cast<int>(s.size()))));
      if (blank == std::string::npos)
        s += " " + extra;
      else
        s.insert(blank, " " + extra);
    }
    return s;
  }

  // Every word and sign of the language (a new keyword is put in too), and
  // tokens whose text varies.
  static const std::vector<std::string>& inserted_words() {
    static const std::vector<std::string> words = [] {
      std::vector<std::string> w{"\"q\"", "a", "7", "rem x", "a$"};
      for (int t = 0; t < TOKENIZER_TOKEN_COUNT; ++t)
        if (const char* s = tokenizer_spelling(t); s != nullptr && t != TOKENIZER_CR) w.emplace_back(s);
      return w;
    }();
    return words;
  }

  std::mt19937 random_;
  ProgramShape shape_;
  std::vector<int> numbers_;  // the numbers of the program's lines, some of them 0
  int own_ = 0;               // the number of the line being made
};
