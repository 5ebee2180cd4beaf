// The debugger's core: its stops against the lines a plain run executes, and
// its view against the interpreter's state.
#include "debugger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_loader.h"
#include "support/traced_run.h"
#include "tokenizer.h"

namespace {

using tessel_debug::Debugger;
using tessel_debug::Mode;
using tessel_debug::Stop;

// The nested program takes a different path on each pass of i. With i = 1 the lines run 10, 20,
// 100, 200, 210, 220, 110, 30, two GOSUBs deep; with i = 2 they run 20, 100, 110, 30, 40, so a
// breakpoint at 200 or 210 is met once. The j loop makes one pass, since 1 + 2 is past its limit
// of 1.
constexpr const char* nested =
    "10 for i = 1 to 2\n"
    "20 gosub 100\n"
    "30 next i\n"
    "40 end\n"
    "100 if i = 1 then gosub 200 else print \"b\"\n"
    "110 return\n"
    "200 for j = 1 to 1 step 2\n"
    "210 next j\n"
    "220 return\n";

// The line each step lands on, from the entry to the end.
std::vector<int> stepped_lines(Debugger& d) {
  std::vector<int> lines;
  while (!d.over()) {
    // Read before the step, so the entry line is counted and a line that fails or ends the program
    // is still in the list.
    lines.push_back(d.next_line());
    d.begin(Mode::step);
    d.resume();
  }
  return lines;
}

// The line number of the text at each offset a plain run started a line at.
std::vector<int> traced_lines(const std::string& text, std::size_t bound) {
  const TracedRun run = traced_run(text, bound);
  std::vector<int> lines;
  // Each start is the offset of a line's number, and atoi stops at the first character that is not
  // a digit.
  for (const std::size_t at : run.starts) lines.push_back(std::atoi(text.c_str() + at));
  return lines;
}

TEST(Debugger, EachStepIsTheLineAPlainRunExecutesNext) {
  std::vector<std::string> texts = {nested, "10 print 1\n20 print 1 +\n30 end\n", "10 a = 1\n20 a = a + 1\n"};
  for (const auto& entry : std::filesystem::directory_iterator(TESSEL_EXAMPLES)) {
    if (entry.path().extension() != ".bas") continue;
    // Binary mode hands the loader the file's bytes with no line-end translation.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const tessel_tools::LoadedProgram loaded = tessel_tools::load_program_text(bytes.str());
    ASSERT_TRUE(loaded.ok) << entry.path();
    texts.push_back(loaded.text);
  }
  for (const std::string& text : texts) {
    const std::vector<int> traced = traced_lines(text, 100000);
    Debugger d;
    d.start(text);
    EXPECT_EQ(stepped_lines(d), traced) << text;
  }
}

struct Case {
  const char* name;
  std::vector<int> breakpoints;
  std::vector<Mode> modes;
  // For Stop::ended the line only documents where the run finished; the test does not compare it.
  std::vector<std::pair<int, Stop>> stops;  // after each mode: the line and why
};

TEST(Debugger, BreakpointsAndStepModes) {
  const std::vector<Case> cases = {
      {"continue to each breakpoint",
       {200, 30},
       {Mode::run, Mode::run, Mode::run, Mode::run},
       {{200, Stop::breakpoint}, {30, Stop::breakpoint}, {30, Stop::breakpoint}, {40, Stop::ended}}},
      {"over a GOSUB, which runs whole",
       {},
       {Mode::step, Mode::over, Mode::over, Mode::over},
       {{20, Stop::step}, {30, Stop::step}, {20, Stop::step}, {30, Stop::step}}},
      {"over stops at a breakpoint inside",
       {210},
       {Mode::step, Mode::over, Mode::over},
       {{20, Stop::step}, {210, Stop::breakpoint}, {220, Stop::step}}},
      {"out to the line after each GOSUB",
       {200},
       {Mode::run, Mode::out, Mode::out, Mode::out},
       {{200, Stop::breakpoint}, {110, Stop::step}, {30, Stop::step}, {40, Stop::ended}}},
      {"in a GOSUB step goes into the next",
       {},
       {Mode::step, Mode::step, Mode::step, Mode::step},
       {{20, Stop::step}, {100, Stop::step}, {200, Stop::step}, {210, Stop::step}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Debugger d;
    d.start(nested);
    d.set_breakpoints({c.breakpoints.begin(), c.breakpoints.end()});
    // The loop below indexes stops by the position in modes, so a shorter table would be read past
    // its end.
    ASSERT_EQ(c.modes.size(), c.stops.size());
    for (std::size_t i = 0; i < c.modes.size(); ++i) {
      d.begin(c.modes[i]);
      const Stop why = d.resume();
      EXPECT_EQ(why, c.stops[i].second) << i;
      if (why != Stop::ended) {
        EXPECT_EQ(d.next_line(), c.stops[i].first) << i;
      }
    }
  }
}

TEST(Debugger, TheViewIsTheInterpretersState) {
  Debugger d;
  d.start(nested);
  d.set_breakpoints({210});
  d.begin(Mode::run);
  ASSERT_EQ(d.resume(), Stop::breakpoint);
  const tessel_debug::State s = d.state();
  EXPECT_EQ(s.line, 210);
  // Variables are indexed by letter, so i is entry 8 and j is entry 9.
  EXPECT_EQ(s.numbers[static_cast<std::size_t>('i' - 'a')], 1);
  EXPECT_EQ(s.numbers[static_cast<std::size_t>('j' - 'a')], 1);
  ASSERT_EQ(s.gosubs.size(), 2U);
  EXPECT_EQ(s.gosubs[0].call_line, 20);
  EXPECT_EQ(s.gosubs[0].return_line, 30);
  EXPECT_EQ(s.gosubs[1].call_line, 100);
  EXPECT_EQ(s.gosubs[1].return_line, 110);
  ASSERT_EQ(s.loops.size(), 2U);
  EXPECT_EQ(s.loops[0].variable, 'i' - 'a');
  EXPECT_EQ(s.loops[0].limit, 2);
  EXPECT_EQ(s.loops[0].line, 20);
  EXPECT_EQ(s.loops[1].variable, 'j' - 'a');
  EXPECT_EQ(s.loops[1].limit, 1);
  EXPECT_EQ(s.loops[1].step, 2);
  EXPECT_EQ(s.loops[1].line, 210);
  EXPECT_EQ(s.outcome, Stop::breakpoint);
}

TEST(Debugger, FailureLineLimitPauseAndPlacement) {
  Debugger failing;
  failing.start("10 a = 5\n20 print 1 +\n30 end\n");
  failing.begin(Mode::run);
  EXPECT_EQ(failing.resume(), Stop::failed);
  EXPECT_TRUE(failing.over());
  EXPECT_EQ(failing.state().error, TESSEL_UNEXPECTED_TOKEN);
  EXPECT_EQ(failing.state().line, 20);
  // The variables set before the failure can still be read after it.
  EXPECT_EQ(failing.state().numbers[0], 5);

  Debugger bad_jump;
  bad_jump.start("10 goto 99\n");
  // The missing jump target is found by start itself, so the run is over before any begin or
  // resume.
  EXPECT_TRUE(bad_jump.over());
  EXPECT_EQ(bad_jump.outcome(), Stop::failed);

  Debugger looping;
  looping.start("10 goto 10\n", 50);
  looping.begin(Mode::run);
  // Stop::none means the 20 lines allowed to this call are used up while the program can still go
  // on.
  EXPECT_EQ(looping.resume(20), Stop::none);
  looping.pause();
  EXPECT_EQ(looping.resume(), Stop::pause);
  // The pause takes effect before another line runs, so the count stays at 20.
  EXPECT_EQ(looping.state().lines_run, 20);
  looping.begin(Mode::run);
  EXPECT_EQ(looping.resume(), Stop::line_limit);
  // The limit given to start counts lines over the whole run: 20 before the pause and 30 after it.
  EXPECT_EQ(looping.state().lines_run, 50);

  Debugger placed;
  placed.start(nested);
  EXPECT_EQ(placed.place(1).line, 10);
  EXPECT_EQ(placed.place(5).line, 100);
  EXPECT_EQ(placed.place(9).row, 9);
  // The nested program has nine rows, so row 10 has no line to hold a breakpoint.
  EXPECT_FALSE(placed.place(10).verified);
  EXPECT_EQ(placed.row_of(200), 7);
  EXPECT_EQ(placed.row_of(300), 0);
  // A line feed in a literal starts no line: its row is line 10's.
  placed.start("10 print \"a\nb\"\n20 end\n");
  // Row 2 is the tail of the literal, so the breakpoint moves down to the next row that starts a
  // line, row 3.
  EXPECT_EQ(placed.place(2).line, 20);
  EXPECT_EQ(placed.place(2).row, 3);
}

}  // namespace
