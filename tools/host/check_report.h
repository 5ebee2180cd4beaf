// The check's diagnostics for machines: JSON of the project's own shape, and
// SARIF 2.1.0 as code-scanning services read it.
#pragma once

#include <string>
#include <vector>

#include "program_check.h"

namespace tessel_tools {

// {"file", "status", "errors", "warnings", "diagnostics": [{"severity",
// "rule", "code", "line", "message", "row", "column", "end_column", "offset",
// "related": [{"message", "row", "column"}]}]}; rows and columns from 1,
// end_column past the token's last character.
std::string check_json(const std::string& file, const std::string& text,
                       const std::vector<Diagnostic>& found);

// One run of tool "tessel-run --check" with a rule for each kind found, a
// result for each diagnostic: its rule, level, message, region and related
// locations.
std::string check_sarif(const std::string& file, const std::string& text,
                        const std::vector<Diagnostic>& found);

}  // namespace tessel_tools
