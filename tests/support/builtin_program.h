// The built-in program as the pre-pass leaves it, escaped as escaped() writes
// it: every keyword a marker (0x01, then 0x80 and its index in the keyword
// table), the words inside the two literals untouched.
#pragma once

inline constexpr const char* builtin_program_marked =
    "10 \\x01\\x82sub 100\\n"
    "20 \\x01\\x88r i = 1 \\x01\\x8B 10\\n"
    "30 \\x01\\x81int i\\n"
    "40 \\x01\\x85xt i\\n"
    "50 \\x01\\x81int \"end\"\\n"
    "60 \\x01\\x89d\\n"
    "100 \\x01\\x81int \"subroutine\"\\n"
    "110 \\x01\\x80turn\\n";
