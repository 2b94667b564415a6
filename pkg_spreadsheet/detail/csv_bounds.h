#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg_spreadsheet/csv_options.h"
#include "pkg_spreadsheet/read_limits.h"

namespace duvo::detail {

/// The bounds of one reading of delimited text (ReadLimits): the size of its text, the rows,
/// columns and cells of its sheet, a stop and a time limit, heard at every row. A bound passed
/// fails with SpreadsheetError overLimit (a stop with stopped), naming the file and the line.
class CsvBounds {
 public:
  CsvBounds(const ReadLimits& limits, std::string name);

  /// The text as a whole: no larger than the text bound.
  void checkText(std::size_t bytes) const;
  /// At a row of any pass over the text: a stop asked for, or the time passed, ends it.
  void heed();
  /// A row of the sheet, of `fields` fields, that ends on line `line`.
  void countRow(std::size_t fields, std::size_t line);

 private:
  [[noreturn]] void fail(std::size_t line, const std::string& what) const;

  ReadLimits _limits;
  std::string _name;
  std::chrono::steady_clock::time_point _deadline;
  std::int64_t _rows = 0;
  std::int64_t _widest = 0;
  unsigned _calls = 0;
};

/// csvSeparatorOf, its comma reading heeding `bounds` (when given) at every row.
char csvSeparatorOf(std::string_view text, bool tsv, CsvSeparator rule, bool lenient, std::size_t* line,
                    CsvBounds* bounds);

}  // namespace duvo::detail
