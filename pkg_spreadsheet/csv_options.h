#pragma once

#include <functional>
#include <string>
#include "pkg_spreadsheet/export.h"
#include "pkg_spreadsheet/read_limits.h"

namespace duvo {

/// How the separator of a delimited (csv) file is chosen. A tsv file is always split at tabs.
enum class CsvSeparator {
  /// A comma; a semicolon when the comma reading gives no rows or ends inside a quoted field
  /// (the library's long-standing rule, which `Spreadsheet` follows unless told otherwise).
  classic,
  /// Decided from the file as spreadsheet programs decide: of comma, semicolon and tab, the
  /// one found the same number of times (outside quotes) on the most of the first 100 rows;
  /// a tie goes to the one found more times a row, then to the comma. So Excel's Dutch
  /// "CSV (puntkomma)" export (`naam;aantal`, `kaas;3,50`) is split at semicolons.
  detect,
  comma,
  semicolon,
  tab,
};

/// The encoding of a delimited file's bytes.
enum class CsvEncoding {
  /// Decided from the bytes: a byte-order mark, or the zero bytes of UTF-16 and UTF-32 text;
  /// else UTF-8 when every byte fits it; else, when the text holds UTF-8 characters but some
  /// bytes do not fit (a Latin-1 "è" pasted into a UTF-8 file), UTF-8 with each such byte read
  /// as Windows-1252, their lines told to `CsvOptions::onWarning`; else Windows-1252, what
  /// Excel saves as "CSV" on Western systems.
  detect,
  utf8,         ///< UTF-8: a byte that does not fit fails, naming its line
  windows1252,  ///< Windows-1252 (Latin-1 with the printable characters of 0x80-0x9F)
};

/// How `RowReader` reads a csv or tsv file.
struct DUVO_SPREADSHEET_EXPORT CsvOptions {
  CsvSeparator separator = CsvSeparator::detect;
  CsvEncoding encoding = CsvEncoding::detect;
  /// Keep a quote inside an unquoted field as text (`5" screen`, `1, "x,y"` as `1`, ` "x`,
  /// `y"`), as spreadsheet programs do, instead of failing on it.
  bool lenient = false;
  /// Told, one line each, what the reading decided for the user to know: lines read in
  /// another encoding than the rest ("line 7 is not UTF-8: read as Windows-1252"), and, for a
  /// workbook read with these options, a cell of the sheet read whose value cannot be read,
  /// delivered as its text ("sheet 'Blad1', cell B3: office:date-value \"\" is not a date:
  /// read as its text").
  std::function<void(const std::string&)> onWarning;
  /// The bounds of a reading with these options, a stop and a time limit among them (see
  /// ReadLimits), for workbooks and delimited text alike.
  ReadLimits limits;
};

}  // namespace duvo
