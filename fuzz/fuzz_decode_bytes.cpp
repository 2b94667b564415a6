// Arbitrary bytes as a workbook file.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/spreadsheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto decoder = duvo::SpreadsheetDecoder::decodeBytes(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& [name, table] : decoder->tables()) duvo::tableToSheet(table);
  } catch (const std::exception&) {
  }
  return 0;
}
