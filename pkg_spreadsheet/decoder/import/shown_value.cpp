/*
 * Turns a decoded value into what a cleaned sheet or a table cell shows, and reads ISO durations
 * as milliseconds. toShownValue rewrites a value in place, choosing the rule by the variant's
 * alternative; a formatted number goes on to shownNumber, which picks a serial text by the format
 * or falls back to the plain number. shownCellValue runs that step first, then narrows the result
 * to a table's cell type. parseIsoDurationMillis stands apart from this path and yields a count
 * instead of a text. The functions share no state.
 */
#include "pkg_spreadsheet/decoder/import/shown_value.h"

#include <cctype>
#include <cmath>

#include "pkg_spreadsheet/base/number_text.h"

namespace duvo::detail {

namespace {

double realOf(const Number& n) {
  if (const auto* i = std::get_if<std::int64_t>(&n)) return static_cast<double>(*i);
  return std::get<double>(n);
}

// Keeps an integer an integer: through realOf, 9007199254740993 would come out as
// 9007199254740992, since a double holds whole numbers exactly only up to 2^53.
ImportValue numberValue(const Number& n) {
  if (const auto* i = std::get_if<std::int64_t>(&n)) return ImportValue(std::in_place_type<std::int64_t>, *i);
  return ImportValue(std::in_place_type<double>, std::get<double>(n));
}

ImportValue shownNumber(FormattedNumber& f) {
  // A serial beyond what a date-time holds never reaches here as a date (the decoders check),
  // but should one, it shows as the number it is.
  const auto millis = [&] { return serialMillis(f.number, false); };
  // A case that breaks, among them a serial without milliseconds, ends at numberValue below and
  // shows the bare number.
  switch (f.kind.shownAs) {
    case ShownAs::number:
      break;
    case ShownAs::oneDecimal: {
      const double r = realOf(f.number);
      // NaN fails the first test and infinity the second, so both stay doubles, as does a fraction
      // such as 2.5; only whole numbers become text.
      if (std::trunc(r) == r && std::fabs(r) < 1e21) {
        return ImportValue(std::in_place_type<std::string>, realToText(r, false));
      }
      return ImportValue(std::in_place_type<double>, r);
    }
    case ShownAs::text:
      return ImportValue(std::in_place_type<std::string>, f.written ? *f.written : std::string());
    case ShownAs::date:
      if (millis()) return ImportValue(std::in_place_type<std::string>, serialDateText(f.number, f.date1904));
      break;
    case ShownAs::time:
      if (millis()) return ImportValue(std::in_place_type<std::string>, serialTimeText(f.number));
      break;
    case ShownAs::elapsed:
      if (millis()) return ImportValue(std::in_place_type<std::string>, serialElapsedText(f.number));
      break;
  }
  return numberValue(f.number);
}

}  // namespace

void toShownValue(ImportValue& value) {
  // Each shown value is made whole before it replaces the one it is made from.
  std::visit(
      Overloaded{
          [&](FormattedNumber& f) { value = shownNumber(f); },
          [&](const IsoDate& d) { value.emplace<std::string>(isoDateShownText(d.text)); },
          [&](const IsoDuration& d) { value.emplace<std::string>(durationShownText(d.text)); },
          [&](const NumberAsBoolean& b) { value = numberValue(b.number); },
          [&](ErrorValue& e) {
            // Moved out first, because assigning to `value` destroys the alternative that `e`
            // refers to, and the code or stored value would go with it.
            ErrorValue error = std::move(e);
            if (!error.stored) {
              value.emplace<std::string>(std::move(error.code));
            } else {
              // The stored value is shared and const, so it is copied; each alternative of
              // CellValue is also one of ImportValue and keeps its type.
              value = std::visit([](const auto& v) { return ImportValue(v); }, *error.stored);
            }
          },
          [](const auto&) {}},  // shown as it is
      value);
}

// After toShownValue only plain values, shared strings and absent ones are left. The last handler
// makes an empty cell of a SharedText too, so the caller must resolve shared strings beforehand,
// as TablesSink::row does.
CellValue shownCellValue(ImportValue&& value) {
  toShownValue(value);
  return std::visit(
      Overloaded{[](std::string& text) {
                   return CellValue(std::in_place_type<std::string>, std::move(text));
                 },
                 [](std::int64_t n) { return CellValue(std::in_place_type<std::int64_t>, n); },
                 [](double x) { return CellValue(std::in_place_type<double>, x); },
                 [](bool b) { return CellValue(std::in_place_type<bool>, b); },
                 [](const auto&) { return CellValue(); }},
      value);
}

std::string serialDateText(const Number& serial, bool date1904) {
  // A serial without milliseconds would give the epoch's own date here; shownNumber tests for that
  // before it calls.
  return formatDateTime(serialEpochMillis(date1904) + serialMillis(serial, false).value_or(0));
}

std::string serialTimeText(const Number& serial) {
  return clockText(withinDay(serialMillis(serial, false).value_or(0)));
}

std::string serialElapsedText(const Number& serial) {
  const std::int64_t ms = serialMillis(serial, false).value_or(0);
  // Only a negative count is folded into one day; a positive one keeps its full length, so 1.5
  // days, 129,600,000 ms, can show 36 hours.
  return clockText(ms < 0 ? withinDay(ms) : ms);
}

std::string isoDateShownText(std::string_view x) {
  if (auto date = isoDateText(x)) return std::move(*date);
  // A time of day alone, "HH:MM[:SS[.f...]]", as the time texts of serial numbers.
  auto digits = [&](std::size_t at) {
    // The length is tested first, so a caller may probe past the end; the casts matter because
    // isdigit is undefined for negative char values.
    return at + 2 <= x.size() && std::isdigit(static_cast<unsigned char>(x[at])) &&
           std::isdigit(static_cast<unsigned char>(x[at + 1]));
  };
  if (x.size() >= 5 && digits(0) && x[2] == ':' && digits(3)) {
    std::size_t end = 5;
    std::string_view seconds = "00";
    if (x.size() >= 8 && x[5] == ':' && digits(6)) {
      seconds = x.substr(6, 2);
      end = 8;
      if (end < x.size() && (x[end] == '.' || x[end] == ',')) {
        ++end;
        while (end < x.size() && std::isdigit(static_cast<unsigned char>(x[end]))) ++end;
      }
    }
    // Accepted only when the whole text was used up: "13:45" gives "13:45:00" and "13:45:07.25"
    // gives "13:45:07", but in "13:45:07Z" the scan stops at 8 of 9 characters and the text stays
    // as written.
    if (end == x.size()) {
      std::string out(x.substr(0, 2));
      out += ':';
      out += x.substr(3, 2);
      out += ':';
      out += seconds;
      return out;
    }
  }
  return std::string(x);  // not a date after all: the text as written
}

std::string durationShownText(std::string_view text) {
  if (text.size() < 2) return std::string(text);  // the decoders let no such text through
  // The last character goes whatever it is, so a text ending in hours loses its letter: "PT36H"
  // gives "T36".
  std::string out(text.substr(1, text.size() - 2));
  for (char& c : out) {
    if (c == 'H' || c == 'M' || c == '|') c = ':';
  }
  return out;
}

// Adds up number and unit pairs and applies the sign at the end: "-PT36H00M00.5S" sums 129,600,000
// + 0 + 500 and returns -129600500. Units may repeat or come in any order, as only their side of
// the "T" is checked.
std::optional<std::int64_t> parseIsoDurationMillis(std::string_view value) {
  // About 31,700 years: any length a file can mean, far inside what a count of milliseconds
  // holds (and negates).
  constexpr double kLongest = 1e15;
  std::size_t at = 0;
  const bool negative = value.starts_with('-');
  if (negative) ++at;
  // substr gives an empty view at the very end, so "" and "-" are refused here without reading
  // past the text.
  if (value.substr(at, 1) != "P") return std::nullopt;
  ++at;
  double millis = 0;
  bool time = false;  // past the "T": hours, minutes and seconds; before it: days
  bool any = false;
  while (at < value.size()) {
    if (value[at] == 'T') {
      if (time) return std::nullopt;
      time = true;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < value.size() && (std::isdigit(static_cast<unsigned char>(value[end])) ||
                                  value[end] == '.' || value[end] == ','))
      ++end;
    // Refuses a unit without a number ("PTH") and a number without a unit ("PT5"); past this test
    // value[end] exists.
    if (end == at || end == value.size()) return std::nullopt;
    const auto number = parseReal(value.substr(at, end - at));
    if (!number) return std::nullopt;
    const char unit = value[end];
    // Years, months and weeks are refused, and so is a unit on the wrong side: "P2H" or "PT1D".
    if (time ? unit != 'H' && unit != 'M' && unit != 'S' : unit != 'D') return std::nullopt;
    millis += *number * (unit == 'D'   ? 86'400'000.0
                         : unit == 'H' ? 3'600'000.0
                         : unit == 'M' ? 60'000.0
                                       : 1000.0);
    if (!(millis <= kLongest)) return std::nullopt;  // NaN too
    any = true;
    at = end + 1;
  }
  // "P" and "PT" get this far without a number and give nothing, while "PT0S" gives 0.
  if (!any) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(negative ? -millis : millis));
}

}  // namespace duvo::detail
