// Writing a tool's output file whole or not at all.
#pragma once

#include <string>

namespace tessel_tools {

// Writes contents to a new file beside path and renames it over path, so
// that a reader, or a failure half-way (a full disk, an interruption), never
// meets a part of it: an earlier file at path stays whole until the new one
// replaces it. The new file has the mode a newly created one would have.
// A name in a system folder (/dev, /proc, /sys: /dev/stdout) is refused.
// Empty on success, else why it failed (the system's reason).
std::string write_file_whole(const std::string& path, const std::string& contents);

// Writes contents over the existing regular file at path, as write_file_whole
// does, keeping what the file is: through a symbolic link the link's target is
// rewritten (in the target's folder) and the link stays; the file keeps its
// mode and, where the system lets this user give them, its owner and group.
// Refused with nothing changed, when the user may not write the file itself
// (the folder's permission alone would let the rename replace it), or when no
// one may, by its mode: a superuser passes every access check, yet a file with
// no write bit is one its owner has made read-only. A file with other hard
// links is a new file under this name alone; its other names keep the old
// contents. A name in a system folder is refused, as write_output_file
// refuses one. Empty on success, else why not.
std::string write_file_over(const std::string& path, const std::string& contents);

// Writes contents to path as write_file_over does when path is, or leads
// through symbolic links to, a regular file; where it is or leads to a new
// name, a file of that name is made as write_file_whole makes one, in the
// folder the links lead to. Anything else (a folder, a device, a pipe) is
// refused with nothing changed, and so is a path any of whose names, the
// links' or the last, lies in a system folder (/dev, /proc, /sys): a link to
// /dev/stdout is never followed, whatever the process has open as fd 1.
// Empty on success, else why not.
std::string write_output_file(const std::string& path, const std::string& contents);

// Whether the two paths name one existing file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace tessel_tools
