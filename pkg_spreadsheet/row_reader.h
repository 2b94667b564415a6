#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "pkg_spreadsheet/base/spreadsheet_error.h"
#include "pkg_spreadsheet/csv_options.h"
#include "pkg_core/platform/files.h"
#include "pkg_spreadsheet/export.h"
#include "pkg_spreadsheet/password.h"

namespace duvo {

/// A date, a time of day, both, or a duration, as a workbook holds it (no time zone).
struct DUVO_SPREADSHEET_EXPORT DateTime {
  enum class Part { date, time, dateTime, duration };
  /// Milliseconds since 1970-01-01T00:00:00 for a date or date and time; since midnight for a
  /// time (always within one day: a time-only format on a value with a date part gives a date
  /// and time); the length of a duration (may be negative; ods lengths with days read whole).
  std::int64_t millis = 0;
  Part part = Part::dateTime;

  /// ISO 8601: "2025-06-28", "2025-06-28T13:45:00" (".500" when there are milliseconds),
  /// "13:45:00", "PT36H30M0S".
  std::string iso() const;
  bool operator==(const DateTime& o) const { return millis == o.millis && part == o.part; }
  bool operator!=(const DateTime& o) const { return !(*this == o); }
};

/// An error value of a cell: its code ("#DIV/0!", "#N/A").
struct DUVO_SPREADSHEET_EXPORT CellError {
  std::string code;
  friend bool operator==(const CellError& a, const CellError& b) { return a.code == b.code; }
  friend bool operator!=(const CellError& a, const CellError& b) { return !(a == b); }
};

/// A cell's value as its workbook types it: one of text, integer, real, boolean, date or
/// time, error. (Empty cells are not delivered.) The library's one cell value: the decoders'
/// values become Data in one place, and Workbook's rows hold it.
using Data = std::variant<std::string, std::int64_t, double, bool, DateTime, CellError>;

/// The value as text, as Cell::toString gives it ("3", "0.1", "true", "2025-06-28", "#N/A").
DUVO_SPREADSHEET_EXPORT std::string toString(const Data& value);

enum class CellType { empty, text, integer, real, boolean, dateTime, error };

/// One cell as its workbook types it, for RowReader's callback. Only the field of its type is
/// set. An adapter over Data, made from it for each row the callback gets; kept for
/// programs written against RowReader, to be removed in a later version: new code pulls
/// Rows of Data from a Workbook (workbook.h).
struct DUVO_SPREADSHEET_EXPORT Cell {
  CellType type = CellType::empty;
  std::string text;  ///< text, or an error's code ("#DIV/0!", "#N/A")
  std::int64_t integer = 0;
  double real = 0;
  bool boolean = false;
  DateTime dateTime;

  /// The value as text, unchanged: "" for empty, the text, decimal integers, reals in the
  /// shortest text that reads back the same ("0.1", "3", "1e+21"), "true"/"false", dates
  /// and times in ISO 8601, an error's code.
  std::string toString() const;
  bool operator==(const Cell& o) const {
    return type == o.type && text == o.text && integer == o.integer && real == o.real &&
           boolean == o.boolean && dateTime == o.dateTime;
  }
  bool operator!=(const Cell& o) const { return !(*this == o); }
};

/// Whether a sheet shows in its workbook's own view: hidden sheets are shown again from the
/// office program's menu, very hidden ones (xlsx) only by a program.
enum class SheetVisibility { visible, hidden, veryHidden };

/// A sheet of a workbook: its name and visibility.
struct DUVO_SPREADSHEET_EXPORT SheetInfo {
  std::string name;
  SheetVisibility visibility = SheetVisibility::visible;
};

/// Which sheet to read: by name, or by position from 1 (the first by default).
struct DUVO_SPREADSHEET_EXPORT SheetChoice {
  std::string name;
  std::size_t position = 1;
  static SheetChoice named(std::string name) { return {std::move(name), 0}; }
  static SheetChoice at(std::size_t position) { return {{}, position}; }
};

/// Streams the rows of one sheet of an xlsx, xlsm, ods, csv or tsv file as typed cells, one
/// row at a time, without the sheet ever in memory: what the program keeps is up to it.
///
/// A number is a date or time when its number format says so: the built-in date formats and
/// every custom format that is a date or time pattern (d, m, y, h, s outside quotes, brackets
/// and escapes; "[h]" a duration), in the workbook's date system (1900 or 1904). ods dates and
/// times are typed as the file types them. Cells of csv and tsv files are text. Cells are not
/// cleaned (no trimming, no line-break markers): they are as the file holds them.
///
///   duvo::RowReader::read("plan.xlsx", duvo::SheetChoice::named("Week 21"),
///                         [](std::int64_t row, const std::vector<duvo::Cell>& cells) {
///                           ...;
///                           return true;  // false stops the reading
///                         });
///
/// Failures are SpreadsheetErrors with their kinds (a sheet that is not there: noSuchSheet).
class DUVO_SPREADSHEET_EXPORT RowReader {
 public:
  /// Gets each row that holds a value: its number (from 1; empty rows are skipped, not
  /// reported) and its cells up to the last that holds one. Returns false to stop.
  using OnRow = std::function<bool(std::int64_t row, const std::vector<Cell>& cells)>;

  /// The file's format is judged as Spreadsheet::formatOf judges it.
  ///
  /// Reads the whole file into memory once (its bytes, not its cells), then the workbook's
  /// shared parts (strings, styles) and the chosen sheet's XML as a stream; sheets after the
  /// chosen one are not read. Memory: the file's size, the shared strings, and one row.
  /// A csv or tsv file's text is decoded and checked whole before its first row.
  /// @throws SpreadsheetError fileMissing or unreadable (the file), unsupportedFormat (an
  ///   extension or a file that is no workbook this library reads: "'offerte.xlsx' is not a
  ///   workbook: it is a PDF document"), encrypted, damaged (a broken package or part, naming
  ///   it; "'x.xlsx' is cut short …"), overLimit, invalidCsvRow, noSuchSheet. Whatever `onRow`
  ///   throws passes through. Every message names the file as `path` is given (a part or a
  ///   row after it: "'plan.xlsx': xl/worksheets/sheet1.xml: row 3: …").
  static void read(const std::string& path, const SheetChoice& sheet, const OnRow& onRow);
  /// The same, with how a csv or tsv file is read (ignored for workbooks):
  ///
  ///   duvo::CsvOptions csv;  // separator and encoding decided from the file
  ///   csv.lenient = true;    // 5" screen is a text, as in spreadsheet programs
  ///   csv.onWarning = [](const std::string& what) { std::cerr << what << '\n'; };
  ///   duvo::RowReader::read("export.csv", {}, csv, onRow);
  ///
  /// The whole text is checked before its first row is delivered: a file that fails delivers
  /// no row, and the failure names its line.
  /// A cell of a workbook whose value cannot be read (a date-value that is no date, a day its
  /// month does not have, a number that is none, a length of time beyond any count) comes as
  /// its text, told to `csv.onWarning`, instead of failing; a serial that a date format makes a
  /// date beyond any calendar stays the number it is, told the same way.
  /// @throws as `read` above.
  /// The file is read through `files` (a stand-in in tests), the machine's own by default.
  /// An encrypted xlsx, xlsm or ods is read with `password` (see Password); without one it
  /// fails as encrypted, a password that is not the one as wrongPassword, an encryption this
  /// library does not read as unsupportedEncryption.
  static void read(const std::string& path, const SheetChoice& sheet, const CsvOptions& csv,
                   const OnRow& onRow, const Files& files = realFiles(), const Password& password = {});
  /// Bytes at hand: `format` is "xlsx", "xlsm", "ods", "csv" or "tsv", or "" to tell an xlsx
  /// or ods package by its content (delimited text needs its format named).
  static void readBytes(std::string bytes, const std::string& format, const SheetChoice& sheet,
                        const OnRow& onRow);
  static void readBytes(std::string bytes, const std::string& format, const SheetChoice& sheet,
                        const CsvOptions& csv, const OnRow& onRow, const Password& password = {});

  /// The sheet names of a file, in workbook order ("Sheet1" for csv and tsv). Reads the
  /// file and its workbook part, no sheet. @throws as `read`, but never noSuchSheet.
  static std::vector<std::string> sheetNames(const std::string& path,
                                             const Files& files = realFiles(),
                                             const Password& password = {});
  static std::vector<std::string> sheetNamesOfBytes(std::string bytes, const std::string& format,
                                                    const Password& password = {});
};

}  // namespace duvo
