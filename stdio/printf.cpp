/*
 * Formats text into a buffer the caller owns, with no state kept between calls. sprintf gathers
 * its arguments and hands them through vsprintf to vsnprintf, which walks the format, has the
 * number writers build digits in a scratch buffer and copies them out within the limit. The Put
 * functions check no bound and write no NUL: each returns how many characters it stored, so that
 * its caller can step past them. vsnprintf alone ends the text.
 */
#include "printf.h"

#include <cstdint>

namespace tessel_stdio {

namespace {

constexpr std::size_t vsprintf_limit = 100;

// Negating in unsigned arithmetic keeps the lowest int defined: it has no positive counterpart as
// an int.
unsigned int magnitude(int value) {
  return value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
}

// Stores at most room characters of (pad fill characters, then text); returns
// how many it stored.
int put_bounded(char* out, std::size_t room, char fill, int pad, const char* text, int text_len) {
  std::size_t n = 0;
  // A pad of zero or less, from a number at least as wide as its field, stores no fill.
  for (int i = 0; i < pad && n < room; ++i) out[n++] = fill;
  for (int i = 0; i < text_len && n < room; ++i) out[n++] = text[i];
  return static_cast<int>(n);
}

}  // namespace

int PutChar(char* pStr, char c) {
  *pStr = c;
  return 1;
}

int PutString(char* pStr, const char* pSource) {
  int num = 0;
  while (*pSource != '\0') {
    *pStr++ = *pSource++;
    ++num;
  }
  return num;
}

// Recursion reaches the leading digit first, and that level writes the fill. 42 in width 4: the
// inner call has width 2 left, stores two fills and the 4, and returns 3; the 2 follows.
int PutUnsignedInt(char* pStr, char fill, int width, unsigned int value) {
  int num = 0;
  --width;
  if (value > 9) {
    num = PutUnsignedInt(pStr, fill, width, value / 10);
    pStr += num;
  } else {
    while (width > 0) {
      *pStr++ = fill;
      ++num;
      --width;
    }
  }
  *pStr = static_cast<char>('0' + value % 10);
  return num + 1;
}

int PutSignedInt(char* pStr, char fill, int width, int value) {
  int num = 0;
  const unsigned int absolute = magnitude(value);
  --width;
  if (absolute > 9) {
    // The quotient keeps the sign, so the deepest level writes it.
    const unsigned int q = absolute / 10;
    const int next = value < 0 ? -static_cast<int>(q) : static_cast<int>(q);
    num = PutSignedInt(pStr, fill, width, next);
    pStr += num;
  } else {
    // The sign takes one place of the field.
    if (value < 0) --width;
    while (width > 0) {
      *pStr++ = fill;
      ++num;
      --width;
    }
    if (value < 0) {
      *pStr++ = '-';
      ++num;
    }
  }
  *pStr = static_cast<char>('0' + absolute % 10);
  return num + 1;
}

int PutHexa(char* pStr, char fill, int width, unsigned char maj, unsigned int value) {
  int num = 0;
  --width;
  if ((value >> 4) > 0) {
    num = PutHexa(pStr, fill, width, maj, value >> 4);
    pStr += num;
  } else {
    while (width > 0) {
      *pStr++ = fill;
      ++num;
      --width;
    }
  }
  const unsigned int nibble = value & 0xF;
  if (nibble < 10)
    *pStr = static_cast<char>('0' + nibble);
  else
    *pStr = static_cast<char>((maj != 0 ? 'A' : 'a') + nibble - 10);
  return num + 1;
}

int vsnprintf(char* pStr, std::size_t length, const char* pFormat, va_list ap) {
  if (length == 0) return 0;
  int size = 0;
  *pStr = '\0';
  while (*pFormat != '\0' && static_cast<std::size_t>(size) < length) {
    if (*pFormat != '%') {
      *pStr++ = *pFormat++;
      ++size;
      continue;
    }
    if (pFormat[1] == '%') {
      *pStr++ = '%';
      pFormat += 2;
      ++size;
      continue;
    }
    char fill = ' ';
    std::uint8_t width = 0;
    ++pFormat;
    if (*pFormat == '0') {
      fill = '0';
      ++pFormat;
    }
    while (*pFormat >= '0' && *pFormat <= '9') {
      width = static_cast<std::uint8_t>(width * 10 + (*pFormat - '0'));
      ++pFormat;
    }
    const auto used = static_cast<std::size_t>(size);  // never negative
    // A field wider than the space left loses fill before digits: with length 10 and 7 used, width
    // 5 becomes 3.
    if (used + width > length) width = static_cast<std::uint8_t>(length - used);

    // Every conversion is written into a scratch buffer first and copied
    // through one bounded path: one that would pass the limit keeps only its
    // first characters, so nothing lands outside the buffer.
    const std::size_t room = length - used;
    char text[12];  // the longest number: a sign and ten digits
    int num = 0;
    switch (*pFormat) {
      case 'd':
      case 'i': {
        // Width 0 keeps fill out of the scratch buffer, which has room for the number alone;
        // put_bounded adds the padding.
        const int text_len = PutSignedInt(text, ' ', 0, va_arg(ap, int));
        num = put_bounded(pStr, room, fill, width - text_len, text, text_len);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const unsigned int v = va_arg(ap, unsigned int);
        const int text_len = *pFormat == 'u' ? PutUnsignedInt(text, ' ', 0, v)
                                             : PutHexa(text, ' ', 0, *pFormat == 'X' ? 1 : 0, v);
        num = put_bounded(pStr, room, fill, width - text_len, text, text_len);
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        // The scan stops at room, so no more of s is read than can be stored.
        std::size_t n = 0;
        while (n < room && s[n] != '\0') ++n;
        num = put_bounded(pStr, room, ' ', 0, s, static_cast<int>(n));
        break;
      }
      // The loop condition guarantees room for this one character.
      case 'c': num = PutChar(pStr, static_cast<char>(va_arg(ap, unsigned int) & 0xFF)); break;
      default: return -1;
    }
    ++pFormat;
    pStr += num;
    size += num;
  }
  if (static_cast<std::size_t>(size) < length) {
    *pStr = '\0';
  } else {
    // The buffer is full, so the NUL replaces the last character: length 4 and "abcdef" give "abc"
    // and 3.
    pStr[-1] = '\0';
    --size;
  }
  return size;
}

// pString needs space for vsprintf_limit bytes; longer output is cut to 99 characters and the NUL.
int vsprintf(char* pString, const char* pFormat, va_list ap) {
  return vsnprintf(pString, vsprintf_limit, pFormat, ap);
}

int sprintf(char* pStr, const char* pFormat, ...) {
  va_list ap;
  va_start(ap, pFormat);
  const int result = vsprintf(pStr, pFormat, ap);
  va_end(ap);
  return result;
}

}  // namespace tessel_stdio
