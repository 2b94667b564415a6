/*
 * Sorts number formats into kinds of dates and times, and turns ISO texts and date serials into
 * milliseconds. Classification reads the format code when there is one and the built-in id
 * otherwise, and gives two answers that may differ for the same format. The text parsers accept or
 * reject a text by position, returning nothing on a mismatch. A serial becomes a span counted from
 * its epoch, so the epoch's own milliseconds must be added to get a point in time since 1970.
 * Apart from two epochs computed once, no state is kept between calls.
 */
#include "pkg_spreadsheet/base/number_format.h"

#include <cmath>

#include <cctype>

#include "pkg_spreadsheet/base/number_text.h"

namespace duvo::detail {

namespace {

// The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can be.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

// One pass collects flags and the kind is chosen only at the end, because the meaning of m depends
// on the letters around it. An unclosed quote or bracket ends the scan, and the flags found so far
// decide.
TemporalKind temporalKindOfFormat(std::string_view code) {
  bool date = false, time = false, month = false, elapsed = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') break;  // the first section decides
    if (c == '"') {
      const std::size_t end = code.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped character, a space as wide as one, a fill character
    } else if (c == '[') {
      const std::size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      const std::string_view inside = code.substr(i + 1, end - i - 1);
      bool units = !inside.empty();
      // Units must be one letter repeated: "[hh]" passes, while "[Red]" fails at its second
      // letter.
      for (char u : inside) units &= lower(u) == lower(inside.front());
      const char unit = inside.empty() ? '\0' : lower(inside.front());
      if (units && (unit == 'h' || unit == 'm' || unit == 's')) elapsed = true;
      i = end;  // colours, locales, conditions say nothing of dates
    } else {
      switch (lower(c)) {
        case 'd':
        case 'y':
          date = true;
          break;
        case 'h':
        case 's':
          time = true;
          break;
        case 'm':
          month = true;
          break;
        default:
          break;
      }
    }
  }
  // Order decides here. "[h]:mm" also sets the time flag, so elapsed is tested first; "mm:ss" sets
  // month and time and is a time, so month comes last and counts only when alone, as in "mmm".
  if (elapsed) return TemporalKind::duration;
  if (date && time) return TemporalKind::dateTime;
  if (date) return TemporalKind::date;
  if (time) return TemporalKind::time;
  if (month) return TemporalKind::date;
  return TemporalKind::none;
}

TemporalKind temporalKindOfBuiltin(std::int64_t id) {
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
    return TemporalKind::date;
  if (id == 22) return TemporalKind::dateTime;
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return TemporalKind::time;
  if (id == 46) return TemporalKind::duration;
  return TemporalKind::none;
}

NumberFormatKind classifyNumberFormat(std::int64_t id, const std::string* code) {
  NumberFormatKind kind;
  kind.temporal = code != nullptr ? temporalKindOfFormat(*code) : temporalKindOfBuiltin(id);
  // Starts as the format's own id, so a code that matches none of the cases below still falls back
  // to it: "mmm-yy" under id 14 is shown as a date, under id 164 as a number.
  std::int64_t category = id;
  if (code != nullptr) {
    if (*code == "General") return kind;
    if (*code == "0.0") {
      kind.shownAs = ShownAs::oneDecimal;
      return kind;
    }
    if (*code == "@") {
      kind.shownAs = ShownAs::text;
      return kind;
    }
    if (*code == "dd/mm/yy" || *code == "dd/mm/yyyy") {
      category = 14;
    } else if (*code == "hh:mm:ss") {
      // Any id from 18 to 21 would do; the category only selects the time branch below.
      category = 18;
    } else if (code->find("#0") != std::string::npos) {
      // Returns before the id is looked at, so "#,##0" is shown as a number even under a date id.
      return kind;
    }
  }
  // Narrower than the typed kinds: ids 27 to 36 and 50 to 58 are dates there but stay numbers
  // here.
  if ((category >= 14 && category <= 17) || category == 22) {
    kind.shownAs = ShownAs::date;
  } else if (category == 46) {
    kind.shownAs = ShownAs::elapsed;
  } else if ((category >= 18 && category <= 21) || category == 45 || category == 47) {
    kind.shownAs = ShownAs::time;
  }
  return kind;
}

namespace {

// The number written with exactly `digits` digits at `at`, or nothing.
std::optional<int> fixedDigits(std::string_view text, std::size_t at, std::size_t digits) {
  // The length is checked first, so callers may pass positions past the end. A success also proves
  // that the characters before the field exist, which lets them index separators without another
  // check.
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> parseTimeOfDayMillis(std::string_view x) {
  const auto h = fixedDigits(x, 0, 2), m = fixedDigits(x, 3, 2);
  // Both fields must be tested before x[2] is read, since a parsed minute guarantees five
  // characters. "13:45" gives (13 * 60 + 45) * 60,000 = 49,500,000.
  if (!h || !m || x[2] != ':' || *h > 23 || *m > 59) return std::nullopt;
  std::int64_t millis = (*h * 60 + *m) * 60'000;
  std::size_t end = 5;
  if (x.size() > 5) {
    const auto sec = fixedDigits(x, 6, 2);
    if (x[5] != ':' || !sec || *sec > 59) return std::nullopt;
    millis += *sec * 1000;
    end = 8;
    if (end < x.size() && x[end] == '.') {
      double fraction = 0, scale = 0.1;
      for (++end; end < x.size() && std::isdigit(static_cast<unsigned char>(x[end])); ++end) {
        fraction += (x[end] - '0') * scale;
        scale /= 10;
      }
      // Rounds over all the digits, so a fraction can carry: "00:00:01.9996" gives 2,000.
      millis += static_cast<std::int64_t>(std::round(fraction * 1000));
    }
  }
  if (end != x.size()) return std::nullopt;
  return millis;
}

// The `hasTime` argument is written only once the date part has proved valid; before that, a
// failure leaves the caller's value untouched.
std::optional<std::int64_t> parseIsoMillis(std::string_view text, bool& hasTime) {
  auto number = [&](std::size_t at, std::size_t digits) { return fixedDigits(text, at, digits); };
  std::size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    at = 1;
  }
  std::size_t yearDigits = 0;
  while (at + yearDigits < text.size() && std::isdigit(static_cast<unsigned char>(text[at + yearDigits])))
    ++yearDigits;
  // At most six digits also keeps the year within an int.
  if (yearDigits < 4 || yearDigits > 6) return std::nullopt;
  const auto year = number(at, yearDigits);
  at += yearDigits;
  if (!year || at >= text.size() || text[at] != '-') return std::nullopt;
  const auto month = number(at + 1, 2);
  if (!month || at + 3 >= text.size() || text[at + 3] != '-') return std::nullopt;
  const auto day = number(at + 4, 2);
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  {
    // No 30 February: a day its month does not have is no date (never moved to another).
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int64_t y = negative ? -*year : *year;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    // The table allows 29 days in February and the second test takes the day back outside leap
    // years: 2000-02-29 passes, 1900-02-29 does not.
    if (*day > kDays[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
  }
  at += 6;
  std::int64_t millis =
      daysFromCivil(negative ? -*year : *year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
      86'400'000;
  hasTime = false;
  if (at == text.size()) return millis;
  if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
  const auto hour = number(at + 1, 2);
  const auto minute = number(at + 4, 2);
  // Hour 24 is accepted and simply counted on, so "2025-06-28T24:00" equals midnight of
  // 2025-06-29; a second of 60 likewise runs into the next minute.
  if (!hour || !minute || text[at + 3] != ':' || *hour > 24 || *minute > 59) return std::nullopt;
  at += 6;
  int second = 0;
  std::int64_t fraction = 0;
  if (at < text.size() && text[at] == ':') {
    const auto s = number(at + 1, 2);
    if (!s || *s > 60) return std::nullopt;
    second = *s;
    at += 3;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      ++at;
      // The scale goes 100, 10, 1, then 0, so digits after the third add nothing: ".5" gives 500
      // and ".1239" gives 123, cut rather than rounded as in a time of day alone.
      int scale = 100;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        fraction += (text[at] - '0') * scale;
        scale /= 10;
        ++at;
      }
    }
  }
  // A zone ("Z", "+02:00") is left as it stands: workbooks hold local times.
  if (at < text.size() && text[at] != 'Z' && text[at] != '+' && text[at] != '-') return std::nullopt;
  hasTime = true;
  return millis + ((*hour * 60 + *minute) * 60 + second) * 1000 + fraction;
}

std::optional<std::int64_t> serialMillis(const Number& serial, bool nearest) {
  if (const auto* days = std::get_if<std::int64_t>(&serial)) {
    // Checked before multiplying so the product cannot overflow; 100,000,000 days are 8.64e15 ms,
    // the same bound as for reals.
    if (*days > 100'000'000 || *days < -100'000'000) return std::nullopt;
    return *days * 86'400'000;
  }
  constexpr double kLimit = 8.64e15;
  const double ms = std::get<double>(serial) * 24 * 3600 * 1000;  // in this order: texts depend on its rounding
  // Must precede the cast, which is undefined for NaN, infinities and values outside 64 bits.
  if (!std::isfinite(ms) || std::fabs(ms) > kLimit) return std::nullopt;
  // For 0.999999999 days, 86,399,999.91 ms, rounding gives 86,400,000, the next midnight, and
  // cutting gives 86,399,999.
  return static_cast<std::int64_t>(nearest ? std::round(ms) : std::trunc(ms));
}

std::int64_t serialEpochMillis(bool date1904) {
  // Day 0 is 1899-12-30 because spreadsheets count a 29 February 1900 that never was: from serial
  // 61, 1900-03-01, the dates agree with theirs.
  static const std::int64_t epoch1900 = daysFromCivil(1899, 12, 30) * 86'400'000;
  static const std::int64_t epoch1904 = daysFromCivil(1904, 1, 1) * 86'400'000;
  return date1904 ? epoch1904 : epoch1900;
}

}  // namespace duvo::detail
