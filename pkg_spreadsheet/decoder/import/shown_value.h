#pragma once

// What a decoded value is, read two ways, each in one place: as a cleaned sheet (and a
// SpreadsheetTable) shows it, here, and as typed rows give it, in the row reader.

#include <optional>
#include <string>
#include <string_view>

#include "pkg_spreadsheet/decoder/import/table_sink.h"

namespace duvo::detail {

/// Turns a value into what a cleaned sheet shows, by the cleaned sheets' rules: a formatted
/// number as its format's text (a date "YYYY-MM-DDTHH:MM:SS.mmm", a time of day "HH:MM:SS",
/// an elapsed time in whole hours "36:00:00", a whole number of a one-decimal format "3.0",
/// a number of the text format as written), an ISO date by `isoDateShownText`, an ISO
/// duration by `durationShownText`, a boolean kept as a number as that number, an error as
/// the value stored with it or else its code. Texts, numbers, booleans and shared strings
/// stay as they are.
void toShownValue(ImportValue& value);
/// The same, for a SpreadsheetTable's cell.
CellValue shownCellValue(ImportValue&& value);

/// A date serial's text: "YYYY-MM-DDTHH:MM:SS.mmm", milliseconds cut off.
std::string serialDateText(const Number& serial, bool date1904);
/// A serial's time of day: "HH:MM:SS", milliseconds cut off.
std::string serialTimeText(const Number& serial);
/// A serial as an elapsed time ("[h]:mm:ss"): the whole hours, then minutes and seconds; 1.5
/// gives "36:00:00". A negative serial gives its time of day.
std::string serialElapsedText(const Number& serial);
/// An ISO date's text: as `isoDateText` writes it; a time of day alone ("HH:MM[:SS[.f]]") as
/// "HH:MM:SS"; anything else as written.
std::string isoDateShownText(std::string_view text);
/// An ISO duration's text: "PT13H45M00S" gives "T13:45:00" (its first and last character
/// dropped, the unit letters H and M made colons).
std::string durationShownText(std::string_view text);

/// Milliseconds of an ISO 8601 duration, "PT13H45M00S" or "-PT36H00M00.5S"; else nothing.
std::optional<std::int64_t> parseIsoDurationMillis(std::string_view text);

}  // namespace duvo::detail
