#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pkg_spreadsheet/decoder/models/cell_style.h"
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// A decoded cell: absent, text, integer, real or boolean. Dates and times arrive as text.
using CellValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

/// A cell's style in a decoded table: a style owned by the decoder (or the shared default),
/// or null when the cell has none. Valid while the decoder lives.
using StyleRef = const CellStyle*;

/// One decoded table. After decoding, `rows` has exactly `maxRows` rows of `maxCols` values and
/// `styles` the same shape; trailing rows and columns without any present value are gone.
struct DUVO_SPREADSHEET_EXPORT SpreadsheetTable {
  std::vector<std::vector<CellValue>> rows;
  std::vector<std::vector<StyleRef>> styles;
  std::int64_t maxRows = 0;
  std::int64_t maxCols = 0;

  bool operator==(const SpreadsheetTable& o) const {
    return rows == o.rows && styles == o.styles && maxRows == o.maxRows && maxCols == o.maxCols;
  }
  bool operator!=(const SpreadsheetTable& o) const { return !(*this == o); }
};

}  // namespace duvo
