/*
 * Turns text into numbers and ISO instants, and writes numbers, instants and clock times back as
 * text. parseNumber prefers an exact integer and falls back to a double. Date texts pass through
 * parseIsoInstant, which yields microseconds; isoDateText splits these into milliseconds for
 * formatDateTime and a remainder it appends itself. Integer division in C++ cuts toward zero, so
 * the code that splits instants before 1970 corrects negative remainders by borrowing from the
 * larger unit.
 */
#include "pkg_spreadsheet/base/number_text.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace duvo::detail {

std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Refuses empty text as well as a lone sign.
  if (i == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test is rearranged so that it cannot overflow itself. With magnitude 1844674407370955161
    // a digit 5 still fits, giving UINT64_MAX, and a digit 6 is refused.
    if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // The negative range holds one value more than the positive. Negating while unsigned lets
    // 9223372036854775808 become INT64_MIN without signed overflow.
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Checks the whole shape by hand before converting, because fast_float would also accept words
// such as "inf" and "nan" and would stop quietly at trailing text.
std::optional<double> parseReal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t mantissaStart = i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // At least one digit is needed on either side of the point: ".5" and "5." pass, "." does not.
  if (digits == 0 || i == mantissaStart) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t expStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == expStart) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  std::string_view body = text;
  // fast_float refuses a leading plus sign by default, though a minus is fine.
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  double value = 0;
  // fast_float rounds exactly as std::from_chars does, on every standard library.
  const auto [ptr, ec] = fast_float::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // What overflows or underflows still names +-Infinity or (+-)0.
    return std::strtod(std::string(body).c_str(), nullptr);
  }
  if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  return value;
}

// "12" yields an integer, while "12.0" and whole numbers beyond 64 bits yield doubles.
std::optional<std::variant<std::int64_t, double>> parseNumber(std::string_view text) {
  if (auto i = parseInteger(text)) return *i;
  if (auto d = parseReal(text)) return *d;
  return std::nullopt;
}

std::string realToText(double value, bool wholeSuffix) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char out[64];
  char* p = out;
  if (std::signbit(value)) {
    *p++ = '-';
    value = -value;
  }
  if (value == 0) return wholeSuffix ? std::string(out, p) + "0.0" : "0";  // "-0.0", but "0"

  // Shortest round-trip digits, taken from the scientific form "d.ddde±x".
  char sci[32];
  // Without a precision argument std::to_chars writes the fewest digits that read back as the same
  // double, at most 17, so the digits buffer suffices.
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  char digits[24];
  int k = 0;
  const char* c = sci;
  for (; c < result.ptr && *c != 'e'; ++c) {
    if (*c != '.') digits[k++] = *c;
  }
  int exponent = 0;
  // std::from_chars does not accept a plus sign, so it is stepped over; a minus stays and is
  // parsed.
  std::from_chars(c + 1 + (c[1] == '+' ? 1 : 0), result.ptr, exponent);
  const int n = exponent + 1;  // position of the decimal point relative to the digits

  // Whole numbers below 1e21 are padded with zeros: 1500 has digits "15", k = 2 and n = 4, giving
  // "1500" or, with wholeSuffix, "1500.0".
  if (k <= n && n <= 21) {
    p = std::copy(digits, digits + k, p);
    p = std::fill_n(p, n - k, '0');
    if (wholeSuffix) *p++ = '.', *p++ = '0';
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 1234.5 has digits "12345" and n = 4.
    p = std::copy(digits, digits + n, p);
    *p++ = '.';
    p = std::copy(digits + n, digits + k, p);
  } else if (-6 < n && n <= 0) {
    *p++ = '0';
    *p++ = '.';
    // 0.00012 has digits "12" and n = -3, so three zeros follow the point.
    p = std::fill_n(p, -n, '0');
    p = std::copy(digits, digits + k, p);
  } else {
    *p++ = digits[0];
    // Very large or small values keep an exponent, as in "1e+21" and "1.5e-7"; wholeSuffix has no
    // effect here.
    if (k > 1) {
      *p++ = '.';
      p = std::copy(digits + 1, digits + k, p);
    }
    *p++ = 'e';
    *p++ = n - 1 >= 0 ? '+' : '-';
    p = std::to_chars(p, out + sizeof out, std::abs(n - 1)).ptr;
  }
  return std::string(out, p);
}

namespace {

// Fills from the right, padding with zeros and dropping digits beyond width. The value must not be
// negative, or the remainders would give characters below '0'. Returns the position after the
// field.
char* putDigits(char* p, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

}  // namespace

std::string formatDateTime(std::int64_t epochMillis) {
  constexpr std::int64_t kDay = 86'400'000;
  std::int64_t days = epochMillis / kDay;
  std::int64_t rest = epochMillis % kDay;
  // For -1 ms the division gives day 0 and rest -1; borrowing a day makes it 23:59:59.999 on
  // 1969-12-31.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char out[48];
  char* p = out;
  // Years 0 to 9999 in four digits, beyond that signed in six (as ECMAScript writes them).
  if (y >= 0 && y <= 9999) {
    p = putDigits(p, y, 4);
  } else if (y < 0 && y >= -9999) {
    *p++ = '-';
    p = putDigits(p, -y, 4);
  } else {
    *p++ = y < 0 ? '-' : '+';
    const std::int64_t magnitude = y < 0 ? -y : y;
    // 64-bit milliseconds reach about 292 million years, more than six digits hold, so such years
    // are written in full.
    if (magnitude > 999999) {
      p = std::to_chars(p, out + sizeof out, magnitude).ptr;
    } else {
      p = putDigits(p, magnitude, 6);
    }
  }
  *p++ = '-';
  p = putDigits(p, m, 2);
  *p++ = '-';
  p = putDigits(p, d, 2);
  *p++ = 'T';
  p = putDigits(p, rest / 3'600'000, 2);
  *p++ = ':';
  p = putDigits(p, rest / 60'000 % 60, 2);
  *p++ = ':';
  p = putDigits(p, rest / 1000 % 60, 2);
  *p++ = '.';
  p = putDigits(p, rest % 1000, 3);
  return std::string(out, p);
}

namespace {

bool isDigits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return false;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Checks neither bounds nor characters; the range must have been tested first, as with isDigits.
int digitsAt(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

namespace {

// An ISO 8601 date or date-time read: microseconds since 1970-01-01, and whether a zone was
// given (the instant then in UTC).
struct IsoInstant {
  std::int64_t micros;
  // Also true for a numeric offset, which has then already been subtracted from micros.
  bool utc;
};

std::optional<IsoInstant> parseIsoInstant(std::string_view text) {
  // Forms: [+-]YYYY-MM-DD, then optionally "T" or " " and HH:MM[:SS[.f...]], then an
  // optional "Z" or +-HH[:MM]. Out-of-range fields roll over as a calendar would.
  const std::string_view s = text;
  auto fail = []() -> std::optional<IsoInstant> { return std::nullopt; };
  std::size_t i = 0;
  int yearSign = 1;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    yearSign = s[i] == '-' ? -1 : 1;
    ++i;
  }
  std::size_t yearDigits = 0;
  while (i + yearDigits < s.size() && s[i + yearDigits] >= '0' && s[i + yearDigits] <= '9') {
    ++yearDigits;
  }
  if (yearDigits < 4 || yearDigits > 6) return fail();
  const std::int64_t year = yearSign * static_cast<std::int64_t>(digitsAt(s, i, yearDigits));
  i += yearDigits;
  // At each step i stands on the hyphen, so adding 3 passes it and its two digits.
  if (i >= s.size() || s[i] != '-' || !isDigits(s, i + 1, 2)) return fail();
  const int month = digitsAt(s, i + 1, 2);
  i += 3;
  if (i >= s.size() || s[i] != '-' || !isDigits(s, i + 1, 2)) return fail();
  const int day = digitsAt(s, i + 1, 2);
  i += 3;

  int hour = 0, minute = 0, second = 0;
  std::int64_t micros = 0;
  bool utc = false;
  std::int64_t offsetMinutes = 0;
  if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
    ++i;
    if (!isDigits(s, i, 2)) return fail();
    hour = digitsAt(s, i, 2);
    i += 2;
    // Minutes are optional, so "2025-06-28T13" is accepted as 13:00.
    if (i < s.size() && s[i] == ':') {
      if (!isDigits(s, i + 1, 2)) return fail();
      minute = digitsAt(s, i + 1, 2);
      i += 3;
      if (i < s.size() && s[i] == ':') {
        if (!isDigits(s, i + 1, 2)) return fail();
        second = digitsAt(s, i + 1, 2);
        i += 3;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
          ++i;
          std::size_t n = 0;
          while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Digits after the sixth are skipped, and the loop below pads shorter fractions: ".5"
            // reads as 5 and becomes 500,000.
            if (n < 6) micros = micros * 10 + (s[i] - '0');
            ++n;
            ++i;
          }
          if (n == 0) return fail();
          for (std::size_t k = n; k < 6; ++k) micros *= 10;
        }
      }
    }
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
      utc = true;
      ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      const int sign = s[i] == '-' ? -1 : 1;
      ++i;
      if (!isDigits(s, i, 2)) return fail();
      int oh = digitsAt(s, i, 2), om = 0;
      i += 2;
      // The colon and the minutes are optional, so "+02:00", "+0200" and "+02" all mean 120
      // minutes.
      if (i < s.size() && s[i] == ':') ++i;
      if (isDigits(s, i, 2)) {
        om = digitsAt(s, i, 2);
        i += 2;
      }
      utc = true;
      offsetMinutes = sign * (oh * 60 + om);
    }
  }
  // A zone is looked for only after a time, so "2025-06-28Z" ends here as a failure.
  if (i != s.size()) return fail();

  // Normalise month overflow, then count days from the first of that month.
  std::int64_t y = year + (month - 1) / 12;
  int m = (month - 1) % 12 + 1;
  // Month 14 becomes month 2 of the next year by the division above, but month 0 would stay 0
  // because -1 / 12 is 0. It is therefore set to December of the year before.
  if (month == 0) {
    y = year - 1;
    m = 12;
  }
  // Counting from the first of the month lets days roll over: 31 April becomes 1 May, and day 0
  // the last day of the month before.
  const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(m), 1) + (day - 1);
  // Subtracting the offset gives UTC: 13:00+02:00 becomes 11:00.
  std::int64_t micro =
      (((days * 24 + hour) * 60 + minute - offsetMinutes) * 60 + second) * 1'000'000 + micros;
  return IsoInstant{micro, utc};
}

}  // namespace

bool isIsoDate(std::string_view text) { return parseIsoInstant(text).has_value(); }

std::optional<std::string> isoDateText(std::string_view text) {
  const auto instant = parseIsoInstant(text);
  if (!instant) return std::nullopt;
  std::int64_t millis = instant->micros / 1000;
  std::int64_t rest = instant->micros % 1000;
  // formatDateTime needs whole milliseconds and the remainder must be 0 to 999: -1 microsecond
  // becomes -1 ms and 999.
  if (rest < 0) {
    rest += 1000;
    --millis;
  }
  std::string out = formatDateTime(millis);
  // The remainder goes straight after the three millisecond digits, making six; without one the
  // text keeps three.
  if (rest != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(rest));
    out += buf;
  }
  if (instant->utc) out += 'Z';
  return out;
}

// Wraps instants before 1970 forward as well: -1 becomes 86,399,999, the last millisecond of a
// day.
std::int64_t withinDay(std::int64_t millis) {
  constexpr std::int64_t kDay = 86'400'000;
  millis %= kDay;
  return millis < 0 ? millis + kDay : millis;
}

// Hours are not wrapped at 24, so elapsed times come out whole: 131,400,000 gives "36:30:00". A
// time of day has to be reduced first, as withinDay does. The value must not be negative, or minus
// signs would appear inside the fields.
std::string clockText(std::int64_t millis, bool withMillis) {
  char out[40];
  std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", static_cast<long long>(millis / 3'600'000),
                static_cast<long long>(millis / 60'000 % 60), static_cast<long long>(millis / 1000 % 60));
  std::string text = out;
  if (withMillis && millis % 1000 != 0) {
    std::snprintf(out, sizeof out, ".%03lld", static_cast<long long>(millis % 1000));
    text += out;
  }
  return text;
}

}  // namespace duvo::detail
