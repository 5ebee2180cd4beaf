// The formatter on any format string with arguments of the kinds its
// conversions take, into a buffer of exactly the given length: it writes
// nothing outside the buffer, and a non-negative result is the number of
// characters before the output's NUL, which fits in the buffer.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "printf.h"

namespace {

constexpr int max_conversions = 6;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t take32() {
    std::uint32_t v = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
};

int format(char* out, std::size_t length, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = tessel_stdio::vsnprintf(out, length, fmt, ap);
  va_end(ap);
  return n;
}

// The argument kinds the conversions of fmt take, read as the formatter
// reads them: 's' for a string, 'n' for a number, '?' for a conversion it
// refuses (which takes no argument and ends the call).
std::string conversions(const char* fmt) {
  std::string kinds;
  for (const char* p = fmt; *p != '\0';) {
    if (*p != '%') {
      ++p;
      continue;
    }
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    ++p;
    if (*p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    const char c = *p;
    if (c == 's')
      kinds += 's';
    else if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'c')
      kinds += 'n';
    else
      return kinds;  // refused: nothing after it is read
    ++p;
  }
  return kinds;
}

template <typename... Args>
int call(char* out, std::size_t length, const char* fmt, const char* kinds, Input& in, const char* text,
         Args... args) {
  if constexpr (sizeof...(Args) < max_conversions) {
    if (*kinds == 's') return call(out, length, fmt, kinds + 1, in, text, args..., text);
    if (*kinds == 'n') return call(out, length, fmt, kinds + 1, in, text, args..., in.take32());
  }
  return format(out, length, fmt, args...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: the buffer's length; then the format up to a NUL; the rest
  // feeds the numbers. Every %s gets the same short text.
  const std::size_t length = data[0];
  const std::uint8_t* end = static_cast<const std::uint8_t*>(std::memchr(data + 1, 0, size - 1));
  const std::size_t fmt_len = end != nullptr ? static_cast<std::size_t>(end - (data + 1)) : size - 1;
  const std::string fmt(reinterpret_cast<const char*>(data + 1), fmt_len);
  Input in{data + 1 + fmt_len, size - 1 - fmt_len};
  const std::string kinds = conversions(fmt.c_str());
  if (kinds.size() > static_cast<std::size_t>(max_conversions)) return 0;  // outside the harness's reach

  auto out = std::make_unique<char[]>(length);  // length 0: a block of no bytes
  const int n = call(out.get(), length, fmt.c_str(), kinds.c_str(), in, "text");
  if (n >= 0) {
    if (length == 0) return 0;
    if (static_cast<std::size_t>(n) >= length) __builtin_trap();
    // The NUL stands right after the n characters (a %c of 0 may put
    // another before it).
    if (out[static_cast<std::size_t>(n)] != '\0') __builtin_trap();
  }
  return 0;
}
