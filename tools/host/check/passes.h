// The checks of the whole program, beside the walk through each line: each
// reads the model and reports to findings.
#pragma once

#include "findings.h"
#include "program_model.h"

namespace tessel_tools::check {

// The pre-pass's last pass: every jump target must be carried by exactly one
// line it sees. A failed pass is named by the targets that broke the rule; a
// jump to a line past the table's 100 targets is a warning.
void check_jump_targets(const ProgramModel& model, Findings& findings);

// The warnings about what runs but is surely not meant, each pass a function.
void warn_about_literals(const ProgramModel& model, Findings& findings);
void warn_about_unpaired_loops(const ProgramModel& model, Findings& findings);
void warn_about_leading_blanks(const ProgramModel& model, Findings& findings);
void warn_about_line_order(const ProgramModel& model, Findings& findings);
void warn_about_unreached_lines(const ProgramModel& model, Findings& findings);
void warn_about_subroutines(const ProgramModel& model, Findings& findings);

// The errors in lines that no run reaches, marked and said so: the program
// is refused all the same, since such a line could not run as written.
void mark_unreached_errors(const ProgramModel& model, std::vector<Diagnostic>& found);

}  // namespace tessel_tools::check
