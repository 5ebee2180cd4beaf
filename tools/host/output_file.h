// Writing a tool's output file whole or not at all.
#pragma once

#include <string>

namespace tessel_tools {

// Writes contents to a new file beside path and renames it over path, so
// that a reader, or a failure half-way (a full disk, an interruption), never
// meets a part of it: an earlier file at path stays whole until the new one
// replaces it. Empty on success, else why it failed (the system's reason).
std::string write_file_whole(const std::string& path, const std::string& contents);

// Whether the two paths name one existing file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace tessel_tools
