// The check's diagnostics for machines: JSON of the project's own shape, and
// SARIF 2.1.0 as code-scanning services read it. Every string is well-formed
// UTF-8 whatever the program or its file name holds: a byte that is part of
// no well-formed sequence is written as the four characters \xNN.
#pragma once

#include <string>
#include <vector>

#include "program_check.h"

namespace tessel_tools {

// What a report says besides the diagnostics.
struct CheckReport {
  std::string file;               // as the user named it; "<stdin>" for standard input
  bool standard_input = false;    // the program came from standard input
  int status = 0;                 // the check's exit status, --werror and --werror=NAME included
  std::string working_directory;  // what a relative file name is relative to; empty if unknown
  std::string reference;          // the reference's absolute path, which rules link into
  std::string refusal;            // why the loader refused the program, which was then not checked
};

// {"file", "status", "errors", "warnings", "diagnostics": [{"severity",
// "rule", "name", "code", "line", "message", "row", "column", "end_column",
// "offset", "related": [{"message", "row", "column"}], "fixes": [{"offset",
// "length", "text", "row", "column", "end_row", "end_column"}]}]}; rows and
// columns from 1, end columns past the last character; "name" is a warning's
// kind, null for an error. A refused program has no diagnostics and
// "refused": why.
std::string check_json(const CheckReport& report, const std::string& text,
                       const std::vector<Diagnostic>& found);

// One run of tool "tessel-run --check": a rule for every kind of diagnostic
// (each warning kind, each error code) linked into the reference, the
// invocation with its exit code, columns in code points, and a result for
// each diagnostic with its rule, level, message, region, related locations
// and fixes. A refused program's invocation did not succeed, and its
// notification says why.
std::string check_sarif(const CheckReport& report, const std::string& text,
                        const std::vector<Diagnostic>& found);

// Bytes as well-formed UTF-8: each well-formed sequence as it is, each other
// byte as \xNN.
std::string utf8_escaped(const std::string& bytes);

// A path as a URI: absolute ones as file:///..., relative ones as a relative
// reference; every byte but the unreserved characters and "/"
// percent-encoded.
std::string path_uri(const std::string& path);

}  // namespace tessel_tools
