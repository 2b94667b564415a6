#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace duvo::detail {

/// What a number shown in a number format stands for.
enum class TemporalKind : unsigned char { none, date, time, dateTime, duration };

/// As office programs decide it: a format whose first section holds d, m, y, h or s outside
/// quotes, escapes ("\x", "_x", "*x") and brackets is a date or time; "[h]", "[mm]", "[ss]"
/// make it a duration; m alone is a month.
TemporalKind temporalKindOfFormat(std::string_view code);
/// The built-in formats of spreadsheetml by their ids: 14–17 and 27–36, 50–58 (East Asian)
/// dates, 22 date and time, 18–21 and 45, 47 times, 46 a duration.
TemporalKind temporalKindOfBuiltin(std::int64_t id);

/// How a cleaned sheet shows a number of a format (the texts its rules give): as the number,
/// with one decimal, as the number's own text, or as a date, a time of day or an elapsed time.
enum class ShownAs : unsigned char { number, oneDecimal, text, date, time, elapsed };

/// What one number format says, decided once for both faces of the library: `temporal` as
/// office programs decide it (typed rows: a date, time or duration), `shownAs` by the cleaned
/// sheets' own rules, which name a few codes ("General", "0.0", "@", "dd/mm/yy",
/// "dd/mm/yyyy", "hh:mm:ss", any with "#0") and otherwise go by the built-in id's category.
/// So a custom code outside those ("mmm-yy") is a date in typed rows and a number in a
/// cleaned sheet, as cleaned sheets always had it.
struct NumberFormatKind {
  TemporalKind temporal = TemporalKind::none;
  ShownAs shownAs = ShownAs::number;
  bool operator==(const NumberFormatKind&) const = default;
};
/// A format by its id and, for a custom one (or a built-in one the workbook redefines), its
/// code; `code` null for a built-in id the workbook does not define.
NumberFormatKind classifyNumberFormat(std::int64_t id, const std::string* code);

/// Milliseconds since 1970-01-01T00:00:00 of an ISO 8601 date or date-time
/// ("2025-06-28", "2025-06-28T13:45:00.5", a trailing "Z" or offset ignored); `hasTime` says
/// whether a time was given. Nothing for other text.
std::optional<std::int64_t> parseIsoMillis(std::string_view text, bool& hasTime);
/// A time of day alone, "HH:MM[:SS[.fff]]", in milliseconds since midnight; else nothing.
std::optional<std::int64_t> parseTimeOfDayMillis(std::string_view text);

/// A number as a cell holds it: an integer when written as one.
using Number = std::variant<std::int64_t, double>;

/// Milliseconds of date serial `serial` (days) counted from its epoch: exact for integers; for
/// reals cut toward zero (the cleaned sheets' texts), or with `nearest` rounded to the nearest
/// millisecond, as office programs keep it (36:30 is 1.5208333... days, a hair under
/// 131,400,000 ms). Nothing beyond what a date-time can hold (about 275,000 years).
std::optional<std::int64_t> serialMillis(const Number& serial, bool nearest);
/// Milliseconds since 1970-01-01 of day 0 of the 1900 date system (1899-12-30) or of the
/// 1904 one (1904-01-01).
std::int64_t serialEpochMillis(bool date1904);

}  // namespace duvo::detail
