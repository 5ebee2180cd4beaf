/*
 * Checks the formatter in tessel_stdio by its exact bytes and return values. Buffers are painted
 * with '#' before a call, so a missing NUL or a stray byte can be told from text. A table of calls
 * covers conversions and the length limit; separate tests cover length zero, a failed call,
 * sprintf's own limit and the single-conversion writers. The last test compares random formats
 * with std::snprintf, but only where the two agree, so the differences are held by the fixed
 * expectations.
 */
#include "printf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/escape.h"

namespace {

struct Formatted {
  int result;
  std::string text;  // up to the NUL, or every written byte when there is none
};

// Formats into a buffer painted with '#', so that bytes written past the
// text show. The text is what stands before the NUL, or before the first '#'
// when the call failed, which writes no NUL after its text.
Formatted format_n(std::size_t length, const char* fmt, ...) {
  char buffer[512];
  std::memset(buffer, '#', sizeof buffer);
  va_list ap;
  va_start(ap, fmt);
  Formatted f{};
  f.result = tessel_stdio::vsnprintf(buffer, length, fmt, ap);
  va_end(ap);
  // Bounded by the buffer, so a call that leaves no NUL still ends the scan. A '#' ends the text
  // only after a failed call, since a successful one may print '#' itself.
  std::size_t n = 0;
  while (n < sizeof buffer && buffer[n] != '\0' && !(f.result == -1 && buffer[n] == '#')) ++n;
  f.text = std::string(buffer, n);
  return f;
}

// A row holds the call, which the test body makes: a crash then names its
// test, and a filter can leave it out.
struct Case {
  // Becomes the end of the gtest test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Formatted (*call)();
  // Characters stored, without the NUL, or -1 for a conversion the formatter does not support.
  int result;
  std::string text;
};

// gtest finds this by argument-dependent lookup, so it must stay in Case's namespace.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FormatterCase : public ::testing::TestWithParam<Case> {};

TEST_P(FormatterCase, Output) {
  const Case& c = GetParam();
  const Formatted got = c.call();
  EXPECT_EQ(got.result, c.result);
  EXPECT_EQ(escaped(got.text), escaped(c.text));
}

// Several rows differ from the C library. Zero fill goes before the sign, so -42 in "%05d" is
// 00-42. A width wraps at 256: 300 pads to 44. The result counts what was stored, not what a
// larger buffer would have held. Near the limit the outcome is as if the width were first cut to
// the room left, the NUL's place included: "%08x" of 0xabc with length 4 makes 0abc, then keeps
// 0ab, not 000.
INSTANTIATE_TEST_SUITE_P(
    Formatter, FormatterCase,
    ::testing::Values(
        Case{"zero", [] { return format_n(100, "%d", 0); }, 1, "0"},
        Case{"largest_int", [] { return format_n(100, "%d", INT_MAX); }, 10, "2147483647"},
        Case{"smallest_int", [] { return format_n(100, "%d", INT_MIN); }, 11, "-2147483648"},
        Case{"i_is_d", [] { return format_n(100, "%i", -7); }, 2, "-7"},
        Case{"width", [] { return format_n(100, "%5d", 42); }, 5, "   42"},
        Case{"zero_fill", [] { return format_n(100, "%05d", 42); }, 5, "00042"},
        Case{"negative_width", [] { return format_n(100, "%5d", -42); }, 5, "  -42"},
        Case{"zeros_before_the_sign", [] { return format_n(100, "%05d", -42); }, 5, "00-42"},
        Case{"narrow_width_cuts_nothing", [] { return format_n(100, "%2d", 12345); }, 5, "12345"},
        Case{"unsigned_all_bits", [] { return format_n(100, "%u", 0xFFFFFFFFu); }, 10, "4294967295"},
        Case{"signed_all_bits", [] { return format_n(100, "%d", static_cast<int>(0xFFFFFFFFu)); }, 2, "-1"},
        Case{"hex_lower", [] { return format_n(100, "%x", 255u); }, 2, "ff"},
        Case{"hex_upper", [] { return format_n(100, "%X", 255u); }, 2, "FF"},
        Case{"hex_zero", [] { return format_n(100, "%x", 0u); }, 1, "0"},
        Case{"hex_zero_fill", [] { return format_n(100, "%08X", 48879u); }, 8, "0000BEEF"},
        Case{"char", [] { return format_n(100, "%c", 65u); }, 1, "A"},
        Case{"char_ignores_width", [] { return format_n(100, "%5c", 65u); }, 1, "A"},
        Case{"string_ignores_width", [] { return format_n(100, "%10s", "abc"); }, 3, "abc"},
        Case{"percent", [] { return format_n(100, "100%%"); }, 4, "100%"},
        Case{"percent_after_width", [] { return format_n(100, "%5%"); }, -1, ""},
        Case{"width_wraps_at_256", [] { return format_n(100, "%300d", 1); }, 44, std::string(43, ' ') + "1"},
        Case{"limit_cuts_text", [] { return format_n(5, "abcdefgh"); }, 4, "abcd"},
        Case{"limit_clamps_padding", [] { return format_n(5, "ab%5d", 7); }, 4, "ab  "},
        Case{"text_fits_exactly", [] { return format_n(5, "abcd"); }, 4, "abcd"},
        Case{"nul_overwrites_last", [] { return format_n(5, "abcde"); }, 4, "abcd"},
        Case{"unsupported_keeps_what_came_before", [] { return format_n(100, "x=%f", 1.0); }, -1, "x="},
        Case{"unsupported_first", [] { return format_n(100, "%ld", 1L); }, -1, ""},
        Case{"lone_percent_at_end", [] { return format_n(100, "ab%"); }, -1, "ab"},
        Case{"empty_format", [] { return format_n(100, ""); }, 0, ""},
        Case{"mixed", [] { return format_n(100, "%s=%d (%c) %x", "n", -5, 'z', 0x1fu); }, 11, "n=-5 (z) 1f"},
        // A conversion whose own text passes the limit keeps its first
        // characters and the NUL still ends the buffer.
        Case{"long_number_at_limit", [] { return format_n(5, "%d", 123456789); }, 4, "1234"},
        Case{"negative_number_at_limit", [] { return format_n(4, "a%d", -98765); }, 3, "a-9"},
        Case{"long_string_at_limit", [] { return format_n(6, "%s", "abcdefghij"); }, 5, "abcde"},
        Case{"padded_hex_at_limit", [] { return format_n(4, "%08x", 0xabcu); }, 3, "0ab"},
        Case{"limit_one", [] { return format_n(1, "abc"); }, 0, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Formatter, LengthZeroWritesNothing) {
  char buffer[4] = {'#', '#', '#', '#'};
  auto call = [&](const char* f, ...) {
    va_list args;
    va_start(args, f);
    // Starts one byte in, so a NUL put at length - 1 would hit the '#' before it and show.
    const int r = tessel_stdio::vsnprintf(buffer + 1, 0, f, args);
    va_end(args);
    return r;
  };
  EXPECT_EQ(call("abc%d", 5), 0);
  EXPECT_EQ(std::string(buffer, 4), "####");
}

// The '-' flag is not supported, so the call stops after "ab". A caller that gets -1 must not read
// the buffer as a C string.
TEST(Formatter, UnsupportedConversionAddsNoNul) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(tessel_stdio::sprintf(buffer, "ab%-d", 1), -1);
  EXPECT_EQ(std::string(buffer, 4), "ab##");
}

// sprintf takes no length yet stops at 100 bytes: 99 characters and the NUL at index 99. Longer
// text is cut, and the result is 99, not 150.
TEST(Formatter, SprintfLimitIsOneHundred) {
  char buffer[200];
  std::memset(buffer, '#', sizeof buffer);
  const std::string long_text(150, 'x');
  EXPECT_EQ(tessel_stdio::sprintf(buffer, "%s", long_text.c_str()), 99);
  EXPECT_EQ(std::strlen(buffer), 99u);
  EXPECT_EQ(buffer[100], '#');
}

struct Writer {
  const char* name;
  int count;
  std::string text;
};

Writer write_with(const char* name, int (*fn)(char*)) {
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  const int n = fn(buffer);
  // The first untouched '#' ends the text, so a NUL written by a writer would be part of it and
  // fail the comparison. Some paint must be left: the longest row writes 8 of 64 bytes.
  const char* end = static_cast<const char*>(std::memchr(buffer, '#', sizeof buffer));
  return {name, n, std::string(static_cast<const char*>(buffer), end)};
}

TEST(Formatter, WritersWriteNoNul) {
  const Writer rows[] = {
      write_with("PutChar", [](char* p) { return tessel_stdio::PutChar(p, 'q'); }),
      write_with("PutString", [](char* p) { return tessel_stdio::PutString(p, "abc"); }),
      write_with("PutUnsignedInt", [](char* p) { return tessel_stdio::PutUnsignedInt(p, '0', 4, 7); }),
      write_with("PutSignedInt", [](char* p) { return tessel_stdio::PutSignedInt(p, ' ', 4, -7); }),
      write_with("PutHexa", [](char* p) { return tessel_stdio::PutHexa(p, '0', 3, 1, 0xAu); }),
      write_with("PutHexa_lower", [](char* p) { return tessel_stdio::PutHexa(p, ' ', 0, 0, 0xDEADBEEFu); }),
  };
  // Matched to rows by index, so a new writer needs an entry at the same place in both.
  const std::pair<int, const char*> expected[] = {{1, "q"},    {3, "abc"}, {4, "0007"},
                                                  {4, "  -7"}, {3, "00A"}, {8, "deadbeef"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].count, expected[i].first) << rows[i].name;
    EXPECT_EQ(rows[i].text, expected[i].second) << rows[i].name;
  }
}

// Where this formatter agrees with the C library's, the two give the same
// bytes: non-negative d and i, u, x, X with and without "0" and a width, c
// and s without width, and "%%".
TEST(Formatter, AgreesWithTheCLibraryWhereItShould) {
  std::mt19937 rng(4242);
  const char* const conversions[] = {"d", "i", "u", "x", "X"};
  for (int n = 0; n < 5000; ++n) {
    const char* conv = conversions[rng() % std::size(conversions)];
    const bool zero = rng() % 2;
    // A width of 0 is left out of the format. The longest output is 55 characters, 29 of them for
    // the number and 19 for the string, which stays inside sprintf's 100 and both buffers.
    const auto width = static_cast<unsigned>(rng() % 3 == 0 ? 0 : rng() % 30);
    std::string fmt = "<%";
    if (zero) fmt += "0";
    if (width > 0) fmt += std::to_string(width);
    fmt += conv;
    fmt += "|%c|%s|%%>";
    unsigned value = static_cast<unsigned>(rng());
    // Keeps signed conversions non-negative, since zero fill before the sign would differ from the
    // C library.
    if (*conv == 'd' || *conv == 'i') value &= 0x7FFFFFFFu;
    // Makes short numbers common, so that the padding is exercised.
    if (rng() % 4 == 0) value %= 100;
    const char c = static_cast<char>(' ' + rng() % 95);
    const std::string s(rng() % 20, static_cast<char>('a' + rng() % 26));

    char ours[128];
    char theirs[128];
    const int r1 = tessel_stdio::sprintf(ours, fmt.c_str(), value, static_cast<unsigned>(c), s.c_str());
    const int r2 = std::snprintf(theirs, sizeof theirs, fmt.c_str(), value, c, s.c_str());
    ASSERT_EQ(r1, r2) << fmt << " " << value;
    ASSERT_STREQ(ours, theirs) << fmt << " " << value;
  }
}

}  // namespace
