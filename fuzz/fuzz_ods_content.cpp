// A structurally valid ods whose content.xml is the input.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"
#include "typed_rows.h"

// Wraps the input in an otherwise fixed package, decodes that, then reads the same bytes again as
// typed rows; a std::exception counts as a normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto members = duvo::testing::odsMembers("");
  // Relies on odsMembers keeping content.xml at index 1.
  members[1].second = std::string(reinterpret_cast<const char*>(data), size);
  const std::string zip = duvo::testing::makeZip(members, duvo::testing::Packing::store);
  try {
    duvo::SpreadsheetDecoder::decodeBytes(zip);
  } catch (const std::exception&) {
  }
  // Outside the try, so it runs even when decoding threw.
  readTypedRows(zip, "ods");
  return 0;
}
