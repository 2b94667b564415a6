/*
 * Checks number reading and writing and the xlsx decoder's date and time texts, mostly with tables
 * that pair an input with its exact expected result. Reals are also compared with the standard
 * library's own reader on random texts where that reader exists. The last test changes the TZ
 * environment variable, so it saves the old setting first and puts it back before it ends.
 */
#include "pkg_spreadsheet/base/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>

#include "pkg_spreadsheet/decoder/impl/xlsx_decoder.h"
#include "pkg_core/testing/environment.h"

namespace duvo::detail {
namespace {

TEST(RealToText, ShortestRoundTripInEcmaScriptForm) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c :
       {Case{3.0, "3.0"}, Case{1000.0, "1000.0"}, Case{0.25, "0.25"}, Case{-1.5, "-1.5"},
        Case{0.1 + 0.2, "0.30000000000000004"}, Case{1e20, "100000000000000000000.0"},
        Case{1e21, "1e+21"}, Case{1.5e-7, "1.5e-7"}, Case{0.000001, "0.000001"}, Case{1e-7, "1e-7"},
        Case{123456789.125, "123456789.125"}, Case{0.0, "0.0"}, Case{-0.0, "-0.0"},
        Case{std::numeric_limits<double>::quiet_NaN(), "NaN"}, Case{INFINITY, "Infinity"},
        Case{-INFINITY, "-Infinity"}, Case{5e-324, "5e-324"},
        Case{1.7976931348623157e308, "1.7976931348623157e+308"}}) {
    // Names the table row in a failure message, since all rows share one EXPECT line.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(realToText(c.value), c.text);
  }
  EXPECT_EQ(realToText(3.0, false), "3");
  EXPECT_EQ(realToText(1e20, false), "100000000000000000000");
}

TEST(ParseNumber, IntegersRealsAndRefusals) {
  // Two variants are equal only when they hold the same alternative, so these lines check the type
  // as well as the value: "3.0" must stay a real and "45000" must be an integer.
  EXPECT_EQ(parseNumber("45000"), (std::variant<std::int64_t, double>{std::int64_t{45000}}));
  EXPECT_EQ(parseNumber("-7"), (std::variant<std::int64_t, double>{std::int64_t{-7}}));
  EXPECT_EQ(parseNumber("+7"), (std::variant<std::int64_t, double>{std::int64_t{7}}));
  EXPECT_EQ(parseNumber("1.5"), (std::variant<std::int64_t, double>{1.5}));
  EXPECT_EQ(parseNumber("1E-3"), (std::variant<std::int64_t, double>{0.001}));
  EXPECT_EQ(parseNumber("3.0"), (std::variant<std::int64_t, double>{3.0}));
  // 2^63 is one more than the largest 64-bit integer, so it becomes a real, while -2^63 on the
  // next line still fits and stays an integer.
  EXPECT_EQ(parseNumber("9223372036854775808"),
            (std::variant<std::int64_t, double>{9223372036854775808.0}));
  EXPECT_EQ(parseNumber("-9223372036854775808"),
            (std::variant<std::int64_t, double>{std::numeric_limits<std::int64_t>::min()}));
  for (const char* bad :
       {"", "abc", "1,5", " 1", "1 ", "inf", "NaN", "0x10", "1e", ".", "-", "1.2.3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseNumber(bad).has_value());
  }
}

// Reals read to the nearest double on every standard library. Where the standard library
// has its own from_chars for double (libstdc++), random texts read the same through both.
TEST(ParseNumber, RealsRoundToTheNearestDouble) {
  struct Case {
    const char* text;
    double value;
  };
  // Out-of-range text is still a number: it becomes zero or infinity with its sign kept.
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, 2^53.
  for (const Case& c : {Case{"0.1", 0.1}, Case{"2.2250738585072011e-308", 2.2250738585072011e-308},
                        Case{"4.9e-324", 4.9e-324}, Case{"2e-324", 0.0}, Case{"1e-400", 0.0},
                        Case{"-1e-400", -0.0}, Case{"1e400", INFINITY}, Case{"-1e400", -INFINITY},
                        Case{"1.7976931348623158e308", 1.7976931348623157e308},
                        Case{"9007199254740993", 9007199254740992.0},
                        Case{"0.30000000000000004", 0.1 + 0.2},
                        Case{"123456789012345678901234567890", 1.2345678901234568e29}}) {
    SCOPED_TRACE(c.text);
    const auto value = parseReal(c.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost minus sign.
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value));
  }
#if defined(__GLIBCXX__)
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 200000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    const int digits = 1 + static_cast<int>(random() % 25);
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    // The offset from the end is at most digits - 1, so a digit precedes the point: "-123" can
    // become "-1.23", "-12.3" or "-123.".
    if (random() % 2) text.insert(text.size() - static_cast<std::size_t>(random() % digits), ".");
    // Exponents run from -350 to 349, past the range of double at both ends.
    if (random() % 3 == 0) text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
    // A point at the very end gets a digit, "12." becoming "12.5"; one before an exponent stays,
    // so forms like "12.e7" are compared too.
    if (text.back() == '.' || text.starts_with(".") || text.starts_with("-.")) text += "5";
    double expected = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
    if (ec != std::errc()) continue;  // out of range: covered by the table above
    const auto value = parseReal(text);
    ASSERT_TRUE(value.has_value()) << text;
    ASSERT_EQ(*value, expected) << text;
  }
#endif
}

// Date and time texts are plain calendar arithmetic: no zone or daylight saving takes part.
TEST(XlsxSerials, DateAndTimeTextsUnderEveryZone) {
  const char* old = std::getenv("TZ");
  // Copied because the pointer from getenv may not survive a change of the environment; later
  // `old` only tells whether TZ was set.
  const std::string saved = old ? old : "";
  for (const char* zone : {"UTC", "Europe/Amsterdam", "America/New_York", "Pacific/Kiritimati"}) {
    SCOPED_TRACE(zone);
    duvo::testing::setEnv("TZ", zone);
    // Must follow the change of TZ, as the C library may go on using the zone it read earlier.
    duvo::testing::rereadZone();
    EXPECT_EQ(xlsxDateText("45000"), "2023-03-15T00:00:00.000");
    EXPECT_EQ(xlsxDateText("45000.75"), "2023-03-15T18:00:00.000");
    EXPECT_EQ(xlsxDateText("45015.5"), "2023-03-30T12:00:00.000");
    // Serials count days from 1899-12-30, so 60 is 28 February and 61 is 1 March. Excel's own
    // calendar shows 60 as 29 February 1900, a day that never existed.
    EXPECT_EQ(xlsxDateText("60"), "1900-02-28T00:00:00.000");
    EXPECT_EQ(xlsxDateText("61"), "1900-03-01T00:00:00.000");
    EXPECT_EQ(xlsxDateText("1"), "1899-12-31T00:00:00.000");
    EXPECT_EQ(xlsxDateText("-1"), "1899-12-29T00:00:00.000");
    EXPECT_EQ(xlsxTimeText("0.5"), "12:00:00");
    // Whole days are dropped and a negative part wraps into the day: 1.25 leaves 6 hours, -0.25 is
    // 6 hours before midnight.
    EXPECT_EQ(xlsxTimeText("1.25"), "06:00:00");
    EXPECT_EQ(xlsxTimeText("-0.25"), "18:00:00");
    EXPECT_EQ(xlsxTimeText("0.3"), "07:11:59");
    // Elapsed time keeps whole hours; a negative duration reads as a time of day.
    EXPECT_EQ(xlsxElapsedText("1.5"), "36:00:00");
    EXPECT_EQ(xlsxElapsedText("0.25"), "06:00:00");
    EXPECT_EQ(xlsxElapsedText("0"), "00:00:00");
    // 5000 days are 120,000 hours, plus 6 for the quarter day: the hour field grows beyond two
    // digits.
    EXPECT_EQ(xlsxElapsedText("5000.25"), "120006:00:00");
    EXPECT_EQ(xlsxElapsedText("-0.25"), "18:00:00");
  }
  // A TZ that was not set is removed rather than set to empty text, which POSIX systems may read
  // as UTC.
  if (old)
    duvo::testing::setEnv("TZ", saved);
  else
    duvo::testing::unsetEnv("TZ");
  duvo::testing::rereadZone();
  // Serials too large for a date, and text that is no number, must throw instead of giving a wrong
  // date.
  EXPECT_THROW(xlsxDateText("1e300"), DecodeError);
  EXPECT_THROW(xlsxDateText("9223372036854775807"), DecodeError);
  EXPECT_THROW(xlsxDateText("x"), DecodeError);
}

}  // namespace
}  // namespace duvo::detail
