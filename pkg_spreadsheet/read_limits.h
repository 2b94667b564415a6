#pragma once

#include <chrono>
#include <cstdint>

#include "pkg_core/platform/stop.h"
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// What one reading of a workbook (xlsx, xlsm, ods) may cost at most; of csv and tsv text,
/// the rows, columns, cells and text bounds, the time and the stop apply (the text bound to
/// the whole text, checked with the rows before the first is handed on). A file beyond a bound
/// fails with SpreadsheetError::Kind::overLimit, its message naming the part, row or cell and
/// the bound; nothing of it is kept. The defaults sit at the formats' own limits or far above
/// any real workbook, so that a small upload costs at most a few hundred MB and a few seconds;
/// an import service may set tighter ones. Each bound counts per reading: a `Workbook` counts
/// each `rows` afresh.
struct DUVO_SPREADSHEET_EXPORT ReadLimits {
  std::int64_t rows = 1048576;             ///< rows of one sheet (Excel's own limit)
  std::int64_t columns = 16384;            ///< columns of one sheet (Excel's own limit)
  std::int64_t cells = 20'000'000;         ///< cells of one sheet, as written and once padded
  std::int64_t sharedStrings = 20'000'000; ///< entries of an xlsx's shared strings
  std::int64_t cellFormats = 262'144;      ///< an xlsx's cell formats (Excel keeps 64,000)
  std::int64_t sheets = 4096;              ///< sheets (tables) of a workbook
  std::int64_t textBytes = 256ll << 20;    ///< bytes of text in all cells of a workbook
  std::uint64_t partBytes = 1ull << 30;    ///< bytes one part of the package inflates to
  /// How long the reading may take (the time of the calling thread's wall clock); zero for
  /// no bound. Past it the reading fails with overLimit at the next row or piece it reads.
  std::chrono::milliseconds time{0};
  /// Asked to stop, the reading ends at the next row or piece it reads (also while the
  /// package, its shared strings and its styles are read, before the first row) and fails
  /// with SpreadsheetError::Kind::stopped.
  StopToken stop;
};

}  // namespace duvo
