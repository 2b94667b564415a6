#pragma once

#include "pkg_core/extensions/civil_date.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace duvo::detail {

/// A decimal integer literal with an optional sign that fits in 64 bits, or nothing.
std::optional<std::int64_t> parseInteger(std::string_view text);

/// A decimal floating-point literal (sign, digits, fraction, exponent), or nothing. "inf",
/// "nan" and hexadecimal forms are not numbers here.
std::optional<double> parseReal(std::string_view text);

/// An integer when the text is an integer literal that fits, else a real, else nothing.
std::optional<std::variant<std::int64_t, double>> parseNumber(std::string_view text);

/// The shortest text that reads back as the same double, in the form of ECMAScript's
/// Number::toString: plain decimal from 1e-6 up to below 1e21, exponent form ("1e+21",
/// "1.5e-7") beyond. With `wholeSuffix` a whole number below 1e21 ends in ".0" ("3.0").
/// NaN gives "NaN", the infinities "Infinity" and "-Infinity".
std::string realToText(double value, bool wholeSuffix = true);

/// Days since 1970-01-01 of a proleptic Gregorian date, and back.
using duvo::civilFromDays;
using duvo::daysFromCivil;

/// "YYYY-MM-DDTHH:MM:SS.mmm" for milliseconds since 1970-01-01T00:00:00 (no zone).
std::string formatDateTime(std::int64_t epochMillis);

/// The date text of an ISO 8601 date or date-time: "YYYY-MM-DDTHH:MM:SS.mmm[uuu][Z]" (an
/// offset is turned into UTC and marked "Z"); nothing when the text is no such date. Forms:
/// [+-]YYYY-MM-DD, then optionally "T" or " " and HH:MM[:SS[.f...]], then "Z" or +-HH[:MM].
std::optional<std::string> isoDateText(std::string_view text);
/// Whether `isoDateText` reads the text as a date.
bool isIsoDate(std::string_view text);

/// Milliseconds wrapped into one day: 0 to 86,399,999.
std::int64_t withinDay(std::int64_t millis);

/// "HH:MM:SS" of a non-negative number of milliseconds, whole hours however many; with
/// `withMillis`, ".mmm" after it when there are milliseconds.
std::string clockText(std::int64_t millis, bool withMillis = false);

}  // namespace duvo::detail
