// A structurally valid ods whose content.xml is the input.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto members = duvo::testing::odsMembers("");
  // Member 1 is content.xml; its empty body is replaced by the raw input, which need not be valid
  // XML.
  members[1].second = std::string(reinterpret_cast<const char*>(data), size);
  try {
    // Stored, not deflated, so the input's bytes stand unchanged in the archive.
    duvo::SpreadsheetDecoder::decodeBytes(duvo::testing::makeZip(members, duvo::testing::Packing::store));
  } catch (const std::exception&) {
  }
  return 0;
}
