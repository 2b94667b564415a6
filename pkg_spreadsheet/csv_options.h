#pragma once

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

}  // namespace duvo
