// Exit statuses of the project's tools (tessel-run, tessel-bake and the
// emulator runner, whose Python copy in tools/exit_status.py a test keeps in
// step). 1 to 6 are the interpreter's own error codes.
#pragma once

namespace tessel_tools {

inline constexpr int EXIT_CLEAN = 0;              // the program ended without an error
inline constexpr int EXIT_USAGE = 7;              // the command line is wrong
inline constexpr int EXIT_UNREADABLE = 8;         // the program file is missing or cannot be read
inline constexpr int EXIT_TOO_LARGE = 9;          // the program does not fit the program buffer
inline constexpr int EXIT_BAD_BYTE = 10;          // the program holds a NUL or a 0x01 byte
inline constexpr int EXIT_LINE_LIMIT = 11;        // --max-lines stopped the run
inline constexpr int EXIT_TIMEOUT = 12;           // the emulator runner's time limit passed
inline constexpr int EXIT_EMULATOR = 13;          // the emulator or its monitor failed
inline constexpr int EXIT_WARNINGS = 14;          // a check with warnings as errors found warnings
inline constexpr int EXIT_BAD_SLOT = 15;          // the image's program slot is not intact: nothing ran
inline constexpr int EXIT_BAD_IMAGE = 16;         // the image is not one whose slot a tool can write
inline constexpr int EXIT_UNWRITABLE = 17;        // an output cannot be written
inline constexpr int EXIT_NOT_RUNNABLE = 18;      // the check's errors are all in lines no run reaches
inline constexpr int EXIT_NOT_RENUMBERABLE = 19;  // tessel-renumber cannot rewrite the program's jumps safely

}  // namespace tessel_tools
