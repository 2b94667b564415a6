#include "pkg_spreadsheet/base/number_text.h"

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
  if (i == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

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
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses what overflows; the literal still names +-Infinity or (+-)0.
    return std::strtod(std::string(body).c_str(), nullptr);
  }
  if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  return value;
}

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
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  char digits[24];
  int k = 0;
  const char* c = sci;
  for (; c < result.ptr && *c != 'e'; ++c) {
    if (*c != '.') digits[k++] = *c;
  }
  int exponent = 0;
  std::from_chars(c + 1 + (c[1] == '+' ? 1 : 0), result.ptr, exponent);
  const int n = exponent + 1;  // position of the decimal point relative to the digits

  if (k <= n && n <= 21) {
    p = std::copy(digits, digits + k, p);
    p = std::fill_n(p, n - k, '0');
    if (wholeSuffix) *p++ = '.', *p++ = '0';
  } else if (0 < n && n <= 21) {
    p = std::copy(digits, digits + n, p);
    *p++ = '.';
    p = std::copy(digits + n, digits + k, p);
  } else if (-6 < n && n <= 0) {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -n, '0');
    p = std::copy(digits, digits + k, p);
  } else {
    *p++ = digits[0];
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

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

namespace {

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

}  // namespace duvo::detail
