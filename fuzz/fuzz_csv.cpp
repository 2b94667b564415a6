// The delimited-text reader with each separator, and the sheet built from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg_spreadsheet/csv_reader.h"
#include "pkg_spreadsheet/spreadsheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (char separator : {',', ';', '\t'}) {
    // Inside the loop, so that a text refused with one separator is still tried with the others.
    try {
      auto rows = duvo::parseCsvText(text, separator);
      duvo::Sheet::StyleRows styles;
      // One style for each cell, sized from the rows before they are moved away below.
      for (const auto& row : rows) styles.emplace_back(row.size(), duvo::Style::defaultStyle());
      duvo::Sheet sheet(std::move(rows), std::move(styles));
    } catch (const duvo::SpreadsheetError&) {
    }
  }
  return 0;
}
