// A run must not depend on the runs before it in the same process: the board
// runs one program from reset, but the page, the tools and the tests run many
// in one module. Each program here is run after others and compared, byte for
// byte, with a run of it in a forked child, which has seen no text since the
// process began (the fork is made before any run).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/escape.h"
#include "support/program_maker.h"
#include "support/serial_capture.h"
#include "tessel.h"
#include "tokenizer.h"

namespace {

constexpr int line_budget = 2000;

// Appends a field with its length, so that any bytes may stand in it.
void put(std::string& record, std::string_view field) {
  record += std::to_string(field.size());
  record += ':';
  record += field;
  record += ' ';
}

void put(std::string& record, long value) { put(record, std::to_string(value)); }

long offset_in(const char* text, const char* at) { return at == nullptr ? -1 : at - text; }

// Everything a run shows from outside: its output, its code and line, where
// it failed, how far it got, what it holds at the end, and the pre-pass's
// table of jump targets.
std::string run_record(std::string_view program) {
  serial_capture::clear();
  // Exactly the text and its NUL, so that a read past the end is caught.
  auto text = std::make_unique<char[]>(program.size() + 1);
  std::memcpy(text.get(), program.data(), program.size());
  text[program.size()] = '\0';
  tessel_init(text.get(), 0);
  std::string record;
  int count = 0;
  const linenum_buffer* table = tokenizer_linenum_table(&count);
  put(record, count);
  for (int i = 0; i < count; ++i) {
    put(record, table[i].line_nr);
    put(record, offset_in(text.get(), table[i].lineptr));
  }
  put(record, tokenizer_linenum());
  int lines = 0;
  if (tessel_failed() == 0) {
    do {
      tessel_run();
      ++lines;
    } while (tessel_finished() == 0 && lines < line_budget);
  }
  put(record, serial_capture::bytes());
  put(record, tessel_failed());
  put(record, tessel_linenum());
  put(record, offset_in(text.get(), tessel_failure_position()));
  put(record, lines);
  put(record, tessel_finished());
  put(record, tessel_gosub_depth());
  for (int i = 0; i < tessel_gosub_depth(); ++i) put(record, tessel_gosub_return_line(i));
  put(record, tessel_for_depth());
  for (int i = 0; i < tessel_for_depth(); ++i) {
    int variable = 0;
    int to = 0;
    int step = 0;
    const int line = tessel_for_loop(i, &variable, &to, &step);
    put(record, line);
    put(record, variable);
    put(record, to);
    put(record, step);
  }
  for (int v = 0; v < TESSEL_VARIABLES; ++v) {
    put(record, tessel_get_int_var(v));
    put(record, tessel_get_str_var(v));
  }
  // The program's text after the run, its markers in it.
  put(record, std::string_view(text.get(), program.size()));
  return record;
}

// The record of a run in a child of this process, which inherits the state
// the process had when it was forked.
std::string record_in_child(std::string_view program) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe: " + std::string(std::strerror(errno));
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return "no fork: " + std::string(std::strerror(errno));
  }
  if (child == 0) {
    close(pipe_ends[0]);
    const std::string record = run_record(program);
    std::size_t sent = 0;
    while (sent < record.size()) {
      const ssize_t n = write(pipe_ends[1], record.data() + sent, record.size() - sent);
      if (n <= 0) _exit(1);
      sent += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string record;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    record.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  return record;
}

// Programs that leave the interpreter and the lexer in different states: an
// END, a pre-pass that fails in each of its passes, a run stopped inside a
// GOSUB and a FOR, nesting past the bound, long strings in every buffer.
const std::vector<std::string> earlier_programs = {
    "10 end\n",
    "",
    " 10 print 1\n",
    "10 print \"open\n",
    "10 goto 99\n",
    "10 gosub 20\n20 for i = 1 to 9\n30 print right$(\"a long literal of some forty-five characters.\", "
    "40)\n40 a = "
    "((((((((((1))))))))))\n",
    "10 a$ = \"a long literal of some forty-five characters.\"\n20 b$ = a$ + a$\n30 print b$ + \"x\"\n",
    "10 rem \x01\x81 markers of its own\n20 print \"\x01\x82\"\n30 goto 20\n",
    "10 for i = 1 to 3\n20 gosub 40\n30 next i\n40 print i\n50 return\n",
};

// Programs whose run reads what an earlier run may have left behind.
const std::vector<std::string> later_programs = {
    "forem = \"junk\n10 junk\"\n20 print X\n30 return\n40 remark \"a\n50 print X\n",
    "print 1\n10 end\n",
    "rem\n10 print 2\n",
    "10 print a; b$\n20 print right$(\"abc\", 2)\n",
    "10 print \"x\n",
    "",
    "10 return\n",
    "10 next i\n",
    "10 for i = 1 to 2\n20 print i\n30 next i\n",
    "10 gosub 30\n20 end\n30 print \"in\"\n40 return\n",
    "10 goto 30\n20 print \"skipped\"\n30 print \"here\"\n",
    "10 a$ = right$(\"abc\", 0)\n",
    "10 print ((((((((((1))))))))))\n",
    "10 if a = 0 then print \"zero\" else print \"not\"\n",
    "10 print \"\x01\x80\"\n20 end\n",
    " 10 print 1\n",
    "10 print 1\n20 goto 99\n",
};

struct Case {
  std::string before;
  std::string program;
  std::string fresh;  // the program's record in a child
};

std::vector<Case> table_cases() {
  std::vector<Case> cases;
  for (const std::string& before : earlier_programs)
    for (const std::string& program : later_programs) cases.push_back({before, program, {}});
  return cases;
}

// Random pairs, half of them with faults for the pre-pass, and a third of
// the later ones with a first row that has no number: the lexer's first
// token is read in whatever mode it was left in.
std::vector<Case> random_cases() {
  const std::vector<std::string> first_rows = {"forem = 1", "print", "rem", "goto 10", "a", "right$(", "\"x"};
  std::vector<Case> cases;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    ProgramShape shape;
    shape.prepass_faults = seed % 2 == 0;
    ProgramMaker maker(seed, shape);
    std::string before = maker.make();
    std::string program = maker.make();
    if (seed % 3 == 0) program = first_rows[seed / 3 % first_rows.size()] + "\n" + program;
    cases.push_back({std::move(before), std::move(program), {}});
  }
  return cases;
}

// Both sets, their fresh records all taken on the first call, before this
// process has run any program, whichever test comes first.
struct CaseSets {
  std::vector<Case> table = table_cases();
  std::vector<Case> random = random_cases();
  CaseSets() {
    for (std::vector<Case>* set : {&table, &random})
      for (Case& c : *set) c.fresh = record_in_child(c.program);
  }
};

const CaseSets& case_sets() {
  static const CaseSets sets;
  return sets;
}

void expect_fresh_records(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    run_record(c.before);
    EXPECT_EQ(run_record(c.program), c.fresh)
        << "after: " << escaped(c.before) << "\nthe program: " << escaped(c.program);
  }
}

TEST(RunOrder, AProgramRunsAsInAFreshProcessAfterAnyOther) { expect_fresh_records(case_sets().table); }

TEST(RunOrder, RandomProgramsRunAsInAFreshProcessAfterOthers) { expect_fresh_records(case_sets().random); }

}  // namespace
