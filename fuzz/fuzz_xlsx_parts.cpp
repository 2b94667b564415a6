// A structurally valid xlsx whose worksheet, styles and shared strings come from the input
// (split at the first two NUL bytes), so the fuzzer reaches the XML logic.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"
#include "typed_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto a = input.find('\0');
  const auto b = a == std::string::npos ? std::string::npos : input.find('\0', a + 1);
  const std::string sheet = input.substr(0, a);
  const std::string styles = a == std::string::npos ? "" : input.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  const std::string shared = b == std::string::npos ? "" : input.substr(b + 1);
  const char* kStyles =
      "<styleSheet><fills><fill><patternFill patternType=\"none\"/></fill></fills>"
      "<cellStyleXfs/><cellXfs><xf/></cellXfs></styleSheet>";
  auto members = duvo::testing::xlsxMembers("", styles.empty() ? kStyles : styles,
                                            shared.empty() ? "<sst><si><t>x</t></si></sst>" : shared);
  members[2].second = sheet;
  const std::string zip = duvo::testing::makeZip(members, duvo::testing::Packing::store);
  try {
    duvo::SpreadsheetDecoder::decodeBytes(zip);
  } catch (const std::exception&) {
  }
  readTypedRows(zip, "xlsx");
  return 0;
}
