#pragma once

// A decoded table as a cleaned sheet, for tests, fuzzers and benches that compare the
// decoder's tables with the sheets Spreadsheet::read builds directly (the library itself
// never goes through tables for its sheets).

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "pkg_spreadsheet/base/number_text.h"
#include "pkg_spreadsheet/decoder/models/spreadsheet_table.h"
#include "pkg_spreadsheet/sheet.h"

namespace duvo::testing {

/// The text a decoded cell value becomes in a sheet.
inline std::string cellValueToText(const CellValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return detail::realToText(d, true); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
  };
  return std::visit(Visitor{}, value);
}

/// Every value as text (integers in decimal, reals in their shortest form with ".0" for whole
/// numbers, booleans "true"/"false", absent ""), every cell style as a Style (the default
/// where a cell has none).
inline Sheet tableToSheet(const SpreadsheetTable& table) {
  const auto rowCount = static_cast<std::size_t>(table.maxRows);
  const auto colCount = static_cast<std::size_t>(table.maxCols);
  Sheet::Rows data;
  data.reserve(rowCount);
  std::vector<std::vector<Style>> styles;
  styles.reserve(rowCount);
  for (std::size_t i = 0; i < rowCount; ++i) {
    auto& dataRow = data.emplace_back();
    dataRow.reserve(colCount);
    const auto& values = table.rows[i];
    for (std::size_t j = 0; j < colCount; ++j) {
      dataRow.push_back(j < values.size() ? cellValueToText(values[j]) : std::string());
    }
    auto& styleRow = styles.emplace_back(colCount, Style::defaultStyle());
    if (i < table.styles.size()) {
      const auto& refs = table.styles[i];
      for (std::size_t j = 0; j < std::min(colCount, refs.size()); ++j) {
        if (const StyleRef ref = refs[j]) styleRow[j] = Style{ref->foreground, ref->background, false, false};
      }
    }
  }
  return Sheet(std::move(data), StyleGrid(styles));
}

}  // namespace duvo::testing
