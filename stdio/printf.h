// A small formatted-output routine that writes into a caller's buffer. It
// takes the place of the C library's functions of the same names, which is
// why it lives in a namespace of its own: callers name tessel_stdio::sprintf
// and never reach the library's formatter.
//
// Conversions: d i u x X c s and "%%", a "0" fill flag and a field width of
// at most 255 (written wider, it wraps modulo 256). No precision, no length
// modifiers, no left alignment; any other conversion makes the call return -1.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace tessel_stdio {

// The writers store at pStr, write no NUL and return how many characters
// they stored.
int PutChar(char* pStr, char c);
int PutString(char* pStr, const char* pSource);
int PutUnsignedInt(char* pStr, char fill, int width, unsigned int value);
// Fill first, then the sign, then the digits: -42 at width 5 with "0" fill
// is "00-42".
int PutSignedInt(char* pStr, char fill, int width, int value);
int PutHexa(char* pStr, char fill, int width, unsigned char maj, unsigned int value);

// Writes at most length bytes, the NUL included; output that reaches the limit
// is cut and its last character replaced by the NUL. Returns the characters
// before the NUL, or -1 at an unsupported conversion (the buffer then holds
// what was written before it, without a NUL). length 0 writes nothing.
int vsnprintf(char* pStr, std::size_t length, const char* pFormat, va_list ap);
// vsnprintf with a limit of 100.
int vsprintf(char* pString, const char* pFormat, va_list ap);
int sprintf(char* pStr, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tessel_stdio
