// The host's side of the interpreter after any run: variable reads and
// writes with any numbers and strings. Input: a text length byte, the text,
// then operations of nine bytes (kind, variable number, value or string
// length), a string operation followed by its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "tessel.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;

  bool take(void* out, std::size_t n) {
    if (size < n) return false;
    std::memcpy(out, data, n);
    data += n;
    size -= n;
    return true;
  }
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  std::uint8_t text_length = 0;
  if (!in.take(&text_length, 1)) return 0;
  const std::size_t n = text_length < in.size ? text_length : in.size;
  auto text = fuzz_support::exact_text(in.data, n);
  in.data += n;
  in.size -= n;
  tessel_init(text.get(), 0);
  fuzz_support::run_with_budget();

  for (;;) {
    std::uint8_t kind = 0;
    std::int32_t varnum = 0;
    std::int32_t value = 0;
    if (!in.take(&kind, 1) || !in.take(&varnum, 4) || !in.take(&value, 4)) break;
    const bool valid = varnum >= 0 && varnum < 26;
    const int before = tessel_failed();
    switch (kind % 6) {
      case 0:
        tessel_set_int_var(varnum, value);
        if (valid) check(tessel_get_int_var(varnum) == value);
        break;
      case 1: {
        const int got = tessel_get_int_var(varnum);
        if (!valid) check(got == 0);
        break;
      }
      case 2: {
        // A string of up to 255 bytes, cut at its first NUL.
        std::string s;
        const std::size_t len = static_cast<std::uint32_t>(value) % 256 < in.size
                                    ? static_cast<std::uint32_t>(value) % 256
                                    : in.size;
        s.assign(reinterpret_cast<const char*>(in.data), len);
        in.data += len;
        in.size -= len;
        tessel_set_str_var(varnum, s.c_str());
        if (valid) {
          const std::string stored = tessel_get_str_var(varnum);
          check(stored == std::string(s.c_str()).substr(0, TESSEL_STRING_MAX));
        }
        break;
      }
      case 3: {
        const char* got = tessel_get_str_var(varnum);
        check(std::strlen(got) <= static_cast<std::size_t>(TESSEL_STRING_MAX));
        if (!valid) check(got[0] == '\0');
        break;
      }
      case 4:
        // Another run on the same text, keeping the variables.
        tessel_init(text.get(), 1);
        fuzz_support::run_with_budget();
        continue;
      default: (void)tessel_linenum(); continue;
    }
    // An out-of-range number records TESSEL_INVALID_DATA whatever came before;
    // a valid one leaves the record alone.
    check(valid ? tessel_failed() == before : tessel_failed() == TESSEL_INVALID_DATA);
  }
  return 0;
}
