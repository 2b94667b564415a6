// Arbitrary bytes as a workbook file, through both sinks: decoded tables converted to sheets,
// and sheets built while the workbook streams. Both must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/detail/table_bookkeeping.h"
#include "pkg_spreadsheet/decoder/testing/table_to_sheet.h"
#include "pkg_spreadsheet/sheet_builder.h"
#include "pkg_spreadsheet/spreadsheet.h"
#include "typed_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<duvo::SpreadsheetDecoder> decoder;
  try {
    decoder = duvo::SpreadsheetDecoder::decodeBytes(bytes);
  } catch (const std::exception&) {
  }
  duvo::SheetBuilder builder;
  bool built = true;
  try {
    duvo::detail::decodeInto(std::make_shared<const std::string>(bytes), builder);
  } catch (const std::exception&) {
    built = false;
  }
  if ((decoder != nullptr) != built) std::abort();  // one route refused what the other read
  readTypedRows(bytes, "");
  if (!built) return 0;
  const auto sheets = builder.takeSheets();
  if (sheets.size() != decoder->tables().size()) std::abort();
  std::size_t i = 0;
  for (const auto& [name, table] : decoder->tables()) {
    if (sheets[i].first != name || !(sheets[i].second == duvo::testing::tableToSheet(table))) std::abort();
    ++i;
  }
  return 0;
}
