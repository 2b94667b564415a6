// Sheet cleaning and header detection on rows made of the input: lines are rows, tabs part
// cells (so cells themselves never hold tabs; the other characters all reach the cleaning).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "pkg_spreadsheet/sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  duvo::Sheet::Rows rows(1);
  std::string cell;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\t' || c == '\n') {
      rows.back().push_back(std::move(cell));
      cell.clear();
      if (c == '\n') rows.emplace_back();
    } else if (c == '\x01') {
      cell += '\n';  // a line feed inside a cell
    } else {
      cell += c;
    }
  }
  rows.back().push_back(cell);
  duvo::Sheet::StyleRows styles;
  for (const auto& row : rows) styles.emplace_back(row.size(), duvo::Style::defaultStyle());
  duvo::Sheet sheet(std::move(rows), std::move(styles));
  if (!sheet.data.empty()) {
    const std::size_t header = sheet.getMostLikelyHeaderRow();
    const auto names = sheet.getHeaders(header);
    if (names.size() != sheet.data[0].size()) __builtin_trap();
    for (const auto& row : sheet.data) {
      if (row.size() != names.size()) __builtin_trap();
    }
  }
  return 0;
}
